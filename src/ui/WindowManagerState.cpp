// The X headers and JUCE's window-system singleton come with JUCE's own
// headers only when asked for before the first of them is included.
#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "ui/WindowManagerState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace WindowManagerState
{
void askToLetGo (const juce::Component& window)
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (peer == nullptr || display == nullptr || &peer->getComponent() != &window)
        return;

    using juce::XWindowSystemUtilities::Atoms;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto& x = *juce::X11Symbols::getInstance();

    // The window manager's states are changed through a message to the root
    // window (it never takes a window's own write of the property), one
    // message per two states.
    const auto remove = [&] (Atom first, Atom second)
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = (::Window) peer->getNativeHandle();
        e.xclient.message_type = Atoms::getCreating (display, "_NET_WM_STATE");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 0; // remove
        e.xclient.data.l[1] = (long) first;
        e.xclient.data.l[2] = (long) second;
        e.xclient.data.l[3] = 1; // asked by an application
        x.xSendEvent (display, x.xRootWindow (display, x.xDefaultScreen (display)), False,
                      SubstructureRedirectMask | SubstructureNotifyMask, &e);
    };

    remove (Atoms::getCreating (display, "_NET_WM_STATE_MAXIMIZED_VERT"),
            Atoms::getCreating (display, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    remove (Atoms::getCreating (display, "_NET_WM_STATE_FULLSCREEN"), None);
    // On its way now, not when the next request of JUCE's happens to go.
    x.xFlush (display);
#else
    juce::ignoreUnused (window);
#endif
}

bool holdsSize (const juce::Component& window)
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (peer == nullptr || display == nullptr || &peer->getComponent() != &window)
        return false;

    using juce::XWindowSystemUtilities::Atoms;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto state = Atoms::getIfExists (display, "_NET_WM_STATE");

    if (state == None)
        return false;

    const Atom holding[] = { Atoms::getIfExists (display, "_NET_WM_STATE_MAXIMIZED_VERT"),
                             Atoms::getIfExists (display, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                             Atoms::getIfExists (display, "_NET_WM_STATE_FULLSCREEN") };

    juce::XWindowSystemUtilities::GetXProperty prop (display, (::Window) peer->getNativeHandle(), state, 0, 64, false, XA_ATOM);

    if (! (prop.success && prop.actualFormat == 32 && prop.actualType == XA_ATOM))
        return false;

    const auto* atoms = juce::unalignedPointerCast<const long*> (prop.data);
    return std::any_of (atoms, atoms + prop.numItems, [&holding] (long atom)
    {
        return atom != None && std::find (std::begin (holding), std::end (holding), (Atom) atom) != std::end (holding);
    });
#else
    juce::ignoreUnused (window);
    return false;
#endif
}
} // namespace WindowManagerState
