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

/** What `shrinkHostWindowToFit` did. */
enum class Shrink
{
    nothingToDo, ///< no host window, or none reaching past the component
    notYet,      ///< the host's own minimum size is still larger: nothing asked
    asked
};

/** Asks the host's top-level window (the one the window manager frames, or
    without one the host's window on the desktop) to shrink by as much as the
    window that holds `component`'s window reaches past `component`, in each
    direction it does, as a user's drag of its border would. For a host that
    takes the size an editor asks for only when it grows (a resizable GTK
    window keeps whatever size it had): the editor has no other way to hand
    back room it no longer fills.

    The window manager keeps a window no smaller than the minimum size its
    program sets, and a host lowers that minimum to the editor's new size
    only once it has handled the editor's request: while the minimum is
    still larger than the size wanted, nothing is asked (`notYet`), unless
    `evenIfHeld` (the host's minimum may be its own for good: the window
    then shrinks as far as it goes). A few round trips to the display
    server; a window gone meanwhile fails the request, nothing more. */
Shrink shrinkHostWindowToFit (const juce::Component& component, bool evenIfHeld);
} // namespace EmbeddingWindow
