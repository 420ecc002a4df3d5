/*
 * Builds the modulation strip: a row of boxes, one per non-MIDI modulator of the processor's main
 * list, set between the meta panel on the left and the MIDI panel on the right, inside a
 * horizontally scrolling viewport that ends with an add button. Each box owns its modulator's
 * editor and a set of icon buttons that fade in on hover. Boxes share link state through the
 * UiSession: the box whose modulator is the session's linking modulator is selected, and its link
 * button turns on link mode. In link mode, the next knob press is caught by every box's global
 * mouse listener and is linked. ModRow rebuilds the boxes on change messages from the processor
 * and the session, and a 100 ms timer rebuilds whenever the boxes have drifted from the list.
 */
#include "modulation_editor/ModRow.h"

#include "core/InternalPlugin.h"
#include "modulation/ModulationFunctions.h"
#include "modulation_editor/ModLinkViewer.h"
#include "modulation_editor/ModPanels.h"
#include "services/MySharedData.h"
#include "shared/FrameworkLook.h"
#include "ui/KW_Slider.h"
#include "ui/ParameterPanels.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

namespace
{
// A modulator counts as active only when it is enabled and has a type other than blank; this
// decides which buttons show and how dim the box is painted.
bool isActiveMod (const AutoMod& m) noexcept
{
    return m.enabled.load() && m.modType.load() != blankMod;
}

// Builds an outline-only icon: the fill is transparent, so only the stroke in the given colour and
// thickness is drawn.
std::unique_ptr<juce::DrawablePath> iconImage (int number, juce::Colour stroke, float thickness)
{
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (FrameworkLook::getIconPath (number));
    d->setFill (juce::Colours::transparentBlack);
    d->setStrokeFill (stroke);
    d->setStrokeThickness (thickness);
    return d;
}

void setButtonImages (juce::DrawableButton& b, int icon, juce::Colour off, juce::Colour on, float offStroke, float onStroke)
{
    auto normal = iconImage (icon, off, offStroke);
    auto lit = iconImage (icon, on, onStroke);
    // The lit image goes in the toggled-on normal slot, so a button shows it while its toggle
    // state is on. DrawableButton keeps its own copies of the images, so the locals can be freed
    // on return.
    b.setImages (normal.get(), nullptr, nullptr, nullptr, lit.get());
}

/** The main list's modulators that get a box (MIDI modulators have none). */
juce::ReferenceCountedArray<AutoMod> boxedModulators (InternalPlugin& p)
{
    // The list is copied under its lock into reference-counted pointers, which keep the modulators
    // alive after the lock is released. The order is the main list's order with nulls and MIDI
    // entries skipped, and both rebuild and the timer pair box j with entry j of that order.
    juce::ReferenceCountedArray<AutoMod> result;
    const juce::ScopedLock sl (p.modulators.getLock());
    for (auto* m : p.modulators)
        if (m != nullptr && m->modType.load() != midiMod)
            result.add (m);
    return result;
}
} // namespace

