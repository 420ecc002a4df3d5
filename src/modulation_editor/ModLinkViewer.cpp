/*
 * Builds a small floating window that lists modulation links and lets the user change their depth.
 * It runs in one of two modes. When the weak `param` is alive, it shows every non-blank modulator
 * linked to that parameter's master, each with a `ModSlider` and an icon. Otherwise it shows every
 * live parameter the `modulator` links to, each as a `KW_Slider` next to a `ModSlider`. Slider
 * moves go through `setDepth`; the add button opens an async menu whose choice calls
 * `toggleModLink` and then `rebuild`. A 100 ms timer started on pointer entry, and focus loss,
 * both end in the viewer deleting itself.
 */
#include "modulation_editor/ModLinkViewer.h"

#include "core/InternalPlugin.h"
#include "parameters/MidiParam.h"
#include "parameters/ParameterValueObject.h"
#include "modulation/ModulationFunctions.h"
#include "shared/FrameworkLook.h"
#include "ui/KW_Slider.h"

namespace
{
// Looks under the links lock for the first link whose parameter is still alive and shares `vo`. It
// copies that link's scalar into `depth` only when a pointer is given. Links whose parameter has
// gone are skipped.
bool linksTo (AutoMod& mod, ParameterValueObject* vo, float* depth = nullptr)
{
    const ModLinkLock::ScopedLockType sl (mod.links.getLock());
    for (auto& link : mod.links)
        if (auto* p = link.param.get())
            if (p->getValueObject() == vo)
            {
                if (depth != nullptr)
                    *depth = link.scalar;
                return true;
            }
    return false;
}

/** The non-blank modulators of the main, meta and MIDI lists, in that order. */
juce::ReferenceCountedArray<AutoMod> allModulators (InternalPlugin& p)
{
    juce::ReferenceCountedArray<AutoMod> result;
    // Each list's lock is held only while copying from that list. The counted array keeps every
    // modulator it returns referenced after the locks are released.
    for (auto* list : { &p.modulators, &p.metaModulators, &p.midiModulators })
    {
        const juce::ScopedLock sl (list->getLock());
        for (auto* m : *list)
            if (m != nullptr && m->modType.load() != blankMod)
                result.add (m);
    }
    return result;
}

// Null stays null; a parameter without a master stands for itself.
MidiParam* masterOf (MidiParam* p)
{
    if (p == nullptr)
        return nullptr;
    return p->getMasterParam() != nullptr ? p->getMasterParam() : p;
}
} // namespace

//==============================================================================
ModSlider::ModSlider (AutoMod::Ptr mod)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox),
      SyncRepaintProxy (static_cast<juce::Component&> (*this)),
      modulator (std::move (mod))
{
    // Step 0 makes the slider continuous; the value is the link depth times 100, so depth 0.35
    // shows as 35 %.
    setRange (-100.0, 100.0, 0.0);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    setSliderSnapsToMousePosition (true);
    // An Alt double-click resets the depth to 0.
    setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
}

void ModSlider::paint (juce::Graphics& g)
{
    if (modulator == nullptr)
        return;

    // The newest value the audio thread handed over for display. The current
    // state's output block itself is being written by the audio thread while
    // this paints; the display queue is the hand-over made for the editors
    // (read on this thread only).
    const auto history = modulator->getHistory();
    // An empty history or a non-finite value draws as 0, which means no bars.
    float x = history.isEmpty() ? 0.0f : history.getLast();
    if (! std::isfinite (x))
        x = 0.0f;

    const float w = (float) getWidth(), h = (float) getHeight();
    // Maps the output from -1..1 onto the height: with h = 100, x = 0.5 gives end = 25, so the
    // bars run from the middle (50) up to 25; x = -1 reaches the bottom.
    const float mid = h / 2.0f, end = (1.0f - x) * h / 2.0f;

    // At x = 0, end equals mid and nothing is drawn.
    if (std::abs (end - mid) > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (modulator->colour.withAlpha (0.1f), 0.0f, mid,
                                                 modulator->colour.withAlpha (0.66f), 0.0f, end, false));
        // The bars sit 3 px inside each edge, 4 px thick, and the slider itself is painted over
        // them afterwards.
        g.drawLine (3.0f, mid, 3.0f, end, 4.0f);
        g.drawLine (w - 3.0f, mid, w - 3.0f, end, 4.0f);
    }

    juce::Slider::paint (g);
}

