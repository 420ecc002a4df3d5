/*
 * Implements the module-wide shared object and the functions that hand it out. `getSharedData`
 * builds it under a spin lock and keeps only a weak pointer, so the object is rebuilt after its
 * last holder lets go. Settings trees are filled from their files on first request and snapshotted
 * in `savedSettings`, so that exit writes only what this process changed. The user tree saves
 * itself through its own listener: `suppressUserSave` mutes bulk edits, and `settingsLoaded` holds
 * back every write until settings are loaded. The same object also listens to the device and
 * plug-in list and answers two commands.
 */
#include "services/MySharedData.h"

#include "services/CustomPluginScanner.h"
#include "services/LibraryManager.h"
#include "services/PluginListFile.h"
#include "shared/CrashLog.h"
#include "shared/FrameworkLook.h"
#include "shared/SafeValueTreeReader.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"
#include "shared/XmlTextCheck.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <sys/stat.h>
#endif

namespace
{
/** The maker's web site; "/products/" lists the plug-ins for download. */
const char* const makerWebSite = "https://www.keldwright.invalid";

/** Accounts that may use developer functions (pack folders, tools). */
const char* const developerIdentities[] = { "dev@keldwright.invalid", "presets@keldwright.invalid" };

// Pairs the weak reference with the spin lock that guards it. The weak pointer lets the object die
// with its last holder instead of living as long as the process.
struct SharedDataHolder
{
    juce::SpinLock lock;
    std::weak_ptr<MySharedData> instance;
};

/** Set on a thread while it builds the shared object, so that a nested
    `getSharedData` is caught instead of spinning on the held lock forever. */
thread_local bool buildingSharedData = false;

// Each settings tree maps to one file; for example, the name "Host" gives settingsFolder /
// "Host.settings".
juce::File settingsFileFor (const juce::String& name)
{
    return settingsFolder.getChildFile (name + ".settings");
}

/** Writes `tree` to `target` through a temporary file next to it with a
    16384-byte buffered stream. The target is replaced only when the whole tree
    was written; otherwise it keeps its old content. `ownerOnly` makes the file
    readable by its owner only (files that hold account data). */
bool writeTreeToFile (const juce::ValueTree& tree, const juce::File& target, bool ownerOnly)
{
    // The parent folder is created first because the temporary file is made beside the target.
    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    // An early return lets the temporary file's destructor delete it, so a failed write leaves the
    // target untouched.
    juce::TemporaryFile temp (target);

    {
        // The inner scope closes the stream before the temporary file is moved over the target.
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk())
            return false;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        // Permissions are narrowed on the still-empty temporary file, before any content reaches
        // it.
        if (ownerOnly)
            ::chmod (temp.getFile().getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
#else
        juce::ignoreUnused (ownerOnly);
#endif

        tree.writeToStream (out);
        out.flush();

        // A failed write or flush shows in the status; returning here keeps the old target.
        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

/** Sign-in secrets ("password", "sso_token", any "...token...") stay in
    memory for the session; they are removed from what is written to disk. */
void removeSecrets (juce::ValueTree tree)
{
    // Counting down means that removing property i shifts only properties that were already
    // visited.
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName (i).toString();

        if (name.containsIgnoreCase ("token") || name.containsIgnoreCase ("password"))
            tree.removeProperty (tree.getPropertyName (i), nullptr);
    }

    // Children are stripped recursively, so a secret nested at any depth is left out too.
    for (auto child : tree)
        removeSecrets (child);
}

juce::String getApplicationName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return {};
}
} // namespace

//==============================================================================
namespace
{
SharedDataHolder& getHolder()
{
    static SharedDataHolder holder;
    return holder;
}
} // namespace

std::shared_ptr<MySharedData> getSharedDataIfAlive()
{
    // On the building thread this returns null at once. On other threads the spin lock below makes
    // the call wait until a build in progress has finished.
    if (buildingSharedData)
        return {};

    auto& holder = getHolder();
    const juce::SpinLock::ScopedLockType sl (holder.lock);
    return holder.instance.lock();
}