//==============================================================================
// Long: sets up each of the box's buttons and its click handler in turn.
ModRow::ModContainer::ModContainer (AutoMod::Ptr modToShow)
{
    // sharedData may be null; isSelected checks for it, so the handlers below that run only when
    // the box is selected can dereference it.
    sharedData = getSharedData();
    // Each box owns its own look-and-feel, seeded from its modulator's colour, so each box's
    // colours follow its own modulator. The deep colour is dimmed to a third of its opacity.
    styleSheet = std::make_unique<StyleSheet>();
    if (modToShow != nullptr)
        styleSheet->setSeedColour (modToShow->colour);
    styleSheet->setColour (FrameworkColourIds::deepColourId,
                           styleSheet->findColour (FrameworkColourIds::deepColourId).withAlpha (0.33f));
    setLookAndFeel (styleSheet.get());

    // The button backgrounds are made transparent so that only the icons show against the box's
    // gradient.
    for (auto* b : { &ioButton, &clearButton, &linkButton, &showLinksButton, &pinButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (b);
    }

    ioButton.setTooltip ("Enable/Disable Modulator");
    ioButton.setClickingTogglesState (true);
    // exchange returns the previous value, so a change message is sent only when the enabled flag
    // really flips. That message comes back to this box through changeListenerCallback.
    ioButton.onClick = [this]
    {
        if (mod != nullptr)
        {
            const bool on = ioButton.getToggleState();
            if (mod->enabled.exchange (on) != on)
                mod->sendChangeMessage();

            // Switching off the modulator being linked also ends its link
            // mode: its link button hides, and knobs would otherwise keep
            // waiting for a link press to a modulator that is off.
            if (! on && isLinking())
            {
                endLinkMode();
                repaint();
                return;
            }
        }
        updateButtons();
        repaint();
    };

    clearButton.setTooltip ("Clear/Remove Modulator");
    clearButton.onClick = [this] { clearOrRemove(); };

    linkButton.setTooltip ("Link\nLink this mod to a slider or knob");
    linkButton.setClickingTogglesState (true);
    // The toggle state becomes the session's link mode, and this modulator becomes the linking
    // modulator either way. Toggling the button off therefore keeps the box selected and only ends
    // link mode.
    linkButton.onClick = [this]
    {
        if (sharedData == nullptr || mod == nullptr)
            return;
        UiSession::get (*sharedData).linkMode = linkButton.getToggleState();
        UiSession::get (*sharedData).linkColour = mod->colour;
        UiSession::get (*sharedData).setLinkingModulator (mod.get());
        updateButtons();
    };

    pinButton.setTooltip ("Pin Modulator open");
    pinButton.setClickingTogglesState (true);
    // Boxes start pinned.
    pinButton.setToggleState (true, juce::dontSendNotification);
    pinButton.onClick = [this]
    {
        // Unpinning a box that is not selected changes nothing else.
        if (! pinButton.getToggleState() && isSelected())
        {
            // Unpinning the selected box closes it: it is no longer selected,
            // and a link in progress from it ends.
            UiSession::get (*sharedData).linkingModulator = nullptr;
            UiSession::get (*sharedData).linkMode = false;
            linkButton.setToggleState (false, juce::dontSendNotification);
            if (auto* row = findParentComponentOfClass<ModRow>())
                row->resized();
        }
    };

    showLinksButton.setTooltip ("Show Links\nView all parameters linked to this modulator");
    showLinksButton.onClick = [this] { showLinks(); };

    // mod is set early only so that the first button images take its colour; it is cleared below
    // and then set for real by setMod, which adds the change listener and builds the editor.
    mod = modToShow;
    rebuildButtonImages (false);

    // The global listener makes mouseDown hear presses on every component, including knobs outside
    // this strip. That is how link mode catches the knob the user presses. The destructor must
    // remove it.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    if (mod != nullptr)
        setColour (FrameworkColourIds::seedColourId, mod->colour);

    // The buttons start hidden or fully transparent; updateButtons brings them in on the first
    // hover.
    for (auto* b : { &ioButton, &clearButton, &linkButton })
        b->setVisible (false);
    for (auto* b : { &ioButton, &clearButton, &linkButton, &pinButton })
        b->setAlpha (0.0f);

    mod = nullptr;
    setMod (modToShow);
}

ModRow::ModContainer::~ModContainer()
{
    // The global listener goes first so that no press arrives while the box is being torn down.
    // Animations are cancelled so the animator holds no pointer to a dead button. The
    // look-and-feel is detached before the StyleSheet it points to is freed.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    if (auto* m = listenedMod.get())
        m->removeChangeListener (this);

    for (auto* b : { &ioButton, &clearButton, &linkButton, &showLinksButton, &pinButton })
        juce::Desktop::getInstance().getAnimator().cancelAnimation (b, false);

    editor.reset();
    setLookAndFeel (nullptr);
    styleSheet.reset();
}

juce::DrawableButton& ModRow::ModContainer::getButton (const juce::String& name)
{
    // Buttons are matched by component name; any name that matches none of the four falls through
    // to the pin button, so a reference is always returned.
    for (auto* b : { &ioButton, &clearButton, &linkButton, &showLinksButton })
        if (b->getName() == name)
            return *b;
    return pinButton;
}

bool ModRow::ModContainer::isSelected() const
{
    // The comparison is by pointer with the session's linking modulator; a freed modulator reads
    // as null there and so selects no box.
    return mod != nullptr && sharedData != nullptr && UiSession::get (*sharedData).linkingModulator.get() == mod.get();
}

bool ModRow::ModContainer::isLinking() const
{
    return isSelected() && UiSession::get (*sharedData).linkMode;
}

void ModRow::ModContainer::setMod (AutoMod::Ptr newMod)
{
    // The listener is removed from the modulator listened to before, which may differ from mod, so
    // that the old modulator's changes no longer reach this box.
    if (auto* old = listenedMod.get())
        old->removeChangeListener (this);

    mod = std::move (newMod);
    listenedMod = mod.get();

    // The old editor is always dropped. A null mod leaves the box with no editor, and the timer
    // treats that as a reason to rebuild.
    editor.reset();

    if (mod != nullptr)
    {
        mod->addChangeListener (this);
        editor.reset (mod->createEditor());
        if (editor != nullptr)
            addAndMakeVisible (*editor);

        ioButton.setToggleState (isActiveMod (*mod), juce::dontSendNotification);
        clearButton.setToggleState (mod->modType.load() != blankMod, juce::dontSendNotification);
    }

    // A new modulator: its buttons follow at once, not on the next hover.
    buttonsShownForHover = -1;
    resized();
    repaint();
}

void ModRow::ModContainer::rebuildButtonImages (bool recoloured)
{
    // off is a muted form of the modulator colour, at brightness 0.66 and saturation 0.25; on lies
    // 65% of the way from off back to the full colour. A box without a modulator uses grey.
    const auto m = mod != nullptr ? mod->colour : juce::Colours::grey;
    const auto off = m.withBrightness (0.66f).withSaturation (0.25f);
    const auto on = off.interpolatedWith (m, 0.65f);

    // Recolouring changes only the enable button's lit stroke, from 1.2 to 1.4.
    setButtonImages (ioButton, 0, off, on, 1.2f, recoloured ? 1.4f : 1.2f);
    setButtonImages (linkButton, 90, off, on, 2.3f, 2.5f);
    setButtonImages (pinButton, 69, off, on, 1.5f, 1.7f);
    setButtonImages (showLinksButton, 67, off, on, 1.5f, 1.7f);

    // The clear icon uses the look-and-feel's text colour, not the modulator colour, so it is
    // drawn only on the first build and kept on recolour.
    if (! recoloured)
    {
        juce::DrawablePath clearIcon;
        clearIcon.setPath (FrameworkLook::getIconPath (24));
        clearIcon.setFill (juce::Colours::transparentBlack);
        clearIcon.setStrokeFill (findColour (FrameworkColourIds::textColourId));
        clearIcon.setStrokeThickness (1.5f);
        clearButton.setImages (&clearIcon);
    }
}

void ModRow::ModContainer::setModColour (juce::Colour colour)
{
    styleSheet->setSeedColour (colour);
    styleSheet->setColour (FrameworkColourIds::deepColourId,
                           styleSheet->findColour (FrameworkColourIds::deepColourId).withAlpha (0.33f));
    // Setting the same look-and-feel again would be ignored; clearing it first makes the box and
    // its children see a look-and-feel change and pick up the new seed colours.
    setLookAndFeel (nullptr);
    setLookAndFeel (styleSheet.get());
    setColour (juce::TextButton::buttonColourId, colour);
    setColour (FrameworkColourIds::seedColourId, colour);
    rebuildButtonImages (true);
}

bool ModRow::ModContainer::isMouseOverBoxOrChild() const
{
    // The check counts children, so hovering one of the buttons or the editor still counts as
    // hovering the box.
    return isMouseOver (true);
}

void ModRow::ModContainer::pointerMoved()
{
    // Every change of a button sends a pointer move of its own, which every
    // box hears: laying the buttons out again on each move would answer the
    // move with another one, for ever.
    if ((isMouseOverBoxOrChild() ? 1 : 0) != buttonsShownForHover)
        updateButtons();
}

// When hovered, any fades are cancelled and visibility is set from the state. The enable button
// shows when the box is open; link, show-links and pin show when it is open and active; clear
// shows only when it is open and inactive, so clear and link never both show in the slot they
// share. Alphas go back to 1 because a fade or the constructor may have left them at 0.
void ModRow::ModContainer::updateButtons()
{
    if (mod == nullptr)
        return;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    const bool active = isActiveMod (*mod);
    const bool open = isOpen();
    const bool over = isMouseOverBoxOrChild();
    buttonsShownForHover = over ? 1 : 0;

    if (over)
    {
        for (auto* b : { &ioButton, &clearButton, &linkButton, &showLinksButton, &pinButton })
            animator.cancelAnimation (b, false);

        ioButton.setVisible (open);
        for (auto* b : { &linkButton, &showLinksButton, &pinButton })
            b->setVisible (active && open);
        clearButton.setVisible (! active && open);
        clearButton.setToggleState (mod->modType.load() != blankMod, juce::dontSendNotification);

        for (auto* b : { &ioButton, &clearButton, &linkButton, &showLinksButton, &pinButton })
            b->setAlpha (1.0f);
        return;
    }

    // Once the pointer leaves, a link toggle left on by a box that is no longer selected is turned
    // off.
    if (linkButton.getToggleState() && ! isSelected())
        linkButton.setToggleState (false, juce::dontSendNotification);

    for (auto* b : { &ioButton, &showLinksButton, &pinButton, &clearButton })
        if (b->isVisible())
            animator.fadeOut (b, 500);

    // The link button stays visible while its link mode is on and the modulator is active, so the
    // linking box stays marked after the pointer leaves.
    if (! linkButton.getToggleState() || ! active)
        if (linkButton.isVisible())
            animator.fadeOut (&linkButton, 500);
}

void ModRow::ModContainer::endLinkMode()
{
    UiSession::get (*sharedData).linkMode = false;
    UiSession::get (*sharedData).setLinkingModulator (nullptr);
    linkButton.setToggleState (false, juce::sendNotificationSync);
    linkButton.repaint();
    updateButtons();
}

// Because the listener is global, this runs for presses anywhere. A press on the box itself, and
// not on one of its children, selects its modulator, but only while the box sits in a ModRow. What
// follows runs only in link mode for this box's modulator.
void ModRow::ModContainer::mouseDown (const juce::MouseEvent& e)
{
    if (mod == nullptr || sharedData == nullptr)
        return;

    auto* row = findParentComponentOfClass<ModRow>();

    if (e.eventComponent == this && row != nullptr)
    {
        UiSession::get (*sharedData).setLinkingModulator (mod.get());
        updateButtons();
    }

    if (! UiSession::get (*sharedData).linkMode || UiSession::get (*sharedData).linkingModulator.get() != mod.get())
        return;

    auto* slider = dynamic_cast<KW_Slider*> (e.eventComponent);
    if (slider == nullptr)
        return;

    auto* param = slider->getParameter();
    if (param == nullptr || param->getValueObject() == nullptr)
        return;

    // A knob of another processor's editor never takes this strip's modulator:
    // that processor's audio thread would write into a value it does not own.
    if (row != nullptr)
        if (auto* knobProcessor = ParameterPanels::findProcessor (slider))
            if (knobProcessor != row->getProcessor())
                return;

    if (mod->modType.load() == audioRateMod && ! param->getValueObject()->audioRate)
        return; // stays in link mode: this value can't follow an audio-rate modulator

    // Holding shift, ctrl or alt keeps link mode on, so several knobs can be linked one after
    // another; a plain press links one knob and ends link mode.
    const auto mods = juce::ModifierKeys::getCurrentModifiers();
    const bool keep = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
    toggleModLink (param, mod, keep);

    if (! keep)
        endLinkMode();
}

// Clearing takes two steps. A typed modulator is first turned blank in place, and the rebuild
// gives its box a fresh editor for the new type; a modulator that is already blank is removed. The
// position is looked up under the list's lock, and a modulator that is no longer in the list is
// left alone.
void ModRow::ModContainer::clearOrRemove()
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || row->getProcessor() == nullptr || mod == nullptr)
        return;

    auto* processor = row->getProcessor();
    int position = -1;
    {
        const juce::ScopedLock sl (processor->modulators.getLock());
        position = processor->modulators.indexOf (mod.get());
    }
    if (position < 0)
        return;

    if (mod->modType.load() != blankMod)
    {
        // Link state is read before the type change and cleared afterwards, so that no knob stays
        // waiting to link a blank modulator.
        const bool wasLinking = isSelected();
        processor->setModType (position, blankMod);
        if (wasLinking)
        {
            UiSession::get (*sharedData).linkMode = false;
            UiSession::get (*sharedData).setLinkingModulator (nullptr);
        }
        row->rebuild();
    }
    else
    {
        processor->removeMod (position);
    }
}

