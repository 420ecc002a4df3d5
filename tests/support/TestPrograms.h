#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

#include <sys/types.h>

namespace orvane::test
{
/** Runs `condition` every 50 ms until it holds or `timeoutMs` passes; what
    it says then. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

/** The first executable of that name on PATH, or an empty File. */
juce::File findProgram (const juce::String& name);

/** A program started as a child process of the test, as a user starts a
    host: this process's environment (DISPLAY, HOME and the data roots the
    test main set among it) with `extraEnvironment` on top, its output in a
    log file. Ended when the object goes (by its own process id only),
    however the test left. */
class ChildProgram
{
public:
    ChildProgram (const juce::StringArray& arguments, const juce::StringPairArray& extraEnvironment,
                  const juce::File& logFile);
    ~ChildProgram();

    bool started() const noexcept { return pid > 0; }
    pid_t getPid() const noexcept { return pid; }
    bool isRunning();

    /** Asks it to end (SIGTERM) and waits up to `graceMs`; then kills it. */
    void stop (int graceMs = 5000);

    /** What it has written to stdout and stderr so far. */
    juce::String getOutput() const { return log.loadFileAsString(); }

private:
    pid_t pid = -1;
    juce::File log;

    JUCE_DECLARE_NON_COPYABLE (ChildProgram)
};

/** A JACK server with the dummy back end (no sound card needed), private to
    one test by its server name. JACK servers share one registry in shared
    memory: test programs run side by side start theirs one at a time, under
    a lock file of the machine. */
class DummyJackServer
{
public:
    DummyJackServer (const juce::String& serverName, const juce::File& logFolder);
    ~DummyJackServer();

    /** The server answers and has its ports. */
    bool isReady() const noexcept { return ready; }
    const juce::String& getName() const noexcept { return name; }

    /** Every port of the server (jack_lsp); empty once it has gone. */
    juce::StringArray listPorts() const;

private:
    juce::String name;
    int lockFd = -1;
    std::unique_ptr<ChildProgram> server;
    bool ready = false;
};
} // namespace orvane::test
