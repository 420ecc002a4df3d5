#include "core/InternalPlugin.h"

#include "core/HostStateBridge.h"
#include "core/InternalPluginLoadSave.h"
#include "modulation/ModulationFunctions.h"
#include "parameters/HostParameter.h"

// The processor's host state: the host chunk, the state node and its apply
// job are the host-state bridge's; this gives it the processor's parts and
// forwards the processor's own state calls to it.

static_assert (InternalPlugin::maxModulatorsPerList == HostStateBridge::maxModulatorsPerList,
               "the bridge keeps a node's slot count within the list's limits");

//==============================================================================
juce::Identifier InternalPlugin::getStateNodeType() const
{
    const auto name = getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");

    // A name without any usable character still needs a valid type.
    return name.isNotEmpty() ? juce::Identifier (name) : juce::Identifier ("invalid");
}

//==============================================================================
// Host chunk

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    hostStateBridge->getStateInformation (destData);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // A host hands a state to a whole processor.
    openMessageThreadWork();
    hostStateBridge->setStateInformation (data, sizeInBytes);
}

//==============================================================================
std::shared_ptr<const juce::ValueTree> InternalPlugin::writeProductPartForm()
{
    auto part = std::make_shared<juce::ValueTree> ("productPart");
    saveCustomState (*part);
    return part;
}

std::shared_ptr<const juce::ValueTree> InternalPlugin::getProductPartForm()
{
    // Taken when the parameters are registered; a processor checking a chunk
    // before that writes its part as it is now.
    if (auto form = std::atomic_load (&productPartForm))
        return form;

    return writeProductPartForm();
}

//==============================================================================
std::unique_ptr<HostStateBridge> InternalPlugin::makeHostStateBridge()
{
    HostStateBridge::Collaborators c;
    c.getStateNodeType = [this] { return getStateNodeType(); };

    c.isStoredParameter = [this] (const juce::Identifier& childType)
    {
        if (childType == enabledParam.getTreeName())
            return true;

        for (auto* p : params)
            if (p != nullptr && childType == p->getTreeName())
                return true;

        return false;
    };

    c.isStoredStripParameter = [this] (const juce::Identifier& childType)
    { return inputStrip.storesParameter (childType); };

    c.getFixedSkew = [this] (const juce::Identifier& childType) -> std::optional<float>
    {
        for (auto* p : params)
            if (p != nullptr && childType == p->getTreeName())
                return p->getFixedSkew();

        return childType == enabledParam.getTreeName() ? enabledParam.getFixedSkew() : std::nullopt;
    };

    // Both strips are built alike.
    c.getFixedStripSkew = [this] (const juce::Identifier& childType) { return inputStrip.getFixedSkew (childType); };

    c.isStoredNodeProperty = [this] (const juce::Identifier& key) { return getProductPartForm()->hasProperty (key); };
    c.isSoundProductPart = [this] (const juce::ValueTree& node) { return isSoundCustomState (node); };

    c.writeChunk = [this] (juce::ValueTree& root)
    {
        // Waits for a running job, so a half-applied state is never written.
        const juce::ScopedLock sl (stateLock);
        root.copyPropertiesFrom (meta, nullptr);
        writeStateInto (root);
    };

    c.takeChunk = [this] (const juce::ValueTree& root)
    {
        // The host's state is the processor's state from here: the default
        // preset (loaded once a processor is first prepared) must not replace
        // it, as a host restores a project before it prepares the processor.
        presetWasLoaded = true;

        // The hold-back comes with the predictions, so that no value the host
        // hands over in between is taken for one set during the load.
        const bool holdBack = holdsBackValuesSetBeforeLoad();
        hostStateTaken.store (true);
        for (auto* h : hostParams)
            h->holdBackWithPredictions (holdBack);

        mergePresetMeta (root);
        LoadStateNode (root, false);

        for (auto* h : hostParams)
            h->holdBackWithPredictions (false);
        if (holdBack)
            hostValuesHeldBack.store (true, std::memory_order_release);

        // An LV2 host hears of values only in its blocks, and its next block
        // may come before our message thread (the wrapper's own, not the
        // host's) has gone round: it is told the state's values here, where
        // it hands the state over, so that its next block carries them (what
        // the state gives, or what the host sets itself from then on).
        if (wrapperType == wrapperType_LV2)
            for (auto* h : hostParams)
                if (h->hasPrediction())
                    h->announce (h->getValue());
    };

    return std::make_unique<HostStateBridge> (std::move (c), makeHostStateNodeCollaborators());
}

