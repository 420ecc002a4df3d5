#include "core/InternalPlugin.h"
#include "shared/StoredValues.h"

#include "core/HostStateBridge.h"
#include "core/InternalPluginLoadSave.h"
#include "modulation/ModulationFunctions.h"
#include "parameters/HostParameter.h"

#include <algorithm>
#include <cmath>

// The host chunk and the plug-in state node: building the node, handing a node
// over to the load-save thread and applying it there.
//
// Trees (meta, state, state snapshot) are changed only while the state lock
// is held. The host's set-state call only tries that lock (for the meta
// merge); the node itself is handed over through the host-state bridge, so the newest
// node is never lost and is what the processor saves until it has been
// applied whole.

namespace
{
const juce::Identifier modTypeKey ("modType");
const juce::Identifier modLinksKey ("modLinks");
const juce::Identifier linkKey ("link");
const juce::Identifier paramIndexKey ("paramIndex");
const juce::Identifier scalarKey ("scalar");
const juce::Identifier numOfModsKey ("numOfMods");
const juce::Identifier loadedPresetKey ("loaded_preset");
const juce::Identifier stateKey ("state");
const juce::Identifier assetKey ("asset");
const juce::Identifier sessionKey ("session");
const juce::Identifier modScalarsKey ("mod_scalars");

/** Main slots a node without "numOfMods" gets. */
constexpr int defaultNumMods = 4;

double readDouble (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    if (! tree.hasProperty (key))
        return fallback;

    const auto& v = tree.getProperty (key);
    return v.isString() ? v.toString().getDoubleValue() : (double) v;
}

/** Replaces the "asset" children of `target` by a copy of `asset` at index 0. */
void putAssetFirst (juce::ValueTree& target, const juce::ValueTree& asset)
{
    for (int i = target.getNumChildren(); --i >= 0;)
        if (target.getChild (i).hasType (assetKey))
            target.removeChild (i, nullptr);

    target.addChild (asset.createCopy(), 0, nullptr);
}

/** Appends a link from `mod` to `param` (the link array's lock is held). */
void addLink (AutoMod& mod, MidiParam& param, float scalar)
{
    const ModLinkLock::ScopedLockType sl (mod.links.getLock());
    mod.links.add ({ &param, scalar });

    if (auto* vo = param.getValueObject())
        ++vo->linkCount;
}

bool hasLinkTo (AutoMod& mod, const ParameterValueObject* vo)
{
    const ModLinkLock::ScopedLockType sl (mod.links.getLock());

    for (auto& link : mod.links)
        if (auto* p = link.param.get())
            if (p->getValueObject() == vo)
                return true;

    return false;
}
} // namespace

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
    hostStateBridge->setStateInformation (data, sizeInBytes);
}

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

        mergePresetMeta (root);
        LoadStateNode (root, false);
    };

    return std::make_unique<HostStateBridge> (std::move (c));
}

//==============================================================================
// Building a node

namespace
{
void writeModList (juce::ValueTree& node, const juce::Array<MidiParam*>& params, AutoMod::ModList& list,
                   const char* countKey, const juce::String& prefix)
{
    const juce::ScopedLock sl (list.getLock());

    node.setProperty (countKey, list.size(), nullptr);

    for (int i = 0; i < list.size(); ++i)
    {
        auto* mod = list.getObjectPointerUnchecked (i);
        if (mod == nullptr)
            continue;

        auto entry = node.getOrCreateChildWithName (prefix + juce::String (i), nullptr);
        entry.setProperty (modTypeKey, mod->modType.load(), nullptr);
        mod->saveState (entry);

        const ModLinkLock::ScopedLockType linkLock (mod->links.getLock());
        if (mod->links.isEmpty())
            continue;

        auto linksNode = entry.getOrCreateChildWithName (modLinksKey, nullptr);

        for (auto& link : mod->links)
        {
            juce::ValueTree item (linkKey);
            auto* target = link.param.get();
            auto* vo = target != nullptr ? target->getValueObject() : nullptr;

            // The first parameter of the array showing the target's value;
            // a target outside the array leaves the link empty.
            for (int p = 0; vo != nullptr && p < params.size(); ++p)
            {
                if (auto* candidate = params.getUnchecked (p); candidate != nullptr && candidate->getValueObject() == vo)
                {
                    item.setProperty (paramIndexKey, p, nullptr);
                    item.setProperty (scalarKey, (double) link.scalar, nullptr);
                    break;
                }
            }

            linksNode.appendChild (item, nullptr);
        }
    }
}
} // namespace

