#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class API_Adaptor;
class LibraryManager;
class PresetSearcher;
struct ApiResponse;

/** One preset the preset folders hold, as the preset box's menu, next /
    previous and the browser list it. */
struct ListedPreset
{
    /** The name it is listed, shown and loaded by (formatted). */
    juce::String name;
    /** The folder right below the product's folder that holds its file;
        empty for a file lying directly in the product's folder. */
    juce::String pack;
    /** The file a load of `name` reads: what `findPresetFile` gives. */
    juce::File file;
};

/**
    The processor's preset library: its presets on disk, their records, the
    online client and the client's replies.

    - Files: finds, reads, loads, saves, deletes and takes in preset files
      (below presetsFolder and commonPresetsFolder, a folder per product and
      per pack), steps through the preset-name list, keeps the favourites.
    - Records: the current preset's record (the meta tree), one record per
      known preset (the presets tree), the packs, ownership and the asset.
    - Online: owns the client and routes its stored replies; a finished
      preset download is taken in (and loaded when it was asked for).
    - Owns the preset searcher, the worker that completes the records and
      rescans the preset folders.

    It knows the processor only through the callbacks and the shared trees
    given at construction, so it can be built and tested on its own. Every
    callback is optional: a missing one drops what it would have received
    (or answers "no", -1, empty). Built without shared trees it keeps its own.

    Locks: the state lock guards the meta, state and snapshot trees, the
    preset-name list and the favourites; the records lock (the content
    library's lock, or the library's own) guards the preset records. Whoever
    needs both takes the state lock first.

    Threads: construction and destruction on the message thread; the rest as
    noted (the processor's members that forward here say the same).
*/
class PresetLibrary
{
public:
    /** What the library needs from the processor. The reply callbacks are
        called on the message thread, from `handleReplies`; the others from
        whichever thread runs the library call that needs them. */
    struct Callbacks
    {
        /** The signed-in user's account record arrived (has an "email"). */
        std::function<void (const juce::ValueTree& userInfo)> mergeUserInfo;
        /** A pack record arrived for `packName` (never empty). */
        std::function<void (const juce::String& packName, const juce::ValueTree& packInfo)> updatePackRecord;
        /** A preset record of the service arrived (named, with an "id"). */
        std::function<void (const juce::ValueTree& preset)> updatePresetRecord;
        /** The current asset's id, -1 when none. */
        std::function<int()> getAssetId;
        /** The current preset's service id, -1 when none. */
        std::function<int()> getCurrentPresetId;
        /** A clip record of the service arrived for the current asset. */
        std::function<void (const juce::ValueTree& info)> updateAssetInfo;
        /** A purchase went through: the user's new balance. */
        std::function<void (const juce::var& balance)> setBalance;
        /** Ownership changed (also the processor's overridable view of it). */
        std::function<void (bool owned)> setAssetOwned;
        std::function<void (bool owned)> setPresetOwned;
        /** A short message for the user ("Preset Saved", "Preset Not Loaded: ..."). */
        std::function<void (const juce::String& text)> showMessage;
        /** A download finished into this local file (after the library took
            in a preset file). */
        std::function<void (const juce::File& file)> fileDownloaded;
        /** The product's own look at a handled reply and at a finished download. */
        std::function<void (const ApiResponse& reply)> forwardReply;
        std::function<void (const ApiResponse& reply)> forwardDownload;

        //==============================================================================
        // The processor behind the presets

