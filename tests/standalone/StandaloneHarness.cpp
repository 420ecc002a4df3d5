/*
 * Runs the built application as a separate process on a private X display and reads that display
 * back for tests. environmentWith and applicationEnvironment build a child environment from the
 * test's own. Program forks and execs a child with its output in files and can stop it.
 * DesktopSession starts an Xvfb server and then an openbox window manager as two Programs, waiting
 * until each is usable. XClient, given that session's display name, finds windows by name or
 * process, captures the root window as an image and fakes clicks. countColours and saveSnapshot
 * help judge captured images and keep them on disk.
 */
#include "standalone/StandaloneHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

extern char** environ;

namespace orvane::standalone_test
{
// Starts from a copy of the current environment and skips entries without '='. An override with an
// empty value removes that variable, so { "DISPLAY", "" } drops DISPLAY; any other override
// replaces or adds it.
std::map<std::string, std::string> environmentWith (const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> result;

    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto equals = text.find ('=');

        if (equals != std::string::npos)
            result[text.substr (0, equals)] = text.substr (equals + 1);
    }

    for (const auto& [name, value] : overrides)
    {
        if (value.empty())
            result.erase (name);
        else
            result[name] = value;
    }

    return result;
}

// Home, config and both data roots point into folder, so the child writes nothing outside it. The
// overrides are applied last, and because the result passes through environmentWith, an empty
// override value removes the variable.
std::map<std::string, std::string> applicationEnvironment (const juce::String& displayName, const juce::File& folder,
                                                           const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> settings {
        { "DISPLAY", displayName.toStdString() },
        { "HOME", folder.getChildFile ("home").getFullPathName().toStdString() },
        { "XDG_CONFIG_HOME", folder.getChildFile ("home/.config").getFullPathName().toStdString() },
        { "ORVANE_USER_DATA_ROOT", folder.getChildFile ("user-data").getFullPathName().toStdString() },
        { "ORVANE_COMMON_DATA_ROOT", folder.getChildFile ("common-data").getFullPathName().toStdString() },
        // Never a JACK server of the machine's own: only one a test starts.
        { "JACK_DEFAULT_SERVER", "orvane-test-none-" + std::to_string (::getpid()) },
        { "JACK_NO_START_SERVER", "1" },
    };

    for (const auto& [name, value] : overrides)
        settings[name] = value;

    return environmentWith (settings);
}

