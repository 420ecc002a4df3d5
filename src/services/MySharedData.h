#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "shared/CustomPlayHead.h"

#include <atomic>
#include <memory>

class InternalPlugin;
class LibraryManager;

/** What exists once per loaded module and is shared by every processor, editor,
    widget and the standalone application of it: the signed-in user's data and
    its file, the settings trees and their files, the list of live processors,
    the transport, the audio device, the hosted-plug-in list and the content
    library; the user interface attaches its session state (`getUiAttachment`).

    Reached only through `getSharedData`; it lives while somebody holds the
    returned pointer and is built again on the next request after the last
    holder let go.

    Nothing that runs while the object is being built may call `getSharedData`.

    Threads: unless a member says otherwise, the message thread. The destructor
    runs on the thread that drops the last reference. */
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget,
                     public juce::ValueTree::Listener,
                     public juce::ChangeBroadcaster,
                     public juce::AsyncUpdater
{
public:
    /** Builds everything in start-up order. Called by `getSharedData` only. */
    MySharedData();
    /** Writes the user file (once settings are loaded) and every changed
        settings tree, then releases the library, devices and lists. */
    ~MySharedData() override;

    /** The e-mail `getUserEmail` reports while nobody is signed in. Processors
        and online clients compare against it. */
    static constexpr const char* notSignedInEmail = "nobody@keldwright.invalid";

    /** Command ids answered by this object. */
    enum CommandIds
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208
    };

    //==============================================================================
    /** The settings tree `name` (a child of `allSettings`), read from
        settingsFolder / (name + ".settings") on first use. Asking twice gives
        the same tree. A missing or unreadable file gives an empty tree and the
        file is left as it is. A name that can't be a file name (separators,
        "..") gets a tree that is never read from or written to disk; an empty
        name gets an invalid tree.

        The trees are shared by every instance of the process, which reach them
        from the message thread and from their load-save threads: whoever reads
        or changes one holds `getSettingsLock()` while doing so.
        Any thread. */
    juce::ValueTree getSettings (const juce::String& name);

    /** The one lock of every settings tree (and of `allSettings`). Process-wide
        and never destroyed, so it can be held whether or not a shared data
        object is alive. Never taken on the audio thread. Recursive. */
    static juce::CriticalSection& getSettingsLock();

    /** Writes `tree` to settingsFolder / (name + ".settings") through a
        temporary file; a failed write leaves the old file. An empty or unsafe
        name does nothing. Returns true when the file was replaced. Any thread. */
    bool saveSettings (const juce::String& name, const juce::ValueTree& tree);

    /** `userData` as a shared handle. */
    juce::ValueTree getUserData() const { return userData; }

    /** Reads settingsFolder / "user" into `userData` (created empty when
        missing); an empty or unreadable file leaves `userData` empty and the
        file untouched. Restores `directory` when the stored one exists. */
    void loadUserData();

    /** Writes `userData` (with "directory") to the user file, only once
        `settingsLoaded` is set. Any thread; writes are serialised. */
    void saveUserData();

    /** Empties `userData` and saves it once. */
    void logout();

    /** `userData` "balance" := balance (store credit); saved by the listener. */
    void setBalance (int balance);

    /** Copies the properties of `reply` into `userData`, and its children in
        place of any children of the same types (so merging the same reply
        twice holds its children once). */
    void mergeUserData (const juce::ValueTree& reply);

    /** "id" as an integer, -1 when absent. */
    int getUserId() const;
    /** "name", else "user_name", else empty. */
    juce::String getUserName() const;
    /** "email", else `notSignedInEmail`. */
    juce::String getUserEmail() const;
    /** True when `getUserId` is not -1. */
    bool isLoggedIn() const;
    /** True when the e-mail is one of the maker's developer identities. */
    bool isDeveloperAccount() const;

    //==============================================================================
    /** Registers a live processor once (not in an "auval" host). Any thread. */
    void addPluginInstance (InternalPlugin* plugin);
    /** Removes every occurrence of `plugin`. Any thread. */
    void removePluginInstance (InternalPlugin* plugin);

    /** Makes the framework's look-and-feel (the UI toolkit's `StyleSheet`) the
        default unless it already is (not in an "auval" host; nothing when no
        user interface is registered, see FrameworkLook). */
    void installStyleSheet();

    /** The audio device manager, created on first call (the object listens to it). */
    juce::AudioDeviceManager* getAudioDeviceManager();

    /** Opens the audio device for the standalone application with the
        "audioDevice" state of the application's settings tree. A negative
        count means the current device's active channels (1 input, 2 outputs
        without a device). Returns false when it had to fall back to the
        default devices. Sets `settingsLoaded`. */
    bool initAudioDevice (int numIns, int numOuts);

    /** The processing rate once the master processor has prepared (> 0), else
        the device set-up's rate, in Hz. Any thread. */
    float getSampleRate() const;

    /** Samples in one bar of the transport: 60 / bpm * numerator * set-up rate,
        with the numerator clamped to 2..20 and 120 bpm when the transport has
        no usable tempo. 44100 when the set-up rate is 0 or there is no time
        signature. Any thread. */
    int getSamplesPerBar() const;

    /** The content library. */
    LibraryManager* getLibraryManager() const { return libraryManager.get(); }

    /** State that a library above this one keeps once per shared object (the
        user interface's session state, see UiSession). Its owner makes it on
        first request; it is destroyed with this object, so it starts fresh
        whenever the shared data is built again. */
    class Attachment
    {
    public:
        virtual ~Attachment() = default;
    };

    /** The user interface's attachment, made with `create` on the first call
        and the same object on every later one. Any thread: concurrent first
        calls make it once; later calls take no lock. */
    Attachment& getUiAttachment (std::unique_ptr<Attachment> (*create)());

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    //==============================================================================
    /** The signed-in user's fields ("id", "email", "name", "user_name",
        "balance", "directory", ...), kept in the user file. */
    juce::ValueTree userData { "userData" };
    /** One child per settings tree, typed by the tree's name. Use `getSettings`. */
    juce::ValueTree allSettings { "ALLSettings" };

    /** Makes every processor clear its block and do nothing else. Read by the
        audio thread. */
    std::atomic<bool> noAudioProcessing { false };

    /** Every live registered processor (not owned). Guarded by `liveInstancesLock`. */
    juce::Array<InternalPlugin*> liveInstances;
    juce::CriticalSection liveInstancesLock;

    juce::AudioPluginFormatManager pluginFormats;
    juce::KnownPluginList knownPluginList;

    /** The last 20 MIDI messages, written by the master processor's MIDI handling. */
    juce::Array<juce::MidiMessage> midiMonitorMessages;
    int midiMonitorWriteIndex = 0;
    /** Guards the ring and its index. Audio-thread writers only try it (and drop
        the message when it is busy); the monitor window takes it to read. */
    juce::SpinLock midiMonitorLock;

    /** The process-wide transport. */
    CustomPlayHead playHead;

    /** Device set-up: 44100 Hz / 512 samples after construction; the master
        processor stores its processing block size here when it prepares. */
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    /** Processing sample rate after oversampling, in Hz; 0 until the master
        processor prepares. Any thread. */
    std::atomic<float> processingSampleRate { 0.0f };

    /** A remembered folder, kept in the user file as "directory". */
    juce::File directory;

    /** Set once a processor has loaded its settings or the standalone has
        opened the audio device; gates writing the user file. Any thread. */
    std::atomic<bool> settingsLoaded { false };

    juce::ApplicationCommandManager commandManager;

    /** While set, changes to `userData` do not write the user file. */
    std::atomic<bool> suppressUserSave { false };

private:
    friend std::shared_ptr<MySharedData> getSharedData();
    friend std::shared_ptr<MySharedData> getSharedDataIfAlive();

    static bool isAuvalHost();
    void readPluginList();
    void writeAllSettings();

    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<LibraryManager> libraryManager;

    /** The settings trees as last read from or written to their files, to
        write at exit only what this process changed. */
    juce::ValueTree savedSettings { "ALLSettings" };

    /** Serialises writes of the user file. */
    juce::CriticalSection userFileLock;

    /** Owns the user interface's attachment; `uiAttachment` points at it once
        made. `uiAttachmentLock` serialises making it. */
    std::unique_ptr<Attachment> uiAttachmentOwner;
    std::atomic<Attachment*> uiAttachment { nullptr };
    juce::SpinLock uiAttachmentLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};

/** The live shared object of this module, built when none is alive. Any thread;
    a spin lock serialises building and handing out. Must not be called while
    the object is being built (a nested call gets a null pointer). */
std::shared_ptr<MySharedData> getSharedData();

/** The live shared object if there is one; never builds one (null while none is
    alive or while it is being built). Any thread. */
std::shared_ptr<MySharedData> getSharedDataIfAlive();