        /** The product's name: the folder below the preset folders and the
            "product_name" of its presets. */
        std::function<juce::String()> getProductName;
        /** The framework version text a saved preset carries. */
        std::function<juce::String()> getVersionText;
        /** The type of the processor's state node inside a preset. */
        std::function<juce::Identifier()> getStateNodeType;
        /** Whether the processor is a master instance. */
        std::function<bool()> isMaster;
        /** Whether a load job runs (a save then does nothing). */
        std::function<bool()> isLoading;
        /** A running apply job gives way to a new preset load. */
        std::function<void()> stopApplyJob;
        /** A preset load was asked for (before anything else of it happens). */
        std::function<void()> presetLoadAsked;
        /** Runs `work` with the processor as the thread's current plug-in. */
        std::function<void (const std::function<void()>& work)> runAsCurrent;
        /** Takes a preset's record into the meta tree. */
        std::function<void (juce::ValueTree preset)> mergePresetMeta;
        /** Hands a preset's state node to the processor's load-save thread. */
        std::function<void (juce::ValueTree preset)> loadStateNode;
        /** Adds a fresh state node of the processor to a preset being saved. */
        std::function<void (juce::ValueTree& preset)> writeStateInto;
        /** The host is told the program changed. */
        std::function<void()> programChanged;
        /** The processor's listeners (the editor) hear of a change. */
        std::function<void()> sendChange;
        /** The program name of a favourite slot without a stored name. */
        std::function<juce::String (int slot)> getProgramName;
        /** The processor's (overridable) view of whether the preset may play. */
        std::function<bool()> isPresetAvailable;
        /** Refreshes the current preset's asset record from the service. */
        std::function<void (bool synchronous)> refreshPresetAsset;
        /** The process-wide content library, or null. */
        std::function<LibraryManager*()> getContentLibrary;
        /** The signed-in user: a developer account, its id (-1 when none). */
        std::function<bool()> isDeveloperAccount;
        std::function<int()> getUserId;
    };

    /** The processor's trees the library reads and writes, shared with the
        rest of the processor (which saves and applies them). */
    struct SharedTrees
    {
        juce::CriticalSection& stateLock;
        juce::ValueTree& meta;
        juce::ValueTree& state;
        juce::ValueTree& stateSnapshot;
        juce::StringArray& favourites;
        /** The preset records and the packs; guarded by the records lock. */
        juce::ValueTree& presetsTree;
        juce::ValueTree& packsTree;
    };

    /** Message thread. Makes the client (its thread is not started) and the
        preset searcher (its record-job timer runs). This one keeps trees of
        its own. */
    explicit PresetLibrary (Callbacks callbacks);
    PresetLibrary (Callbacks callbacks, SharedTrees trees);
    /** Message thread. Stops and destroys the searcher, then the client. */
    ~PresetLibrary();

    /** The online client this library owns (lives as long as the library). */
    API_Adaptor& getClient() noexcept { return *client; }
    /** The preset searcher (lives as long as the library). */
    PresetSearcher& getSearcher() noexcept { return *searcher; }
    /** Stops the searcher: its timer, and its thread (asked to exit and
        waited for). */
    void stopSearcher();

    /** The shared trees (the library's own when built without). */
    const SharedTrees& getTrees() const noexcept { return trees; }

    /** Takes every stored reply of the client, newest first, and routes it:
        a reply with an "error_message" is dropped; the user info, pack,
        preset, clip info, purchase and upload replies update what they
        concern; a finished download is taken in and handed on. A reply
        without usable content changes nothing and holds up no reply behind
        it. Message thread only. */
    void handleReplies();

    //==============================================================================
    // Files (see InternalPlugin for the contract of each)

    juce::File findPresetFile (const juce::String& productName, const juce::String& presetName) const;
    /** Every preset of the product on disk, once per name: each file below
        the user's and the machine-wide product folders (at any depth) is
        listed under its formatted name whether or not a rescan has renamed
        it yet, names that differ only in letter case count as one, and each
        entry carries the file a load of its name reads (the user's folder
        first, as `findPresetFile` decides). In the order of
        `comparePresetNames`. The names join the preset-name list (a name
        the list spells in other letter case takes the listed spelling), so
        that next / previous step through the presets listed here. Any
        thread; walks both product folders, then takes the state lock. */
    juce::Array<ListedPreset> listPresets();
    juce::ValueTree readPresetFile (const juce::File& file, juce::String* problem = nullptr);

    void loadPreset (const juce::String& name, bool force);
    void requestPresetDownload (const juce::String& name);
    /** A finished download: a preset file goes into its pack folder and is
        loaded when a load or refresh asked for it. Message thread. */
    void handleDownloadedPreset (const juce::File& downloaded);

    bool savePreset();
    void deletePreset (const juce::String& name);
    void addPresetFile (const juce::File& file);

    void loadNextPreset() { loadPresetStep (1); }
    void loadPreviousPreset() { loadPresetStep (-1); }
    /** Loads the next (+1) or previous (-1) preset of the preset-name list
        that `listPresets` lists (which it calls first), in the list's order. */
    void loadPresetStep (int direction);
    void loadPresetAtIndex (int index);

