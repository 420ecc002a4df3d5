#pragma once

#include <memory>

namespace orvane::standalone_test
{
/** The screen of this process's display shown at another size (at most the
    size the server started with), as a user's monitor set to another mode
    is: the display server, the window manager's work area and JUCE's
    displays all take it. Only on a display of this process's own (never a
    desktop somebody works at). The earlier mode, and the pointer where it
    was, come back when the object goes. Message thread. */
class ScreenMode
{
public:
    /** Waits (up to `timeoutMs`) until the window manager works with the
        new size; check `isSet`. */
    ScreenMode (int width, int height, int timeoutMs = 30000);
    ~ScreenMode();

    /** Whether the screen has the size asked for. */
    bool isSet() const noexcept { return set; }

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    bool set = false;
};
} // namespace orvane::standalone_test