void ModRow::ModContainer::showLinks()
{
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || mod == nullptr)
        return;

    // The viewer opens as a temporary desktop window, set 10 pixels up and left of the mouse so
    // that the pointer lands inside it.
    auto* viewer = new ModLinkViewer (row->getProcessor(), mod);
    viewer->setVisible (true);
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    viewer->setTopLeftPosition (mouse.translated (-10, -10));
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    viewer->grabKeyboardFocus();
}

void ModRow::ModContainer::resized()
{
    // The enable and pin buttons sit at the top left. Link and clear share the top-right 17-pixel
    // slot, and updateButtons shows only one of them; show-links sits just left of that slot.
    const int w = getWidth(), h = getHeight();
    ioButton.setBounds (3, 3, 17, 17);
    pinButton.setBounds (20, 3, 17, 17);
    linkButton.setBounds (w - 20, 3, 17, 17);
    showLinksButton.setBounds (w - 37, 3, 17, 17);
    clearButton.setBounds (w - 20, 3, 17, 17);

    if (editor != nullptr)
    {
        // The editor fills the area below the 22-pixel header, with 4-pixel side margins. For
        // example, a 250×210 box gives a 242×186 editor, and jmax keeps both sizes at zero or
        // above in tiny boxes. The editor is hidden while the box is closed.
        editor->setBounds (4, 22, juce::jmax (0, w - 8), juce::jmax (0, h - 24));
        const bool open = isOpen();
        editor->setVisible (open);
        if (open)
        {
            editor->setAlpha (1.0f);
            editor->repaint();
        }
    }
}

