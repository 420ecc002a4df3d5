// JUCE's X11 window system (its display connection and Xlib entry points),
// which juce_gui_basics declares only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/ui/UiTestSupport.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace orvane::test
{
namespace
{
/** JUCE's display connection; none before JUCE opened one. */
::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

::Window nativeWindow (juce::ComponentPeer& peer)
{
    return (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
}

/** Puts the X pointer at `screenPosition` and drops the pointer events
    (motion, enter, leave) the X server has made so far for this process's
    windows. JUCE reads the live pointer in places (whether a button is still
    under the mouse, for one), so it must be where the events say. After the
    round trip every request sent is done, so the events they caused (this
    move, pointer moves made by the product, windows opened or closed under
    the pointer) are in the queue: they carry no mouse button, and delivered in
    the middle of a press they would end it there. */
void moveRealPointer (juce::Point<int> screenPosition)
{
    auto* display = juceDisplay();
    if (display == nullptr)
        return;

    auto& x = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto root = x.xRootWindow (display, x.xDefaultScreen (display));
    x.xWarpPointer (display, None, root, 0, 0, 0, 0, screenPosition.x, screenPosition.y);
    x.xSync (display, False);

    ::Window someWindow = 0;
    XEvent event;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        const auto window = nativeWindow (*juce::ComponentPeer::getPeer (i));
        if (window == 0)
            continue;

        someWindow = window;
        while (x.xCheckWindowEvent (display, window, PointerMotionMask | EnterWindowMask | LeaveWindowMask, &event))
        {
        }
    }

    // The round trip read every other event off the connection too, so JUCE's
    // loop, which waits for the connection to have something to read, would
    // not see them: a message to one of our own windows (of a type JUCE
    // ignores) brings it back to the queue.
    if (someWindow != 0 && x.xEventsQueued (display, QueuedAlready) > 0)
    {
        XEvent nudge {};
        nudge.xclient.type = ClientMessage;
        nudge.xclient.window = someWindow;
        nudge.xclient.message_type = x.xInternAtom (display, "ORVANE_TEST_WAKE", False);
        nudge.xclient.format = 32;
        x.xSendEvent (display, someWindow, False, NoEventMask, &nudge);
        x.xFlush (display);
    }
}
} // namespace

void deliverPointerEvent (juce::ComponentPeer& peer, juce::Point<float> position, juce::ModifierKeys mods, juce::int64 timeMs)
{
    moveRealPointer (peer.localToGlobal (position).roundToInt());

    // What a real press or release makes of JUCE's current state: its own
    // enter and leave handling then knows a button is down.
    juce::ModifierKeys::currentModifiers = mods;
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           timeMs != 0 ? timeMs : juce::Time::currentTimeMillis());
}

std::optional<juce::Point<int>> askWindowPosition (juce::ComponentPeer& peer)
{
    if (const auto bounds = askWindowBounds (peer))
        return bounds->getPosition();
    return {};
}

std::optional<juce::Rectangle<int>> askWindowBounds (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = nativeWindow (peer);
    if (windowSystem == nullptr || window == 0)
        return {};

    {
        // Not framed yet: the window is still a child of the root window.
        auto& x = *juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;

        if (! x.xQueryTree (windowSystem->getDisplay(), window, &root, &parent, &children, &numChildren))
            return {};
        if (children != nullptr)
            x.xFree (children);
        if (parent == root)
            return {};
    }

    const auto physical = windowSystem->getWindowBounds (window, 0);
    return juce::Desktop::getInstance().getDisplays().physicalToLogical (physical);
}

void readWindowEvents()
{
    auto* display = juceDisplay();
    if (display == nullptr)
        return;

    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    }

    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

void tellWindowItMoved (juce::ComponentPeer& peer)
{
    auto* display = juceDisplay();
    const auto window = nativeWindow (peer);
    if (display == nullptr || window == 0)
        return;

    // Not a configure notice: JUCE closes menus and other modal components on
    // one, as when the user drags the title bar.
    XEvent notice {};
    notice.xgravity.type = GravityNotify;
    notice.xgravity.display = display;
    notice.xgravity.event = window;
    notice.xgravity.window = window;

    auto& x = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    x.xSendEvent (display, window, False, StructureNotifyMask, &notice);
    x.xFlush (display);
}
} // namespace orvane::test
