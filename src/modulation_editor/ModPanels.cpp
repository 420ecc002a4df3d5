/*
 * Builds the meta and MIDI side panels of the modulation editor. Both derive from
 * `CollapsibleModPanel`, which folds them to a strip and owns a link button. Both share link state
 * through the shared data's `UiSession`: whether link mode is on, and which modulator is being
 * linked. Each panel registers as a global mouse listener, so its `mouseDown` sees presses
 * anywhere. A press made while one of the panel's own modulators is linking goes to `linkPress`,
 * which toggles a link on the pressed knob. The meta panel shows one knob per `MetaMod`; the MIDI
 * panel shows source buttons and a curve editor for one MIDI modulator.
 */
#include "modulation_editor/ModPanels.h"

#include "core/InternalPlugin.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"
#include "modulation/ModulationFunctions.h"
#include "modulation_editor/ModRow.h"
#include "parameters/ParameterValueObject.h"
#include "services/MySharedData.h"
#include "shared/FrameworkLook.h"
#include "ui/ParameterPanels.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"
#include "ui/UiSession.h"

namespace
{
int sizeUnderLock (const AutoMod::ModList& list)
{
    // Holds the list's lock only for the size read; the list may change right after.
    const juce::ScopedLock sl (list.getLock());
    return list.size();
}

void setUpLinkButton (juce::DrawableButton& b, const juce::String& tooltip)
{
    juce::DrawablePath off, on;
    off.setPath (FrameworkLook::getIconPath (90));
    off.setFill (juce::Colours::transparentBlack);
    off.setStrokeFill (juce::Colours::grey);
    off.setStrokeThickness (2.3f);
    on.setPath (FrameworkLook::getIconPath (90));
    on.setFill (juce::Colours::transparentBlack);
    on.setStrokeFill (juce::Colours::white);
    on.setStrokeThickness (2.5f);
    // The grey image shows when the button is off and the brighter, thicker white image when it is
    // on; clicking flips the state.
    b.setImages (&off, nullptr, nullptr, nullptr, &on);
    b.setClickingTogglesState (true);
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    b.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    b.setTooltip (tooltip);
}

void setUpCollapseButton (juce::TextButton& b)
{
    b.setClickingTogglesState (true);
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

/** A press on a knob while `own` is being linked: links it. Only the panel
    or box that owns the linking modulator acts, so a press is never counted
    twice (with Shift held a second toggle would take the link away again). */
void linkPress (MySharedData& shared, const juce::MouseEvent& e, InternalPlugin* processor, AutoMod* own)
{
    auto* linking = UiSession::get (shared).linkingModulator.get();
    if (! UiSession::get (shared).linkMode || linking == nullptr || linking != own)
        return;

    // A press may land on a child of the knob, so the code walks up to the enclosing `KW_Slider`.
    auto* knob = dynamic_cast<KW_Slider*> (e.eventComponent);
    if (knob == nullptr && e.eventComponent != nullptr)
        knob = e.eventComponent->findParentComponentOfClass<KW_Slider>();
    if (knob == nullptr)
        return;

    auto* param = knob->getParameter();
    if (param == nullptr || param->getValueObject() == nullptr)
        return;

    // A knob that belongs to another processor is ignored, but only when both processors are
    // known.
    if (auto* knobProcessor = ParameterPanels::findProcessor (knob))
        if (processor != nullptr && knobProcessor != processor)
            return;

    // An audio-rate modulator links only to parameters that accept audio rate.
    if (linking->modType.load() == audioRateMod && ! param->getValueObject()->audioRate)
        return;

    const auto mods = juce::ModifierKeys::getCurrentModifiers();
    // With Shift, Ctrl or Alt held, link mode stays on for further presses. Without a modifier, it
    // ends after this one link.
    const bool keep = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
    toggleModLink (param, linking, keep);

    if (! keep)
    {
        UiSession::get (shared).linkMode = false;
        UiSession::get (shared).setLinkingModulator (nullptr);
    }
}

void drawTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<int> area, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (makeKernedFont (juce::Font (12.0f, juce::Font::italic), 0.075f));
    g.drawText (title, area, juce::Justification::centred, true);
}

void drawCollapsedTitle (juce::Graphics& g, juce::Component& c, const juce::String& title)
{
    // Rotated about the panel's centre, so the title runs up the strip.
    g.setColour (c.findColour (FrameworkColourIds::textColourId).withAlpha (0.5f));
    g.setFont (makeKernedFont (juce::Font (12.0f, juce::Font::italic), 0.075f));
    const float w = (float) c.getWidth(), h = (float) c.getHeight();
    juce::Graphics::ScopedSaveState s (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, w / 2.0f, h / 2.0f));
    // A box h wide and w tall, centred on the panel's centre, fills the w by h panel once it is
    // turned a quarter turn.
    g.drawText (title, juce::Rectangle<float> (w / 2.0f - h / 2.0f, h / 2.0f - w / 2.0f, h, w), juce::Justification::centred, false);
}
} // namespace