std::shared_ptr<MySharedData> getSharedData()
{
    auto& holder = getHolder();

    // The flag is per thread, so only a call made from within the constructor on the building
    // thread lands here; other threads wait on the lock instead.
    if (buildingSharedData)
    {
        // Something the constructor calls asked for the object it is part of.
        jassertfalse;
        return {};
    }

    // The lock is held through construction. If two threads ask at once, one object is built, and
    // the second thread finds it through the weak pointer.
    const juce::SpinLock::ScopedLockType sl (holder.lock);

    if (auto existing = holder.instance.lock())
        return existing;

    buildingSharedData = true;
    auto created = std::shared_ptr<MySharedData> (new MySharedData());
    buildingSharedData = false;

    // Only a weak reference is stored, so the returned pointer and its copies alone decide the
    // lifetime.
    holder.instance = created;
    return created;
}

//==============================================================================
bool MySharedData::isAuvalHost()
{
    // A substring test on the running executable's file name: any executable whose name contains
    // "auval" counts.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName().contains ("auval");
}

MySharedData::MySharedData()
{
    const bool auval = isAuvalHost();

    // Inside an "auval" host, the look, the desktop folder and the command registration are all
    // skipped.
    if (! auval)
        FrameworkLook::installDefaultLook();

    if (! auval)
        directory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    deviceSetup.sampleRate = 44100.0;
    deviceSetup.bufferSize = 512;

    if (! auval)
    {
        // This object is the manager's first target, and its `getNextCommandTarget` returns null,
        // so the chain ends here.
        commandManager.registerAllCommandsForTarget (this);
        commandManager.setFirstCommandTarget (this);
    }

    libraryManager = std::make_unique<LibraryManager>();

    // Pre-filled with 20 note-ons, so each slot of the ring holds a message before any MIDI
    // arrives.
    for (int i = 0; i < 20; ++i)
        midiMonitorMessages.add (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 127));

    knownPluginList.addChangeListener (this);

#if JUCE_PLUGINHOST_VST3
    pluginFormats.addFormat (new juce::VST3PluginFormat());
#endif
#if JUCE_PLUGINHOST_VST
    pluginFormats.addFormat (new juce::VSTPluginFormat());
#endif

    knownPluginList.setCustomScanner (std::make_unique<CustomPluginScanner>());

    // Formats and the custom scanner are in place before the stored list is read.
    readPluginList();

    // Only the standalone application takes over crash handling; inside a host
    // the host's own handler stays in charge.
    installCrashHandler();

    // The listener is attached before loading. Loading mutes it, and `settingsLoaded` is still
    // false, so construction writes no user file.
    userData.addListener (this);

    loadUserData();

    extractPendingArchives();
}

MySharedData::~MySharedData()
{
    // Listeners are removed first, so the saves below reach no callback of this object.
    knownPluginList.removeChangeListener (this);

    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (this);

    userData.removeListener (this);

    saveUserData();
    writeAllSettings();

    libraryManager.reset();
    // The command manager is a member and is destroyed after this body. Clearing its first target
    // keeps it from pointing at this object meanwhile.
    commandManager.setFirstCommandTarget (nullptr);
    commandManager.clearCommands();
    deviceManager.reset();
}

void MySharedData::readPluginList()
{
    PluginListFile::read (knownPluginList, PluginListFile::getDefaultFile());
}

//==============================================================================
juce::CriticalSection& MySharedData::getSettingsLock()
{
    static juce::CriticalSection* lock = new juce::CriticalSection(); // outlives every user
    return *lock;
}

juce::ValueTree MySharedData::getSettings (const juce::String& name)
{
    // The lock is recursive: `initAudioDevice` and `changeListenerCallback` already hold it when
    // they call in.
    const juce::ScopedLock sl (getSettingsLock());

    // A tree type can't be empty; there is no settings tree without a name.
    if (name.isEmpty())
        return {};

    auto existing = allSettings.getChildWithName (name);

    if (existing.isValid())
        return existing;

    // A new tree joins `allSettings` before any file is read. A name that is unsafe or has no file
    // still gets its tree, returned empty.
    juce::ValueTree tree (name);
    allSettings.appendChild (tree, nullptr);

    if (isSafeDataFileName (name))
    {
        const auto stored = SafeValueTreeReader::readFromFile (settingsFileFor (name));

        if (stored.isValid())
            tree.copyPropertiesAndChildrenFrom (stored, nullptr);
    }

    // The snapshot is taken after the file's content is copied in, so an unedited tree matches it
    // at exit.
    savedSettings.appendChild (tree.createCopy(), nullptr);
    return tree;
}

