// The CTest fixture that runs one window manager beside the display for the
// whole test run:
//     orvane_window_manager start <pid file>   (nothing when one already runs)
//     orvane_window_manager stop <pid file>    (ends only the one it started)
// Without a display both do nothing and succeed, so that non-window tests run
// anywhere.

#include "support/ui/WindowManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

int main (int argc, char** argv)
{
    if (argc != 3 || (std::strcmp (argv[1], "start") != 0 && std::strcmp (argv[1], "stop") != 0))
    {
        std::fprintf (stderr, "usage: %s start|stop <pid file>\n", argv[0]);
        return 2;
    }

    const char* pidFile = argv[2];

    if (std::strcmp (argv[1], "start") == 0)
    {
        std::remove (pidFile);

        if (std::getenv ("DISPLAY") == nullptr)
        {
            std::printf ("no display: no window manager needed\n");
            return 0;
        }

        if (orvane::test::displayHasWindowManager())
        {
            std::printf ("a window manager already runs\n");
            return 0;
        }

        const auto pid = orvane::test::startWindowManager (20000);
        if (pid < 0)
        {
            // openbox leaves when another window manager took the display
            // first (a display shared with another run): the tests have one.
            if (orvane::test::displayHasWindowManager())
            {
                std::printf ("another window manager took the display first\n");
                return 0;
            }
            std::fprintf (stderr, "openbox could not be started on %s\n", std::getenv ("DISPLAY"));
            return 1;
        }

        std::ofstream (pidFile) << pid << "\n";
        std::printf ("openbox runs as process %d\n", (int) pid);
        return 0;
    }

    std::ifstream in (pidFile);
    long pid = 0;
    if (in >> pid)
    {
        orvane::test::stopWindowManager ((pid_t) pid, 5000);
        std::remove (pidFile);
        std::printf ("openbox (process %ld) ended\n", pid);
    }

    return 0;
}