//==============================================================================
ModLinkViewer::ModLinkViewer (InternalPlugin* plugin, MidiParam* p)
    : processor (plugin), param (p)
{
    // `setUp` must run first so the title and button exist before the build adds rows and calls
    // `resized`. Italic marks the parameter mode and bold the modulator mode.
    setUp();
    title.setFont (juce::Font (11.0f, juce::Font::italic));
    buildParamCentric();
}

ModLinkViewer::ModLinkViewer (InternalPlugin* plugin, AutoMod::Ptr mod)
    : processor (plugin), modulator (std::move (mod))
{
    setUp();
    title.setFont (juce::Font (11.0f, juce::Font::bold));
    buildModCentric();
}

ModLinkViewer::~ModLinkViewer()
{
    // Removes the listener added in `setUp` and stops any fade started in `timerCallback`, so
    // neither is left pointing at a deleted component.
    removeMouseListener (&enterWatcher);
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
}

void ModLinkViewer::setUp()
{
    setName ("MODS");
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // With nested children included, `EnterWatcher` hears the pointer entering any slider or
    // control, not only the viewer.
    addMouseListener (&enterWatcher, true);

    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    juce::DrawablePath icon;
    icon.setPath (FrameworkLook::getIconPath (FrameworkIcons::plus));
    icon.setFill (juce::Colours::transparentBlack);
    icon.setStrokeFill (juce::Colours::white);
    icon.setStrokeThickness (1.5f);
    addButton.setImages (&icon, nullptr, nullptr, nullptr, &icon);
    addButton.setTooltip ("Add\nAdd another mod to this chain");
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff808080));
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff808080));
    // One button serves both modes: it offers modulators for a parameter, or parameters for a
    // modulator.
    addButton.onClick = [this]
    {
        if (isParamCentric())
            showAddModMenu();
        else
            showAddParamMenu();
    };
    addAndMakeVisible (addButton);
}

bool ModLinkViewer::isParamCentric() const
{
    // Once the parameter dies, this returns false. `modulator` was never set by the parameter
    // constructor, so `rebuild` then builds no rows.
    return param.get() != nullptr;
}

MidiParam* ModLinkViewer::getTarget() const
{
    return masterOf (param.get());
}

void ModLinkViewer::rebuild()
{
    // While `isReadyToRepaint` is false the old rows stay as they are.
    if (! isReadyToRepaint())
        return;

    // Clearing the owned arrays deletes the old rows before the build adds new ones, so indices
    // start at 0 again.
    sliders.clear();
    icons.clear();
    controls.clear();

    if (isParamCentric())
        buildParamCentric();
    else if (modulator != nullptr)
        buildModCentric();
}

// Writes a depth of -1..1 into the matching link under its lock. If no link matches any more, it
// appends one for `targetParam` and counts it on the value object. Non-finite depths and null
// targets change nothing.
void ModLinkViewer::setDepth (AutoMod& mod, ParameterValueObject* vo, MidiParam* targetParam, float depth)
{
    if (vo == nullptr || targetParam == nullptr || ! std::isfinite (depth))
        return;

    const ModLinkLock::ScopedLockType sl (mod.links.getLock());
    for (auto& link : mod.links)
        if (auto* p = link.param.get())
            if (p->getValueObject() == vo)
            {
                link.scalar = depth;
                return;
            }

    // The link went away while the viewer was open: the slider brings it back.
    mod.links.add ({ targetParam, depth });
    ++vo->linkCount;
}

void ModLinkViewer::buildParamCentric()
{
    // Works on the master, so a parameter with a master shows its master's links.
    auto* target = getTarget();
    if (target == nullptr || processor == nullptr)
        return;

    auto* vo = target->getValueObject();
    title.setText ("MODS", juce::dontSendNotification);

    for (auto* m : allModulators (*processor))
    {
        float depth = 0.0f;
        if (! linksTo (*m, vo, &depth))
            continue;

        AutoMod::Ptr mod (m);
        auto* s = sliders.add (new ModSlider (mod));
        addAndMakeVisible (s);
        // The async notification arrives after `onValueChange` below has been assigned.
        s->setValue (depth * 100.0, juce::sendNotificationAsync);

        juce::WeakReference<MidiParam> weakTarget (target);
        juce::Component::SafePointer<ModSlider> safe (s);
        // `safe` guards against the slider being deleted, `weakTarget` against the parameter being
        // deleted, and the captured `Ptr` keeps the modulator alive; 50 on the slider writes depth
        // 0.5.
        s->onValueChange = [this, safe, mod, weakTarget]
        {
            if (safe == nullptr)
                return;
            if (auto* t = weakTarget.get())
                setDepth (*mod, t->getValueObject(), t, (float) safe->getValue() / 100.0f);
        };

        // One icon per slider, at the same index; `resized` places `icons[i]` under `sliders[i]`.
        auto* icon = icons.add (new juce::DrawableButton ("icon", juce::DrawableButton::ImageFitted));
        juce::DrawablePath image;
        image.setPath (m->getIcon());
        image.setFill (m->colour.withAlpha (0.1f));
        image.setStrokeFill (m->colour);
        image.setStrokeThickness (1.0f);
        icon->setImages (&image);
        icon->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (icon);
    }

    // `resized` grows the window to fit the new row count.
    resized();
    repaint();
}

