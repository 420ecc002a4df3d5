#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

class PresetLibrary;

/** A preset library's background worker ("Preset Searching").

    Once, on the master instance, it completes the content library's preset
    records of the product from the preset files and removes stale and
    duplicate records (the record job, at low priority, started by a 400 ms
    timer); on request it rescans the preset folders, giving the user's
    preset files their formatted names, and fills the library's preset-name
    list.

    Owned by its library alone, which stops it before anything of the library
    goes; it reaches the processor only through the library. Stopped
    cooperatively: the jobs look at `threadShouldExit` between files and
    records. */
class PresetSearcher : public juce::Thread,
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
    explicit PresetSearcher (PresetLibrary& owner);
    ~PresetSearcher() override;

    /** Stops the record-job timer, asks a running job to exit and waits for
        it (never kills it: it may hold a lock). No job starts after it. Any
        thread (a host may let its processor go on a thread of its own). */
    void stop();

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

    /** The folder rescan: the user's files are renamed to their formatted
        names, then the library lists the presets (which fills its list). */
    void rescanPresetFolders();
    /** Gives each preset file below `folder` its formatted name, unless
        another file below `folder` has the same formatted name (ignoring
        case) or a file of that name is already there: a rename never
        changes which file a name loads, and never replaces a file. */
    void renameToFormattedNames (const juce::File& folder);

private:
    void timerCallback() override;
    void startJob (int newMode, juce::Thread::Priority jobPriority);

    PresetLibrary& owner;
    /** The product's name, taken on the message thread before each run. */
    juce::String productName;
    std::atomic<int> mode { idle };
    std::atomic<bool> finished { false };
    /** Held around every start of the thread and around stop, so no job
        starts once stop has begun. */
    juce::CriticalSection startLock;
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSearcher)
};
