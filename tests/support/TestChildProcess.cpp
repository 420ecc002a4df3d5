/*
 * Runs the current test executable again as a child process limited to one gtest test, with a
 * merged environment and with stdout and stderr captured in a temporary file. It then polls until
 * the child ends or the time-out passes, and reports how the child finished. The ORVANE_TEST_CHILD
 * variable set for the child is what isTestChildProcess checks.
 */
#include "support/TestChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The current process environment, copied into the child's after the overrides are applied.
extern char** environ;

namespace orvane::test
{
ChildOutcome runTestInChildProcess (const juce::String& testName, const juce::StringPairArray& environment,
                                    int timeoutMs)
{
    ChildOutcome outcome;

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto outputFile = juce::File::createTempFile (".child-output");

    // The gtest filter selects only testName, and disabled tests are allowed, so helper bodies
    // named DISABLED_ can run here.
    std::vector<std::string> args { executable.getFullPathName().toStdString(),
                                    ("--gtest_filter=" + testName).toStdString(),
                                    "--gtest_also_run_disabled_tests" };

    auto overrides = environment;
    overrides.set ("ORVANE_TEST_CHILD", "1");

    std::vector<std::string> env;

    // Inherited variables whose names are overridden are dropped, and only overrides with a
    // non-empty value are added back, so an empty value removes the variable; e.g. parent FOO=bar
    // with override FOO="" leaves no FOO in the child.
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        if (! overrides.containsKey (entry.upToFirstOccurrenceOf ("=", false, false)))
            env.push_back (*e);
    }

    for (int i = 0; i < overrides.size(); ++i)
        if (overrides.getAllValues()[i].isNotEmpty())
            env.push_back ((overrides.getAllKeys()[i] + "=" + overrides.getAllValues()[i]).toStdString());

    // These point into the buffers of the strings in args and env, which stay alive until
    // posix_spawn has returned.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& e : env) envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto outputPath = outputFile.getFullPathName().toStdString();
    // The child's stdout is the truncated temporary file, and stderr is duplicated onto it, so
    // both streams land in one file.
    posix_spawn_file_actions_addopen (&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    pid_t pid = 0;
    const int spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    // If the spawn fails, started stays false and every other field keeps its default.
    if (spawned != 0)
        return outcome;

    outcome.started = true;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    int status = 0;

    // Polls every 10 ms without blocking, so the time-out can be enforced.
    for (;;)
    {
        const auto done = ::waitpid (pid, &status, WNOHANG);

        if (done == pid)
            break;

        // On time-out the child is killed and reaped; only timedOut is then set, and the exit and
        // signal fields keep their defaults.
        if (juce::Time::getMillisecondCounter() >= end)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            outcome.timedOut = true;
            break;
        }

        juce::Thread::sleep (10);
    }

    if (! outcome.timedOut)
    {
        outcome.exited = WIFEXITED (status);
        // exitCode and signal are filled only when the matching flag is true, otherwise they are
        // -1 and 0.
        outcome.exitCode = outcome.exited ? WEXITSTATUS (status) : -1;
        outcome.signalled = WIFSIGNALED (status);
        outcome.signal = outcome.signalled ? WTERMSIG (status) : 0;
    }

    // Once the child has started, the output file is always read and then deleted.
    outcome.output = outputFile.loadFileAsString();
    outputFile.deleteFile();
    return outcome;
}

bool isTestChildProcess()
{
    // Any non-empty value counts; runTestInChildProcess sets it to 1.
    return juce::SystemStats::getEnvironmentVariable ("ORVANE_TEST_CHILD", {}).isNotEmpty();
}
} // namespace orvane::test