void ModRow::ModContainer::paint (juce::Graphics& g)
{
    shiftColours();

    const int w = getWidth(), h = getHeight();
    // Boxes smaller than 40×15, or without a modulator, paint nothing beyond the colour shift.
    if (h < 15 || w < 40 || mod == nullptr)
        return;

    const bool selected = isSelected() && findParentComponentOfClass<ModRow>() != nullptr;
    const bool active = isActiveMod (*mod);

    auto c = findColour (FrameworkColourIds::highlightColourId);
    // A selected box gets a brighter, more saturated base colour, and an inactive one is dimmed
    // further to 60% of its saturation and brightness.
    c = selected ? c.withBrightness (0.4f).withSaturation (0.6f) : c.withBrightness (0.2f).withSaturation (0.3f);
    if (! active)
        c = c.withSaturation (c.getSaturation() * 0.6f).withBrightness (c.getBrightness() * 0.6f);

    g.setGradientFill (juce::ColourGradient::vertical (c, 0.0f, c.withBrightness (0.1f), (float) h));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);

    auto title = c.withLightness (0.6f).withAlpha (active ? 0.7f : 0.33f);
    g.setColour (title);
    g.setFont (juce::Font (12.0f, juce::Font::italic).withExtraKerningFactor (0.075f));
    g.drawText (mod->getDisplayName().toUpperCase(), juce::Rectangle<int> (0, 4, w, 12), juce::Justification::centred, true);

    // The modulator's recent output is traced only in unselected, active, unpinned boxes.
    if (! isSelected() && active && ! isPinned())
    {
        const auto history = mod->getHistory();
        juce::Path trace;
        // These two empty subpaths pin the path bounds to at least -1..1 vertically. A flat or
        // small history is therefore not stretched to fill the area; for example, a constant
        // history of 0.5 sits a quarter of the way down the trace. Values are negated because
        // screen y grows downward, and non-finite values are drawn as 0.
        trace.startNewSubPath (0.0f, 1.0f);
        trace.startNewSubPath (0.0f, -1.0f);
        for (int i = 0; i < history.size(); ++i)
        {
            const float v = -history[i];
            if (i == 0)
                trace.startNewSubPath (0.0f, std::isfinite (v) ? v : 0.0f);
            else
                trace.lineTo ((float) i, std::isfinite (v) ? v : 0.0f);
        }

        const auto bounds = trace.getBounds();
        // A single history sample gives zero width, so at least two samples are needed before
        // anything is drawn. The trace is stretched into a band starting at h/2-6; for h = 210
        // that band runs from y 99 and is 97 pixels tall.
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        {
            trace.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                      .getTransformToFit (bounds, { 4.0f, (float) h / 2.0f - 6.0f, (float) w - 8.0f, (float) h / 2.0f - 8.0f }));
            g.setColour (mod->colour);
            g.strokePath (trace, juce::PathStrokeType (1.33f));
        }
    }
}