juce::ValueTree InternalPlugin::saveStateNode (bool includeSession)
{
    // Waits for a running job instead of stopping it: the job finishes its
    // node, and until a handed-over node has been applied whole that node is
    // what gets saved.
    const juce::ScopedLock sl (stateLock);

    const auto handedOver = hostStateBridge->getPendingNode (state);

    juce::ValueTree node (getStateNodeType());

    if (handedOver.isValid() && handedOver.getNumChildren() > 0)
    {
        node.copyPropertiesAndChildrenFrom (handedOver, nullptr);

        auto session = node.getChildWithName (sessionKey);
        if (! includeSession && session.isValid())
            node.removeChild (session, nullptr);

        if (includeSession && ! session.isValid())
        {
            juce::ValueTree fresh (sessionKey);
            saveSessionState (fresh);
            node.addChild (fresh, 0, nullptr);
        }

        // The master instance keeps its own "Enabled" when a node is applied.
        if (isMasterProcessor())
            enabledParam.saveToTree (node);
    }
    else
    {
        if (includeSession)
            saveSessionState (node.getOrCreateChildWithName (sessionKey, nullptr));

        enabledParam.saveToTree (node);

        for (auto* p : params)
            if (p != nullptr && (p->storageMode == MidiParam::StoreInState
                                 || (includeSession && p->storageMode == MidiParam::StoreInSession)))
                p->saveToTree (node);

        inputStrip.saveState (node.getOrCreateChildWithName ("inNode", nullptr));
        outputStrip.saveState (node.getOrCreateChildWithName ("outNode", nullptr));

        writeModList (node, params, modulators, "numOfMods", "mod");
        writeModList (node, params, metaModulators, "numOfMetaMods", "metaMod");
        writeModList (node, params, midiModulators, "numOfMidiMods", "midiMod");

        saveCustomState (node);

        if (meta.hasProperty ("name"))
            node.setProperty (loadedPresetKey, meta.getProperty ("name"), nullptr);
    }

    // A freshly saved session or preset shows no change mark.
    stateSnapshot = state.createCopy();
    return node;
}

void InternalPlugin::writeStateInto (juce::ValueTree& root)
{
    if (! root.isValid())
        return;

    const juce::ScopedLock sl (stateLock);

    const auto node = saveStateNode (false);
    auto child = root.getOrCreateChildWithName (getStateNodeType(), nullptr);
    child.copyPropertiesAndChildrenFrom (node, nullptr);

    const auto asset = meta.getChildWithName (assetKey);
    if (asset.isValid())
        root.addChild (asset.createCopy(), 0, nullptr);
}

void InternalPlugin::mergePresetMeta (juce::ValueTree source)
{
    // copyPropertiesFrom an invalid tree would wipe the record.
    if (! source.isValid())
        return;

    const juce::ScopedTryLock sl (stateLock);
    if (! sl.isLocked())
        return;

    meta.copyPropertiesFrom (source, nullptr);

    const auto asset = source.getChildWithName (assetKey);
    if (asset.isValid())
        putAssetFirst (meta, asset);

    const auto stale = meta.getChildWithName (stateKey);
    if (stale.isValid())
        meta.removeChild (stale, nullptr);
}

//==============================================================================
// Handing a node over

void InternalPlugin::LoadStateNode (juce::ValueTree source, bool)
{
    if (! source.isValid())
        return;

    const auto nodeType = getStateNodeType();
    auto node = HostStateBridge::findStateNode (source, nodeType);

    bool hasNode = false;

    if (node.isValid())
    {
        hasNode = true;
        source.removeProperty (stateKey, nullptr);
    }

    if (source.hasProperty (stateKey))
    {
        node = HostStateBridge::decodeHexState (source.getProperty (stateKey));
        hasNode = true;

        // Text that holds no tree gives a node without children: nothing is applied.
        if (! node.isValid())
            node = juce::ValueTree (nodeType);
    }

    hostStateBridge->handOver (node, hasNode);

    // Hosts may read the parameters as soon as they have handed a state over
    // (VST3 hosts do, to update their view): they read what it will give.
    if (hasNode)
        predictHostValues (node);

    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* p = weakThis.get())
            p->startPendingApplyJob();
    });
}

