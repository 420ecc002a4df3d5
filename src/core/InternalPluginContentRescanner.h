#pragma once

#include "core/InternalPlugin.h"
#include "services/API_Adaptor.h"

#include <atomic>

/** A processor's maintenance worker for content ("KW Content RESCANNER"):
    refreshes the online records and assets of presets, downloads every preset
    of a pack, re-uploads presets, and exports packs of presets with their
    audio assets into installer folders and zip archives in
    Desktop / "pack_installers". Started from the developer tools of the
    editor's header (`InternalPlugin::rescanContent`).

    Each task runs once on the worker's thread and drives the processor through
    its ordinary preset operations; loads are posted to the message thread and
    waited for. Owned by its processor, which stops it first when it goes.
    Stopped cooperatively: every wait looks at `threadShouldExit`. */
class InternalPlugin::Preset_Scanner : public juce::Thread
{
public:
    enum Task
    {
        refreshCurrentTask = 0,
        refreshAllTask = 1,
        downloadPackTask = 2,
        exportCurrentTask = 3,
        exportAllTask = 4
    };

    /** Message thread. */
    explicit Preset_Scanner (InternalPlugin& owner);
    ~Preset_Scanner() override;

    /** Stops a running task (waits for it), then starts `newTask`. Message thread. */
    void startTask (int newTask);

    /** Asks a running task to stop and waits until it has. Not from the task's thread. */
    void stopTask();

    int getTask() const noexcept { return task.load(); }

    void run() override;

    /** Loads `name` on the message thread and waits until it has been applied
        and no download of the processor's client is unfinished (25 quiet
        polls of 100 ms). False when the load never started within 3 s or the
        thread was asked to exit. */
    bool loadPresetAndWait (const juce::String& name);

    /** Saves the current preset (and uploads it with `upload`). */
    void saveAndUploadPreset (bool upload);

    /** Copies a pack preset and its asset into its installer folder (once). */
    void exportPreset (const juce::String& name);

    /** Writes one zip archive per installer folder of the product. */
    void zipPackInstallers();

    /** Where the installer folders go: Desktop / "pack_installers". */
    juce::File packInstallersFolder;

    /** Number of tasks that ran to their end (tests). */
    std::atomic<int> completedTasks { 0 };

private:
    void refreshAll();
    void downloadWholePack();
    void exportAllPacks();
    void waitForIdle();
    bool isOwnerBusy();

    InternalPlugin& owner;
    std::atomic<int> task { refreshCurrentTask };
    std::unique_ptr<API_Adaptor> apiClient;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preset_Scanner)
};
