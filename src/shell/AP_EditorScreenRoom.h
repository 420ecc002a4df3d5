#pragma once

#include <optional>

namespace juce
{
class Component;
}

/** How much of the screen an editor's window may take below the editor's
    top, as the display server has it.

    An editor that makes itself taller (its rows opening) grows the window
    around it downwards: the standalone's window, or a host's window with the
    host's own parts and the window manager's frame around the editor. Only
    the display server knows where that outermost window lies (a host never
    tells the editor where its window is, nor what it puts below the
    editor), and the work area of the display it is on says where the
    screen's usable part ends.

    Message thread. */
namespace AP_EditorScreenRoom
{
/** The greatest height `editor` may take without the outermost window
    around it passing the bottom of the work area of its display: the room
    from the editor's top on screen down to that bottom, less what that
    window shows below the editor's room now (a border, a window manager's
    frame; the room is the host's window that holds the editor's, where
    that is taller than the editor). Nothing for an editor without a window
    on screen, and on systems other than X11. Never below 0. A few round
    trips to the display server. */
std::optional<int> tallestOnScreen (const juce::Component& editor);
} // namespace AP_EditorScreenRoom