// Any change message from the modulator refreshes the enable toggle and the buttons, then lays the
// box out again, since a change may have opened or closed it.
void ModRow::ModContainer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (mod != nullptr)
        ioButton.setToggleState (isActiveMod (*mod), juce::dontSendNotification);
    updateButtons();
    resized();
    repaint();
}

//==============================================================================
ModRow::ModRow (InternalPlugin* plugin)
    : processor (plugin)
{
    sharedData = getSharedData();
    setName ("Automation & Mods");

    // Only the horizontal scrollbar is shown. The viewport does not own content, which is a member
    // of the row.
    viewport.setScrollBarsShown (false, true);
    viewport.setViewedComponent (&content, false);

    metaPanel = std::make_unique<MetaModPanel> (processor);
    midiPanel = std::make_unique<MidiModPanel> (processor);
    addAndMakeVisible (*metaPanel);
    addAndMakeVisible (*midiPanel);
    addAndMakeVisible (viewport);

    addButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addButton.getProperties().set ("square", true);
    addButton.setTooltip ("Add Modulator");
    addButton.onClick = [this]
    {
        if (processor == nullptr)
            return;
        // The new modulator is appended, so its position is the last index; this is read under the
        // lock so that updateContainers can recolour that box.
        if (processor->addMod (blankMod) != nullptr)
        {
            const juce::ScopedLock sl (processor->modulators.getLock());
            newestPosition = processor->modulators.size() - 1;
        }
        updateContainers();
    };
    content.addAndMakeVisible (addButton);

    previousButton.onClick = [this] { firstVisible = juce::jmax (0, firstVisible - 1); resized(); };
    // Paging never goes below 0, and stops while five boxes remain ahead; with 7 boxes,
    // firstVisible goes no higher than 2.
    nextButton.onClick = [this] { if (firstVisible + 5 < getNumBoxes()) ++firstVisible; resized(); };

    // Listening to all children lets the row's mouseDown see presses inside any box and select
    // that box's modulator.
    addMouseListener (this, true);

    // The first rebuild is deferred to the message loop; the weak reference skips it if the row is
    // destroyed before it runs.
    juce::WeakReference<ModRow> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* row = weak.get())
            row->rebuild();
    });

    setSize (430, 210);
    if (processor != nullptr)
        processor->modulationChangeBroadcaster.addChangeListener (this);
    if (sharedData != nullptr)
        UiSession::get (*sharedData).addChangeListener (this);
    startTimer (100);
    updateContainers();
}

