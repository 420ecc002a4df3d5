#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class API_Adaptor;
class LibraryManager;

/** Downloads every preset of one preset pack, with its audio asset, from the
    online service ("Pack Downloader"), in the background.

    For each preset named in the pack record it asks the service for the
    preset's details (synchronously, on this thread), and when the preset
    belongs to the pack queues the download of its file and of its asset on
    its own client, keeping at most 10 requests and downloads in flight. The
    pack's list of presets is asked for first, so a pack the library knows
    only by name downloads as well. `getProgress` goes 0, 1/n, 2/n ... while it
    runs.

    Owned by the library. Stopping (`stopDownload`, a new download, the
    destructor) is cooperative and prompt: the wait in flight is cancelled,
    every waiting request and stored reply is dropped and unfinished downloads
    are cancelled (their partial files removed). */
class PackDownloader : public juce::Thread,
                       public juce::ChangeListener
{
public:
    explicit PackDownloader (LibraryManager& manager);
    ~PackDownloader() override;

    /** Downloads the pack `packRecord` (a record of the library) of `product`.
        A running download is stopped first. Message thread. */
    void startDownload (const juce::String& product, juce::ValueTree packRecord);

    /** Stops a running download and waits until it has. Not from this thread. */
    void stopDownload();

    /** The pack of the current or last download (a handle to the library's record). */
    juce::ValueTree getPack() const;

    /** 0..1: the share of the pack's presets handled so far. Any thread. */
    float getProgress() const noexcept { return progress.load(); }

    void run() override;

    /** Replies of its own client (message thread): a finished sample-bank
        download ("<name>_sample.flac") fetches the preset of that name for
        the product "SFZ" into the pack "User". */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Most requests and downloads in flight at once. */
    static constexpr int maxInFlight = 10;

private:
    int countInFlight() const;
    bool waitWhileBusy (bool untilNothingRuns);
    void makeClient();

    LibraryManager& manager;
    std::unique_ptr<API_Adaptor> client;

    mutable juce::CriticalSection packLock;
    juce::ValueTree pack;
    juce::String product;
    juce::StringArray presetTargets; // files of the preset downloads asked for (this thread)

    std::atomic<float> progress { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackDownloader)
};
