/*
 * Implements a parameter slider that holds a MidiParam weakly and turns its change messages into
 * one asynchronous repaint. The shared housekeeping tick, joined last in the constructor and left
 * first in the destructor, polls what arrives without messages: screen moves, modulation offsets,
 * host values and the modulation range trail. setParameter moves the listener, and closes any open
 * drag gesture, from the old parameter, while setDisplayName and updateNameLabel keep the name
 * label in step. getFace picks the face from the range, style and aspect ratio, and cached layers
 * are marked dirty when size, position or look change.
 */
#include "ui/KW_Slider.h"

#include "modulation/AutoMod.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "services/MySharedData.h"
#include "shared/SharedTicker.h"
#include "ui/SharedKnobCache.h"

#include <cmath>

// Every knob looks at its parameter on the process's housekeeping tick, as
// with a timer of its own, but the timer thread wakes and posts once per tick
// for all of them (and the engine's pollers) instead of once for each: with
// dozens of knobs on screen that was most of what an idle editor cost. A
// knob's tick may add or remove knobs (its own included): only those still
// registered are ticked.
static_assert (KW_Slider::timerIntervalMs == SharedTicker::housekeepingPeriodMs);

//==============================================================================
KW_Slider::KW_Slider (MidiParam* p)
    : knobCache (SharedKnobCache::obtain()),
      nameLabel (this, "name")
{
    if (p != nullptr)
    {
        setName (p->getDisplayName());
        nameLabel.setName (p->getDisplayName());
    }

    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (nameLabel);
    nameLabel.toFront (false);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setWantsKeyboardFocus (false);
    nameLabel.addListener (this);

    // With refreshName false, the name set above stays; a null parameter shows "-".
    setParameter (p, false);

    if (isReadyToRepaint() && p != nullptr && p->getValueObject() != nullptr)
        handleAsyncUpdate();

    SharedTicker::housekeeping().add (*this);
}

KW_Slider::~KW_Slider()
{
    // Leaving the ticker first, and cancelling the pending async update, keeps ticks and updates
    // from reaching a knob being destroyed.
    SharedTicker::housekeeping().remove (*this);
    cancelPendingUpdate();
    nameLabel.removeListener (this);

    if (auto* p = param.get())
        p->removeChangeListener (this);

    // A drag still open is closed so the host sees a matching end.
    if (dragGestureOpen)
        if (auto* p = param.get())
            p->endGesture();
}

//==============================================================================
void KW_Slider::setParameter (MidiParam* newParam, bool refreshName)
{
    // The same parameter skips rebinding, but the name is still refreshed below.
    if (newParam != param.get())
    {
        if (auto* old = param.get())
        {
            old->removeChangeListener (this);
            // The old parameter's open gesture ends here, because the new parameter never saw it
            // begin.
            if (dragGestureOpen)
                old->endGesture();
        }
        dragGestureOpen = false;

        param = newParam;

        if (newParam != nullptr)
        {
            newParam->addChangeListener (this);

            if (auto* vo = newParam->getValueObject())
            {
                // Re-announces the value to everyone listening.
                newParam->setValueObject (vo, true);
                handleAsyncUpdate();
                // The knob's enabled state follows the value object's enabled value.
                setEnabled ((bool) vo->enabled.getValue());
            }
            else
            {
                setDisplayName ({});
            }

            handleAsyncUpdate();
        }
    }

    if (auto* p = param.get())
    {
        if (refreshName)
            setDisplayName (p->getDisplayName());
    }
    else
    {
        setDisplayName ("-");
    }

    updateNameLabel();
}

MidiParam* KW_Slider::getParameter() const
{
    return param.get();
}

void KW_Slider::setDisplayName (const juce::String& name)
{
    // An unchanged name skips the label update.
    if (name == getName())
        return;

    setName (name);
    updateNameLabel();
}

void KW_Slider::updateNameLabel()
{
    auto* p = param.get();
    // The resting text is the component name, or the parameter's display name when that name is
    // empty.
    auto resting = getName();
    if (resting.isEmpty() && p != nullptr)
        resting = p->getDisplayName();

    nameLabel.setName (resting);
    // While the label's timer runs, its text is left alone and only its name is updated.
    if (! nameLabel.isTimerRunning())
        nameLabel.setText (resting, juce::dontSendNotification);

    if (nameLabel.getWatched() != p)
        nameLabel.watch (p);

    nameLabel.setVisible (showNameLabel);
    copyColoursToLabel();
}

void KW_Slider::copyColoursToLabel()
{
    copyAllExplicitColoursTo (nameLabel);
}

bool KW_Slider::isToggle() const
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return false;

    const auto range = p->getCurrentRange();
    // A toggle needs a range of exactly 0..1 and integer-only values, so a continuous 0..1
    // parameter is not one.
    return range.start == 0.0f && range.end == 1.0f && p->getValueObject()->isIntegerOnly();
}