bool MySharedData::saveSettings (const juce::String& name, const juce::ValueTree& tree)
{
    if (! isSafeDataFileName (name) || ! tree.isValid())
        return false;

    // The tree is read while it is written out: nobody may change it meanwhile.
    const juce::ScopedLock sl (getSettingsLock());

    if (! writeTreeToFile (tree, settingsFileFor (name), false))
        return false;

    // `==` compares tree identity, not content. Only the registered tree refreshes its snapshot; a
    // detached tree with the same name is written, but its snapshot is left as it was.
    if (allSettings.getChildWithName (name) == tree)
    {
        auto snapshot = savedSettings.getChildWithName (name);
        // The fresh copy takes the old snapshot's position; an index of -1 appends it.
        const auto index = savedSettings.indexOf (snapshot);
        savedSettings.removeChild (snapshot, nullptr);
        savedSettings.addChild (tree.createCopy(), index, nullptr);
    }

    return true;
}

void MySharedData::writeAllSettings()
{
    const juce::ScopedLock sl (getSettingsLock());

    for (const auto& tree : allSettings)
    {
        const auto name = tree.getType().toString();

        if (! isSafeDataFileName (name))
            continue;

        // Another process (the standalone next to a host) may have written this
        // file since we read it; write only what we changed, or what is missing.
        const auto snapshot = savedSettings.getChildWithName (tree.getType());
        // For example, a tree read from its file and never edited is equivalent to its snapshot.
        // If that file still exists, it is skipped.
        const bool changed = ! snapshot.isValid() || ! tree.isEquivalentTo (snapshot);

        if (changed || ! settingsFileFor (name).existsAsFile())
            writeTreeToFile (tree, settingsFileFor (name), false);
    }
}

//==============================================================================
void MySharedData::loadUserData()
{
    const auto file = settingsFolder.getChildFile ("user");

    // An absent file is created empty. Reading an empty file gives an invalid tree, so `userData`
    // keeps what it had.
    if (! file.existsAsFile())
        file.create();

    const auto stored = SafeValueTreeReader::readFromFile (file);

    if (stored.isValid())
    {
        // Muted so that copying the stored tree in does not write the file back once per property.
        suppressUserSave = true;
        userData.copyPropertiesAndChildrenFrom (stored, nullptr);
        suppressUserSave = false;
    }

    const auto storedDirectory = userData.getProperty ("directory").toString();

    // A relative or vanished stored folder is ignored, and `directory` keeps the value the
    // constructor gave it.
    if (juce::File::isAbsolutePath (storedDirectory) && juce::File (storedDirectory).exists())
        directory = juce::File (storedDirectory);
}

void MySharedData::saveUserData()
{
    // Before a processor has loaded its settings or the standalone has opened its device, nothing
    // is written.
    if (! settingsLoaded)
        return;

    const juce::ScopedLock sl (userFileLock);

    // Setting "directory" would otherwise fire `valueTreePropertyChanged` and re-enter this
    // method.
    suppressUserSave = true;
    userData.setProperty ("directory", directory.getFullPathName(), nullptr);
    suppressUserSave = false;

    // Secrets are stripped from a copy, so the live tree keeps them.
    auto stored = userData.createCopy();
    removeSecrets (stored);
    writeTreeToFile (stored, settingsFolder.getChildFile ("user"), true);
}

void MySharedData::logout()
{
    // Muted so that the clear leads to one write, the call below, rather than one write per
    // property.
    suppressUserSave = true;
    userData.removeAllProperties (nullptr);
    userData.removeAllChildren (nullptr);
    suppressUserSave = false;

    saveUserData();
}

void MySharedData::setBalance (int balance)
{
    // An equal value fires no change and writes nothing. A new value is saved through
    // `valueTreePropertyChanged`.
    userData.setProperty ("balance", balance, nullptr);
}

