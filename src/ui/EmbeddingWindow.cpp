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

/** A component's window as another program's window holds it. */
struct Embedding
{
    ::Display* display = nullptr;
    ::Window window = 0, holder = 0, root = 0;
    juce::ComponentPeer* peer = nullptr;
    /** The holder's size, in the display server's pixels. */
    juce::Point<int> holderSize;
};

/** The window that holds `component`'s window, when it is a host's: not the
    desktop, nor the window manager's frame around a window of its own.
    Call with JUCE's X lock held. */
std::optional<Embedding> findEmbedding (const juce::Component& component)
{
    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (peer == nullptr || display == nullptr)
        return std::nullopt;

    Embedding embedding { display, (::Window) peer->getNativeHandle(), 0, 0, peer };
    ::Window* children = nullptr;
    unsigned int count = 0;
    auto* x11 = juce::X11Symbols::getInstance();
    if (x11->xQueryTree (display, embedding.window, &embedding.root, &embedding.holder, &children, &count) == 0)
        return std::nullopt;
    if (children != nullptr)
        x11->xFree (children);

    if (embedding.holder == 0 || embedding.holder == embedding.root || isManaged (display, embedding.window))
        return std::nullopt;

    XWindowAttributes attributes {};
    if (x11->xGetWindowAttributes (display, embedding.holder, &attributes) == 0)
        return std::nullopt;

    embedding.holderSize = { attributes.width, attributes.height };
    return embedding;
}

/** `component`'s extent from its window's origin (its right and bottom
    edges), in the display server's pixels. */
juce::Point<int> extentInServerPixels (const juce::Component& component, const Embedding& embedding)
{
    const auto scale = embedding.peer->getPlatformScaleFactor();
    const auto inPeer = embedding.peer->getComponent().getLocalArea (&component, component.getLocalBounds());
    return { juce::roundToInt (inPeer.getRight() * scale), juce::roundToInt (inPeer.getBottom() * scale) };
}

/** The minimum size a program has set for its top-level `window`
    (WM_NORMAL_HINTS), if any. */
std::optional<juce::Point<int>> minimumSizeOf (::Display* display, ::Window window)
{
    // XSizeHints as stored: flags, x, y, width, height, min_width,
    // min_height, and more after.
    constexpr long minimumSizeFlag = 1L << 4;
    const juce::XWindowSystemUtilities::GetXProperty hints (display, window, XA_WM_NORMAL_HINTS, 0, 18, false,
                                                            XA_WM_SIZE_HINTS);
    if (! hints.success || hints.actualFormat != 32 || hints.numItems < 7)
        return std::nullopt;

    const auto* values = juce::unalignedPointerCast<const long*> (hints.data);
    if ((values[0] & minimumSizeFlag) == 0)
        return std::nullopt;
    return juce::Point<int> ((int) values[5], (int) values[6]);
}

/** The host's top-level window above `embedding`'s: the one the window
    manager looks after, or without one the host's window on the desktop. */
::Window findHostTopLevel (const Embedding& embedding)
{
    auto* x11 = juce::X11Symbols::getInstance();
    ::Window top = embedding.holder;

    while (! isManaged (embedding.display, top))
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x11->xQueryTree (embedding.display, top, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            x11->xFree (children);
        if (parent == 0 || parent == root)
            break;
        top = parent;
    }
    return top;
}
} // namespace
#endif

std::optional<juce::Rectangle<int>> findArea (const juce::Component& component)
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto embedding = findEmbedding (component);
    if (! embedding.has_value())
        return std::nullopt;

    // An embedded window's pixels are the component's own, but for the
    // scale JUCE gives its peer.
    const auto scale = embedding->peer->getPlatformScaleFactor();
    const juce::Rectangle<int> inPeer (juce::roundToInt (embedding->holderSize.x / scale),
                                       juce::roundToInt (embedding->holderSize.y / scale));
    return component.getLocalArea (&embedding->peer->getComponent(), inPeer).withPosition (0, 0);
#else
    juce::ignoreUnused (component);
    return std::nullopt;
#endif
}

Shrink shrinkHostWindowToFit (const juce::Component& component, bool evenIfHeld)
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto embedding = findEmbedding (component);
    if (! embedding.has_value())
        return Shrink::nothingToDo;

    const auto extent = extentInServerPixels (component, *embedding);
    const int byWidth = juce::jmax (0, embedding->holderSize.x - extent.x);
    const int byHeight = juce::jmax (0, embedding->holderSize.y - extent.y);
    if (byWidth == 0 && byHeight == 0)
        return Shrink::nothingToDo;

    auto* x11 = juce::X11Symbols::getInstance();
    XWindowAttributes top {};
    const auto topLevel = findHostTopLevel (*embedding);
    if (topLevel == 0 || x11->xGetWindowAttributes (embedding->display, topLevel, &top) == 0)
        return Shrink::nothingToDo;

    const int width = juce::jmax (1, top.width - byWidth);
    const int height = juce::jmax (1, top.height - byHeight);
    if (const auto minimum = minimumSizeOf (embedding->display, topLevel);
        ! evenIfHeld && minimum.has_value() && (minimum->x > width || minimum->y > height))
        return Shrink::notYet;

    // The window manager takes this as it takes a drag of the border, within
    // the size limits the host has set.
    x11->xResizeWindow (embedding->display, topLevel, (unsigned int) width, (unsigned int) height);
    x11->xFlush (embedding->display);
    return Shrink::asked;
#else
    juce::ignoreUnused (component, evenIfHeld);
    return Shrink::nothingToDo;
#endif
}
} // namespace EmbeddingWindow
