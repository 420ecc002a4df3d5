#pragma once

#include "core/InternalPlugin.h"

#include <atomic>

/** The processor's worker for loading: runs one job at a time under the
    processor's state lock.

    Jobs: 0 reads the product's settings (`InternalPlugin::loadSettings`) and
    sends a change message; 2 applies the state node in `tree`. While a job runs
    the processor reports `isLoading` and the audio road fades to the dry input.

    The thread is only ever stopped cooperatively: every job checks
    `threadShouldExit` at its checkpoints and a stop waits for it to leave. */
class InternalPlugin::PlugLoadSave : public juce::Thread
{
public:
    enum Mode
    {
        loadSettingsJob = 0,
        applyStateJob = 2
    };

    explicit PlugLoadSave (InternalPlugin& owner);
    ~PlugLoadSave() override;

    /** Stops a running job (cooperatively) and starts `mode`. Message thread;
        from the thread itself a settings job is run after the current job. */
    void startJob (int mode);

    /** The job the current or next run performs. Any thread. */
    int getMode() const noexcept { return mode.load(); }

    /** The node of the next apply job. */
    juce::ValueTree tree;

    void run() override;

private:
    void stopAndWait();
    void runApplyJob();
    void waitForFadeOut();

    InternalPlugin& owner;
    std::atomic<int> mode { loadSettingsJob };
    std::atomic<bool> settingsJobPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugLoadSave)
};
