#pragma once

namespace juce
{
class Component;
}

/** What the window manager has made of a top-level window.

    A window the window manager maximises (or shows full screen) keeps the
    size it is given: a window that then asks for another size, to follow
    its content say, is refused and given the same size again, and a window
    that answers that by asking again keeps the window manager and itself
    busy for as long as the state lasts, its own input and painting waiting
    behind the exchange. Such a window fits its content into the size it
    has instead.

    Message thread. */
namespace WindowManagerState
{
/** Asks the window manager to let go of `window` (on the desktop): to end
    its maximised (either way) and full-screen states, as its own
    un-maximise does, which gives the window back the size and place it had
    before. Returns at once; the answer comes as a new size, after which
    `holdsSize` is false. Requests the window sends after this one (a size
    of its own, say) reach the window manager after it. Nothing for a
    component without a window of its own, nor on systems other than X11. */
void askToLetGo (const juce::Component& window);

/** Whether the window manager holds `window` (on the desktop) at its size:
    maximised in either direction, or full screen. False for a component
    without a window of its own, without a window manager, and on systems
    other than X11. One round trip to the display server. */
bool holdsSize (const juce::Component& window);

/** Whether a compositing manager runs: one that blends translucent windows
    with what lies behind them. Without one an X server shows a translucent
    window as if it were opaque: a dimming window over the display comes out
    black and hides the desktop. On X11, whether the `_NET_WM_CM_S<n>`
    selection of the display's default screen has an owner, asked anew on
    every call (one round trip; a compositing manager may start or stop at
    any time). False on X11 without a display, where no window shows
    anyway and an opaque one is the safe guess. True on other systems,
    whose desktops always composite. */
bool hasCompositingManager();
} // namespace WindowManagerState
