/*
 * Tests the load-save thread on its own, with a FakeProcessor whose Collaborators callbacks record
 * each call in order. Each test sets tree and, where it matters, treeGeneration, then starts a job
 * or calls applyHere. It waits for the thread to exit where one runs, and compares the recorded
 * calls with the expected list. The cases cover the step order of each job, waiting for the state
 * lock and stopping, fade waiting for master and non-master processors, a closed thread, and
 * applying on the calling thread.
 */
#include "core/InternalPluginLoadSave.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// The load-save thread on its own, with stand-ins for the processor's parts.

namespace
{
struct FakeProcessor
{
    juce::CriticalSection stateLock, productLock;
    // -100 dB stands for a fade already at the floor, so a master need not wait unless a test
    // raises it.
    std::atomic<float> fadeLevelDb { -100.0f };
    std::atomic<bool> master { true };
    std::atomic<bool> applyResult { true };
    /** An audio block runs at the next check; it ends right after it. */
    std::atomic<bool> blockRunning { false };

    // Callbacks run on the load-save thread, so appends are guarded. The tests read calls only
    // after the thread has exited.
    std::mutex callsLock;
    std::vector<juce::String> calls;
    void record (const juce::String& call)
    {
        const std::lock_guard<std::mutex> g (callsLock);
        calls.push_back (call);
    }

    InternalPlugin::PlugLoadSave::Collaborators collaborators()
    {
        // Brace initialisation fills the Collaborators fields in declaration order. The lambdas
        // capture this, so the fake must outlive the thread.
        return { stateLock,
                 productLock,
                 [this] { record ("loadSettings"); },
                 [this] { record ("settingsLoaded"); },
                 [this] { return master.load(); },
                 [this] { return fadeLevelDb.load(); },
                 [this]
                 {
                     // exchange clears the flag, so a running block is reported once and the next
                     // check sees it ended.
                     const bool running = blockRunning.exchange (false);
                     if (running)
                         record ("block running");
                     return running;
                 },
                 [] { return false; },
                 [this] (juce::ValueTree node, const std::function<bool()>&)
                 {
                     record ("apply:" + node.getType().toString());
                     // Returning false mimics an apply that stopped part way.
                     return applyResult.load();
                 },
                 [this] (juce::uint64 generation) { record ("finish:" + juce::String ((juce::int64) generation)); },
                 [this] { record ("ended"); } };
    }
};

bool waitUntilIdle (juce::Thread& t)
{
    // Returns false if the job has not ended within 20 s.
    return t.waitForThreadToExit (20000);
}
} // namespace

