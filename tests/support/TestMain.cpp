#include "support/TestDisplay.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

class MySharedData;

/** The product's per-process shared data (services/MySharedData.h), when the
    test program holds it: weak, so that programs below the services library
    link without it. */
std::shared_ptr<MySharedData> getSharedDataIfAlive() __attribute__ ((weak));

namespace orvane::test
{
namespace
{
juce::File testRoot;

/** Every test starts from empty data folders, whatever the tests before it
    wrote there (a Default preset an earlier test saved would be loaded by
    the next test's product). The folders themselves stay where the data
    roots point: the product resolves them once per process.

    The product's shared data (settings, user data, the content library's
    catalogue) is per process but lives only while somebody holds it, and
    writes its files when it goes: a test that ends leaves it to go, so the
    next one builds it afresh from the emptied folders. A test after which
    it is still alive fails here, named as the one that leaves it. */
class FreshDataFolders : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshDataFolders (juce::Array<juce::File> foldersToEmpty) : folders (std::move (foldersToEmpty)) {}

    void OnTestStart (const ::testing::TestInfo&) override
    {
        for (const auto& folder : folders)
        {
            folder.deleteRecursively();
            folder.createDirectory();
        }
    }

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        if (getSharedDataIfAlive == nullptr)
            return;

        // What the test closed may let go of the shared data only once the
        // messages it posted have run (components deleted asynchronously).
        if (! runMessageLoopUntil ([] { return getSharedDataIfAlive() == nullptr; }, 30000))
            ADD_FAILURE() << "the product's shared data is still alive 30 s after this test ended: "
                             "something the test made still holds it";
    }

private:
    juce::Array<juce::File> folders;
};

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

void installLenientXErrorHandler()
{
    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
    {
        using SetHandler = XErrorHandler (*) (XErrorHandler);

        if (auto setHandler = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
            setHandler (ignoreXError);

        ::dlclose (x11);
    }
}

// A test program that dies of a fault leaves CTest only "SegFault". The stack
// of the thread that took the fault goes to stderr first (addresses inside a
// loaded plug-in resolve with addr2line against its library), then the signal
// ends the process as it would have.
void printStackAndDie (int signal)
{
    static const char heading[] = "\n*** fatal signal; the faulting thread's stack:\n";
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, heading, sizeof (heading) - 1);
    void* frames[64];
    ::backtrace_symbols_fd (frames, ::backtrace (frames, 64), STDERR_FILENO);
    ::raise (signal);
}

void printStackOnFatalSignals()
{
    // backtrace() loads its unwinder on first use, which must not happen
    // inside the handler.
    void* warmUp[1];
    ::backtrace (warmUp, 1);

    struct sigaction action {};
    action.sa_handler = printStackAndDie;
    action.sa_flags = (int) (SA_RESETHAND | SA_NODEFER);
    sigemptyset (&action.sa_mask);
    for (int signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        ::sigaction (signal, &action, nullptr);
}

// A test program that hangs is killed by CTest at its timeout with nothing
// said. Shortly before that, every thread's stack goes to stderr (through gdb,
// where it is installed), so that the log shows where it waits.
void printStacksIfStillRunningAfter (int seconds)
{
    if (seconds <= 0)
        return;

    // Lets gdb attach where the kernel lets only parents trace.
    ::prctl (PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);

    std::thread ([seconds]
    {
        std::this_thread::sleep_for (std::chrono::seconds (seconds));

        const auto pid = std::to_string (::getpid());
        std::fprintf (stderr, "\n*** still running after %d s; every thread's stack:\n", seconds);
        std::fflush (stderr);

        const pid_t child = ::fork();
        if (child == 0)
        {
            ::dup2 (STDERR_FILENO, STDOUT_FILENO);
            ::execlp ("gdb", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "thread apply all bt",
                      static_cast<char*> (nullptr));
            static const char missing[] = "(gdb is not installed)\n";
            [[maybe_unused]] const auto written = ::write (STDERR_FILENO, missing, sizeof (missing) - 1);
            ::_exit (127);
        }
        if (child > 0)
            ::waitpid (child, nullptr, 0);
    }).detach();
}
} // namespace

bool haveDisplay()
{
    const bool available = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;

    if (available)
        installLenientXErrorHandler();

    return available;
}

juce::File getTestRoot() { return testRoot; }

bool runMessageLoopUntil (std::function<bool()> condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

bool runPostedMessages (int timeoutMs)
{
    // The message queue is first in, first out: once this message has run,
    // so has every message posted before it.
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return runMessageLoopUntil ([done] { return *done; }, timeoutMs);
}
} // namespace orvane::test

int main (int argc, char** argv)
{
    // Tests never touch the real data folders: both roots, HOME and the XDG
    // folders point into a fresh temporary folder for this run.
    // mkdtemp makes the folder atomically: test processes started side by side
    // by CTest must never share one.
    auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvane-tests");
    base.createDirectory();
    auto pattern = base.getChildFile ("run-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        return 1;
    }
    const juce::File root (pattern);
    orvane::test::testRoot = root;

    auto setEnv = [] (const char* name, const juce::File& dir)
    {
        dir.createDirectory();
        ::setenv (name, dir.getFullPathName().toRawUTF8(), 1);
    };
    setEnv ("HOME", root.getChildFile ("home"));
    setEnv ("XDG_CONFIG_HOME", root.getChildFile ("home/.config"));
    setEnv ("XDG_DESKTOP_DIR", root.getChildFile ("home/Desktop"));
    setEnv ("ORVANE_USER_DATA_ROOT", root.getChildFile ("user-data"));
    setEnv ("ORVANE_COMMON_DATA_ROOT", root.getChildFile ("common-data"));
    // JUCE's crash handler would end a test process with SIGKILL on any fault,
    // hiding the test runner's own report.
    ::setenv ("ORVANE_NO_CRASH_HANDLER", "1", 1);
    orvane::test::printStackOnFatalSignals();
    // CTest's timeout for one test is 300 s.
    const auto* hangSeconds = std::getenv ("ORVANE_TEST_HANG_SECONDS");
    orvane::test::printStacksIfStillRunningAfter (hangSeconds != nullptr ? std::atoi (hangSeconds) : 270);

    // Window tests get a display of their own: test programs started side by
    // side must never see each other's windows, focus or pointer.
    if (orvane::test::testsOpenWindows != nullptr && orvane::test::testsOpenWindows()
        && ! orvane::test::startPrivateDisplay())
        std::fprintf (stderr, "Xvfb could not be started: window tests share the display in DISPLAY\n");

    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    // After the result printer: its report of a test comes after this
    // listener's check at the test's end (end events run in reverse order).
    ::testing::UnitTest::GetInstance()->listeners().Append (new orvane::test::FreshDataFolders (
        { root.getChildFile ("user-data"), root.getChildFile ("common-data"), root.getChildFile ("home/Desktop") }));
    const int result = RUN_ALL_TESTS();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    root.deleteRecursively();
    return result;
}
