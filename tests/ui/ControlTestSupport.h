#pragma once

// Shared pieces of the parameter-control tests: a framework processor with
// one parameter of each kind the controls treat differently, a host-side
// recorder of gestures and value changes, and mouse events delivered through
// a window's peer as the windowing system delivers them.

#include "core/PassThroughPlugin.h"
#include "services/MySharedData.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace controltest
{
/** A product on the framework whose parameters cover the controls' cases:
    a plain continuous value, a toggle, a momentary switch, named steps, a
    beat range set, a pitch range set with a selectable root, one with both
    sets, a ratio and a parameter named "Crossfade". Registered with the
    host like any product's. */
class ControlsProduct : public PassThroughPlugin
{
public:
    ControlsProduct()
    {
        for (auto* p : { &level, &power, &hold, &mode, &rate, &pitch, &both, &ratio, &crossfade })
            params.add (p);

        level.setUnits ("dB");

        for (auto* toggle : { &power, &hold })
            toggle->getValueObject()->integerOnly = true;
        hold.keyMode = MidiParam::MomentaryMode;

        mode.setChoices ({ "Lin", "Log", "Exp" }, false);

        rate.setRangeForMode (ParameterValueObject::Beat, juce::NormalisableRange<float> (0.125f, 8.0f), 0, false);
        pitch.setRangeForMode (ParameterValueObject::Pitch, juce::NormalisableRange<float> (0.0f, 127.0f), 0, true);
        both.setRangeForMode (ParameterValueObject::Beat, juce::NormalisableRange<float> (0.125f, 8.0f), 0, false);
        both.setRangeForMode (ParameterValueObject::Pitch, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, false);

        ratio.valuePrefix = ":1";
    }

    ~ControlsProduct() override { params.clear(); }

    const juce::String getName() const override { return "Controls"; }

    MidiParam level { "Level", juce::NormalisableRange<float> (-24.0f, 24.0f) };
    MidiParam power { "Power", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam hold { "Hold", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam mode { "Mode", juce::NormalisableRange<float> (0.0f, 2.0f) };
    MidiParam rate { "Rate", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam pitch { "Pitch", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam both { "Both", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam ratio { "Ratio", juce::NormalisableRange<float> (0.0f, 0.95f) };
    MidiParam crossfade { "Crossfade", juce::NormalisableRange<float> (0.0f, 1.0f) };
};

/** Made as a product factory makes a processor: master, registered. */
inline std::unique_ptr<ControlsProduct> makeControlsProduct()
{
    auto p = std::make_unique<ControlsProduct>();
    p->loadsDefaultPreset = false;
    p->setAsMasterProcessor (true);
    p->initialiseParameters();
    return p;
}

/** What a host sees of a processor's parameters: gesture begins and ends and
    value changes, in order, by host index. Message thread. */
class HostRecorder : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        enum Kind { begin, end, change } kind;
        int index;
        float value;
    };

    explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ Event::change, index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Event::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Event::end, index, 0.0f });
    }

    /** The begin/end events of one parameter as a string, e.g. "be". */
    std::string gestures (int index) const
    {
        std::string s;
        for (const auto& e : events)
            if (e.index == index && e.kind != Event::change)
                s += e.kind == Event::begin ? 'b' : 'e';
        return s;
    }

    /** Gesture events of any parameter other than `index`. */
    int gesturesElsewhere (int index) const
    {
        int n = 0;
        for (const auto& e : events)
            if (e.index != index && e.kind != Event::change)
                ++n;
        return n;
    }

    /** The value the host last heard for `index` (-1 when none). */
    float lastValue (int index) const
    {
        float v = -1.0f;
        for (const auto& e : events)
            if (e.index == index && e.kind == Event::change)
                v = e.value;
        return v;
    }

    void clear() { events.clear(); }

    std::vector<Event> events;

private:
    juce::AudioProcessor& processor;
};

/** Mouse events through a window's peer, with their own clock: presses are a
    second apart unless a double click is asked for, so that no outcome
    depends on how fast the test runs. */
class Mouse
{
public:
    /** Starts with every button up, whatever an earlier test left behind:
        a press while the mouse thinks a button is down would count as a drag. */
    explicit Mouse (juce::Component& windowContent) : window (&windowContent) { letGo ({}); }

    void press (juce::Point<int> at, juce::ModifierKeys mods = {}, bool secondClickOfDouble = false)
    {
        time += secondClickOfDouble ? 50 : 1000;
        send (at, mods.withFlags (mods.isRightButtonDown() ? 0 : juce::ModifierKeys::leftButtonModifier));
    }

    void drag (juce::Point<int> to, juce::ModifierKeys mods = {})
    {
        time += 20;
        send (to, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    }

    void release (juce::Point<int> at, juce::ModifierKeys mods = {})
    {
        time += 20;
        send (at, mods.withoutMouseButtons());
    }

    /** A release handed over late, as a host does that passes the window
        system's input on in batches from its idle time: by then the
        display's own pointer has moved on to `pointer`. */
    void releaseLate (juce::Point<int> at, juce::Point<int> pointer)
    {
        time += 20;
        auto* target = window.getComponent();
        auto* peer = target != nullptr ? target->getPeer() : nullptr;
        ASSERT_NE (peer, nullptr);
        juce::Desktop::setMousePosition (target->localPointToGlobal (pointer));
        juce::ModifierKeys::currentModifiers = {};
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    }

    void move (juce::Point<int> to)
    {
        time += 20;
        send (to, {});
    }

    void click (juce::Point<int> at, juce::ModifierKeys mods = {})
    {
        press (at, mods);
        release (at, mods);
    }

    /** Whether each event is followed by a turn of the message loop. Off by
        default: a turn lets in the window system's own pointer events, and
        the pointer is shared with any other test process on the display
        (one that moves it over this window would cut a drag short). */
    bool pumpMessages = false;

    /** A click on `target` handed straight to its handlers, with the
        modifiers and the button of `mods` (left when none is given).

        For clicks that open a popup menu: a menu opened by an event that
        came through the window system checks, within that same event, that
        the process has the keyboard focus, and closes at once when it has
        not, which depends on which test process the window manager last
        gave the focus to. Without a turn of the message loop afterwards the
        menu stays open until the test chooses from it. */
    void clickDirectly (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods = {})
    {
        if (! mods.isAnyMouseButtonDown())
            mods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);

        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const auto position = at.toFloat();
        const auto event = [&] (juce::ModifierKeys m)
        {
            return juce::MouseEvent (source, position, m, juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                     &target, &target, now, position, now, 1, false);
        };

        juce::Component::SafePointer<juce::Component> alive (&target);
        target.mouseDown (event (mods));
        if (alive != nullptr)
            target.mouseUp (event (mods));
    }

    /** The centre of `c` in the window's coordinates. */
    juce::Point<int> centreOf (juce::Component& c) const
    {
        return window->getLocalPoint (&c, c.getLocalBounds().getCentre());
    }

private:
    /** A button-up through a stand-in window of its own. */
    void letGo (juce::ModifierKeys mods)
    {
        juce::Component sink;
        sink.setBounds (0, 0, 1, 1);
        sink.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        sink.setVisible (true);
        if (auto* peer = sink.getPeer())
        {
            orvane::test::deliverPointerEvent (*peer, {}, mods.withoutMouseButtons(), time);
        }
        sink.removeFromDesktop();
    }

    void send (juce::Point<int> at, juce::ModifierKeys mods)
    {
        // An event may close the window it went to (a click beside an
        // overlay); the button is let go all the same.
        if (window == nullptr)
        {
            if (! mods.isAnyMouseButtonDown())
                letGo (mods);
            return;
        }

        auto* target = window.getComponent();
        auto* peer = target->getPeer();
        ASSERT_NE (peer, nullptr);
        orvane::test::deliverPointerEvent (*peer, at.toFloat(), mods, time);
        if (pumpMessages)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    juce::Component::SafePointer<juce::Component> window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

/** Pumps the message loop for a few turns (async updates, change messages). */
inline void settle (int ms = 30)
{
    orvane::test::runMessageLoopUntil ([] { return false; }, ms);
}

/** Counts the pixels of `image` in `area` whose colour is within `tolerance`
    per channel of `colour` (alpha ignored). */
inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs ((int) c.getRed() - (int) colour.getRed()) <= tolerance
                && std::abs ((int) c.getGreen() - (int) colour.getGreen()) <= tolerance
                && std::abs ((int) c.getBlue() - (int) colour.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

/** The editor is on screen: timer-driven refreshes run. Undone on destruction. */
struct EditorShowing
{
    EditorShowing() : shared (getSharedData()) { UiSession::get (*shared).editorShowing = true; }
    ~EditorShowing() { UiSession::get (*shared).editorShowing = false; }
    std::shared_ptr<MySharedData> shared;
};
} // namespace controltest