void InternalPlugin::predictHostValues (const juce::ValueTree& node)
{
    // Only a node that will be applied changes anything (see applyStateNode).
    if (node.getNumChildren() == 0)
        return;

    const bool hasSession = node.getChildWithName (sessionKey).isValid();

    for (auto* h : hostParams)
    {
        auto* p = h->getMidiParam();
        if (p == nullptr)
            continue;

        const bool restored = p->storageMode == MidiParam::StoreInState
                              || (hasSession && p->storageMode == MidiParam::StoreInSession);
        if (! restored || (p == &enabledParam && isMasterProcessor()))
            continue;

        // A product's own part may still move a value later (it is then told
        // to the host once the state is applied); the parameter's stored ranges,
        // skew and value are what the host sees meanwhile.
        float real = 0.0f;
        const auto n = p->predictRestoredValue (node, &real);
        h->setPrediction (n, real);
    }
}

bool InternalPlugin::isStatePending()
{
    return hostStateBridge->isStatePending();
}

void InternalPlugin::startPendingApplyJob()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // Several hand-overs before this ran: only the newest is started.
    const auto job = hostStateBridge->startNewestHandOver();
    if (! job.has_value())
        return;

    if (loadSave == nullptr)
        return;

    // The audio road keeps reporting "loading" from here until the new job runs.
    loadSave->setStarting (true);

    // A running apply job is replaced: it releases the state lock at its next
    // checkpoint. A running settings job is let finish.
    if (loadSave->isThreadRunning() && loadSave->getMode() == PlugLoadSave::applyStateJob)
    {
        loadSave->signalThreadShouldExit();
        loadSave->notify();
    }

    {
        const juce::ScopedLock sl (stateLock);

        if (job->hasNode)
            state = job->node;

        stateSnapshot = state;
        takeMetaFromPresetFile();

        // The job applies its own copy; the handed-over node stays as it came.
        loadSave->tree = state.createCopy();
        loadSave->treeGeneration = job->generation;
    }

    loadSave->startJob (PlugLoadSave::applyStateJob);
    loadSave->setStarting (false);
}

void InternalPlugin::takeMetaFromPresetFile()
{
    const auto presetName = state.getProperty (loadedPresetKey).toString();
    if (presetName.isEmpty())
        return;

    const auto file = findPresetFile (getName(), presetName);
    if (! file.existsAsFile())
        return;

    auto presetTree = readPresetFile (file);
    if (! presetTree.isValid())
        return;

    if (presetTree.hasProperty (stateKey))
    {
        const auto decoded = HostStateBridge::decodeHexState (presetTree.getProperty (stateKey));
        if (decoded.isValid())
            stateSnapshot = decoded;
    }
    else
    {
        const auto stored = presetTree.getChildWithName (getStateNodeType());
        if (stored.isValid())
            stateSnapshot = stored.createCopy();
    }

    meta.copyPropertiesFrom (presetTree, nullptr);
    meta.removeProperty (stateKey, nullptr);

    auto asset = presetTree.getChildWithName (assetKey);
    if (! asset.isValid())
    {
        asset = juce::ValueTree (assetKey);
        presetTree.appendChild (asset, nullptr);
    }

    putAssetFirst (meta, asset);
}

void InternalPlugin::finishPendingState (juce::uint64 generation)
{
    hostStateBridge->finishHandOver (generation);
}

//==============================================================================
// Applying a node (load-save thread, state lock held)

bool InternalPlugin::applyStateNode (juce::ValueTree node, juce::Thread& job)
{
    if (node.getNumChildren() == 0)
        return true;

    // Bypass: the master instance keeps its own.
    if (! isMasterProcessor())
        enabledParam.restoreFromTree (node);

    // Whether the session part is restored too.
    const bool hasSession = node.getChildWithName (sessionKey).isValid();

    // Modulator slots. The slot count comes from outside: kept within the list's limits,
    // with at least one slot.
    const int numMods = readStoredIntClamped (node, numOfModsKey, defaultNumMods, 1, maxModulatorsPerList);
    setNumMods (numMods);

    // Each slot's modulator, its state and its links.
    for (int i = 0; i < numMods; ++i)
    {
        if (job.threadShouldExit())
            return false;

        applyModSlot (i, node.getOrCreateChildWithName ("mod" + juce::String (i), nullptr));
    }

    // Parameters stored in the state (and in the session when it came along).
    for (auto* p : params)
        if (p != nullptr && (p->storageMode == MidiParam::StoreInState
                             || (hasSession && p->storageMode == MidiParam::StoreInSession)))
            p->restoreFromTree (node);

    // Links stored the older way, with the parameters.
    for (auto* p : params)
        if (p != nullptr)
            if (auto child = node.getChildWithName (p->getTreeName()); child.isValid())
                applyOlderLinks (*p, child);

    // The strips, the session and the product's own part.
    if (job.threadShouldExit())
        return false;

    inputStrip.loadState (node.getOrCreateChildWithName ("inNode", nullptr));
    outputStrip.loadState (node.getOrCreateChildWithName ("outNode", nullptr));

    if (hasSession)
        loadSessionState (node.getChildWithName (sessionKey));

    loadCustomState (node);

    // Ownership of the default preset.
    if (job.threadShouldExit())
        return false;

    auto presetName = meta.getProperty ("name").toString();
    if (presetName.isEmpty())
        presetName = node.getProperty (loadedPresetKey).toString();

    if (presetName == defaultPresetName)
        setPresetOwned (true);

    // The one-time settings load runs here, inline, when still owed.
    if (isMasterProcessor())
        startSettingsLoad();

    // The host hears of the new values, units and ranges on the message
    // thread, once the whole node is in (syncHostView).
    sendChangeMessage();
    return true;
}

