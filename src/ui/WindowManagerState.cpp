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