//==============================================================================
Program::Program (const juce::StringArray& arguments,
                  const std::map<std::string, std::string>& environment,
                  const juce::File& outputFolder,
                  const juce::String& logName,
                  int keepOpenFd)
    : outFile (outputFolder.getChildFile (logName + ".out")),
      errFile (outputFolder.getChildFile (logName + ".err"))
{
    // The folder must exist before the .out and .err files are opened in it.
    outputFolder.createDirectory();

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> argStorage, envStorage;

    // argv and envp point into these strings, so the strings must stay alive and unchanged until
    // execve.
    for (const auto& a : arguments)
        argStorage.push_back (a.toStdString());

    for (const auto& [name, value] : environment)
        envStorage.push_back (name + "=" + value);

    std::vector<char*> argv, envp;

    for (auto& a : argStorage)
        argv.push_back (a.data());

    for (auto& e : envStorage)
        envp.push_back (e.data());

    // execve requires both arrays to end with a null pointer.
    argv.push_back (nullptr);
    envp.push_back (nullptr);

    // O_CLOEXEC keeps these descriptors out of other programs; the child's dup2 copies on 1 and 2
    // do not carry the flag and so survive exec.
    const int outFd = ::open (outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFd = ::open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    pid = ::fork();

    // In the child, setpgid gives it its own process group, so signals sent to the test's group do
    // not reach it.
    if (pid == 0)
    {
        ::setpgid (0, 0);
        ::dup2 (outFd, STDOUT_FILENO);
        ::dup2 (errFd, STDERR_FILENO);

        // Standard input comes from /dev/null, so the child never waits on the test's input.
        const int devNull = ::open ("/dev/null", O_RDONLY);
        ::dup2 (devNull, STDIN_FILENO);

        // Clearing FD_CLOEXEC keeps this one descriptor open across execve, as Xvfb needs for its
        // -displayfd pipe.
        if (keepOpenFd >= 0)
            ::fcntl (keepOpenFd, F_SETFD, 0);

        // Nothing else of the test process leaks into the program.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepOpenFd)
                ::close (fd);

        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (outFd);
    ::close (errFd);
}

// A child still running when its Program is destroyed is stopped, so it does not outlive the test.
Program::~Program()
{
    if (started() && ! hasExited())
        stop();
}

// Stores the exit code after a normal exit or the signal number after a kill; either way the child
// counts as exited.
void Program::collect (int status)
{
    exited = true;

    if (WIFEXITED (status))
        exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        termSignal = WTERMSIG (status);
}

// A Program that never started counts as exited. Otherwise waitpid polls without blocking, and
// once the child has been reaped the cached flag answers, since waitpid cannot report the same
// child twice.
bool Program::hasExited()
{
    if (! started() || exited)
        return true;

    int status = 0;

    if (::waitpid (pid, &status, WNOHANG) == pid)
        collect (status);

    return exited;
}

bool Program::waitForExit (int timeoutMs)
{
    return waitUntil ([this] { return hasExited(); }, timeoutMs);
}

// Sends SIGTERM and allows graceMs. If the child still runs, SIGKILL is sent and a blocking
// waitpid reaps it, so the process is gone when this returns.
void Program::stop (int graceMs)
{
    if (hasExited())
        return;

    ::kill (pid, SIGTERM);

    if (! waitForExit (graceMs))
    {
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
        collect (status);
    }
}

//==============================================================================
DesktopSession::DesktopSession (const juce::File& folder, const juce::String& screenSize)
{
    const auto xvfb = findProgram ("Xvfb");
    const auto openbox = findProgram ("openbox");

    // A default File means the program was not found.
    if (xvfb == juce::File() || openbox == juce::File())
    {
        problem = "Xvfb or openbox is not installed";
        return;
    }

    // Xvfb picks a free display itself and writes its number once it accepts
    // connections.
    int fds[2];

    // Xvfb writes its display number to the write end of this pipe.
    if (::pipe (fds) != 0)
    {
        problem = "no pipe";
        return;
    }

    // fds[1] is passed as keepOpenFd so it survives Xvfb's exec. The parent closes its own copy at
    // once, so a read sees end of file when Xvfb closes the pipe or exits.
    server = std::make_unique<Program> (juce::StringArray { xvfb.getFullPathName(), "-displayfd", juce::String (fds[1]),
                                                            "-screen", "0", screenSize + "x24", "-nolisten", "tcp", "-noreset" },
                                        environmentWith ({}), folder, "xvfb", fds[1]);
    ::close (fds[1]);

    // However long a loaded machine takes: until the number comes or the
    // server has ended.
    std::string number;

    // Reads one character at a time until a newline, end of file or error. Each 200 ms poll that
    // times out checks whether Xvfb has ended. For example, "99\n" gives the number "99" and the
    // display ":99".
    for (;;)
    {
        pollfd p { fds[0], POLLIN, 0 };

        if (::poll (&p, 1, 200) > 0)
        {
            char c = 0;

            if (::read (fds[0], &c, 1) != 1 || c == '\n')
                break;

            number += c;
        }
        else if (server->hasExited())
        {
            break;
        }
    }

    ::close (fds[0]);

    // No digits means Xvfb ended or closed the pipe before writing its number.
    if (number.empty())
    {
        problem = "Xvfb did not start: " + server->getStandardError();
        return;
    }

    displayName = ":" + juce::String (number);

    windowManager = std::make_unique<Program> (juce::StringArray { openbox.getFullPathName(), "--sm-disable" },
                                               environmentWith ({ { "DISPLAY", displayName.toStdString() } }),
                                               folder, "openbox");

    // The window manager is there once it owns the screen's manager
    // selection; the session waits for that as long as a loaded machine
    // takes, or until openbox has ended.
    const auto managed = [&]
    {
        // Each check opens and closes its own connection.
        auto* d = XOpenDisplay (displayName.toRawUTF8());
        if (d == nullptr)
            return false;
        // Under ICCCM the window manager of screen 0 owns the WM_S0 selection, so an owner means
        // openbox has taken the screen.
        const auto owner = XGetSelectionOwner (d, XInternAtom (d, "WM_S0", False));
        XCloseDisplay (d);
        return owner != None;
    };

    // If this connection fails the server is not usable, and the session is not ready without
    // waiting on openbox.
    XClient client (displayName);
    ready = client.isOpen();

    // Polls every 20 ms with no time limit, until openbox owns the screen or has exited.
    while (ready && ! managed())
    {
        if (windowManager->hasExited())
            ready = false;
        else
            juce::Thread::sleep (20);
    }

    if (! ready)
        problem = "openbox did not start: " + windowManager->getStandardError();
}

// The window manager is stopped before the server, so openbox is not left running against a
// display that is gone.
DesktopSession::~DesktopSession()
{
    windowManager.reset();
    server.reset();
}

//==============================================================================
namespace
{
/** Windows come and go while the tree is walked; a request about one that has
    just gone is not an error for a test. */
int ignoreXErrors (::Display*, XErrorEvent*)
{
    // Returning 0 replaces Xlib's default handler, which prints the error and exits the process.
    return 0;
}
} // namespace

XClient::XClient (const juce::String& displayName)
    : display (XOpenDisplay (displayName.toRawUTF8()))
{
    // XSetErrorHandler is process-wide, so this handler applies to every display connection in the
    // test, not only this one.
    XSetErrorHandler (ignoreXErrors);
}

XClient::~XClient()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

// Depth-first, with each window visited before its children. If XQueryTree fails, for example
// because the window has gone, the window is still visited but its children are skipped.
void XClient::walk (unsigned long window, const std::function<void (unsigned long)>& visit)
{
    visit (window);

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;

    for (unsigned int i = 0; i < count; ++i)
        walk (children[i], visit);

    if (children != nullptr)
        XFree (children);
}

// Bounds are given in root-window coordinates through XTranslateCoordinates. mapped is true only
// for IsViewable. If the attributes cannot be read, the bounds, mapped flag and pid keep their
// defaults.
XClient::Window XClient::describe (unsigned long window)
{
    Window result;
    result.id = window;

    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) != 0)
    {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        result.bounds = { x, y, attributes.width, attributes.height };
        result.mapped = attributes.map_state == IsViewable;
    }

    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;

    // Asks for one 32-bit CARDINAL; Xlib hands 32-bit items back as longs, hence the read as
    // unsigned long.
    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                            &type, &format, &items, &remaining, &data) == Success && data != nullptr)
    {
        if (items == 1 && format == 32)
            result.pid = (long) *reinterpret_cast<unsigned long*> (data);

        XFree (data);
    }

    return result;
}