ModRow::~ModRow()
{
    // The timer and listeners stop first, so that no callback runs on a row that is half torn
    // down; box animations are cancelled before the boxes are deleted.
    stopTimer();
    if (processor != nullptr)
        processor->modulationChangeBroadcaster.removeChangeListener (this);
    if (sharedData != nullptr)
        UiSession::get (*sharedData).removeChangeListener (this);
    removeMouseListener (this);

    const juce::ScopedLock sl (boxes.getLock());
    for (auto* b : boxes)
        juce::Desktop::getInstance().getAnimator().cancelAnimation (b, false);
    boxes.clear();
    metaPanel.reset();
    midiPanel.reset();
}

int ModRow::getNumBoxes() const
{
    const juce::ScopedLock sl (boxes.getLock());
    return boxes.size();
}

ModRow::ModContainer* ModRow::getBox (int index) const
{
    const juce::ScopedLock sl (boxes.getLock());
    return boxes[index];
}

// The three lists are gathered one at a time, each under its own lock. The result holds raw
// pointers with nulls skipped and is used only to check membership.
juce::Array<AutoMod*> ModRow::currentModulators() const
{
    juce::Array<AutoMod*> result;
    if (processor == nullptr)
        return result;

    for (auto* list : { &processor->modulators, &processor->metaModulators, &processor->midiModulators })
    {
        const juce::ScopedLock sl (list->getLock());
        for (auto* m : *list)
            if (m != nullptr)
                result.add (m);
    }
    return result;
}

// Ends link mode for the whole strip. The box link toggles are reset without notification, so
// their click handlers do not run and set the session state again.
void ModRow::endLinkMode()
{
    if (sharedData != nullptr)
    {
        UiSession::get (*sharedData).linkMode = false;
        UiSession::get (*sharedData).setLinkingModulator (nullptr);
    }

    {
        const juce::ScopedLock sl (boxes.getLock());
        for (auto* b : boxes)
            b->getButton ("link").setToggleState (false, juce::dontSendNotification);
    }

    metaPanel->updateLinkButton();
    midiPanel->updateLinkButton();
}

