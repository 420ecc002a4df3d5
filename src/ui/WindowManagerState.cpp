// The X headers and JUCE's window-system singleton come with JUCE's own
// headers only when asked for before the first of them is included.
#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "ui/WindowManagerState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <utility>

#if JUCE_LINUX
namespace
{
/** A top-level window on JUCE's X display. */
struct XWindow
{
    ::Display* display = nullptr; ///< null when there is none
    ::Window handle = 0;
};

/** `window`'s own X window; none for a component without a window of its
    own or without a display. */
XWindow findXWindow (const juce::Component& window)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (peer == nullptr || display == nullptr || &peer->getComponent() != &window)
        return {};

    return { display, (::Window) peer->getNativeHandle() };
}
} // namespace
#endif

namespace WindowManagerState
{
void askToLetGo (const juce::Component& window)
{
#if JUCE_LINUX
    const auto target = findXWindow (window);
    if (target.display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto& x = *juce::X11Symbols::getInstance();
    const auto atom = [&target] (const char* name)
    { return (long) juce::XWindowSystemUtilities::Atoms::getCreating (target.display, name); };

    // The window manager's states change through a message to the root
    // window (a window's own write of the property is not taken), with
    // room for two states in each.
    for (const auto& [first, second] :
         { std::pair (atom ("_NET_WM_STATE_MAXIMIZED_VERT"), atom ("_NET_WM_STATE_MAXIMIZED_HORZ")),
           std::pair (atom ("_NET_WM_STATE_FULLSCREEN"), 0L) })
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = target.handle;
        e.xclient.message_type = (Atom) atom ("_NET_WM_STATE");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 0; // remove
        e.xclient.data.l[1] = first;
        e.xclient.data.l[2] = second;
        e.xclient.data.l[3] = 1; // asked by an application
        x.xSendEvent (target.display, x.xRootWindow (target.display, x.xDefaultScreen (target.display)), False,
                      SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }

    // On its way now, not when the next request of JUCE's happens to go.
    x.xFlush (target.display);
#else
    juce::ignoreUnused (window);
#endif
}

bool holdsSize (const juce::Component& window)
{
#if JUCE_LINUX
    const auto target = findXWindow (window);
    auto* display = target.display;

    if (display == nullptr)
        return false;

    using juce::XWindowSystemUtilities::Atoms;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto state = Atoms::getIfExists (display, "_NET_WM_STATE");

    if (state == None)
        return false;

    const Atom holding[] = { Atoms::getIfExists (display, "_NET_WM_STATE_MAXIMIZED_VERT"),
                             Atoms::getIfExists (display, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                             Atoms::getIfExists (display, "_NET_WM_STATE_FULLSCREEN") };

    juce::XWindowSystemUtilities::GetXProperty prop (display, target.handle, state, 0, 64, false, XA_ATOM);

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

bool hasCompositingManager()
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* x = juce::X11Symbols::getInstance();
    const auto name = "_NET_WM_CM_S" + juce::String (x->xDefaultScreen (display));
    const auto selection = juce::XWindowSystemUtilities::Atoms::getIfExists (display, name.toRawUTF8());

    // An atom nobody has made names no selection anybody owns.
    return selection != None && x->xGetSelectionOwner (display, selection) != None;
#else
    return true;
#endif
}
} // namespace WindowManagerState