HostStateBridge::NodeCollaborators InternalPlugin::makeHostStateNodeCollaborators()
{
    HostStateBridge::ModSlots slots { modulators, metaModulators, midiModulators, {}, {}, {}, {} };
    slots.add = [this] (int type) { return addMod (type); };
    slots.remove = [this] (int index) { removeMod (index); };
    slots.setType = [this] (int index, int type) { setModType (index, type); };
    slots.mainListResized = [this]
    {
        syncModStates (modStates, modulators);
        changedModLists.fetch_or (1);
        modulationChangeBroadcaster.sendChangeMessage();
    };

    HostStateBridge::Parts parts { params, enabledParam, inputStrip, outputStrip, hostParams, {}, {}, {}, {}, {} };
    parts.isMaster = [this] { return isMasterProcessor(); };
    parts.saveSession = [this] (juce::ValueTree tree) { saveSessionState (tree); };
    parts.loadSession = [this] (juce::ValueTree tree) { loadSessionState (tree); };
    parts.saveCustom = [this] (juce::ValueTree tree) { saveCustomState (tree); };
    parts.loadCustom = [this] (juce::ValueTree tree) { loadCustomState (tree); };

    HostStateBridge::Events events;
    events.readPresetTree = [this] (const juce::String& presetName)
    {
        const auto file = findPresetFile (getName(), presetName);
        return file.existsAsFile() ? readPresetFile (file) : juce::ValueTree();
    };
    events.getDefaultPresetName = [this] { return defaultPresetName; };
    events.defaultPresetApplied = [this] { setPresetOwned (true); };
    events.startSettingsLoad = [this] { startSettingsLoad(); };
    events.stateApplied = [this] { sendChangeMessage(); };
    // The job starts where the node is handed over, whoever holds the state
    // lock meanwhile (the job then waits for it itself): a load never waits
    // for the message thread. A host's message thread may be busy for
    // seconds (opening a project), and while its editor is open a plug-in's
    // message thread is its host's.
    events.scheduleApplyJob = [this] { hostStateBridge->startPendingApplyJob(); };

    HostStateBridge::ApplyJobs jobs;
    jobs.exists = [this] { return loadSave != nullptr; };
    jobs.setStarting = [this] (bool starting) { loadSave->setStarting (starting); };
    jobs.stopRunningApplyJob = [this]
    {
        if (loadSave->isThreadRunning() && loadSave->getMode() == PlugLoadSave::applyStateJob)
        {
            loadSave->signalThreadShouldExit();
            loadSave->notify();
        }
    };
    jobs.setNextNode = [this] (juce::ValueTree node, juce::uint64 generation)
    {
        loadSave->tree = node;
        loadSave->treeGeneration = generation;
    };
    jobs.startApplyJob = [this]
    {
        if (appliesStatesWhereHandedOver())
            loadSave->applyHere();
        else if (isHandedOverBetweenBlocks())
            loadSave->applyHere (true);
        else
            loadSave->startJob (PlugLoadSave::applyStateJob);
    };

    return { HostStateBridge::Trees { stateLock, meta, state, stateSnapshot }, std::move (slots), std::move (parts),
             std::move (events), std::move (jobs) };
}

//==============================================================================
// The state node (the bridge's)

juce::ValueTree InternalPlugin::saveStateNode (bool includeSession)
{
    return hostStateBridge->saveStateNode (includeSession);
}

bool InternalPlugin::isSoundModified()
{
    const juce::ScopedTryLock sl (stateLock);
    if (! sl.isLocked() || isLoading())
        return lastSoundModified;

    if (cleanNodeDue.exchange (false))
    {
        cleanNode = hostStateBridge->buildStateNode (false);
        lastSoundModified = false;
    }
    else
    {
        lastSoundModified = ! hostStateBridge->buildStateNode (false).isEquivalentTo (cleanNode);
    }

    return lastSoundModified;
}

void InternalPlugin::writeStateInto (juce::ValueTree& root)
{
    hostStateBridge->writeStateInto (root);
}

void InternalPlugin::mergePresetMeta (juce::ValueTree source)
{
    hostStateBridge->mergePresetMeta (source);
}

void InternalPlugin::LoadStateNode (juce::ValueTree source, bool)
{
    hostStateBridge->LoadStateNode (source);
}

bool InternalPlugin::holdsBackValuesSetBeforeLoad() const
{
    return wrapperType == wrapperType_LV2 && getHostSampleRate() > 0.0f
           && (! awaitingFirstBlock.load() || hostStateTaken.load());
}

bool InternalPlugin::appliesStatesWhereHandedOver() const noexcept
{
    // Offline, the host waits for its load and may be told at once; before
    // the first block there is no sound to fade out.
    return isNonRealtime() || awaitingFirstBlock.load();
}

bool InternalPlugin::isHandedOverBetweenBlocks() const noexcept
{
    return lastBlockThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId()
           && ! blockRunning.load();
}

bool InternalPlugin::isStatePending()
{
    return hostStateBridge->isStatePending();
}

void InternalPlugin::setNumMods (int numMods)
{
    hostStateBridge->setNumMods (numMods);
}