// Long: the boxes follow the list, the meta knobs are made when missing, and
// a link mode whose modulator left the processor ends, in one pass.
void ModRow::rebuild()
{
    if (processor == nullptr)
        return;

    // The snapshot holds references, so none of the listed modulators can be freed while the boxes
    // are updated.
    const auto mods = boxedModulators (*processor);

    // Was the modulator being linked one of this processor's at the last rebuild?
    juce::WeakReference<AutoMod> linking;
    if (sharedData != nullptr)
        linking = UiSession::get (*sharedData).linkingModulator;
    bool linkingWasShown = false;
    for (auto& m : rebuiltModulators)
        linkingWasShown = linkingWasShown || (linking != nullptr && m.get() == linking.get());

    {
        const juce::ScopedLock sl (boxes.getLock());

        // Boxes are reused by position: box j gets entry j, and setMod runs only when the
        // modulator differs, so unchanged boxes keep their editors. Any missing boxes are
        // appended.
        for (int j = 0; j < mods.size(); ++j)
        {
            AutoMod* m = mods.getUnchecked (j).get();
            if (auto* box = boxes[j])
            {
                if (box->getMod() != m)
                    box->setMod (m);
            }
            else
            {
                auto* added = boxes.add (new ModContainer (m));
                content.addAndMakeVisible (added);
            }
        }

        // Extra boxes are dropped from the end, with their animations cancelled first; for
        // example, three boxes against a two-entry list lose the third box.
        while (boxes.size() > mods.size())
        {
            auto* last = boxes.getLast();
            juce::Desktop::getInstance().getAnimator().cancelAnimation (last, false);
            content.removeChildComponent (last);
            boxes.removeLast();
        }

        for (int j = 0; j < boxes.size(); ++j)
        {
            auto* box = boxes.getUnchecked (j);
            const auto colour = mods.getUnchecked (j)->colour;
            box->setColour (juce::TextButton::buttonColourId, colour);
            box->setModColour (colour);
        }
    }

    bool hasMeta;
    {
        const juce::ScopedLock sl (processor->metaModulators.getLock());
        hasMeta = ! processor->metaModulators.isEmpty();
    }
    // A processor without meta modulators gets some: 4 when its productNumber is 33 or 34,
    // otherwise 2.
    if (! hasMeta)
        for (int i = 0, n = (processor->productNumber == 33 || processor->productNumber == 34) ? 4 : 2; i < n; ++i)
            processor->addMetaMod();

    metaPanel->rebuild();
    midiPanel->rebuild();

    // A link mode whose modulator is gone, or no longer the processor's (a
    // loaded state replaced it; without audio blocks the old list may keep
    // it alive), ends here: otherwise every knob would keep waiting for a
    // link press.
    const auto now = currentModulators();
    // Link mode ends if the modulator that was this processor's has been freed or is no longer in
    // any of its lists. It also ends when link mode is on with no linking modulator at all.
    const bool linkingLeft = linkingWasShown && (linking == nullptr || ! now.contains (linking.get()));
    rebuiltModulators.clearQuick();
    for (auto* m : now)
        rebuiltModulators.add (m);

    if (sharedData != nullptr && UiSession::get (*sharedData).linkMode
        && (linkingLeft || UiSession::get (*sharedData).linkingModulator.get() == nullptr))
        endLinkMode();

    {
        // Selection and link state may have changed under buttons already shown.
        const juce::ScopedLock sl (boxes.getLock());
        for (auto* b : boxes)
            b->updateButtons();
    }

    resized();
    repaint();
}

void ModRow::updateContainers()
{
    // Does nothing until the row can repaint or while it has no processor.
    if (! isReadyToRepaint() || processor == nullptr)
        return;

    const juce::ScopedLock sl (boxes.getLock());
    for (auto* b : boxes)
        b->setVisible (true);
    addButton.setVisible (true);

    // boxes[] returns null for an index out of range, so a newestPosition that has no box yet is
    // skipped.
    if (auto* newest = boxes[newestPosition])
        if (newest->getMod() != nullptr)
            newest->setModColour (newest->getMod()->colour);

    for (auto* b : boxes)
    {
        if (auto* m = b->getMod())
        {
            b->setColour (juce::TextButton::buttonColourId, m->colour);
            b->setColour (FrameworkColourIds::seedColourId, m->colour);
        }
        b->repaint();
    }

    resized();
    repaint();
}