void ModLinkViewer::buildModCentric()
{
    if (modulator == nullptr)
        return;

    title.setText ("MODS", juce::dontSendNotification);

    juce::Array<ModLink> links;
    {
        const ModLinkLock::ScopedLockType sl (modulator->links.getLock());
        // The links are copied under the lock so that building the controls below runs without
        // holding it.
        links.addArray (modulator->links);
    }

    for (auto& link : links)
    {
        auto* p = link.param.get();
        if (p == nullptr || p->getValueObject() == nullptr)
            continue;

        // `controls[i]` and `sliders[i]` form one row; `resized` lays them out in pairs by index.
        auto* control = controls.add (new KW_Slider (p));
        addAndMakeVisible (control);

        auto* s = sliders.add (new ModSlider (modulator));
        addAndMakeVisible (s);
        s->setValue (link.scalar * 100.0, juce::sendNotificationAsync);

        // The row follows its parameter, not its position in the link list,
        // which can change while the viewer is open.
        juce::WeakReference<MidiParam> weakParam (p);
        juce::Component::SafePointer<ModSlider> safe (s);
        s->onValueChange = [this, safe, weakParam]
        {
            if (safe == nullptr || modulator == nullptr)
                return;
            if (auto* t = weakParam.get())
                setDepth (*modulator, t->getValueObject(), t, (float) safe->getValue() / 100.0f);
        };
    }

    resized();
    repaint();
}

// Audio-rate modulators are left out unless the target's value object accepts audio rate. Each
// item id is `offered.size()` right after the add, so ids run 1, 2, 3 and id n picks `offered[n -
// 1]`.
juce::PopupMenu ModLinkViewer::makeAddModMenu (juce::ReferenceCountedArray<AutoMod>& offered) const
{
    juce::PopupMenu menu;
    auto* target = getTarget();
    if (processor == nullptr || target == nullptr)
        return menu;

    auto* vo = target->getValueObject();
    for (auto* m : allModulators (*processor))
    {
        if (m->modType.load() == audioRateMod && (vo == nullptr || ! vo->audioRate))
            continue;
        offered.add (m);
        menu.addItem (offered.size(), getPanelName (*processor, *m), true, linksTo (*m, vo));
    }
    return menu;
}

void ModLinkViewer::showAddModMenu()
{
    auto* target = getTarget();
    if (processor == nullptr || target == nullptr)
        return;

    // With the timer stopped the viewer cannot fade out while the menu is open; `menuClosed`
    // starts it again.
    stopTimer();
    juce::ReferenceCountedArray<AutoMod> offered;
    auto menu = makeAddModMenu (offered);

    if (offered.isEmpty())
        return;

    // The viewer or the parameter may be deleted before the menu returns. `offered` is captured by
    // value and keeps the offered modulators referenced until then.
    juce::WeakReference<ModLinkViewer> weak (this);
    juce::WeakReference<MidiParam> weakTarget (target);
    menuOpen = true;
    menu.showMenuAsync (juce::PopupMenu::Options(), [weak, weakTarget, offered] (int result)
    {
        auto* viewer = weak.get();
        if (viewer == nullptr)
            return;
        viewer->menuClosed();
        auto* t = weakTarget.get();
        // Result 0 means the menu was dismissed without a choice.
        if (t == nullptr || result <= 0 || result > offered.size())
            return;
        toggleModLink (t, offered[result - 1]);
        viewer->rebuild();
    });
}