TEST (LoadSaveJobs, EachJobRunsItsStepsThroughTheCollaborators)
{
    // The settings job calls loadSettings then settingsLoaded. A successful apply finishes with
    // the tree generation, here 5, then ends. A stopped apply skips the finish step but still
    // ends.
    const struct
    {
        const char* label;
        int mode;
        bool applyResult;
        std::vector<juce::String> expected;
    } cases[] = {
        { "settings", InternalPlugin::PlugLoadSave::loadSettingsJob, true, { "loadSettings", "settingsLoaded" } },
        { "apply", InternalPlugin::PlugLoadSave::applyStateJob, true, { "apply:node", "finish:5", "ended" } },
        { "apply stopped part way", InternalPlugin::PlugLoadSave::applyStateJob, false, { "apply:node", "ended" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FakeProcessor processor;
        processor.applyResult = c.applyResult;
        InternalPlugin::PlugLoadSave thread (processor.collaborators());
        thread.tree = juce::ValueTree ("node");
        thread.treeGeneration = 5;

        thread.startJob (c.mode);
        ASSERT_TRUE (waitUntilIdle (thread));
        EXPECT_EQ (processor.calls, c.expected);
    }
}

TEST (LoadSaveJobs, AJobWaitsForTheStateLockAndAStopGivesUpWithoutRunningIt)
{
    FakeProcessor processor;
    InternalPlugin::PlugLoadSave thread (processor.collaborators());
    thread.tree = juce::ValueTree ("node");

    // The lock is taken before the job starts, so the job is still waiting for it when stopJob is
    // called. After release, the thread is expected to have stopped with nothing recorded.
    processor.stateLock.enter();
    thread.startJob (InternalPlugin::PlugLoadSave::applyStateJob);
    thread.stopJob();
    processor.stateLock.exit();

    EXPECT_FALSE (thread.isThreadRunning());
    EXPECT_TRUE (processor.calls.empty());
}

TEST (LoadSaveJobs, AnotherInstanceAppliesWithoutWaitingForAFade)
{
    // The fade never falls: a master would wait 500 ms; a non-master does not
    // wait at all. Either way the node is applied.
    FakeProcessor processor;
    processor.master = false;
    // 0 dB never reaches the floor. As a non-master the job does not wait, and the untouched
    // generation shows up as "finish:0".
    processor.fadeLevelDb = 0.0f;
    InternalPlugin::PlugLoadSave thread (processor.collaborators());
    thread.tree = juce::ValueTree ("node");

    thread.startJob (InternalPlugin::PlugLoadSave::applyStateJob);
    ASSERT_TRUE (waitUntilIdle (thread));
    EXPECT_EQ (processor.calls, (std::vector<juce::String> { "apply:node", "finish:0", "ended" }));
}

TEST (LoadSaveJobs, AMasterAppliesOnlyOnceNoBlockThatBeganBeforeTheLoadIsRunning)
{
    // The level is at the floor, but a block that may have begun before the
    // load (and so fades back in) is running: the job waits for it to end.
    FakeProcessor processor;
    // The first check records "block running" and clears the flag. The next check finds no block,
    // so the apply goes ahead.
    processor.blockRunning = true;
    InternalPlugin::PlugLoadSave thread (processor.collaborators());
    thread.tree = juce::ValueTree ("node");

    thread.startJob (InternalPlugin::PlugLoadSave::applyStateJob);
    ASSERT_TRUE (waitUntilIdle (thread));
    EXPECT_EQ (processor.calls, (std::vector<juce::String> { "block running", "apply:node", "finish:0", "ended" }));
}

TEST (LoadSaveJobs, OnceClosedNoJobStartsAndAnApplyHereRunsNothing)
{
    FakeProcessor processor;
    InternalPlugin::PlugLoadSave thread (processor.collaborators());
    thread.tree = juce::ValueTree ("node");

    // After close, both startJob calls and applyHere are expected to start no thread and record
    // nothing.
    thread.close();
    thread.startJob (InternalPlugin::PlugLoadSave::applyStateJob);
    thread.startJob (InternalPlugin::PlugLoadSave::loadSettingsJob);
    thread.applyHere();

    EXPECT_FALSE (thread.isThreadRunning());
    EXPECT_TRUE (processor.calls.empty());
}

TEST (LoadSaveJobs, AnApplyHereRunsOnTheCallingThreadWithBothLocksHeld)
{
    FakeProcessor processor;
    const auto caller = juce::Thread::getCurrentThreadId();
    bool onCaller = false, lockedForOthers = false, asked = false;

    auto c = processor.collaborators();
    // Replaces the apply step with a probe that notes the calling thread, the lock state seen from
    // another thread, and the stop query.
    c.applyStateNode = [&] (juce::ValueTree node, const std::function<bool()>& shouldStop)
    {
        onCaller = juce::Thread::getCurrentThreadId() == caller;
        // The locks are probed from a separate thread because juce::CriticalSection is re-entrant:
        // tryEnter on the holding thread would succeed.
        std::thread other ([&]
        {
            const bool state = processor.stateLock.tryEnter();
            const bool product = processor.productLock.tryEnter();
            lockedForOthers = ! state && ! product;
            if (state) processor.stateLock.exit();
            if (product) processor.productLock.exit();
        });
        other.join();
        asked = shouldStop();
        processor.record ("apply:" + node.getType().toString());
        return true;
    };

    InternalPlugin::PlugLoadSave here (c);
    here.tree = juce::ValueTree ("node");
    here.treeGeneration = 3;
    // Runs synchronously on this thread, so no wait is needed, and the finish step reports
    // generation 3.
    here.applyHere();

    EXPECT_TRUE (onCaller);
    EXPECT_TRUE (lockedForOthers);
    EXPECT_FALSE (asked);
    EXPECT_FALSE (here.isThreadRunning());
    EXPECT_EQ (processor.calls, (std::vector<juce::String> { "apply:node", "finish:3", "ended" }));
}