    juce::StringArray getPresetNames() const;
    void setPresetNames (const juce::StringArray& names);
    /** The order of the preset-name list after a folder rescan, and of every
        list of presets shown from it: ignoring case, then exactly, so that
        "Lead" and "lead" keep one order whatever order the folders were read
        in. Negative, zero or positive, as `juce::String::compare`. Any thread. */
    static int comparePresetNames (const juce::String& a, const juce::String& b);
    juce::String getCurrentPresetName() const;
    juce::String getLastRequestedPresetName() const;

    void setFavourite (int slot, const juce::String& name);
    juce::String getFavourite (int slot);

    void refreshCurrentPreset();
    void refreshPresetList();
    juce::StringArray getPackNames();

    //==============================================================================
    // Records, packs, ownership, asset

    juce::CriticalSection& getRecordsLock() const;
    juce::ValueTree getOrCreatePresetRecord (const juce::String& name);
    void updatePresetRecord (juce::ValueTree info, bool fromServer);
    juce::ValueTree getPacks();

    juce::String getPresetVersionInfo();
    void setPresetOwned (bool owned);
    void setAssetOwned (bool owned);
    bool checkAssetOwnership();
    bool isPresetAvailable();

    int getAssetId() const;
    juce::URL getAssetDownloadUrl();
    void updateAssetInfo (juce::ValueTree info, bool force);
    juce::File getDownloadTargetFile (const juce::URL& link, bool alsoCommonFolder);

    //==============================================================================
    // For the preset searcher's jobs (any thread)

    juce::String getProductName() const;
    bool isMaster() const;
    LibraryManager* getContentLibrary() const;
    void sendChange() const;
    /** `listPresets` for the product named `productName` (the searcher's
        job takes the name on the message thread). */
    juce::Array<ListedPreset> listPresets (const juce::String& productName);
    /** The end of a folder rescan: the records become the content library's
        tree (when there is one) and the list is sorted. */
    void finishRescan (const juce::ValueTree& libraryPresets);
    /** On the master instance, the records become the content library's tree
        of the product now, as they do at the end of the first folder rescan:
        for whoever lists them while that rescan may still run. Does nothing
        on other instances or without a content library. Waits for the
        catalogue to be read (at most 10 s), so never on the message thread;
        takes the records lock. */
    void takeCatalogueRecords();

private:
    struct OwnTrees;
    PresetLibrary (Callbacks callbacks, std::unique_ptr<OwnTrees> own);

    /** A purchase reply (preset or clip): the new balance and what is now owned. */
    void handlePurchase (const ApiResponse& reply);
    /** A finished download (the reply's text names the local file). */
    void handleDownload (const ApiResponse& reply);

    /** The name the record of `name` has: formatted, and spelled as the
        current preset's when it names the current preset. */
    juce::String getRecordName (const juce::String& name) const;
    /** The record of `name`, or an invalid tree (nothing is made). Takes the
        records lock. */
    juce::ValueTree findPresetRecord (const juce::String& name) const;

    void loadPresetNow (const juce::String& name, bool force);
    void takeLoadedPreset (const juce::String& presetName, juce::ValueTree tree, bool force);
    void checkPresetVersion (const juce::String& presetName, const juce::ValueTree& presetTree);
    void removeOtherCopies (const juce::File& productFolder, const juce::File& target, const juce::String& pack);
    bool answerDownloadRequest (const juce::String& name, const juce::File& file);
    void requestAssetDownloadIfMissing();
    void showMessage (const juce::String& text) const;
    /** Takes the names of `listed` into the preset-name list (see
        `listPresets`); sorts the list when it changed. */
    void takeListedNames (const juce::Array<ListedPreset>& listed);
    /** Sorts the preset-name list by `comparePresetNames`. State lock held. */
    void sortPresetNames();

    Callbacks callbacks;
    std::unique_ptr<OwnTrees> ownTrees;
    SharedTrees trees;

    /** The records lock when there is no content library. */
    mutable juce::CriticalSection ownRecordsLock;
    /** Guarded by the state lock. */
    juce::StringArray presetNames;
    juce::String lastRequestedPresetName;
    /** Message thread: a refresh waits for this download. */
    juce::String refreshingPresetName;

    std::unique_ptr<API_Adaptor> client;
    std::unique_ptr<PresetSearcher> searcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLibrary)
};