void ModLinkViewer::showAddParamMenu()
{
    if (processor == nullptr || modulator == nullptr)
        return;

    stopTimer();
    // The parameters are taken from the owner processor when there is one, otherwise from this
    // plugin.
    auto* source = processor->ownerProcessor.get() != nullptr ? processor->ownerProcessor.get() : processor;

    juce::Array<juce::WeakReference<MidiParam>> offered;
    juce::PopupMenu menu;
    const auto& params = source->getHostedParams();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params[i];
        if (p == nullptr || p->getValueObject() == nullptr)
            continue;
        if (modulator->modType.load() == audioRateMod && ! p->getValueObject()->audioRate)
            continue;

        auto name = p->getName (256);
        // An unnamed parameter is listed by its index in the hosted list, for example "Param 7".
        if (name.isEmpty())
            name = "Param " + juce::String (i);

        offered.add (p);
        menu.addItem (offered.size(), name, true, linksTo (*modulator, p->getValueObject()));
    }

    if (offered.isEmpty())
        return;

    juce::WeakReference<ModLinkViewer> weak (this);
    AutoMod::Ptr mod = modulator;
    menuOpen = true;
    menu.showMenuAsync (juce::PopupMenu::Options(), [weak, offered, mod] (int result)
    {
        auto* viewer = weak.get();
        if (viewer == nullptr)
            return;
        viewer->menuClosed();
        if (result <= 0 || result > offered.size())
            return;
        if (auto* p = offered.getReference (result - 1).get())
            toggleModLink (masterOf (p), mod);
        viewer->rebuild();
    });
}

// Looks in the meta list first, then in the MIDI list, each under its lock, comparing pointers. A
// meta modulator at index 1 is "Meta 2". The second of three MIDI modulators gets its display name
// followed by " 2"; a single MIDI modulator gets no number.
juce::String ModLinkViewer::getPanelName (InternalPlugin& p, const AutoMod& modulator)
{
    const auto indexIn = [&modulator] (const juce::ReferenceCountedArray<AutoMod, juce::CriticalSection>& list, int& count)
    {
        const juce::ScopedLock sl (list.getLock());
        count = list.size();
        for (int i = 0; i < list.size(); ++i)
            if (list.getObjectPointerUnchecked (i) == &modulator)
                return i;
        return -1;
    };

    int count = 0;
    const int meta = indexIn (p.metaModulators, count);
    if (meta >= 0)
        return "Meta " + juce::String (meta + 1);

    const int midi = indexIn (p.midiModulators, count);
    if (midi >= 0 && count > 1)
        return modulator.getDisplayName() + " " + juce::String (midi + 1);

    return modulator.getDisplayName();
}

void ModLinkViewer::moved()
{
    keepOnScreen();
}

void ModLinkViewer::keepOnScreen()
{
    // Only a viewer without a parent has screen bounds. The flag stops the `moved` call that
    // `setTopLeftPosition` triggers from coming back in here.
    if (keepingOnScreen || getParentComponent() != nullptr)
        return;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds());
    if (display == nullptr || display->userArea.isEmpty())
        return;

    // This shifts the viewer so it lies inside the display's user area.
    const auto onScreen = getBounds().constrainedWithin (display->userArea);
    if (onScreen != getBounds())
    {
        const juce::ScopedValueSetter<bool> guard (keepingOnScreen, true);
        setTopLeftPosition (onScreen.getPosition());
    }
}

