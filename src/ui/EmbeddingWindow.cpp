// The X headers and JUCE's window-system singleton come with JUCE's own
// headers only when asked for before the first of them is included.
#if defined(__linux__)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "ui/EmbeddingWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace EmbeddingWindow
{
#if JUCE_LINUX
namespace
{
/** Whether the window manager looks after `window` (it puts WM_STATE on
    every window it frames). */
bool isManaged (::Display* display, ::Window window)
{
    const auto wmState = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "WM_STATE");
    if (wmState == None)
        return false;

    const juce::XWindowSystemUtilities::GetXProperty state (display, window, wmState, 0, 2, false, AnyPropertyType);
    return state.success && state.numItems > 0;
}
} // namespace
#endif

std::optional<juce::Rectangle<int>> findArea (const juce::Component& component)
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto* x11 = juce::X11Symbols::getInstance();

    if (peer == nullptr || display == nullptr)
        return std::nullopt;

    const auto window = (::Window) peer->getNativeHandle();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x11->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return std::nullopt;
    if (children != nullptr)
        x11->xFree (children);

    // A window of its own on the desktop: its parent is the root or the
    // window manager's frame.
    if (parent == 0 || parent == root || isManaged (display, window))
        return std::nullopt;

    XWindowAttributes attributes {};
    if (x11->xGetWindowAttributes (display, parent, &attributes) == 0)
        return std::nullopt;

    // An embedded window's pixels are the component's own, but for the
    // scale JUCE gives its peer.
    const auto scale = peer->getPlatformScaleFactor();
    const juce::Rectangle<int> inPeer (juce::roundToInt (attributes.width / scale),
                                       juce::roundToInt (attributes.height / scale));
    return component.getLocalArea (&peer->getComponent(), inPeer).withPosition (0, 0);
#else
    juce::ignoreUnused (component);
    return std::nullopt;
#endif
}
} // namespace EmbeddingWindow
