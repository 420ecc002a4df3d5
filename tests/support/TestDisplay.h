#pragma once

#include <sys/types.h>

namespace orvane::test
{
/** Test programs that open windows define this (returning true); the test
    main then gives the process a display of its own before JUCE starts. */
bool testsOpenWindows() __attribute__ ((weak));

/** Starts a display of this process's own: Xvfb (1280 x 1024 x 24, on a free
    display number it picks itself) with openbox managing it, and points
    DISPLAY at it. No other test program's windows, focus changes or pointer
    moves then reach this process's windows, whatever runs beside it. The
    pointer rests in the screen's bottom-right corner, away from the windows
    tests open. Both programs end with this process. Waits for each as long
    as it takes to come up. Returns false, leaving DISPLAY as it was, when
    Xvfb is not installed or ended without accepting connections. */
bool startPrivateDisplay();

/** Whether `startPrivateDisplay` has given this process its own display: a
    test may then change what that display shows (its screen's size, say)
    without touching anybody's desktop. */
bool hasPrivateDisplay();

/** True when the X display named by DISPLAY has a window manager (an owner of
    the screen's WM_S0 selection). False without a display. */
bool displayHasWindowManager();

/** Starts Debian's openbox on DISPLAY (its output goes to /dev/null) and
    waits until it frames the windows shown or has ended, however long a loaded
    machine takes: a window test run without a manager cannot pass, so no
    time limit may decide that (a start that hangs is reported by the test
    program's hang report). It ends with this process. Returns its process
    id, or -1 when it could not be started or ended before it came up. */
pid_t startWindowManager();

/** Ends a window manager started by `startWindowManager`: asks it to
    terminate and waits up to `timeoutMs` for it to go. Only a live process
    named "openbox" is signalled. */
void stopWindowManager (pid_t pid, int timeoutMs);
} // namespace orvane::test
