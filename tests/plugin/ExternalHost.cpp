// Xlib is loaded at run time, as for the screen captures; its headers stay in
// this file (their macros clash with JUCE's).

#include "plugin/ExternalHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

extern char** environ;

namespace hosted
{
namespace
{
/** Runs `condition` every 50 ms until it holds or `timeoutMs` passes. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::Thread::sleep (50);
    }
    return true;
}
} // namespace

juce::File findProgram (const juce::String& name)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        const auto candidate = juce::File (folder).getChildFile (name);
        if (folder.isNotEmpty() && candidate.existsAsFile())
            return candidate;
    }
    return {};
}

//==============================================================================
ChildProgram::ChildProgram (const juce::StringArray& arguments, const juce::StringPairArray& extraEnvironment,
                            const juce::File& logFile)
    : log (logFile)
{
    log.getParentDirectory().createDirectory();

    std::vector<std::string> args, env;
    for (const auto& a : arguments)
        args.push_back (a.toStdString());

    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        if (! extraEnvironment.containsKey (entry.upToFirstOccurrenceOf ("=", false, false)))
            env.push_back (*e);
    }
    for (int i = 0; i < extraEnvironment.size(); ++i)
        env.push_back ((extraEnvironment.getAllKeys()[i] + "=" + extraEnvironment.getAllValues()[i]).toStdString());

    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto logPath = log.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    if (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

ChildProgram::~ChildProgram()
{
    stop();
}

bool ChildProgram::isRunning()
{
    if (pid <= 0)
        return false;

    int status = 0;
    if (::waitpid (pid, &status, WNOHANG) == pid)
        pid = -1;
    return pid > 0;
}

void ChildProgram::stop (int graceMs)
{
    if (! isRunning())
        return;

    ::kill (pid, SIGTERM);
    if (! waitFor ([this] { return ! isRunning(); }, graceMs))
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }
}

//==============================================================================
DummyJackServer::DummyJackServer (const juce::String& serverName, const juce::File& logFolder) : name (serverName)
{
    lockFd = ::open ("/tmp/orvane-test-jack.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd >= 0)
        ::flock (lockFd, LOCK_EX);

    const auto jackd = findProgram ("jackd"), lsp = findProgram ("jack_lsp");
    if (jackd == juce::File() || lsp == juce::File())
        return;

    juce::StringPairArray environment;
    environment.set ("JACK_NO_AUDIO_RESERVATION", "1");
    server = std::make_unique<ChildProgram> (juce::StringArray { jackd.getFullPathName(), "--no-realtime", "-n", name,
                                                                 "-d", "dummy", "-r", "48000", "-p", "512" },
                                             environment, logFolder.getChildFile ("jackd.log"));

    const auto answers = [&]
    {
        if (! server->isRunning())
            return true;
        juce::ChildProcess ports;
        if (! ports.start ("env JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" + name + " " + lsp.getFullPathName()))
            return false;
        const auto text = ports.readAllProcessOutput();
        ports.waitForProcessToFinish (10000);
        return text.contains ("system:playback_1");
    };
    ready = waitFor (answers, 30000) && server->isRunning();
}

DummyJackServer::~DummyJackServer()
{
    server.reset();
    if (lockFd >= 0)
        ::close (lockFd);
}

//==============================================================================
namespace
{
struct Xlib
{
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    ::Window (*defaultRootWindow) (Display*) = nullptr;
    Status (*queryTree) (Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
    Status (*getWindowAttributes) (Display*, ::Window, XWindowAttributes*) = nullptr;
    int (*getWindowProperty) (Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    int (*free) (void*) = nullptr;
    Bool (*translateCoordinates) (Display*, ::Window, ::Window, int, int, int*, int*, ::Window*) = nullptr;

    bool load()
    {
        static void* library = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return false;

        const auto symbol = [] (auto& f, const char* name)
        { f = reinterpret_cast<std::remove_reference_t<decltype (f)>> (::dlsym (library, name)); };
        symbol (openDisplay, "XOpenDisplay");
        symbol (closeDisplay, "XCloseDisplay");
        symbol (defaultRootWindow, "XDefaultRootWindow");
        symbol (queryTree, "XQueryTree");
        symbol (getWindowAttributes, "XGetWindowAttributes");
        symbol (getWindowProperty, "XGetWindowProperty");
        symbol (internAtom, "XInternAtom");
        symbol (free, "XFree");
        symbol (translateCoordinates, "XTranslateCoordinates");
        return openDisplay && closeDisplay && defaultRootWindow && queryTree && getWindowAttributes && getWindowProperty
               && internAtom && free && translateCoordinates;
    }
};

void walk (Xlib& x, Display* display, ::Window window, const std::function<void (::Window)>& visit)
{
    visit (window);

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x.queryTree (display, window, &root, &parent, &children, &count) == 0)
        return;

    for (unsigned int i = 0; i < count; ++i)
        walk (x, display, children[i], visit);
    if (children != nullptr)
        x.free (children);
}
} // namespace

juce::Array<ScreenWindow> findWindowsOfProcess (pid_t pid)
{
    juce::Array<ScreenWindow> found;
    Xlib x;
    if (! x.load())
        return found;

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return found;

    const auto root = x.defaultRootWindow (display);
    const auto pidAtom = x.internAtom (display, "_NET_WM_PID", False);

    walk (x, display, root,
          [&] (::Window window)
          {
              Atom type = 0;
              int format = 0;
              unsigned long items = 0, remaining = 0;
              unsigned char* data = nullptr;
              long owner = 0;

              if (x.getWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                       &remaining, &data)
                      == Success
                  && data != nullptr)
              {
                  if (items == 1 && format == 32)
                      owner = (long) *reinterpret_cast<unsigned long*> (data);
                  x.free (data);
              }

              XWindowAttributes attributes {};
              if (owner != (long) pid || x.getWindowAttributes (display, window, &attributes) == 0)
                  return;

              int rootX = 0, rootY = 0;
              ::Window child = 0;
              x.translateCoordinates (display, window, root, 0, 0, &rootX, &rootY, &child);
              found.add ({ (unsigned long) window,
                           { rootX, rootY, attributes.width, attributes.height },
                           attributes.map_state == IsViewable });
          });

    x.closeDisplay (display);
    return found;
}
} // namespace hosted