KW_Slider::Face KW_Slider::getFace() const
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return Face::placeholder;

    if (isToggle())
        return Face::toggle;

    // Any style but 7 gives a bar. With style 7 and no alwaysKnob, 100x40 gives a horizontal
    // fader, 20x50 a vertical fader and 40x40 a knob.
    if (style != 7)
        return Face::bar;

    if (! alwaysKnob)
    {
        if (getWidth() >= 2 * getHeight())
            return Face::horizontalFader;
        if (getHeight() > 2 * getWidth())
            return Face::verticalFader;
    }

    return Face::knob;
}

//==============================================================================
void KW_Slider::timerCallback()
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    const auto screen = getScreenPosition().toFloat();
    // A change of screen position, such as a parent moving, marks the fixed highlight layer dirty.
    if (screen.x != lastScreenX || screen.y != lastScreenY)
    {
        lastScreenX = screen.x;
        lastScreenY = screen.y;
        layers[fixedHighlightLayer].dirty = true;
        repaint();
    }

    // The audio thread releases a modulated value in two steps (its offset,
    // then the offset shown): a knob that stopped repainting between the two
    // would keep showing the old modulation.
    if (p->isModulated() || p->getModulationOffset() != lastPaintedOffset)
        repaint();

    const float upper = vo->modulationMax.load();
    const float lower = vo->modulationMin.load();

    // While the modulation range is non-zero, each tick writes it into the ring at trailWriteCount
    // modulo trailLength and cancels any fading trail. When it returns to zero, the last n entries
    // are copied oldest first: with a length of 8 after 11 writes, the copy starts at slot 3.
    if (std::abs (upper) > 1.0e-6f || std::abs (lower) > 1.0e-6f)
    {
        trail[(size_t) (trailWriteCount % trailLength)] = { upper, lower };
        frozenCount = 0;
        fadeFactor = 0.0f;
        ++trailWriteCount;
        repaint();
    }
    else if (trailWriteCount > 0)
    {
        const int n = juce::jmin (trailWriteCount, trailLength);
        for (int i = 0; i < n; ++i)
            frozenTrail[(size_t) i] = trail[(size_t) ((trailWriteCount + i - n) % trailLength)];
        fadeFactor = 1.0f;
        frozenCount = n;
        trailWriteCount = 0;
        repaint();
    }

    if (frozenCount > 0)
    {
        // The frozen trail fades by 0.9 per tick and is dropped after 66 ticks, when the factor
        // falls below 0.001.
        fadeFactor *= 0.9f;
        if (fadeFactor < 0.001f)
        {
            frozenCount = 0;
            fadeFactor = 0.0f;
        }
        repaint();
    }

    // A host value may arrive without a change message (automation stores
    // the value only): follow it here.
    if (p->getValue() != lastPaintedValue)
        repaint();
    nameLabel.showValueIfChanged();
}

//==============================================================================
void KW_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The async update coalesces several messages that arrive before the next message-loop turn
    // into one update.
    triggerAsyncUpdate();
}

void KW_Slider::handleAsyncUpdate()
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr || ! isReadyToRepaint())
        return;

    if (owner != nullptr)
    {
        setDisplayName (p->getDisplayName());
        updateNameLabel();
    }

    repaint();
}

void KW_Slider::lookAndFeelChanged()
{
    copyColoursToLabel();
    for (auto& layer : layers)
        layer.dirty = true;
    repaint();
}

void KW_Slider::enablementChanged()
{
    // A disabled knob is drawn at half opacity.
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

void KW_Slider::setVisible (bool shouldBeVisible)
{
    ColorShiftingComponent::setVisible (shouldBeVisible);
    // The label shows only when the knob is visible and showNameLabel is set.
    nameLabel.setVisible (shouldBeVisible && showNameLabel);
}

void KW_Slider::resized()
{
    const int w = getWidth(), h = getHeight();
    // A zero size returns early and leaves the layers as they were.
    if (w == 0 || h == 0)
        return;

    if (style == 7)
    {
        layers[trackLayer].dirty = true;
        layers[fixedHighlightLayer].dirty = true;
        layers[turningHighlightLayer].dirty = true;
        // Setting lastFrame to -1 forces the body and turning highlight to be redrawn.
        layers[bodyLayer].lastFrame = -1;
        layers[turningHighlightLayer].lastFrame = -1;

        const float ratio = (float) w / (float) h;
        // A 12 px label strip sits at y = min(w, h - 12) for roughly square knobs: 40x50 places it
        // at 38. A 40x30 knob (h not above 34) gets a label over its whole area.
        if (! textMode && (alwaysKnob || (h > 34 && ratio > 0.5f && ratio < 2.0f)))
            nameLabel.setBounds (0, juce::jmin (w, h - 12), w, 12);
        else
            nameLabel.setBounds (getLocalBounds());

        nameLabel.setJustificationType (juce::Justification::centredBottom);
    }
    else
    {
        nameLabel.setBounds (0, 0, w, 15);
    }
}

void KW_Slider::moved()
{
    // The knob's own moves mark the fixed highlight layer dirty here; moves of its parents are
    // caught by the tick's screen check.
    layers[fixedHighlightLayer].dirty = true;
    repaint();
}
