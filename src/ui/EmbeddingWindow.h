#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace juce
{
class Component;
}

/** The window another program embeds a component's window in.

    A plug-in's editor lives in a window of its own that the host puts
    inside one of its windows; whatever of the editor lies beyond the host's
    window is cut off. The host tells the editor its window's size only when
    it chooses to, and JUCE's wrappers make the editor's own window as large
    as the editor whatever the host did: the host's window itself is the
    only sure account of the room the editor has.

    Message thread. */
namespace EmbeddingWindow
{
/** The size of the window that holds `component`'s window, when that is a
    window of another program (a host's), in `component`'s coordinates at
    (0, 0). Nothing for a window of its own on the desktop (the window
    manager's frame around it is no host), for a component without a window,
    and on systems other than X11. A few round trips to the display
    server. */
std::optional<juce::Rectangle<int>> findArea (const juce::Component& component);
} // namespace EmbeddingWindow
