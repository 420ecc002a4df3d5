#pragma once

#include "core/ChannelStrip.h"
#include "core/HostStateBridge.h"
#include "core/ProcessingFrame.h"
#include "core/SimpleLimiter.h"
#include "modulation/AutoMod.h"
#include "parameters/AudioSourceInfo.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "parameters/ParameterHost.h"
#include "services/ApiResponse.h"

#include <optional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

class API_Adaptor;
class ModulationHost;
class MySharedData;
class HostParameter;
class HostWriteCount;
class PresetLibrary;
class PresetSearcher;
struct ListedPreset;

/**
    The framework's base audio processor. Every product processor derives from
    it and supplies `prepareAudio`, `processAudio` and `createMainComponent`.

    Around the product's processing the frame runs the input and output channel
    strips, oversampling (master only), MIDI handling, the modulators, the
    dry/wet "Mix", the load fade that hides state changes, the output limiter
    and MIDI out (see processBlock). The work buffer, oversampling, the dry
    copy, the mix and the load fade are the processing frame's
    (ProcessingFrame); the processor calls it around the product.

    A processor made by the product factory is a master instance
    (`setAsMasterProcessor`); processors a product builds inside itself are not.

    Threads: construction, destruction and the set-up calls run on the message
    thread; processBlock runs on the host's audio thread and allocates nothing
    and takes no blocking lock once prepared (blocks longer than the prepared
    size grow the buffers once).
*/
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public ParameterHost,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    class PlugLoadSave;
    /** The preset library's worker (core/PresetSearcher.h). */
    using PresetSearcher = ::PresetSearcher;
    class Preset_Scanner;

    /** The process-wide shared data (first member: it outlives every other one). */
    std::shared_ptr<MySharedData> sharedData;

    /** Makes the calling thread's current plug-in `plugin` for its lifetime and
        restores the previous one afterwards. A processor constructed while a
        live current plug-in is set takes it as its owner processor. */
    class ScopedCurrentPlugin
    {
    public:
        explicit ScopedCurrentPlugin (InternalPlugin* plugin);
        ~ScopedCurrentPlugin();

    private:
        juce::WeakReference<InternalPlugin> previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedCurrentPlugin)
    };

    /** The calling thread's current plug-in, or null. */
    static InternalPlugin* getCurrentPluginOfThisThread();

    /** Message thread. The buses are the product's choice. */
    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);
    ~InternalPlugin() override;

    //==============================================================================
    // juce::AudioProcessor / AudioPluginInstance
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** A block the host runs bypassed still ends what the host handed over before it. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;
    using juce::AudioPluginInstance::processBlockBypassed;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // One nameless program. An LV2 bundle declares a preset per program, and a
    // nameless preset is a blank entry in a host's preset menu, so the LV2
    // build declares none (the product's presets live in its own browser).
    int getNumPrograms() override { return wrapperType == wrapperType_LV2 ? 0 : 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    /** Inside a VST3 host: the host's bypass switch, an inverted view of
        "Enabled" (null elsewhere). With a bypass of its own the processor keeps
        JUCE's VST3 wrapper from storing and parsing a bypass tree of its own
        at the end of every host chunk. */
    juce::AudioProcessorParameter* getBypassParameter() const override;
    const juce::String getParameterName (int index) override;
    using juce::AudioPluginInstance::getParameterName;
    const juce::String getInputChannelName (int index) const override;
    const juce::String getOutputChannelName (int index) const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    //==============================================================================
    // Own virtual operations, in slot order

    /** Whether the load-save thread runs a load (settings or state) job. Any thread. */
    virtual bool isLoading();
    /** Always false: no job of the load-save thread saves. Any thread. */
    virtual bool isSaving();

    /** The audio inputs an audio-rate modulator may follow. */
    virtual juce::Array<AudioSourceInfo> getAudioSources();

    /** Prepares the product's DSP at the oversampled rate (Hz) and block size. */
    virtual void prepareAudio (double sampleRate, int maximumBlockSize) = 0;
    /** Processes the work buffer in place. Audio thread. */
    virtual void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;

    virtual bool isPresetAvailable();
    virtual void setPresetOwned (bool owned);
    virtual bool checkAssetOwnership();
    virtual void setAssetOwned (bool owned);
    /** The meta tree's "plugin_version", a blank, and its "asset" child's
        (each 0 when missing; the "asset" child is created when missing). */
    virtual juce::String getPresetVersionInfo();
    virtual void refreshCurrentPreset();

    virtual void prepareUpload() {}

    /** The product's content component; the editor owns it. Message thread. */
    virtual juce::Component* createMainComponent() = 0;
    virtual juce::Component* createDebugComponent() { return nullptr; }

    virtual void loadClipFile (juce::String path) { juce::ignoreUnused (path); }
    virtual void settingsLoaded (juce::ValueTree settingsTree) { juce::ignoreUnused (settingsTree); }

    virtual void handleApiResponse (ApiResponse response) { juce::ignoreUnused (response); }
    virtual void handleDownloadedFile (ApiResponse response) { juce::ignoreUnused (response); }

    virtual void loadSettings();
    virtual void saveSettings();

    virtual void loadCustomState (juce::ValueTree tree) { juce::ignoreUnused (tree); }
    /** Writes the product's own part of a state node: every property it may
        hold, whatever the state (a host chunk whose node holds a name this
        never writes is refused). */
    virtual void saveCustomState (juce::ValueTree tree) { juce::ignoreUnused (tree); }
    /** Whether the values of the product's own part of a state node (the
        properties saveCustomState writes) are ones the product can hold: a
        host chunk holding any other is refused whole. Changes nothing; any
        thread but the audio thread. */
    virtual bool isSoundCustomState (const juce::ValueTree& tree) const
    {
        juce::ignoreUnused (tree);
        return true;
    }
    virtual void loadSessionState (juce::ValueTree tree) { juce::ignoreUnused (tree); }
    virtual void saveSessionState (juce::ValueTree tree) { juce::ignoreUnused (tree); }

    //==============================================================================
    // Frame operations (message thread unless noted)

    /** Marks the processor as a master instance (true from the factory). */
    void setAsMasterProcessor (bool master);
    bool isMasterProcessor() const noexcept override { return isMaster.load(); }
    /** The parameter list (ObjectWithParamArray), for parameters that look
        for their master's copy. */
    const juce::Array<MidiParam*>& getHostedParams() const noexcept override { return params; }

    /** Registers every parameter of the list not yet registered with the host
        (the list may only grow at its end) and writes the product's own part
        of a state node once to learn its names (see saveCustomState), then,
        once per process, asks for the signed-in user's account information. */
    void initialiseParameters();

    /** Brings the host's view of the parameters up to date: every value the
        host has not been told yet, after a state has been applied every value
        (and the end of the predictions made when it was handed over), and
        changed units, ranges and steps. Nothing while a state is being handed
        over or applied, so a host never sees a half-applied state. Runs every
        20 ms by itself. Message thread. */
    void syncHostView();

    /** The host-facing proxies, in host order. */
    const juce::Array<HostParameter*>& getHostParameters() const noexcept { return hostParams; }

    /** The framework version as a number (9.37). Any thread. */
    static double getVersion();
    /** The framework version text. */
    static juce::String getVersionString() { return "9.37"; }

    /** Live mode: "Enabled" becomes momentary and light blue; off: a gold toggle. */
    void setLiveMode (bool live);

    /** Whether the load-save thread runs any job. Any thread. */
    bool isBusy();

    /** Starts the one-time settings job (master only, once per settings tree). */
    void startSettingsLoad();

    /** Opens the usage session once per processor (master only). */
    void startUsageSession();

    /** Takes and handles the stored replies of the processor's client. */
    void handleApiResults();

    /** Hands the stored replies to `handleApiResults` of the processor `weak`
        refers to, on the message thread; called from any thread. Off the
        message thread the processor is not touched (it may be going away). */
    static void deliverApiResults (juce::WeakReference<InternalPlugin> weak);

    //==============================================================================
    // Presets, preset records, packs and content tasks
    //
    // The preset library (core/PresetLibrary.h) does the work; these members
    // hand each call to it.
    //
    // Preset files live in presetsFolder (the user's own and downloaded
    // presets) and commonPresetsFolder (factory and pack content), below a
    // folder per product and a folder per pack. Every name passes through
    // formatPresetName. Names that come from files, hosts or the online service
    // never leave those folders: an unsafe name is refused.
    //
    // Locks: the state lock guards the meta, state and snapshot trees, the
    // preset-name list and the favourites; the records lock (the content
    // library's lock) guards the preset records. Whoever needs both takes the
    // state lock first.

    /** Loads a preset by name (message thread). Without force a name equal to
        the current one (ignoring case) does nothing. A missing file is asked
        for from the online service; an unreadable one is refused with a notice
        and left as it is. The state is applied by the load-save thread. */
    void loadPreset (const juce::String& name, bool force = false);
    /** Loads the next / previous preset of the preset-name list that
        `listPresets` lists, after it joined the list (message thread). */
    void loadNextPreset();
    void loadPreviousPreset();
    /** Loads the listed preset at `index` (an empty name outside the list). */
    void loadPresetAtIndex (int index);
    /** A copy of the preset-name list. Any thread. */
    juce::StringArray getPresetNames() const;
    /** Replaces the preset-name list (names are used as given). */
    void setPresetNames (const juce::StringArray& names);
    /** The current preset's name: the meta tree's "name", else the state
        tree's "loaded_preset". Any thread. */
    juce::String getCurrentPresetName() const;
    /** The last preset name asked for by a load that was not skipped. */
    juce::String getLastRequestedPresetName() const;

    /** The preset file of `presetName` (formatted) for the product
        `productName`: a file below the user's product folder, else below the
        machine-wide one, whose own name formats to the same name (so a file
        is found whether or not a rescan has renamed it). Of several, the one
        that bears exactly that name, then the newest, then the first by path.
        An empty File when there is none or a name is not a safe file name.
        Names are compared ignoring letter case, as file names are matched on
        Windows, whatever the platform. Any thread. */
    juce::File findPresetFile (const juce::String& productName, const juce::String& presetName) const;
    /** Every preset on disk, once per name, each with the file a load of its
        name reads; the names join the preset-name list (see
        PresetLibrary::listPresets). Any thread but the audio thread. */
    juce::Array<ListedPreset> listPresets();
    /** The tree of a preset file for this product, or an invalid tree when it
        is missing, unreadable, hostile or holds no state of this product
        (`problem` then gets the reason). The file is never changed. Any thread. */
    juce::ValueTree readPresetFile (const juce::File& file, juce::String* problem = nullptr);

    /** Writes the current preset (meta tree plus a fresh state node) to
        presetsFolder / product / pack / name.fx, replacing the file only after
        a complete write; then removes copies of that name in other pack
        folders of the user's product folder. Does nothing while a load job
        runs or without a usable name. Returns true when the file was written.
        Any thread but the audio thread. */
    bool savePreset();
    /** Deletes the preset's file in the user's folders (machine-wide files are
        never touched) and takes its name off the list; the record stays.
        Message thread. */
    void deletePreset (const juce::String& name);
    /** Takes one new or downloaded preset file into the records and the name
        list; a loose file in the product folder moves into its pack folder.
        An unreadable file is refused with a notice and left where it is. */
    void addPresetFile (const juce::File& file);
    /** Asks the online service for the preset file; a second request in a row
        for the same name (in this process) asks nothing and clears the mark. */
    void requestPresetDownload (const juce::String& name);

    /** Favourite slots 0..9 (kept in the settings as "favorite" + slot). */
    void setFavourite (int slot, const juce::String& name);
    /** "" beyond the slots; the stored name, else `getProgramName` of the slot. */
    juce::String getFavourite (int slot);

    /** Starts a folder rescan on the preset searcher (master, searcher idle). */
    void refreshPresetList();
    /** On the master instance the preset records become the content
        library's now, as the first folder rescan makes them: the records a
        listing walks are then the catalogue's whether or not a rescan has
        ended. Waits for the catalogue (at most 10 s): not on the message
        thread. */
    void takeCatalogueRecords();

    /** The current preset's record (shared, not a copy). */
    juce::ValueTree getPresetMeta() const { return meta; }
    /** The record of `name` (formatted) in the presets tree, made when missing.
        Takes the records lock. */
    juce::ValueTree getOrCreatePresetRecord (const juce::String& name);
    /** Merges a preset file's tree (fromServer false) or the service's preset
        into the record of the same name. Only tries the state lock: skipped
        while another thread holds it. */
    void updatePresetRecord (juce::ValueTree info, bool fromServer);
    /** The packs tree, after making sure the library knows each record's pack. */
    juce::ValueTree getPacks();
    /** Pack folder names on disk for the product. */
    juce::StringArray getPackNames();

    /** The asset's identifier: the "asset" child's "id", else "asset_id", else
        "asset_clip"; -1 when none. */
    int getAssetId() const;
    /** The asset's media link ("/API/Media/5462/" read as "/API/Media/1/"). */
    juce::URL getAssetDownloadUrl();
    /** Takes a clip record of the service into the library and, when it
        concerns the current asset (or force), into the meta tree's asset.
        Only tries the state lock. */
    void updateAssetInfo (juce::ValueTree info, bool force);

    /** Asks the service for the current preset's record (master only; only
        tries the state lock). */
    void requestPresetInfo (bool synchronous);

    /** Content tasks (developer tools): 0 refresh current, 1 refresh all,
        2 download all presets of the current pack, 3 export current, 4 export
        all packs. Runs on the rescanner's thread; a running task is stopped
        first. Message thread. */
    void rescanContent (int task);
    /** Whether a content task is running. */
    bool isContentTaskRunning() const;
    /** Refreshes the current preset's asset record from the service. */
    void refreshPresetAsset (bool synchronous);
    /** The local file a download link lands in (never outside the data
        folders; an empty File for a link that would leave them). */
    juce::File getDownloadTargetFile (const juce::URL& link, bool alsoCommonFolder);

    /** The preset records of the product ("presets"; on the master instance
        the content library's tree once the first folder rescan has ended or
        `takeCatalogueRecords` was called) and the packs the service described
        ("packs"). Guarded by the records lock. */
    juce::ValueTree presetsTree { "presets" }, packsTree { "packs" };

    /** The lock that guards `presetsTree`: the content library's lock, or the
        processor's own when there is no library. Re-entrant. */
    juce::CriticalSection& getRecordsLock() const;

    /** The preset searcher (never null while the processor lives) and the
        content rescanner (null until the first content task). */
    PresetSearcher* getPresetSearcher() const noexcept;
    Preset_Scanner* getContentRescanner() const noexcept { return contentRescanner.get(); }

    //==============================================================================
    // Host state

    /** The type of the plug-in state node: the processor's name reduced to
        ASCII letters, digits and "_". Any thread. */
    juce::Identifier getStateNodeType() const;

    /** A new state node with every stored part of the processor (parameters,
        strips, modulator slots and links, the product's part). While a state
        is being handed over or applied, that state's node is returned instead
        (with this instance's "Enabled" when it is the master), so a half-applied
        state is never stored. With includeSession the "session" child is
        filled too. Waits for a running load job (takes the state lock). Any
        thread but the audio thread. */
    juce::ValueTree saveStateNode (bool includeSession);

    /** Whether the sound differs from the preset as it was last loaded or
        saved (the preset box's change mark): a fresh state node compared
        with the one taken once that load or save was complete; before any,
        with the one taken at the first call, whether or not a host has
        handed a state over meanwhile. Message thread. Only tries the state
        lock and answers as last time while it is busy or a load runs. */
    bool isSoundModified();

    /** Adds a deep copy of a fresh state node to `root` (as its child of the
        node type, created or reused) and puts a copy of the meta tree's
        "asset" child, when there is one, at index 0. */
    void writeStateInto (juce::ValueTree& root);

    /** Takes the preset record of a host chunk or preset tree into the meta
        tree. Tries the state lock only: while a job holds it nothing happens.
        An invalid source changes nothing. Any thread. */
    void mergePresetMeta (juce::ValueTree source);

    /** Finds the state node in `source` (its child of the node type, or the
        older forms) and hands it to the load-save thread. The tree updates and
        the job start happen on the message thread; until the node has been
        applied whole it is what the processor saves. The flag is ignored.
        Any thread. */
    void LoadStateNode (juce::ValueTree source, bool ignored);

    /** Resizes the main modulator list to numMods slots (1 ..
        maxModulatorsPerList; new slots are blank). Message or load thread. */
    void setNumMods (int numMods);

    /** The automation-record arm flag (kept in the settings as "armToRec"). */
    std::atomic<bool> armToRec { false };

    //==============================================================================
    // Modulator lists (message thread)

    /** Main modulators and their per-instance states; meta knobs; MIDI modulators. */
    AutoMod::ModList modulators, metaModulators, midiModulators;
    AutoMod::StateList modStates, metaModStates, midiModStates;

    /** Bit 1 main, 2 meta, 4 MIDI: lists the audio thread must copy again. */
    std::atomic<int> changedModLists { 7 };

    /** Sends a change message on every modulator-list change. */
    juce::ChangeBroadcaster modulationChangeBroadcaster;

    /** Most slots one modulator list holds; edits beyond it are refused. */
    static constexpr int maxModulatorsPerList = 64;

    /** Appends a modulator of `type` (0, 1, 2, 3, 4, 6 or 8) with its own
        state; null for any other type or a full list. Message or load thread. */
    AutoMod::Ptr addMod (int type);
    /** Appends a meta knob; null when the list is full. Message or load thread. */
    AutoMod::Ptr addMetaMod();
    /** Removes slot `index` (the last slot becomes a blank one instead). */
    void removeMod (int index);
    /** Replaces slot `index` by a new modulator of `type`; the slot keeps its state. */
    void setModType (int index, int type);
    /** Removes every link to the parameters `firstIndex` .. `firstIndex + numParams - 1`. */
    void removeModLinksToParams (int firstIndex, int numParams);

    //==============================================================================
    // Audio thread (called by processBlock)

    /** Runs the output strip's and every parameter's MIDI learn, program
        changes and the MIDI monitor. */
    void processMidi (const juce::MidiBuffer& midi);
    /** Replaces the host MIDI with the events of `processed` inside 0..n-1. Master only. */
    void sendMidiOut (juce::MidiBuffer& hostMidi, juce::MidiBuffer& processed, int numSamples);

    /** The block's modulation, run by the modulation host: started before the
        product processes (lists taken over, control- and audio-rate
        modulators run, outputs added to their targets), per-sample targets
        settled after it, and the control-rate offsets applied at the end of
        a master's block. */
    void runModulators (juce::AudioBuffer<float>& work);
    void resetAudioRateTargets (int numSamples);
    void applyControlRateModulation();

    /** (Re)makes the oversampler for numChannels and blockSize host samples;
        the factor becomes at least 2. Allocates. */
    void initOversampler (int numChannels, int maximumBlockSize);

    //==============================================================================
    // juce::AudioProcessorParameter::Listener
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Callbacks the frame does not use.
    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void handleAsyncUpdate() override {}

    //==============================================================================
    // Framework parameters (members; a product may put them in its list)
    MidiParam enabledParam { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam mixParam { "Mix", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam liveParam { "Live", juce::NormalisableRange<float> (0.0f, 1.0f) };
    /** The mode setLiveMode last applied (tells a switch-off from a repeat). */
    std::atomic<bool> liveModeOn { false };

    ChannelStrip inputStrip { "in" };
    ChannelStrip outputStrip { "out" };

    /** The framework's output limiter (master only). */
    std::unique_ptr<SimpleLimiter> limiter;

    /** Held notes: +1 per note-on, -1 per note-off, never below 0. */
    std::atomic<int> heldNotes { 0 };

    /** The product number: the plug-in description's unique id (-1 here). */
    int productNumber = -1;

private:
    /** The preset work: files, records, the searcher, the online client and
        its replies. Declared before `apiAdaptor`, which refers to its client. */
    std::unique_ptr<PresetLibrary> presetLibrary;
    std::unique_ptr<PresetLibrary> makePresetLibrary();
    std::unique_ptr<PlugLoadSave> makeLoadSaveThread();

public:
    /** The processor's online client (owned by the preset library). */
    API_Adaptor& apiAdaptor;

    /** Preset and state machinery. */
    juce::CriticalSection stateLock;
    juce::ValueTree meta { "meta" }, state { "state" }, settings { "settings" }, stateSnapshot { "state" };
    juce::StringArray favourites;
    juce::String defaultPresetName { "Default" };
    bool loadsDefaultPreset = true;
    std::atomic<bool> presetWasLoaded { false };

private:
    /** Set from the start, and again when a load job has ended or a preset
        was saved: the next isSoundModified takes its reference node then.
        From the start, so that an edit counts as a change in every format:
        some hosts hand a state over before any edit (JUCE's LV2 host when it
        prepares, hosts restoring what they stored), others never do. */
    std::atomic<bool> cleanNodeDue { true };
    /** The state node as the last load or save left it (state lock). */
    juce::ValueTree cleanNode;
    bool lastSoundModified = false;

public:

    /** The processor that was current on the constructing thread, if any. */
    juce::WeakReference<InternalPlugin> ownerProcessor;

    /** Oversampling factor (1 or 2; never goes down) and the rate at or above
        which a master runs without it (Hz). */
    int getOversamplingFactor() const noexcept { return frame.getOversamplingFactor(); }
    static constexpr int oversamplingThreshold = ProcessingFrame::oversamplingThreshold;

    /** Sample rate the host prepared (Hz; 0 before the first prepare). */
    float getHostSampleRate() const noexcept { return hostSampleRate; }
    /** Current load-fade level in dB (0 = fully processed, -100 = only dry). */
    float getLoadFadeLevel() const noexcept { return frame.getLoadFadeLevel(); }

    /** Host-type check used by prepareToPlay; tests override it. */
    virtual bool isHostBitwigStudio() const;

    /** The load-save thread (never null while the processor lives). */
    PlugLoadSave* getLoadSaveThread() const noexcept { return loadSave.get(); }

    /** Asks every worker thread (content rescanner, preset searcher,
        load-save) to exit and waits for each. Before that, no work posted to
        the message thread runs for this processor any more (work running
        there is waited for), and the preset-step tick stops: hosts may
        destroy a processor on a thread of their own while the message thread
        turns (an LV2 plug-in's message thread is its own). A product calls it
        first in its own destructor: the threads call into the product, whose
        members go before this class's destructor runs. Safe to call more than
        once. */
    void stopWorkerThreads();

    /** Runs `job` on the message thread, later, once the processor is whole
        (see openMessageThreadWork) and only while it has not begun to go; a
        job that runs holds off stopWorkerThreads until it returns. Any thread. */
    void callOnMessageThread (std::function<void (InternalPlugin&)> job);

private:
    /** Work posted before this runs waits for it: the processor is whole (a
        product's constructor has run). Called when the parameters are
        registered and on the host's first prepare or state call. Any thread. */
    void openMessageThreadWork();

    /** The processor, for work posted to the message thread: null until
        openMessageThreadWork and again from stopWorkerThreads. */
    struct MessageThreadGate;
    std::shared_ptr<MessageThreadGate> messageThreadGate;
    /** Registers the processor with the shared data as a live instance and,
        when the shared data lists it, as a host its parameters link through. */
    void listAsLiveInstance();

    /** Host state: writes and checks the host chunk, builds the state node,
        keeps a node handed over by LoadStateNode until the load-save
        thread's apply job (which it runs) has applied it whole, and tells
        the host what that node will give meanwhile. */
    std::unique_ptr<HostStateBridge> hostStateBridge { makeHostStateBridge() };
    std::unique_ptr<HostStateBridge> makeHostStateBridge();
    /** The product's own part of a state node as it writes it, taken when
        the parameters are registered: a host chunk's node holds no other
        names (besides the bridge's own). */
    std::shared_ptr<const juce::ValueTree> productPartForm;
    std::shared_ptr<const juce::ValueTree> writeProductPartForm();
    std::shared_ptr<const juce::ValueTree> getProductPartForm();
    /** The parts the bridge builds a state node from and applies one to. */
    HostStateBridge::NodeCollaborators makeHostStateNodeCollaborators();

    void pushToMidiMonitor (const juce::MidiMessage& message) noexcept;
    void postPresetStep (int direction) noexcept;
    void deliverPresetSteps();
    bool canProcessInPlace (const juce::AudioBuffer<float>& host, const juce::MidiBuffer& midi) noexcept;
    // The block's steps, in the order processBlock takes them.
    bool processInPlace (juce::AudioBuffer<float>& host, juce::MidiBuffer& midi);
    void countHeldNotes (const juce::MidiBuffer& midi) noexcept;
    void processWorkBuffer (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, bool master);
    void advanceSharedTransport (int numSamples);
    void runProduct (juce::AudioBuffer<float>& work, bool loading, std::optional<float> mixTarget);
    void finishMasterBlock (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi);
    void publishMetaModulationOffsets() noexcept;
    void publishParameterModulationOffsets() noexcept;
    void startPresetStepDelivery();
    void stopPresetStepDelivery();
    bool isPresetDownloadRunning (const juce::String& path);
    void uploadPresetFile (const juce::ValueTree& info, const juce::File& file);
    juce::StringArray requestPackPresetNames (API_Adaptor& client, const juce::String& pack);
    void downloadAssetFile (int assetId);
    void stopContentRescanner();
    void setTouched (int parameterIndex, bool touched) noexcept;
    bool isStatePending();
    void postDefaultPresetJob();
    static void requestUserInfoOnce (InternalPlugin& plugin);

    std::atomic<bool> isMaster { false };
    /** True while processBlock runs (sequentially consistent, as the load job reads it). */
    std::atomic<bool> blockRunning { false };
    /** True from prepareToPlay until a block runs the audio road: meanwhile
        the output is at the dry input with nothing to fade out, so a state
        handed over is applied right where the host hands it over. */
    std::atomic<bool> awaitingFirstBlock { false };
    /** Set when the host's proxies were told to ignore what the host hands
        over before its next block (see holdsBackValuesSetBeforeLoad); that
        block clears it. */
    std::atomic<bool> hostValuesHeldBack { false };

    /** Whether a state the host hands over holds back what the host hands
        over before its next block: an LV2 host hands over what it set before
        the state only at the start of that block, so the proxies the state
        restores ignore it (see HostParameter::holdBackWithPredictions).
        Not for the first state a processor that has run no block yet is
        handed: JUCE's LV2 host makes a new instance whenever it prepares and
        hands it its own copy of the state, and what it set before is newer
        than that copy. A state handed over after that one is newer than what
        the host set before it, blocks or none. */
    bool holdsBackValuesSetBeforeLoad() const;
    /** The host has handed this processor a state. */
    std::atomic<bool> hostStateTaken { false };
    /** A block starts, run or bypassed: what the host handed over before it
        is in. Audio thread. */
    void hostBlockStarts() noexcept;

    /** The thread that ran the latest block (the host's audio thread). */
    std::atomic<juce::Thread::ThreadID> lastBlockThread { nullptr };

    /** Whether a state handed over now is applied on the calling thread: the
        host renders offline (and waits for its load), or the processor is
        prepared and no block has run since. */
    bool appliesStatesWhereHandedOver() const noexcept;

    /** Whether the host hands a state over now between two of its blocks, on
        the thread that runs them: it runs the next block only once the load
        is done, so the state is applied right there, as a job would apply it
        but without a fade. However fast such a renderer goes, its next block
        sounds the loaded state; a job behind a fade would be outrun (its
        blocks stay dry until the job's next look at the fade). */
    bool isHandedOverBetweenBlocks() const noexcept;

    /** Audio thread: the offsets version at which every parameter's value
        object was last published (see publishParameterModulationOffsets). */
    juce::uint32 publishedOffsetsVersion = 0;
    bool offsetsPublishedOnce = false;

    /** The work buffer, oversampling, the dry copy, the mix and the load
        fade; it reads "Mix" and "Enabled" through its collaborators. */
    ProcessingFrame frame { makeFrameCollaborators() };
    ProcessingFrame::Collaborators makeFrameCollaborators();

    juce::MidiBuffer midiCopy, learnCopy, learnScratch;
    /** Held by the audio road while it runs the product (try-lock only) and by
        the load-save thread while it applies a node, so a node is never
        applied under a running block, even when the fade-out wait timed out. */
    juce::CriticalSection productLock;

    float hostSampleRate = 0.0f;
    double processingRate = 0.0;

    // MIDI
    int lastProgramChange = -1;
    juce::AbstractFifo presetStepFifo { 32 };
    std::array<int, 32> presetSteps {};
    /** Delivers preset steps asked for by the audio thread on the message thread. */
    struct PresetStepTimer : public juce::Timer
    {
        explicit PresetStepTimer (InternalPlugin& p) : owner (p) { startTimer (20); }
        ~PresetStepTimer() override { stopTimer(); }
        void timerCallback() override
        {
            owner.deliverPresetSteps();
            owner.syncHostView();
        }
        InternalPlugin& owner;
    };
    std::unique_ptr<PresetStepTimer> presetStepTimer;

    // Gestures (live mode): one flag per host index, and the number set.
    static constexpr int maxTrackedParameters = 4096;
    std::array<std::atomic<bool>, maxTrackedParameters> touchedFlags {};
    std::atomic<int> numTouched { 0 };

    // Audio-thread copies of the modulator lists
    AutoMod::ModList audioModulators, audioMetaModulators, audioMidiModulators;
    AutoMod::StateList audioModStates, audioMetaModStates, audioMidiModStates;

    // The modulation host: hand-over of the lists above, the per-block run and
    // the release of what the audio thread lets go of.
    struct ModulationHostDeleter
    {
        void operator() (ModulationHost*) const noexcept;
    };
    ModulationHost* createModulationHost();
    std::unique_ptr<ModulationHost, ModulationHostDeleter> modulationHost { createModulationHost() };

    // The host's view
    juce::Array<HostParameter*> hostParams;
    /** The host's writes to any of hostParams (see HostWriteCount). */
    std::shared_ptr<HostWriteCount> hostWrites;
    std::unique_ptr<juce::AudioProcessorParameter> hostBypass;
    /** Counts finished apply jobs (load-save thread); the sync compares. */
    std::atomic<juce::uint32> appliedStates { 0 };
    juce::uint32 syncedAppliedStates = 0;
    juce::uint32 syncedHostInfo = 0;

    // Presets
    std::unique_ptr<Preset_Scanner> contentRescanner;
    bool usageSessionStarted = false;

    // Threads
    std::unique_ptr<PlugLoadSave> loadSave;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
