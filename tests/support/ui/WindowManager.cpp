/*
 * Detects, starts and stops an openbox window manager for the test display. Presence is read from
 * the WM_S0 selection through Xlib loaded at run time; startWindowManager forks openbox and polls
 * until a manager owns the selection or the child died, and stopWindowManager sends SIGTERM, then
 * SIGKILL, only to a process still named openbox.
 */
#include "support/ui/WindowManager.h"

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace orvane::test
{
namespace
{
/** The few Xlib calls needed, loaded at run time like JUCE does, so that the
    test programs need no link-time dependency on libX11. */
struct Xlib
{
    Xlib()
    {
        handle = ::dlopen ("libX11.so.6", RTLD_LAZY);

        if (handle == nullptr)
            return;

        openDisplay = reinterpret_cast<decltype (openDisplay)> (::dlsym (handle, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype (closeDisplay)> (::dlsym (handle, "XCloseDisplay"));
        internAtom = reinterpret_cast<decltype (internAtom)> (::dlsym (handle, "XInternAtom"));
        getSelectionOwner = reinterpret_cast<decltype (getSelectionOwner)> (::dlsym (handle, "XGetSelectionOwner"));
    }

    ~Xlib()
    {
        if (handle != nullptr)
            ::dlclose (handle);
    }

    // All four symbols must resolve; otherwise no window manager is reported.
    bool isUsable() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr && getSelectionOwner != nullptr;
    }

    void* handle = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    Window (*getSelectionOwner) (Display*, Atom) = nullptr;
};

// An unreadable file leaves the name empty, so a vanished process is never taken for openbox.
bool isOpenbox (pid_t pid)
{
    std::ifstream comm ("/proc/" + std::to_string (pid) + "/comm");
    std::string name;
    std::getline (comm, name);
    return name == "openbox";
}

bool isGone (pid_t pid)
{
    // Our own child: reap it; any other process: it is gone when it can no
    // longer be signalled or is a zombie waiting for its (new) parent.
    int status = 0;
    if (::waitpid (pid, &status, WNOHANG) == pid)
        return true;

    if (::kill (pid, 0) != 0)
        return true;

    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state == "Z";
}

// Polls every 20 ms; at the deadline the condition gets one last check, so a timeout of 0 still
// tests it.
template <typename Condition>
bool waitFor (Condition condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return true;
}
} // namespace

bool displayHasWindowManager()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;

    Xlib x;
    if (! x.isUsable())
        return false;

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return false;

    // A window manager that follows the ICCCM owns the WM_S0 selection of screen 0; None means no
    // manager runs there.
    const auto owner = x.getSelectionOwner (display, x.internAtom (display, "WM_S0", False));
    x.closeDisplay (display);
    return owner != None;
}

pid_t startWindowManager (int timeoutMs)
{
    const pid_t pid = ::fork();

    if (pid < 0)
        return -1;

    // In the child: a new session, standard streams on /dev/null, then openbox; exit status 127 if
    // exec fails.
    if (pid == 0)
    {
        ::setsid();
        const int devNull = ::open ("/dev/null", O_RDWR);
        if (devNull >= 0)
        {
            ::dup2 (devNull, 0);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
        }
        ::execlp ("openbox", "openbox", "--sm-disable", static_cast<char*> (nullptr));
        ::_exit (127);
    }

    // The pid is returned only if openbox still lives once a manager appears; a timeout or an
    // exited child leads to cleanup and -1.
    if (waitFor ([pid] { return displayHasWindowManager() || isGone (pid); }, timeoutMs) && ! isGone (pid))
        return pid;

    stopWindowManager (pid, 2000);
    return -1;
}

void stopWindowManager (pid_t pid, int timeoutMs)
{
    // The name check keeps a recycled pid from signalling an unrelated process.
    if (pid <= 0 || isGone (pid) || ! isOpenbox (pid))
        return;

    ::kill (pid, SIGTERM);

    // SIGKILL comes only after the grace period, and the same time again is allowed for it to take
    // effect.
    if (! waitFor ([pid] { return isGone (pid); }, timeoutMs))
    {
        ::kill (pid, SIGKILL);
        waitFor ([pid] { return isGone (pid); }, timeoutMs);
    }
}
} // namespace orvane::test