void InternalPlugin::applyModSlot (int index, juce::ValueTree entry)
{
    const bool typed = entry.hasProperty (modTypeKey);
    int type = blankMod;

    if (typed)
    {
        type = readStoredInt (entry, modTypeKey, blankMod);
    }
    else if (entry.getNumChildren() > 0)
    {
        // Older entries carry no type: it is told by what they hold.
        if (entry.getChildWithName ("Phase").isValid())         type = lfoMod;
        else if (entry.getChildWithName ("Attack").isValid())   type = adsrMod;
        else if (entry.getChildWithName ("Steps").isValid())    type = sequencerMod;
        else if (entry.hasProperty ("midiType"))                type = midiMod;
        else                                                    return;
    }

    setModType (index, type);

    AutoMod::Ptr mod;
    {
        const juce::ScopedLock sl (modulators.getLock());
        // A MIDI modulator is kept in the last slot.
        mod = type == midiMod ? modulators.getLast() : modulators[index];
    }

    if (mod == nullptr)
        return;

    removeAllModLinks (*mod);
    mod->loadState (entry);

    if (! typed)
        return;

    for (const auto& item : entry.getChildWithName (modLinksKey))
    {
        if (! item.hasType (linkKey))
            continue;

        const int paramIndex = readStoredInt (item, paramIndexKey, -1);
        const double scalar = readDouble (item, scalarKey, 0.0);

        if (! juce::isPositiveAndBelow (paramIndex, params.size()) || ! std::isfinite (scalar))
            continue;

        if (auto* param = params.getUnchecked (paramIndex))
            addLink (*mod, *param, (float) scalar);
    }
}

void InternalPlugin::applyOlderLinks (MidiParam& param, juce::ValueTree paramChild)
{
    if (! paramChild.hasProperty (modScalarsKey))
        return;

    const auto& stored = paramChild.getProperty (modScalarsKey);
    juce::Array<float> depths;

    // Depths beyond the last possible slot are never used.
    if (auto* array = stored.getArray())
    {
        for (const auto& v : *array)
        {
            if (depths.size() >= maxModulatorsPerList)
                break;
            depths.add ((float) (double) v);
        }
    }
    else
    {
        const auto text = stored.toString();
        int start = 0;

        while (start < text.length() && depths.size() < maxModulatorsPerList)
        {
            int end = text.indexOfChar (start, ' ');
            if (end < 0)
                end = text.length();

            const auto token = text.substring (start, end);
            if (token.isNotEmpty())
                depths.add (token.getFloatValue());

            start = end + 1;
        }
    }

    auto* vo = param.getValueObject();
    if (vo == nullptr)
        return;

    const juce::ScopedLock sl (modulators.getLock());
    const int n = juce::jmin (depths.size(), modulators.size());

    for (int j = 0; j < n; ++j)
    {
        const float depth = depths.getUnchecked (j);
        auto* mod = modulators.getObjectPointerUnchecked (j);

        if (mod == nullptr || depth == 0.0f || ! std::isfinite (depth) || hasLinkTo (*mod, vo))
            continue;

        addLink (*mod, param, depth);
    }
}

void InternalPlugin::setNumMods (int numMods)
{
    numMods = juce::jlimit (1, maxModulatorsPerList, numMods);

    const juce::ScopedLock sl (modulators.getLock());

    // removeMod clears what each removed modulator contributed to its targets.
    while (modulators.size() > numMods)
        removeMod (modulators.size() - 1);

    while (modulators.size() < numMods)
        if (addMod (blankMod) == nullptr)
            break;

    // Slots that were never edited may have no state yet.
    syncModStates (modStates, modulators);
    changedModLists.fetch_or (1);
    modulationChangeBroadcaster.sendChangeMessage();
}
