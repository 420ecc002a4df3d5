#pragma once

#include "core/InternalPlugin.h"

#include <atomic>
#include <functional>

/** The processor's worker for loading ("Plug Load-Save Thread"): runs one job
    at a time while holding the processor's state lock.

    Jobs: 0 reads the product's settings (`InternalPlugin::loadSettings`) and
    sends a change message; 2 applies the state node in `tree`. While a job
    runs the processor reports `isLoading` and the audio road fades to the dry
    input.

    The thread knows its processor only through the collaborators given at
    construction (the locks it takes and the operations its jobs run), so it
    holds no pointer to the processor.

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

    /** What the jobs need from the processor. The locks and every function
        must outlive the thread; the functions are called on the thread. */
    struct Collaborators
    {
        /** Held by every job (taken with tryEnter, so a stop is never held up). */
        juce::CriticalSection& stateLock;
        /** Held while a node is applied, so no block runs the product meanwhile. */
        juce::CriticalSection& productLock;
        /** The settings job: reads the settings; then `settingsLoaded` unless stopping. */
        std::function<void()> loadSettings;
        std::function<void()> settingsLoaded;
        /** Whether an apply waits for the audio road to fade out (master only). */
        std::function<bool()> waitsForFadeOut;
        /** The load-fade level in dB (-100 once faded out), whether an audio
            block is running now, and whether the processor is suspended (no
            fade to wait for). */
        std::function<float()> getLoadFadeLevel;
        std::function<bool()> isBlockRunning;
        std::function<bool()> isSuspended;
        /** Applies a node (false when the job was stopped part way: it stops
            once the function given answers true). */
        std::function<bool (juce::ValueTree node, const std::function<bool()>& shouldStop)> applyStateNode;
        /** The node of hand-over `generation` was applied whole. */
        std::function<void (juce::uint64 generation)> finishPendingState;
        /** An apply job ended (applied or not). */
        std::function<void()> applyJobEnded;
        /** Called by an apply job (and applyHere) once it holds the state
            lock, before it reads `tree`: puts the node handed over last into
            `tree` and `treeGeneration` when its starter could not take the
            lock itself. Optional. */
        std::function<void()> takeHandedOverNode = {};
    };

    /** Idle until the first job. */
    explicit PlugLoadSave (Collaborators collaborators);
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

    /** Applies `tree` on the calling thread, at once: for a host that renders
        offline and waits for its load, while no audio runs (nothing to
        fade out), and for a host that hands a state over between two of its
        blocks on the thread that runs them (it runs the next one only when
        this returns). A running apply job is replaced and a running settings
        job let finish first; then the state and product locks are held while
        the node is applied. With `asAJob`, the parameters leave what they
        tell the message thread (listeners, the host's view) to its next
        turn, as they do for a job, also where this runs on it. Any thread
        but the audio thread of a running block and this one. */
    void applyHere (bool asAJob = false);

    /** Asks a running job to stop at its next checkpoint and waits until the
        thread has left. Never kills it. Not from the thread itself. */
    void stopJob();

    /** Stops a running job and starts no job from now on: for an owner that
        is going. Any thread but this one. */
    void close();

    /** The job the current or next run performs. Any thread. */
    int getMode() const noexcept { return mode.load(); }

    /** True while a new apply job is being handed over (the previous job is
        being stopped and the next one started). Any thread. */
    bool isStarting() const noexcept { return starting.load(); }

    /** The node of the next apply job (the job works on it alone). */
    juce::ValueTree tree;
    /** The hand-over number of `tree` (0 when set directly). */
    juce::uint64 treeGeneration = 0;

    /** Marks the hand-over of a new apply job as running or done (the
        message thread, around stopping the old job and starting the new). */
    void setStarting (bool isStarting) noexcept { starting = isStarting; }

    void run() override;

private:
    /** Takes the owner's state lock; gives up (false) when asked to exit. */
    bool enterStateLock();
    void takeHandedOverNode();
    void runApplyJob();
    void runSettingsJob();
    void waitForFadeOut();

    Collaborators collaborators;
    std::atomic<int> mode { loadSettingsJob };
    std::atomic<bool> starting { false };

    /** Lets the previous run leave and stops a running apply job (not a
        settings job); false once closed. */
    bool makeWayForApply();

    /** Guards jobActive and settingsJobPending; held only briefly. */
    juce::CriticalSection jobLock;
    bool jobActive = false;
    bool settingsJobPending = false;

    /** Held around every start of the thread and around closing, so the thread
        never starts once its owner has begun to go. */
    juce::CriticalSection startLock;
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugLoadSave)
};
