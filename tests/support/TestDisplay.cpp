#include "support/TestDisplay.h"

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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
        defaultRootWindow = reinterpret_cast<decltype (defaultRootWindow)> (::dlsym (handle, "XDefaultRootWindow"));
        warpPointer = reinterpret_cast<decltype (warpPointer)> (::dlsym (handle, "XWarpPointer"));
        sync = reinterpret_cast<decltype (sync)> (::dlsym (handle, "XSync"));
        createSimpleWindow = reinterpret_cast<decltype (createSimpleWindow)> (::dlsym (handle, "XCreateSimpleWindow"));
        mapWindow = reinterpret_cast<decltype (mapWindow)> (::dlsym (handle, "XMapWindow"));
        unmapWindow = reinterpret_cast<decltype (unmapWindow)> (::dlsym (handle, "XUnmapWindow"));
        destroyWindow = reinterpret_cast<decltype (destroyWindow)> (::dlsym (handle, "XDestroyWindow"));
        queryTree = reinterpret_cast<decltype (queryTree)> (::dlsym (handle, "XQueryTree"));
        xFree = reinterpret_cast<decltype (xFree)> (::dlsym (handle, "XFree"));
    }

    ~Xlib()
    {
        if (handle != nullptr)
            ::dlclose (handle);
    }

    bool isUsable() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr && getSelectionOwner != nullptr
            && defaultRootWindow != nullptr && warpPointer != nullptr && sync != nullptr && createSimpleWindow != nullptr
            && mapWindow != nullptr && unmapWindow != nullptr && destroyWindow != nullptr && queryTree != nullptr
            && xFree != nullptr;
    }

    void* handle = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    Window (*getSelectionOwner) (Display*, Atom) = nullptr;
    Window (*defaultRootWindow) (Display*) = nullptr;
    int (*warpPointer) (Display*, Window, Window, int, int, unsigned int, unsigned int, int, int) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    Window (*createSimpleWindow) (Display*, Window, int, int, unsigned int, unsigned int, unsigned int, unsigned long,
                                  unsigned long) = nullptr;
    int (*mapWindow) (Display*, Window) = nullptr;
    int (*unmapWindow) (Display*, Window) = nullptr;
    int (*destroyWindow) (Display*, Window) = nullptr;
    Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    int (*xFree) (void*) = nullptr;
};

/** In a child just forked: the child gets SIGTERM when this process ends,
    and its standard streams go to /dev/null. False when the parent has
    already gone. */
bool tieChildToParent (pid_t parent)
{
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);

    if (::getppid() != parent)
        return false;

    const int devNull = ::open ("/dev/null", O_RDWR);
    if (devNull >= 0)
    {
        ::dup2 (devNull, 0);
        ::dup2 (devNull, 1);
        ::dup2 (devNull, 2);
    }

    return true;
}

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

/** True once the window manager has put `window` into a frame of its own. */
bool isFramed (Xlib& x, Display* display, Window window)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned int numChildren = 0;

    if (! x.queryTree (display, window, &root, &parent, &children, &numChildren))
        return false;
    if (children != nullptr)
        x.xFree (children);

    return parent != root;
}

/** Waits until the window manager `pid` frames a window it is shown, or has
    ended. Openbox owns WM_S0 before it listens for windows being shown, and
    a window shown in between is never managed at all; so the probe is
    hidden and shown again every half second until it is framed. After that,
    every window shown goes through the manager. */
bool waitUntilWindowsAreFramed (pid_t pid)
{
    Xlib x;
    if (! x.isUsable())
        return true;

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return true;

    const auto probe = x.createSimpleWindow (display, x.defaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    bool framed = false;
    bool alive = true;

    while (! framed && alive)
    {
        x.mapWindow (display, probe);
        x.sync (display, False);

        for (int i = 0; i < 25 && ! framed && alive; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            framed = isFramed (x, display, probe);
            alive = ! isGone (pid);
        }

        if (! framed)
        {
            x.unmapWindow (display, probe);
            x.sync (display, False);
        }
    }

    x.destroyWindow (display, probe);
    x.sync (display, False);
    x.closeDisplay (display);
    return framed;
}
/** Set once this process has a display of its own. */
bool privateDisplay = false;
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

    const auto owner = x.getSelectionOwner (display, x.internAtom (display, "WM_S0", False));
    x.closeDisplay (display);
    return owner != None;
}

pid_t startWindowManager()
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();

    if (pid < 0)
        return -1;

    if (pid == 0)
    {
        if (! tieChildToParent (parent))
            ::_exit (0);

        ::execlp ("openbox", "openbox", "--sm-disable", static_cast<char*> (nullptr));
        ::_exit (127);
    }

    while (! displayHasWindowManager())
    {
        if (isGone (pid))
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return waitUntilWindowsAreFramed (pid) ? pid : -1;
}

bool startPrivateDisplay()
{
    // Xvfb writes the display number it took to this pipe once it accepts
    // connections.
    int fds[2];
    if (::pipe (fds) != 0)
        return false;

    const pid_t parent = ::getpid();
    const pid_t server = ::fork();

    if (server < 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        return false;
    }

    if (server == 0)
    {
        if (! tieChildToParent (parent))
            ::_exit (0);

        for (int fd = 3; fd < 1024; ++fd)
            if (fd != fds[1])
                ::close (fd);

        const auto fd = std::to_string (fds[1]);
        // Nothing here draws with OpenGL; without GLX the server starts sooner.
        // No reset when the last client leaves: the wait for the window
        // manager connects and disconnects until openbox is up, and a
        // connection that arrives while the server resets may never be
        // answered.
        ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  "-extension", "GLX", "-noreset", static_cast<char*> (nullptr));
        ::_exit (127);
    }

    ::close (fds[1]);

    // However long a loaded machine takes: until the number comes or the
    // server has ended.
    std::string number;

    for (;;)
    {
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll (&p, 1, 200) <= 0)
        {
            if (isGone (server))
                break;
            continue;
        }

        char c = 0;
        if (::read (fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }

    ::close (fds[0]);

    if (number.empty())
    {
        if (! isGone (server))
            ::kill (server, SIGTERM);
        return false;
    }

    ::setenv ("DISPLAY", (":" + number).c_str(), 1);

    // The window manager ends with the server it manages.
    startWindowManager();

    Xlib x;
    if (x.isUsable())
    {
        if (auto* display = x.openDisplay (nullptr))
        {
            x.warpPointer (display, None, x.defaultRootWindow (display), 0, 0, 0, 0, 1279, 1023);
            x.sync (display, False);
            x.closeDisplay (display);
        }
    }

    privateDisplay = true;
    return true;
}

bool hasPrivateDisplay()
{
    return privateDisplay;
}

void stopWindowManager (pid_t pid, int timeoutMs)
{
    if (pid <= 0 || isGone (pid) || ! isOpenbox (pid))
        return;

    ::kill (pid, SIGTERM);

    if (! waitFor ([pid] { return isGone (pid); }, timeoutMs))
    {
        ::kill (pid, SIGKILL);
        waitFor ([pid] { return isGone (pid); }, timeoutMs);
    }
}
} // namespace orvane::test