//==============================================================================
CollapsibleModPanel::CollapsibleModPanel (InternalPlugin* p, const juce::String& open, const juce::String& folded,
                                          const juce::String& linkButtonName, const juce::String& linkTooltip)
    : processor (p),
      collapseButton (open),
      linkButton (linkButtonName, juce::DrawableButton::ImageFitted),
      openText (open),
      collapsedText (folded)
{
    // `sharedData` may be null; every handler that needs it checks first.
    sharedData = getSharedData();

    setUpCollapseButton (collapseButton);
    collapseButton.onClick = [this] { setCollapsed (collapseButton.getToggleState()); };
    addAndMakeVisible (collapseButton);

    setUpLinkButton (linkButton, linkTooltip);
    addChildComponent (linkButton);

    // The global listener must come off in the destructor, or the desktop would keep calling a
    // deleted panel.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

CollapsibleModPanel::~CollapsibleModPanel()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void CollapsibleModPanel::setCollapsed (bool shouldCollapse)
{
    collapsed = shouldCollapse;
    collapseButton.setToggleState (collapsed, juce::dontSendNotification);
    collapseButton.setButtonText (collapsed ? collapsedText : openText);
    resized();
    // The enclosing row is laid out again as well as this panel.
    if (auto* row = findParentComponentOfClass<ModRow>())
        row->resized();
}

//==============================================================================
MetaModPanel::MetaModPanel (InternalPlugin* p)
    : CollapsibleModPanel (p, "<<", ">>", "linkMeta", "Link this meta knob to a slider or knob")
{
    linkButton.onClick = [this]
    {
        // Nothing happens without a selected knob. Otherwise the toggle state becomes link mode
        // and the selected meta modulator becomes the linking one.
        if (! juce::isPositiveAndBelow (selectedIndex, metaMods.size()) || sharedData == nullptr)
            return;
        UiSession::get (*sharedData).linkMode = linkButton.getToggleState();
        UiSession::get (*sharedData).linkColour = findColour (FrameworkColourIds::textColourId);
        if (auto* m = metaMods[selectedIndex])
            UiSession::get (*sharedData).setLinkingModulator (m);
        updateLinkButton();
    };
}

void MetaModPanel::rebuild()
{
    if (processor == nullptr)
        return;

    const int count = sizeUnderLock (processor->metaModulators);
    // The panel is rebuilt only when the list size differs from the number of knobs; same-size
    // changes keep the old knobs.
    if (count == knobs.size())
        return;

    knobs.clear();
    metaMods.clear();
    heldMods.clear();

    for (int j = 0;; ++j)
    {
        AutoMod::Ptr entry;
        {
            // The lock is taken once per entry and released before the knob is made. The `Ptr`
            // keeps the entry alive after that.
            const juce::ScopedLock sl (processor->metaModulators.getLock());
            if (j >= processor->metaModulators.size())
                break;
            entry = processor->metaModulators[j];
        }

        auto* meta = dynamic_cast<MetaMod*> (entry.get());
        if (meta == nullptr)
            continue;

        metaMods.add (meta);
        // `heldMods` keeps each meta modulator referenced while `metaMods` and the knobs use raw
        // pointers to it.
        heldMods.add (entry);
        auto* knob = knobs.add (new KW_Slider (&meta->meta));
        knob->alwaysKnob = true;
        // The number comes from the list index, as in `ModLinkViewer::getPanelName`, so an entry
        // that is not a `MetaMod` leaves a gap.
        const auto name = "Meta " + juce::String (j + 1);
        knob->setDisplayName (name);
        addAndMakeVisible (knob);
    }

    // A selection past the new knob count is dropped.
    if (! juce::isPositiveAndBelow (selectedIndex, metaMods.size()))
        selectedIndex = -1;
    resized();
}

void MetaModPanel::updateLinkButton()
{
    if (! juce::isPositiveAndBelow (selectedIndex, metaMods.size()))
    {
        linkButton.setVisible (false);
        return;
    }
    linkButton.setVisible (! collapsed);
    const bool on =
        sharedData != nullptr && UiSession::get (*sharedData).linkMode
        && UiSession::get (*sharedData).linkingModulator.get() == static_cast<AutoMod*> (metaMods[selectedIndex]);
    linkButton.setToggleState (on, juce::dontSendNotification);
}

void MetaModPanel::resized()
{
    collapseButton.setBounds (2, 2, 16, 16);

    if (collapsed)
    {
        for (auto* k : knobs)
            k->setVisible (false);
        linkButton.setVisible (false);
        return;
    }

    linkButton.setBounds (getWidth() - 18, 2, 16, 16);
    auto area = getLocalBounds().reduced (4);
    area.removeFromTop (juce::jmin (22, area.getHeight()));

    if (! knobs.isEmpty())
    {
        // The knobs go in two columns. Example: with 3 knobs in a 100 by 120 area, rows = 2, g =
        // 60, c = 50 and m = clamp(42, 30, 50) = 42; knob 2 lands in column 0 of row 1.
        const int rows = (knobs.size() + 1) / 2;
        const int g = area.getHeight() / rows;
        const int c = area.getWidth() / 2;
        const int m = juce::jlimit (30, 50, juce::jmin (g, c) - 8);
        for (int j = 0; j < knobs.size(); ++j)
        {
            knobs[j]->setBounds (area.getX() + (j % 2) * c + (c - m) / 2, area.getY() + (j / 2) * g + (g - m) / 2, m, m);
            knobs[j]->setVisible (true);
        }
    }

    updateLinkButton();
}

void MetaModPanel::paint (juce::Graphics& g)
{
    shiftColours();
    const auto hl = findColour (FrameworkColourIds::highlightColourId);

    if (collapsed)
    {
        g.setColour (hl.withBrightness (0.3f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        drawCollapsedTitle (g, *this, "META");
        return;
    }

    g.setColour (hl.withBrightness (0.25f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    // Shades the selected knob with a margin of 2 px.
    if (juce::isPositiveAndBelow (selectedIndex, knobs.size()) && knobs[selectedIndex]->isVisible())
    {
        g.setColour (findColour (FrameworkColourIds::textColourId).withAlpha (0.15f));
        g.fillRoundedRectangle (knobs[selectedIndex]->getBounds().expanded (2).toFloat(), 4.0f);
    }

    drawTitle (g, "META", { 0, 4, getWidth(), juce::jmin (14, getHeight()) }, findColour (FrameworkColourIds::textColourId).withAlpha (0.5f));
}

void MetaModPanel::mouseDown (const juce::MouseEvent& e)
{
    if (sharedData == nullptr)
        return;

    if (collapsed)
    {
        // When folded, any press that reaches here, other than on the collapse button, unfolds the
        // panel.
        if (e.eventComponent != &collapseButton)
            setCollapsed (false);
        return;
    }

    // A knob press selects it. Outside link mode, it also makes that knob's modulator the linking
    // one. In link mode with its own modulator linking, it only refreshes, so a meta knob is never
    // linked to itself.
    const int index = knobs.indexOf (dynamic_cast<KW_Slider*> (e.eventComponent));
    if (index >= 0)
    {
        selectedIndex = index;
        auto* own = static_cast<AutoMod*> (metaMods[index]);

        if (! UiSession::get (*sharedData).linkMode)
        {
            UiSession::get (*sharedData).setLinkingModulator (own);
            updateLinkButton();
            repaint();
            return;
        }
        if (UiSession::get (*sharedData).linkingModulator.get() == own)
        {
            updateLinkButton();
            repaint();
            return;
        }
    }

    auto* linking = UiSession::get (*sharedData).linkingModulator.get();
    // Only a press while one of this panel's meta modulators is linking goes on to `linkPress`.
    const bool ownLinking = linking != nullptr && metaMods.contains (dynamic_cast<MetaMod*> (linking));
    if (! ownLinking)
        return;

    const bool wasLinking = UiSession::get (*sharedData).linkMode;
    linkPress (*sharedData, e, processor, linking);
    // When `linkPress` ended link mode, the button's toggle is cleared to match.
    if (wasLinking && ! UiSession::get (*sharedData).linkMode)
        linkButton.setToggleState (false, juce::dontSendNotification);
    updateLinkButton();
}

//==============================================================================
juce::String MidiModPanel::getSourceName (int index)
{
    // Names are indexed by source; any index outside 0..numSources-1 gives an empty string.
    static const char* const names[numSources] = { "Velocity", "Aftertouch", "MPE X", "MPE Y", "Note", "Release" };
    return juce::isPositiveAndBelow (index, numSources) ? juce::String (names[index]) : juce::String();
}

MidiModPanel::MidiModPanel (InternalPlugin* p)
    : CollapsibleModPanel (p, ">>", "<<", "linkMidi", "Link this MIDI mod to a slider or knob")
{
    linkButton.onClick = [this]
    {
        if (currentMod == nullptr || sharedData == nullptr)
            return;
        UiSession::get (*sharedData).linkMode = linkButton.getToggleState();
        UiSession::get (*sharedData).linkColour = findColour (FrameworkColourIds::textColourId);
        UiSession::get (*sharedData).setLinkingModulator (currentMod);
        updateLinkButton();
    };
}

// Compares by pointer under the MIDI list's lock; null gives false.
bool MidiModPanel::isInMidiList (AutoMod* mod) const
{
    if (mod == nullptr || midiList == nullptr)
        return false;
    const juce::ScopedLock sl (midiList->getLock());
    return midiList->contains (mod);
}

void MidiModPanel::rebuild()
{
    if (processor == nullptr)
        return;

    const int count = sizeUnderLock (processor->midiModulators);
    // Rebuilds only when the MIDI list size differs from the number of source buttons (0 or
    // `numSources`).
    if (count == sourceButtons.size())
        return;

    curveEditor.reset();
    sourceButtons.clear();
    currentMod = nullptr;
    heldMod = nullptr;
    // The curve editor, the buttons and the current modulator are dropped before the new ones are
    // chosen.
    midiList = &processor->midiModulators;

    AutoMod::Ptr first;
    {
        const juce::ScopedLock sl (midiList->getLock());
        if (! midiList->isEmpty())
            first = midiList->getFirst();
    }

    // Only when the first entry is a `MidiMod` are the curve editor and buttons built; otherwise
    // the panel stays empty.
    if (auto* mod = dynamic_cast<MidiMod*> (first.get()))
    {
        currentMod = mod;
        heldMod = first;
        curveEditor = std::make_unique<CurveEditor> (&mod->curve);
        addAndMakeVisible (*curveEditor);

        for (int i = 0; i < numSources; ++i)
        {
            const auto name = getSourceName (i);
            auto* b = sourceButtons.add (new juce::DrawableButton (name, juce::DrawableButton::ImageFitted));

            juce::DrawablePath off, on;
            off.setPath (FrameworkLook::getIconPath (getSourceIcon (i)));
            off.setFill (juce::Colours::white.withAlpha (0.6f));
            on.setPath (FrameworkLook::getIconPath (getSourceIcon (i)));
            on.setFill (juce::Colour (0xff800080));
            b->setImages (&off, nullptr, nullptr, nullptr, &on);
            b->setClickingTogglesState (true);
            b->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
            b->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
            b->setTooltip (name + " Modulation Source");
            // Button i selects entry i of the MIDI list.
            b->onClick = [this, i] { sourceClicked (i); };
            addAndMakeVisible (b);
        }

        updateSourceButtons();
    }

    resized();
    updateLinkButton();
}

void MidiModPanel::sourceClicked (int index)
{
    AutoMod::Ptr entry;
    if (midiList != nullptr)
    {
        const juce::ScopedLock sl (midiList->getLock());
        // An index past the list end selects nothing, but the buttons and link button still
        // refresh.
        if (juce::isPositiveAndBelow (index, midiList->size()))
            entry = (*midiList)[index];
    }

    if (auto* mod = dynamic_cast<MidiMod*> (entry.get()))
    {
        currentMod = mod;
        heldMod = entry;
        if (curveEditor != nullptr)
            curveEditor->setCurve (&mod->curve);
        if (sharedData != nullptr)
            UiSession::get (*sharedData).setLinkingModulator (mod);
    }

    updateSourceButtons();
    updateLinkButton();
}

void MidiModPanel::updateSourceButtons()
{
    if (currentMod == nullptr)
        return;
    // Only the button matching the current modulator's source index is lit.
    const int source = currentMod->getSourceIndex();
    for (int i = 0; i < sourceButtons.size(); ++i)
        sourceButtons[i]->setToggleState (i == source, juce::dontSendNotification);
}

void MidiModPanel::updateLinkButton()
{
    if (currentMod == nullptr)
    {
        linkButton.setVisible (false);
        return;
    }
    linkButton.setVisible (! collapsed);
    const bool on = sharedData != nullptr && UiSession::get (*sharedData).linkMode
                    && UiSession::get (*sharedData).linkingModulator.get() == static_cast<AutoMod*> (currentMod);
    linkButton.setToggleState (on, juce::dontSendNotification);
}

void MidiModPanel::resized()
{
    const int w = getWidth(), h = getHeight();

    if (collapsed)
    {
        collapseButton.setBounds (w - 18, 2, 16, 16);
        if (curveEditor != nullptr)
            curveEditor->setVisible (false);
        for (auto* b : sourceButtons)
            b->setVisible (false);
        linkButton.setVisible (false);
        return;
    }

    collapseButton.setBounds (w - 19, 2, 17, 17);
    linkButton.setBounds (2, 2, 16, 16);
    updateLinkButton();

    if (currentMod == nullptr || sourceButtons.isEmpty())
        return;

    const int H = juce::jmax (h - 34, 0);
    // The buttons are squares of side `c`. Example: h = 214 and w = 200 give H = 180, r = 30 and c
    // = 30. Buttons are 26 px at y = 32, 62, and so on. The curve editor starts at x = 38 and is
    // 176 wide and 172 tall.
    const int r = H / numSources;
    const int c = juce::jmin (juce::jmax (w - 8, 0), r);

    for (int k = 0; k < sourceButtons.size(); ++k)
    {
        // The last row is clipped to the space left, and never goes below 0.
        const int rowHeight = juce::jlimit (0, r, H - k * r);
        sourceButtons[k]->setBounds (6, 32 + k * r, juce::jmax (0, c - 4), juce::jmax (0, rowHeight - 4));
        sourceButtons[k]->setVisible (true);
    }

    if (curveEditor != nullptr)
    {
        curveEditor->setBounds (c + 8, 34, juce::jmax (0, w - 16 - c), juce::jmax (0, H - 8));
        curveEditor->setVisible (true);
    }
}

void MidiModPanel::paint (juce::Graphics& g)
{
    shiftColours();
    const auto hl = findColour (FrameworkColourIds::highlightColourId);

    if (collapsed)
    {
        g.setColour (hl);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        drawCollapsedTitle (g, *this, "MIDI");
        return;
    }

    g.setColour (hl.withBrightness (0.25f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    drawTitle (g, "MIDI", { 2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, juce::jmin (20, getHeight()) - 4) },
               findColour (FrameworkColourIds::textColourId).withAlpha (0.6f));
}

void MidiModPanel::mouseDown (const juce::MouseEvent& e)
{
    if (sharedData == nullptr)
        return;

    if (collapsed)
    {
        if (e.eventComponent != &collapseButton)
            setCollapsed (false);
        return;
    }

    // Only a press while one of this panel's MIDI modulators is being
    // linked is this panel's (boxes and the meta panel handle their own).
    auto* linking = UiSession::get (*sharedData).linkingModulator.get();
    if (! UiSession::get (*sharedData).linkMode || ! isInMidiList (linking))
        return;

    // The panel's own controls are not link targets of its current modulator.
    if (e.eventComponent != nullptr && isParentOf (e.eventComponent) && linking == static_cast<AutoMod*> (currentMod))
        return;

    const bool wasLinking = UiSession::get (*sharedData).linkMode;
    // As in the meta panel, the link button is turned off when this press ended link mode.
    linkPress (*sharedData, e, processor, linking);
    if (wasLinking && ! UiSession::get (*sharedData).linkMode)
        linkButton.setToggleState (false, juce::dontSendNotification);
    updateLinkButton();
}
