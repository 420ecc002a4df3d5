#pragma once

#include "core/InternalPlugin.h"

#include <atomic>

/** A processor's background worker for its presets ("Preset Searching").

    Once, on the master instance, it completes the content library's preset
    records of the product from the preset files and removes stale and
    duplicate records (the record job, at low priority, started by a 400 ms
    timer); on request it rescans the preset folders and rebuilds the
    processor's preset-name list.

    Owned by its processor alone, which stops it before it goes; every use of
    the processor goes through a weak reference. Stopped cooperatively: the
    jobs look at `threadShouldExit` between files and records. */
class InternalPlugin::PresetSearcher : public juce::Thread,
                                       private juce::Timer
{
public:
    enum Mode
    {
        idle = 0,
        rescanFolders = 1,
        completeAndCleanRecords = 2,
        rescanDone = 3
    };

    /** Message thread; starts the 400 ms timer. */
    explicit PresetSearcher (InternalPlugin& owner);
    ~PresetSearcher() override;

    /** Starts a folder rescan unless a job runs (master only). Message thread. */
    void startRescan();

    /** The job of the current or next run. Any thread. */
    int getMode() const noexcept { return mode.load(); }

    /** Set once the record job has completed. Any thread. */
    bool isFinished() const noexcept { return finished.load(); }

    void run() override;

    /** The steps of the record job. */
    void completeRecords();
    void fillRecordFromFile (juce::ValueTree record);
    void cleanUpRecords();

    /** The folder rescan and the scan of one folder. */
    void rescanPresetFolders();
    void scanPresetFolder (const juce::File& folder, bool mayRename);

private:
    void timerCallback() override;
    void startJob (int newMode, juce::Thread::Priority jobPriority);

    juce::WeakReference<InternalPlugin> owner;
    std::shared_ptr<MySharedData> sharedData;
    /** The owner's name, taken on the message thread before each run. */
    juce::String productName;
    std::atomic<int> mode { idle };
    std::atomic<bool> finished { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSearcher)
};