void MySharedData::mergeUserData (const juce::ValueTree& reply)
{
    if (! reply.isValid())
        return;

    // Each property that differs passes through the listener, which saves the user file.
    for (int i = 0; i < reply.getNumProperties(); ++i)
    {
        const auto name = reply.getPropertyName (i);
        userData.setProperty (name, reply.getProperty (name), nullptr);
    }

    // A reply's children replace those of the same types, so that the user
    // file does not grow with every reply.
    for (const auto& child : reply)
        for (int i = userData.getNumChildren(); --i >= 0;)
            if (userData.getChild (i).getType() == child.getType())
                userData.removeChild (i, nullptr);

    // For example, if two children of type T are held and the reply has one, both are removed
    // above and the reply's copy is appended.
    for (const auto& child : reply)
        userData.appendChild (child.createCopy(), nullptr);
}

int MySharedData::getUserId() const
{
    return readStoredInt (userData, "id", -1);
}

juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty ("name"))
        return userData.getProperty ("name").toString();

    if (userData.hasProperty ("user_name"))
        return userData.getProperty ("user_name").toString();

    return {};
}

juce::String MySharedData::getUserEmail() const
{
    if (userData.hasProperty ("email"))
        return userData.getProperty ("email").toString();

    return notSignedInEmail;
}

bool MySharedData::isLoggedIn() const
{
    return getUserId() != -1;
}

bool MySharedData::isDeveloperAccount() const
{
    const auto email = getUserEmail();

    // A case-sensitive substring test: the e-mail matches when any listed identity occurs anywhere
    // in it.
    for (auto* identity : developerIdentities)
        if (email.contains (identity))
            return true;

    return false;
}

void MySharedData::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Muted while loading, saving and logout edit the tree in bulk.
    if (suppressUserSave)
        return;

    // A tree's listener also hears its descendants, so changes anywhere under `userData` are
    // saved.
    if (tree == userData || tree.isAChildOf (userData))
        saveUserData();
}

//==============================================================================
void MySharedData::addPluginInstance (InternalPlugin* plugin)
{
    // Under auval nothing is registered, and removing an absent pointer later changes nothing.
    if (isAuvalHost())
        return;

    const juce::ScopedLock sl (liveInstancesLock);
    liveInstances.addIfNotAlreadyThere (plugin);
}

void MySharedData::removePluginInstance (InternalPlugin* plugin)
{
    const juce::ScopedLock sl (liveInstancesLock);
    liveInstances.removeAllInstancesOf (plugin);
}

void MySharedData::installStyleSheet()
{
    if (isAuvalHost())
        return;

    FrameworkLook::installDefaultLook();
}

MySharedData::Attachment& MySharedData::getUiAttachment (std::unique_ptr<Attachment> (*create)())
{
    // Fast path: this acquire load pairs with the release store below, so a non-null pointer
    // always comes with a fully built object.
    if (auto* made = uiAttachment.load (std::memory_order_acquire))
        return *made;

    const juce::SpinLock::ScopedLockType sl (uiAttachmentLock);

    // Re-checked under the lock: a thread that lost the race finds the owner already made.
    if (uiAttachmentOwner == nullptr)
    {
        uiAttachmentOwner = create();
        jassert (uiAttachmentOwner != nullptr);
        uiAttachment.store (uiAttachmentOwner.get(), std::memory_order_release);
    }

    return *uiAttachmentOwner;
}

//==============================================================================
juce::AudioDeviceManager* MySharedData::getAudioDeviceManager()
{
    // Created lazily, so instances that never use a device never make one. This object listens so
    // that device changes are stored.
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }

    return deviceManager.get();
}

