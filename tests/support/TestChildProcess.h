#pragma once

#include <juce_core/juce_core.h>

namespace orvane::test
{
/** How a child test process ended. */
struct ChildOutcome
{
    bool started = false;
    /** Ended through exit (then `exitCode` is valid). */
    bool exited = false;
    int exitCode = -1;
    /** Ended by a signal (then `signal` is valid). */
    bool signalled = false;
    int signal = 0;
    /** Still running after the time-out; it was then killed. */
    bool timedOut = false;
    /** What it wrote to stdout and stderr. */
    juce::String output;
};

/** Runs this test executable again as a child process with only `testName`
    selected (disabled tests included, so helper bodies are named
    "DISABLED_..." and never run on their own), with `environment` applied on
    top of the current one (an empty value removes a variable) and
    "ORVANE_TEST_CHILD" set. Waits up to `timeoutMs`, then kills it. Used for
    what must happen in a process of its own: crashes, once-per-process
    start-up work. */
ChildOutcome runTestInChildProcess (const juce::String& testName, const juce::StringPairArray& environment,
                                    int timeoutMs);

/** True in a process started by `runTestInChildProcess`. */
bool isTestChildProcess();
} // namespace orvane::test
