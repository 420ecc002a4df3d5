#pragma once

#include <functional>
#include <memory>

namespace juce
{
class Component;
}

namespace orvane::test
{
/** Asks the window manager to maximise `window` (on the desktop) both ways,
    or to end that, as its own title bar or a key of its own would; returns
    once the display server has the request. */
void askWindowManagerToMaximise (juce::Component& window, bool maximise);

/** Waits (up to `timeoutMs`) until the window manager has dealt with every
    request this process made of `window` until now, and JUCE has read what
    it answered: a question the window manager answers in turn (it writes the
    window's state again) after the requests, with the message loop running.
    False when no answer came. */
bool waitForWindowManager (juce::Component& window, int timeoutMs);

/** Waits (up to `timeoutMs`) until `window` (on the desktop) is at rest and
    `condition` holds: one whole round (the messages posted so far run, the
    window manager answers, the messages that posted run) changed neither
    the window's bounds nor its content's, and the display server places it
    where JUCE does. A window that still follows an answer from the window
    manager, or waits for one, is not at rest. */
bool waitUntilAtRest (juce::Component& window, const std::function<bool()>& condition, int timeoutMs);

/** Announces a compositing manager on this process's display while it lives:
    a window of its own owns the screen's `_NET_WM_CM_S<n>` selection, as a
    compositing manager's does. Nothing is composited. */
class CompositingManagerStandIn
{
public:
    CompositingManagerStandIn();
    ~CompositingManagerStandIn();

private:
    std::unique_ptr<juce::Component> owner;
};
} // namespace orvane::test