juce::String XClient::getName (unsigned long window)
{
    // JUCE names its windows in UTF-8 (_NET_WM_NAME, and WM_NAME typed
    // UTF8_STRING, which XFetchName does not return).
    XTextProperty property {};

    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return {};

    juce::String result;
    char** list = nullptr;
    int count = 0;

    // Only the first string of the converted list is kept.
    if (Xutf8TextPropertyToTextList (display, &property, &list, &count) == Success && count > 0 && list != nullptr)
        result = juce::String::fromUTF8 (list[0]);

    if (list != nullptr)
        XFreeStringList (list);

    XFree (property.value);
    return result;
}

// Matches the exact name anywhere in the tree, including unmapped windows, so callers filter on
// mapped, pid or size.
juce::Array<XClient::Window> XClient::findWindows (const juce::String& name)
{
    juce::Array<Window> found;

    if (display == nullptr)
        return found;

    walk (DefaultRootWindow (display), [&] (unsigned long window)
    {
        if (getName (window) == name)
            found.add (describe (window));
    });

    return found;
}

// Every window is described, not only named ones, so the walk does a property query per window.
juce::Array<XClient::Window> XClient::findWindowsOfProcess (long pid)
{
    juce::Array<Window> found;

    if (display == nullptr)
        return found;

    walk (DefaultRootWindow (display), [&] (unsigned long window)
    {
        const auto described = describe (window);

        if (described.pid == pid)
            found.add (described);
    });

    return found;
}

// Captures the whole root window in one XGetImage call. Each pixel is read as 0xRRGGBB, so
// 0x00FF8000 becomes (255, 128, 0).
juce::Image XClient::captureScreen()
{
    if (display == nullptr)
        return {};

    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);

    auto* ximage = XGetImage (display, root, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height,
                              AllPlanes, ZPixmap);

    if (ximage == nullptr)
        return {};

    // The image is not cleared, because the loop writes every pixel.
    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < attributes.height; ++y)
    {
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto p = XGetPixel (ximage, x, y);
            pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff),
                                                       (juce::uint8) ((p >> 8) & 0xff),
                                                       (juce::uint8) (p & 0xff)));
        }
    }

    XDestroyImage (ximage);
    return image;
}

// Moves the pointer first, then holds Control around the press and release of button 1, so the
// click arrives as a control-click. XFlush sends the queued fake events at once.
void XClient::click (juce::Point<int> where, bool withControl)
{
    if (display == nullptr)
        return;

    const auto control = XKeysymToKeycode (display, XK_Control_L);
    XTestFakeMotionEvent (display, -1, where.x, where.y, CurrentTime);
    if (withControl)
        XTestFakeKeyEvent (display, control, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    if (withControl)
        XTestFakeKeyEvent (display, control, False, CurrentTime);
    XFlush (display);
}

//==============================================================================
int countColours (const juce::Image& image, juce::Rectangle<int> area, int limit)
{
    std::set<juce::uint32> colours;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colours.insert (image.getPixelAt (x, y).getARGB()).second && (int) colours.size() >= limit)
                return limit;

    return (int) colours.size();
}

// Any old snapshot is deleted first, because juce::FileOutputStream appends to an existing file.
// The file is returned even if it could not be opened for writing.
juce::File saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (ORVANE_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (out.openedOk())
        png.writeImageToStream (image, out);

    return file;
}
} // namespace orvane::standalone_test