void ModRow::resized()
{
    // The meta panel takes 120 pixels open or 20 collapsed, and the MIDI panel 180 or 20; each is
    // shown only while its list is non-empty. The viewport gets the rest, less 4 pixels on each
    // side.
    const int w = getWidth(), h = getHeight();
    int a = 0, b = 0;

    if (processor != nullptr && metaPanel != nullptr)
    {
        bool hasMeta, hasMidi;
        {
            const juce::ScopedLock sl (processor->metaModulators.getLock());
            hasMeta = ! processor->metaModulators.isEmpty();
        }
        {
            const juce::ScopedLock sl (processor->midiModulators.getLock());
            hasMidi = ! processor->midiModulators.isEmpty();
        }

        if (hasMeta)
        {
            a = metaPanel->isCollapsed() ? 20 : 120;
            metaPanel->setBounds (0, 0, a, h);
        }
        metaPanel->setVisible (hasMeta);

        if (hasMidi)
        {
            b = midiPanel->isCollapsed() ? 20 : 180;
            midiPanel->setBounds (w - b, 0, b, h);
        }
        midiPanel->setVisible (hasMidi);
    }

    viewport.setBounds (a + 4, 0, juce::jmax (0, w - b - a - 8), h);

    const int V = viewport.getWidth(), H = viewport.getHeight();

    const juce::ScopedLock sl (boxes.getLock());

    // Each open box needs 250 pixels plus a 2-pixel gap, each closed box 100 plus 2, and 20 is for
    // the add button. For example, two closed boxes in a 300-pixel viewport give 224; they are
    // centred starting at x 38, with no scrollbar. Three open boxes give 776, which is wider than
    // the viewport, so the boxes lose the scrollbar's height.
    int total = 20;
    for (auto* box : boxes)
        total += box->isOpen() ? 252 : 102;

    const int contentWidth = juce::jmax (V, total);
    content.setSize (contentWidth, H);
    const int y = total > V ? H - viewport.getScrollBarThickness() : H;

    int x = contentWidth / 2 - total / 2;
    auto& animator = juce::Desktop::getInstance().getAnimator();

    for (auto* box : boxes)
    {
        const juce::Rectangle<int> target (x, 0, box->isOpen() ? 250 : 100, y);
        // A box is moved only if it is neither at its target nor already animating toward it. A
        // new box with empty bounds snaps into place; the others slide there over 333 ms.
        if (box->getBounds() != target && animator.getComponentDestination (box) != target)
        {
            if (box->getBounds().isEmpty())
            {
                animator.cancelAnimation (box, false);
                box->setBounds (target);
            }
            else
            {
                animator.animateComponent (box, target, 1.0f, 333, false, 1.0, 0.5);
            }
        }
        x += target.getWidth() + 2;
    }

    addButton.setBounds (x, 0, 20, y);
}

void ModRow::paint (juce::Graphics& g)
{
    shiftColours();
    const auto c = findColour (FrameworkColourIds::panelColourId);
    // The gradient runs from transparent at the top to the panel colour at the bottom.
    g.setGradientFill (juce::ColourGradient::vertical (c.withAlpha (0.0f), 0.0f, c, (float) getHeight()));
    g.fillAll();
}

void ModRow::mouseDown (const juce::MouseEvent& e)
{
    // A press on a box, or on any component inside one, selects that box's modulator. Presses in
    // the side panels find no box and change nothing.
    auto* box = dynamic_cast<ModContainer*> (e.eventComponent);
    if (box == nullptr && e.eventComponent != nullptr)
        box = e.eventComponent->findParentComponentOfClass<ModContainer>();

    if (box != nullptr && box->getMod() != nullptr && sharedData != nullptr)
        UiSession::get (*sharedData).setLinkingModulator (box->getMod());
}

void ModRow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuild();
}

// The timer repairs drift rather than reacting to events. A try-lock skips this tick if the list
// is busy, so the message thread never waits on the lock. The walk follows the same filtered order
// as boxedModulators; a box with the wrong modulator, a missing box or editor, or a box count that
// does not match the list forces a rebuild.
void ModRow::timerCallback()
{
    if (processor == nullptr)
        return;

    // Link mode without a live modulator to link is over.
    if (sharedData != nullptr && UiSession::get (*sharedData).linkMode
        && UiSession::get (*sharedData).linkingModulator.get() == nullptr)
        endLinkMode();

    bool needsRebuild = false;
    {
        const juce::ScopedTryLock tl (processor->modulators.getLock());
        if (! tl.isLocked())
            return;

        const juce::ScopedLock sl (boxes.getLock());
        int boxIndex = 0;
        auto& animator = juce::Desktop::getInstance().getAnimator();

        for (auto* m : processor->modulators)
        {
            if (m == nullptr || m->modType.load() == midiMod)
                continue;

            auto* box = boxes[boxIndex++];
            if (box == nullptr || box->getMod() != m || box->getEditor() == nullptr)
            {
                needsRebuild = true;
                break;
            }

            if (box->isOpen())
            {
                auto* ed = box->getEditor();
                // An open box still narrower than 240 pixels with no animation running, or whose
                // editor is hidden, empty or faded below 0.1 alpha, was left half laid out and
                // gets rebuilt.
                if ((box->getWidth() < 240 && ! animator.isAnimating (box))
                    || ! ed->isVisible() || ed->getBounds().isEmpty() || ed->getAlpha() < 0.1f)
                {
                    needsRebuild = true;
                    break;
                }
            }
        }

        if (boxIndex != boxes.size())
            needsRebuild = true;
    }

    if (! needsRebuild)
    {
        const juce::ScopedTryLock tl (processor->metaModulators.getLock());
        // A meta list whose size no longer matches the number of knobs also forces a rebuild, so
        // that the panel gains or loses knobs.
        if (tl.isLocked() && processor->metaModulators.size() != metaPanel->getNumKnobs())
            needsRebuild = true;
    }

    if (needsRebuild)
        rebuild();
}
