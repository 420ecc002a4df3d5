/*
 * Starts and watches other programs for tests. findProgram looks a name up on PATH. ChildProgram
 * spawns a program with stdin from /dev/null and stdout and stderr in a log file, and ends it with
 * SIGTERM, then SIGKILL. DummyJackServer runs jackd on its dummy driver through a ChildProgram,
 * holding a lock file so that test processes run one such server at a time. waitUntil polls with
 * sleeps and dispatches no messages.
 */
#include "support/TestPrograms.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace orvane::test
{
bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        // Checks once more at the deadline, so a condition that came true during the last sleep
        // still counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::Thread::sleep (50);
    }
    return true;
}

juce::File findProgram (const juce::String& name)
{
    // PATH falls back to /usr/bin:/bin when unset. Empty entries are skipped, the first folder
    // holding a file of that name wins, and an empty File comes back when none does.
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

    // Variables that extraEnvironment sets are left out here and added after, so each appears
    // once, with its new value.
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
    // stderr shares the log file with stdout.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    // argv[0] must be a full path, since posix_spawn does not search PATH. A pid of -1 marks a
    // program that never started.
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
    // Once the exited child is reaped, pid becomes -1, so later calls return false without waiting
    // on that pid again.
    if (::waitpid (pid, &status, WNOHANG) == pid)
        pid = -1;
    return pid > 0;
}

void ChildProgram::stop (int graceMs)
{
    if (! isRunning())
        return;

    ::kill (pid, SIGTERM);
    // SIGTERM gets up to graceMs; after that come SIGKILL and a blocking wait.
    if (! waitUntil ([this] { return ! isRunning(); }, graceMs))
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }
}

//==============================================================================
DummyJackServer::DummyJackServer (const juce::String& serverName, const juce::File& logFolder) : name (serverName)
{
    // Takes an exclusive lock on a shared file: a second test process blocks here until the first
    // one's server is gone. The lock is held even when jackd is missing.
    lockFd = ::open ("/tmp/orvane-test-jack.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd >= 0)
        ::flock (lockFd, LOCK_EX);

    const auto jackd = findProgram ("jackd");
    if (jackd == juce::File() || findProgram ("jack_lsp") == juce::File())
        return;

    juce::StringPairArray environment;
    environment.set ("JACK_NO_AUDIO_RESERVATION", "1");
    server = std::make_unique<ChildProgram> (juce::StringArray { jackd.getFullPathName(), "--no-realtime", "-n", name,
                                                                 "-d", "dummy", "-r", "48000", "-p", "512" },
                                             environment, logFolder.getChildFile ("jackd.log"));

    // The server is ready once the dummy driver's playback port is listed. A server that exits
    // ends the wait early and leaves ready false.
    const auto answers = [&] { return ! server->isRunning() || listPorts().contains ("system:playback_1"); };
    ready = waitUntil (answers, 30000) && server->isRunning();
}

DummyJackServer::~DummyJackServer()
{
    // The server stops before the lock is released.
    server.reset();
    if (lockFd >= 0)
        ::close (lockFd);
}

juce::StringArray DummyJackServer::listPorts() const
{
    if (server == nullptr)
        return {};

    juce::ChildProcess ports;
    // JACK_NO_START_SERVER keeps jack_lsp from starting a server of its own, and
    // JACK_DEFAULT_SERVER picks the one named here.
    if (! ports.start ("env JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" + name + " "
                       + findProgram ("jack_lsp").getFullPathName()))
        return {};

    const auto text = ports.readAllProcessOutput();
    ports.waitForProcessToFinish (10000);
    return juce::StringArray::fromLines (text);
}
} // namespace orvane::test
