#pragma once

#include <sys/types.h>

namespace orvane::test
{
/** True when the X display named by DISPLAY has a window manager (an owner of
    the screen's WM_S0 selection). False without a display. */
bool displayHasWindowManager();

/** Starts Debian's openbox on DISPLAY in a session of its own (its output goes
    to /dev/null) and waits until it manages the screen, up to `timeoutMs`.
    Returns its process id, or -1 when it could not be started or did not come
    up in time (a started process is then ended again). */
pid_t startWindowManager (int timeoutMs);

/** Ends a window manager started by `startWindowManager` (in this process or
    another one): asks it to terminate and waits up to `timeoutMs` for it to go.
    Only a live process named "openbox" is signalled. */
void stopWindowManager (pid_t pid, int timeoutMs);
} // namespace orvane::test
