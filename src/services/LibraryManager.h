#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

class API_Adaptor;
class AudioScanner;
class LibraryReader;
class PackDownloader;

/** The process-wide catalogue of content: audio files found on disk (short
    ones as samples, long ones as tracks), preset records and preset packs per
    product, audio packs, and what the online service has told about them.

    The five catalogue trees are stored in `libraryFolder` ("Samples",
    "Tracks", "Presets", "Packs", "AudioPacks", each JUCE's binary tree form)
    and read back by the "Library Reader" thread at start-up. A stored file
    that can't be read is kept aside (renamed, never overwritten) and its tree
    starts empty; at shutdown only the trees that were read (or had no file)
    are written, each through a temporary file, so a crash mid-write never
    loses the previous catalogue.

    Owned by the shared data object. Threads: any. Every tree change and every
    lookup happens under `lock`; callers that walk the trees themselves take
    `lock` around that. */
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener
{
public:
    /** Builds the trees, reads the library settings file and starts the
        reader and the first audio scan (of the incoming downloads). */
    LibraryManager();
    /** Stops the threads (cooperatively), then writes what was read. */
    ~LibraryManager() override;

    //==============================================================================
    // Catalogue lookups

    /** The tree of preset records of `product` (a child of "Presets", made
        when missing); "Samples" for the "Grainhold" product; invalid for an
        empty product. */
    juce::ValueTree getPresetTree (const juce::String& product);

    /** The record in `getPresetTree (product)` whose "name" is `presetName`;
        invalid when there is none. */
    juce::ValueTree findPreset (const juce::String& product, const juce::String& presetName);

    /** The "Samples" record with "id" `id`; invalid for -1 and when there is
        none (the clip's details are then asked for). */
    juce::ValueTree getSample (int id);

    /** "owned" of `getSample (id)`; false when there is none. */
    bool isSampleOwned (int id);

    /** Merges a clip record of the service (by its "id"; nothing without one).
        Returns whether the library's record changed. */
    bool addOrUpdateSample (const juce::ValueTree& clip);

    /** The pack record of `product` named `name` (or its formatted name),
        asking the service once per run for a pack it knows nothing of. A new
        record is stored only once the catalogue has been read. */
    juce::ValueTree getPackByName (const juce::String& product, const juce::String& name);

    /** The pack record of `product` with `id`, asking the service once per
        run; invalid for -1 when no record has it. */
    juce::ValueTree getPackById (const juce::String& product, int id);

    /** The same for audio packs (no product level). An unknown id is asked
        for on every call. */
    juce::ValueTree getAudioPackByName (const juce::String& name);
    juce::ValueTree getAudioPackById (int id);

    /** Merges a pack reply (needs "id" and "name"); its preset names are added
        once each. Returns whether the library's record changed. */
    bool updatePack (const juce::String& product, const juce::ValueTree& reply);
    bool updateAudioPack (const juce::ValueTree& reply);

    /** Removes "checkedServer" from `tree` and all its descendants. */
    void clearCheckedServer (juce::ValueTree tree);

    /** Downloads a web address through the library's client. */
    void downloadUrl (const juce::URL& url);

    /** Pack folders on disk (both preset roots, each listed once, natural
        order) and the preset names directly inside one pack folder (the
        empty pack name: directly inside the product's folder). Names that
        are not plain file names give an empty list. */
    juce::StringArray getPackFolderNames (const juce::String& product);
    juce::StringArray getPresetNamesInPack (const juce::String& product, const juce::String& pack);

    //==============================================================================
    // Installed packs

    /** Whether two pack names name the same pack: equal ignoring case, or
        equal once both take the catalogue's name form (`formatPresetName`:
        "PackA", "pack_a" and "Pack A" are one pack). Any thread. */
    static bool isSamePackName (const juce::String& a, const juce::String& b);

    /** The folder of the preset pack `pack` of `product` on disk: the pack's
        folder in the machine-wide presets root, else in the user's (a folder
        of the same pack name counts when none has the exact name), else the
        folder of the first of the product's preset records in that pack
        whose file is there. An empty File when the pack has no folder, or
        when a name is not a plain file name. Any thread. */
    juce::File findPresetPackFolder (const juce::String& product, const juce::String& pack);

    /** The folder of the audio pack `pack` on disk: `userAppFolder`/"Samples"/
        pack, else the folder of the first sample of that pack whose file is
        there. An empty File when there is none. Any thread. */
    juce::File findAudioPackFolder (const juce::String& pack);

    /** True when the catalogue lists a preset of `product` in `pack`. */
    bool hasPresetsOfPack (const juce::String& product, const juce::String& pack);
    /** True when the catalogue lists a sample of `pack`. */
    bool hasSamplesOfPack (const juce::String& pack);

    /** `pathList` from and to a library settings tree
        ("Library" / "PathList" / "pathType" {"path"}). */
    void loadPathList (juce::ValueTree settingsTree);
    void savePathList (juce::ValueTree settingsTree);

    /** Replies of the library's own client (message thread). */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    // Audio scanning

    /** Remembers `folder` (once) and starts a new audio scan over every
        remembered folder that exists, then the downloads folder. */
    void addDirectoryAndScan (const juce::File& folder);

    /** Records one audio file as a sample / a track (one record per path);
        the record, or an invalid tree when it was not recorded. */
    juce::ValueTree addSampleFile (const juce::File& file);
    juce::ValueTree addTrackFile (const juce::File& file);

    /** Completes a record's missing "filename", "name", "title", "source",
        "length", "duration" and "artist" from its file. */
    void fillAudioMetadata (juce::ValueTree record);

    /** True while an audio scan runs. */
    bool isScanning() const;

    /** Files read by the format manager shorter than this are samples. */
    static constexpr int trackSeconds = 60;

    //==============================================================================
    // Pack downloads

    /** Downloads every preset of the pack `id` of `product` (with its asset)
        in the background; a running pack download is stopped first. */
    void downloadPack (const juce::String& product, int id);

    /** Stops a running pack download (waits until it has stopped). */
    void stopPackDownload();

    /** True while the pack `id` downloads. */
    bool isDownloadingPack (int id) const;

    /** 0..1, the share of the pack's presets handled so far. */
    float getPackDownloadProgress() const;

    //==============================================================================
    // Stored catalogue (the reader's job and the shutdown write; public so
    // that both can be measured)

    /** Names of the stored catalogue trees, in reading order. */
    static constexpr std::array<const char*, 5> catalogueNames { "Samples", "Tracks", "Presets", "Packs",
                                                                 "AudioPacks" };

    /** Reads every stored catalogue file into `root` (under `lock`); stops
        between files when `job` is asked to exit. Returns true when all five
        were visited. */
    bool readCatalogue (juce::Thread* job);

    /** Writes each catalogue tree that was read (or had no file) through a
        temporary file, and the library settings file. Returns true when
        every write succeeded. Any thread. */
    bool writeCatalogue();

    //==============================================================================
    // juce::ValueTree::Listener: every change is announced.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sendChangeMessage(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sendChangeMessage(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

    //==============================================================================
    /** "Library", holding "AudioPacks", "Packs", "Presets", "Samples",
        "Tracks" (and "directories" once a folder was added). */
    juce::ValueTree root { "Library" };
    juce::ValueTree samples { "Samples" };
    juce::ValueTree tracks { "Tracks" };
    juce::ValueTree presets { "Presets" };
    juce::ValueTree packs { "Packs" };
    juce::ValueTree audioPacks { "AudioPacks" };
    /** Filled by the preset browser. */
    juce::ValueTree searchResults { "searchResults" };

    /** User folders of audio content (kept in the library settings file). */
    juce::StringArray pathList;

    /** Set once the reader has visited all five stored trees. */
    std::atomic<bool> loaded { false };

    /** Signalled when the start-up read has ended (complete or stopped). */
    juce::WaitableEvent catalogueRead { true };

    /** Waits (at most 10 s) until the start-up read has ended. Lookups call it
        first, so that nothing works on trees the reader is about to fill. */
    void awaitCatalogue() const;

    /** Guards the catalogue trees. Re-entrant. */
    juce::CriticalSection lock;

    /** The library's own online client. */
    std::unique_ptr<API_Adaptor> adaptor;

    juce::AudioThumbnailCache thumbnailCache { 40 };
    juce::AudioFormatManager formatManager;

private:
    friend class AudioScanner;

    juce::ValueTree getPackList (const juce::String& product);
    juce::ValueTree findOrMakePackByName (juce::ValueTree list, const juce::String& name, bool& isNew);
    bool mergePackReply (juce::ValueTree list, const juce::ValueTree& reply);
    /** Unpacks a downloaded archive into the user's data; true when it was installed. */
    bool installArchive (const juce::File& archive);

    void askForAudioInfo (int id);
    void askForPackByName (const juce::String& product, const juce::String& name);
    void askForPackById (int id);
    void askForAudioPackByName (const juce::String& name);
    void askForAudioPackById (int id);

    /** Per catalogue tree: read (or no file), so it may be written back. */
    std::array<std::atomic<bool>, 5> treeMayBeWritten {};

    std::unique_ptr<PackDownloader> downloader;
    std::unique_ptr<LibraryReader> reader;
    std::unique_ptr<AudioScanner> scanner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
