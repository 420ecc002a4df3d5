#include "modulation_editor/ModPanels.h"

#include "core/InternalPlugin.h"
#include "core/parameters/ParameterValueObject.h"
#include "modulation/MetaMod.h"
#include "modulation_editor/ModRow.h"
#include "shared/FrameworkLook.h"
#include "shared/MySharedData.h"
#include "ui/ParameterPanels.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

namespace
{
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
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

/** A press on a knob while `own` is being linked: links it. Only the panel
    or box that owns the linking modulator acts, so a press is never counted
    twice (with Shift held a second toggle would take the link away again). */
void linkPress (MySharedData& shared, const juce::MouseEvent& e, InternalPlugin* processor, AutoMod* own)
{
    auto* linking = shared.linkingModulator.get();
    if (! shared.linkMode || linking == nullptr || linking != own)
        return;

    auto* knob = dynamic_cast<KW_Slider*> (e.eventComponent);
    if (knob == nullptr && e.eventComponent != nullptr)
        knob = e.eventComponent->findParentComponentOfClass<KW_Slider>();
    if (knob == nullptr)
        return;

    auto* param = knob->getParameter();
    if (param == nullptr || param->getValueObject() == nullptr)
        return;

    if (auto* knobProcessor = ParameterPanels::findProcessor (knob))
        if (processor != nullptr && knobProcessor != processor)
            return;

    if (linking->modType.load() == audioRateMod && ! param->getValueObject()->audioRate)
        return;

    const auto mods = juce::ModifierKeys::getCurrentModifiers();
    const bool keep = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
    toggleModLink (param, linking, keep);

    if (! keep)
    {
        shared.linkMode = false;
        shared.setLinkingModulator (nullptr);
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
    sharedData = getSharedData();

    setUpCollapseButton (collapseButton);
    collapseButton.onClick = [this] { setCollapsed (collapseButton.getToggleState()); };
    addAndMakeVisible (collapseButton);

    setUpLinkButton (linkButton, linkTooltip);
    addChildComponent (linkButton);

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
    if (auto* row = findParentComponentOfClass<ModRow>())
        row->resized();
}

//==============================================================================
MetaModPanel::MetaModPanel (InternalPlugin* p)
    : CollapsibleModPanel (p, "<<", ">>", "linkMeta", "Link this meta knob to a slider or knob")
{
    linkButton.onClick = [this]
    {
        if (! juce::isPositiveAndBelow (selectedIndex, metaMods.size()) || sharedData == nullptr)
            return;
        sharedData->linkMode = linkButton.getToggleState();
        sharedData->linkColour = findColour (FrameworkColourIds::textColourId);
        if (auto* m = metaMods[selectedIndex])
            sharedData->setLinkingModulator (m);
        updateLinkButton();
    };
}

void MetaModPanel::rebuild()
{
    if (processor == nullptr)
        return;

    int count;
    {
        const juce::ScopedLock sl (processor->metaModulators.getLock());
        count = processor->metaModulators.size();
    }
    if (count == knobs.size())
        return;

    knobs.clear();
    metaMods.clear();
    heldMods.clear();

    for (int j = 0;; ++j)
    {
        AutoMod::Ptr entry;
        {
            const juce::ScopedLock sl (processor->metaModulators.getLock());
            if (j >= processor->metaModulators.size())
                break;
            entry = processor->metaModulators[j];
        }

        auto* meta = dynamic_cast<MetaMod*> (entry.get());
        if (meta == nullptr)
            continue;

        metaMods.add (meta);
        heldMods.add (entry);
        auto* knob = knobs.add (new KW_Slider (&meta->meta));
        knob->alwaysKnob = true;
        const auto name = "Meta " + juce::String (j + 1);
        knob->setDisplayName (name);
        addAndMakeVisible (knob);
    }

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
    const bool on = sharedData != nullptr && sharedData->linkMode
                    && sharedData->linkingModulator.get() == static_cast<AutoMod*> (metaMods[selectedIndex]);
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
        if (e.eventComponent != &collapseButton)
            setCollapsed (false);
        return;
    }

    const int index = knobs.indexOf (dynamic_cast<KW_Slider*> (e.eventComponent));
    if (index >= 0)
    {
        selectedIndex = index;
        auto* own = static_cast<AutoMod*> (metaMods[index]);

        if (! sharedData->linkMode)
        {
            sharedData->setLinkingModulator (own);
            updateLinkButton();
            repaint();
            return;
        }
        if (sharedData->linkingModulator.get() == own)
        {
            updateLinkButton();
            repaint();
            return;
        }
    }

    auto* linking = sharedData->linkingModulator.get();
    const bool ownLinking = linking != nullptr && metaMods.contains (dynamic_cast<MetaMod*> (linking));
    if (! ownLinking)
        return;

    const bool wasLinking = sharedData->linkMode;
    linkPress (*sharedData, e, processor, linking);
    if (wasLinking && ! sharedData->linkMode)
        linkButton.setToggleState (false, juce::dontSendNotification);
    updateLinkButton();
}

//==============================================================================
MidiModPanel::MidiModPanel (InternalPlugin* p)
    : CollapsibleModPanel (p, ">>", "<<", "linkMidi", "Link this MIDI mod to a slider or knob")
{
}

void MidiModPanel::rebuild()
{
    updateLinkButton();
    resized();
}

void MidiModPanel::updateLinkButton()
{
    // No MIDI modulator object exists to link.
    linkButton.setVisible (false);
}

void MidiModPanel::resized()
{
    if (collapsed)
        collapseButton.setBounds (getWidth() - 18, 2, 16, 16);
    else
    {
        collapseButton.setBounds (getWidth() - 19, 2, 17, 17);
        linkButton.setBounds (2, 2, 16, 16);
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
    if (collapsed && e.eventComponent != &collapseButton)
    {
        setCollapsed (false);
        return;
    }

    // No MIDI modulator object exists here, so no link press is this panel's.
}