void ModLinkViewer::resized()
{
    const bool paramCentric = isParamCentric();
    const int n = sliders.size(), k = controls.size();
    // `b` counts the 28 px columns the minimum width allows for. With 3 modulators in the
    // parameter mode, b = 4 and minW = max(80, 142) = 142. With 2 links in the modulator mode, b =
    // 5 and minW = 170.
    const int b = paramCentric ? n + 1 : n + k + 1;
    const int minW = juce::jmax (80, 28 * b + 30);
    const int minH = paramCentric ? 156 : 132;

    // The window only grows here. A width grow also sets the height to `minH`, and each `setSize`
    // re-enters this method before any layout is done.
    if (getWidth() < minW)
    {
        setSize (minW, minH);
        return; // setSize runs resized again
    }
    if (getHeight() < minH)
    {
        setSize (getWidth(), minH);
        return;
    }

    const int w = getWidth(), h = getHeight();
    title.setBounds (0, 2, w, 22);
    // `s` is the slider height. The parameter mode keeps 66 px for the 32 px top strip and the
    // icon row below the sliders.
    const int s = paramCentric ? h - 66 : h - 42;
    int x = 10;

    if (paramCentric)
    {
        for (int i = 0; i < n; ++i)
            sliders[i]->setBounds (10 + 28 * i, 32, 25, s);
        for (int i = 0; i < icons.size(); ++i)
        {
            icons[i]->setVisible (i < n);
            icons[i]->setBounds (10 + 28 * i, s + 34, 25, 20);
        }
        x = 10 + 28 * n;
    }
    else
    {
        // Each row is a 14 px control and a 25 px depth slider, with the next row 42 px further
        // on.
        for (int i = 0; i < juce::jmin (n, k); ++i)
        {
            controls[i]->setBounds (x, 32, 14, s);
            sliders[i]->setBounds (x + 14, 32, 25, s);
            x += 42;
        }
        for (auto* icon : icons)
            icon->setVisible (false);
    }

    // Fewer than 2 columns means no rows at all, so the add button sits in the centre.
    if (b < 2)
        addButton.setBounds (w / 2 - 14, h / 2 - 14, 28, 28);
    else
        addButton.setBounds (x + 2, s / 2 + 18, 28, 28);
    addButton.setVisible (true);

    // A viewer that grew may now reach past the screen's edge.
    keepOnScreen();
}

void ModLinkViewer::paint (juce::Graphics& g)
{
    shiftColours();

    // Hovering brightens by 1.3 and being on the desktop by 1.5; together that is 1.95, capped at
    // full brightness.
    auto fill = findColour (FrameworkColourIds::panelColourId);
    auto outline = findColour (FrameworkColourIds::contrastColourId);
    float factor = 1.0f;
    if (isMouseOverOrDragging (true))
        factor *= 1.3f;
    if (isOnDesktop())
        factor *= 1.5f;
    fill = fill.withBrightness (juce::jmin (1.0f, fill.getBrightness() * factor));
    outline = outline.withBrightness (juce::jmin (1.0f, outline.getBrightness() * factor));

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);
}

void ModLinkViewer::mouseEnter (const juce::MouseEvent&)
{
    pointerEntered();
}

void ModLinkViewer::pointerEntered()
{
    // Restarting the timer while it already runs would only delay the next
    // tick; an entry resets the count on that tick anyway.
    if (! isTimerRunning())
        startTimer (100);
}

void ModLinkViewer::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void ModLinkViewer::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
}

void ModLinkViewer::focusLost (FocusChangeType)
{
    closeUnlessFocused();
}

void ModLinkViewer::focusOfChildComponentChanged (FocusChangeType)
{
    // A control of the viewer that had the focus loses it to another window:
    // the viewer's own focusLost is not called for that.
    closeUnlessFocused();
}

void ModLinkViewer::closeUnlessFocused()
{
    // The viewer's own menu may take the focus (as a window manager gives
    // it to a new window); the viewer stays for the choice made there.
    if (menuOpen || hasKeyboardFocus (true))
        return;

    // Deleting from inside the focus change would pull the component out from
    // under the caller; do it once the call has returned.
    juce::WeakReference<ModLinkViewer> weak (this);
    // The focus may have come back, or a menu may have opened, before this runs, so both are
    // checked again.
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* viewer = weak.get())
            if (! viewer->menuOpen && ! viewer->hasKeyboardFocus (true))
                delete viewer;
    });
}

void ModLinkViewer::menuClosed()
{
    // Back to closing when the pointer leaves.
    menuOpen = false;
    pointerEntered();
}

void ModLinkViewer::timerCallback()
{
    // Runs every 100 ms. A pointer inside the screen bounds, or over any child, resets the count.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (getScreenBounds().contains (mouse) || isMouseOver (true))
    {
        ticks = 0;
        return;
    }

    // Past 30 ticks outside (about 3.2 s), the viewer grows 7 px while fading to transparent over
    // 333 ms. It is deleted 350 ms later, after the fade. `closing` keeps this from being
    // scheduled twice while the timer keeps ticking.
    if (! closing && ticks > 30)
    {
        closing = true;
        juce::Desktop::getInstance().getAnimator().animateComponent (this, getScreenBounds().expanded (7), 0.0f, 333, false, 1.0, 0.5);
        juce::WeakReference<ModLinkViewer> weak (this);
        juce::Timer::callAfterDelay (350, [weak]
        {
            if (auto* viewer = weak.get())
                delete viewer;
        });
    }

    ++ticks;
}