bool MySharedData::initAudioDevice (int numIns, int numOuts)
{
    auto* manager = getAudioDeviceManager();
    auto* current = manager->getCurrentAudioDevice();

    // For example, with no current device, -1 inputs and -1 outputs become 1 and 2; with a device
    // using two inputs, -1 inputs becomes 2.
    if (numIns < 0)
        numIns = current != nullptr ? current->getActiveInputChannels().countNumberOfSetBits() : 1;

    if (numOuts < 0)
        numOuts = current != nullptr ? current->getActiveOutputChannels().countNumberOfSetBits() : 2;

    const auto appName = getApplicationName();

    if (appName.isNotEmpty())
    {
        juce::String stored;
        {
            // `getSettings` takes the same recursive lock. Holding it here also covers reading the
            // property.
            const juce::ScopedLock sl (getSettingsLock());
            stored = getSettings (appName).getProperty ("audioDevice").toString();
        }

        // Read back from the settings file: checked before JUCE's reader
        // sees it (the device setup nests two deep).
        if (stored.isNotEmpty())
            if (auto xml = XmlTextCheck::parse (stored, 8))
                manager->initialise (numIns, numOuts, xml.get(), true, {}, nullptr);
    }

    bool openedStoredDevice = true;

    // No current device at this point means there was no stored state, or it failed to open; the
    // defaults are opened and the call reports false.
    if (manager->getCurrentAudioDevice() == nullptr)
    {
        manager->initialise (numIns, numOuts, nullptr, true, {}, nullptr);
        openedStoredDevice = false;
    }

    // From here on, the user file and the application settings may be written.
    manager->getAudioDeviceSetup (deviceSetup);
    settingsLoaded = true;
    return openedStoredDevice;
}

float MySharedData::getSampleRate() const
{
    // Loaded once, so the test and the result use the same value.
    const float processingRate = processingSampleRate;
    return processingRate > 0.0f ? processingRate : (float) deviceSetup.sampleRate;
}

int MySharedData::getSamplesPerBar() const
{
    const double sampleRate = deviceSetup.sampleRate;

    if (sampleRate == 0.0)
        return 44100;

    const auto position = playHead.getPosition();
    double bpm = position.hasValue() ? position->getBpm().orFallback (120.0) : 120.0;

    // A stopped or broken host transport can report 0 (or worse); a bar of
    // infinite length would overflow the integer result.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        bpm = 120.0;

    if (! position.hasValue() || ! position->getTimeSignature().hasValue())
        return 44100;

    const int numerator = juce::jlimit (2, 20, position->getTimeSignature()->numerator);
    // For example, 120 bpm, a numerator of 4 and 48000 Hz give 60 / 120 * 4 * 48000 = 96000
    // samples. A numerator of 1 is raised to 2.
    const double samples = 60.0 / bpm * numerator * sampleRate;
    // Clamped before the cast, because converting an out-of-range double to int is undefined.
    return (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), samples);
}

//==============================================================================
void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (deviceManager != nullptr && source == deviceManager.get())
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        deviceManager->getAudioDeviceSetup (setup);

        // A set-up with rate 0 is not stored, so `deviceSetup` keeps the last usable values.
        if (setup.sampleRate == 0.0)
            return;

        deviceSetup = setup;

        const auto state = deviceManager->createStateXml();

        if (state == nullptr)
            return;

        const auto appName = getApplicationName();

        if (appName.isEmpty())
            return;

        const juce::ScopedLock sl (getSettingsLock());
        auto settings = getSettings (appName);
        // The state goes into the tree even before `settingsLoaded`. It is then written at exit if
        // it differs from the snapshot.
        settings.setProperty ("audioDevice", state->toString(), nullptr);

        if (settingsLoaded)
            saveSettings (appName, settings);

        return;
    }

    // Any change to the plug-in list rewrites the list file at once.
    if (source == &knownPluginList)
        PluginListFile::write (knownPluginList, PluginListFile::getDefaultFile());
}

void MySharedData::handleAsyncUpdate()
{
    const auto appName = getApplicationName();

    if (appName.isNotEmpty())
        saveSettings (appName, getSettings (appName));
}

//==============================================================================
void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand, downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    switch (commandID)
    {
        case managePluginsCommand: result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0); break;

        case downloadPluginsCommand: result.setInfo ("Download Plugins", {}, "General", 0); break;

        // Unknown ids leave `result` untouched.
        default: break;
    }
}

bool MySharedData::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case managePluginsCommand: FrameworkLook::openPluginListWindow(); return true;

        case downloadPluginsCommand:
            juce::URL (juce::String (makerWebSite) + "/products/").launchInDefaultBrowser();
            return true;

        // False tells the command manager that this target did not handle the id.
        default: return false;
    }
}
