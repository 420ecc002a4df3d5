#pragma once

#include "core/InternalPlugin.h"

#include <atomic>

/** The processor's worker for loading ("Plug Load-Save Thread"): runs one job
    at a time while holding the processor's state lock.

    Jobs: 0 reads the product's settings (`InternalPlugin::loadSettings`) and
    sends a change message; 2 applies the state node in `tree`. While a job
    runs the processor reports `isLoading` and the audio road fades to the dry
    input.

    The thread is only ever stopped cooperatively: every job checks
    `threadShouldExit` at its checkpoints, and a stop signals the thread and
    waits for it to leave. It is never killed, so it can never die holding
    the state lock. */
class InternalPlugin::PlugLoadSave : public juce::Thread
{
public:
    enum Mode
    {
        loadSettingsJob = 0,
        applyStateJob = 2
    };

    /** Made with its processor; idle until the first job. */
    explicit PlugLoadSave (InternalPlugin& owner);
    /** Stops a running job (cooperatively). */
    ~PlugLoadSave() override;

    /** Starts a job of `mode`.

        From another thread (the message thread): an apply job first stops a
        running apply job (it ends at its next checkpoint) and lets a running
        settings job finish; a settings job asked for while a job runs follows
        that job on the same run.
        From the thread itself: a settings job runs at once, inline (the
        caller already holds the state lock); nothing else is started. */
    void startJob (int mode);

    /** Asks a running job to stop at its next checkpoint and waits until the
        thread has left. Never kills it. Not from the thread itself. */
    void stopJob();

    /** The job the current or next run performs. Any thread. */
    int getMode() const noexcept { return mode.load(); }

    /** True while a new apply job is being handed over (the previous job is
        being stopped and the next one started). Any thread. */
    bool isStarting() const noexcept { return starting.load(); }

    /** The node of the next apply job (the job works on it alone). */
    juce::ValueTree tree;
    /** The hand-over number of `tree` (0 when set directly). */
    juce::uint64 treeGeneration = 0;

    void run() override;

private:
    friend class InternalPlugin;

    /** Takes the owner's state lock; gives up (false) when asked to exit. */
    bool enterStateLock();
    void runApplyJob();
    void runSettingsJob();
    void waitForFadeOut();
    void setStarting (bool isStarting) noexcept { starting = isStarting; }

    InternalPlugin& owner;
    std::atomic<int> mode { loadSettingsJob };
    std::atomic<bool> starting { false };

    /** Guards jobActive and settingsJobPending; held only briefly. */
    juce::CriticalSection jobLock;
    bool jobActive = false;
    bool settingsJobPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugLoadSave)
};
