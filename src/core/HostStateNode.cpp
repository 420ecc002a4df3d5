#include "core/HostStateBridge.h"
#include "core/HostStateKeys.h"

#include "core/ChannelStrip.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"

// Building the state node, handing a node over to the load-save thread and
// starting the job that applies it.

using namespace hostStateKeys;

namespace
{
/** Replaces the "asset" children of `target` by a copy of `asset` at index 0. */
void putAssetFirst (juce::ValueTree& target, const juce::ValueTree& asset)
{
    for (int i = target.getNumChildren(); --i >= 0;)
        if (target.getChild (i).hasType (assetKey))
            target.removeChild (i, nullptr);

    target.addChild (asset.createCopy(), 0, nullptr);
}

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

//==============================================================================
// Building a node

juce::ValueTree HostStateBridge::saveStateNode (bool includeSession)
{
    auto node = buildStateNode (includeSession);

    // A freshly saved session or preset shows no change mark.
    const juce::ScopedLock sl (nodeParts().trees.stateLock);
    nodeParts().trees.stateSnapshot = nodeParts().trees.state.createCopy();
    return node;
}

juce::ValueTree HostStateBridge::buildStateNode (bool includeSession)
{
    auto& [trees, slots, parts, events, jobs] = nodeParts();
    juce::ignoreUnused (events, jobs);

    // Waits for a running job instead of stopping it: the job finishes its
    // node, and until a handed-over node has been applied whole that node is
    // what gets saved.
    const juce::ScopedLock sl (trees.stateLock);

    const auto handedOver = getPendingNode (trees.state);

    juce::ValueTree node (collaborators.getStateNodeType());

    if (handedOver.isValid() && handedOver.getNumChildren() > 0)
    {
        node.copyPropertiesAndChildrenFrom (handedOver, nullptr);

        auto session = node.getChildWithName (sessionKey);
        if (! includeSession && session.isValid())
            node.removeChild (session, nullptr);

        if (includeSession && ! session.isValid())
        {
            juce::ValueTree fresh (sessionKey);
            parts.saveSession (fresh);
            node.addChild (fresh, 0, nullptr);
        }

        // The master instance keeps its own "Enabled" when a node is applied.
        if (parts.isMaster())
            parts.enabled.saveToTree (node);
    }
    else
    {
        if (includeSession)
            parts.saveSession (node.getOrCreateChildWithName (sessionKey, nullptr));

        parts.enabled.saveToTree (node);

        for (auto* p : parts.params)
            if (p != nullptr && (p->storageMode == MidiParam::StoreInState
                                 || (includeSession && p->storageMode == MidiParam::StoreInSession)))
                p->saveToTree (node);

        parts.inputStrip.saveState (node.getOrCreateChildWithName ("inNode", nullptr));
        parts.outputStrip.saveState (node.getOrCreateChildWithName ("outNode", nullptr));

        writeModList (node, parts.params, slots.main, "numOfMods", "mod");
        writeModList (node, parts.params, slots.meta, "numOfMetaMods", "metaMod");
        writeModList (node, parts.params, slots.midi, "numOfMidiMods", "midiMod");

        parts.saveCustom (node);

        if (trees.meta.hasProperty ("name"))
            node.setProperty (loadedPresetKey, trees.meta.getProperty ("name"), nullptr);
    }

    return node;
}

void HostStateBridge::writeStateInto (juce::ValueTree& root)
{
    if (! root.isValid())
        return;

    auto& trees = nodeParts().trees;
    const juce::ScopedLock sl (trees.stateLock);

    const auto node = saveStateNode (false);
    auto child = root.getOrCreateChildWithName (collaborators.getStateNodeType(), nullptr);
    child.copyPropertiesAndChildrenFrom (node, nullptr);

    const auto asset = trees.meta.getChildWithName (assetKey);
    if (asset.isValid())
        root.addChild (asset.createCopy(), 0, nullptr);
}

void HostStateBridge::mergePresetMeta (juce::ValueTree source)
{
    // copyPropertiesFrom an invalid tree would wipe the record.
    if (! source.isValid())
        return;

    auto& trees = nodeParts().trees;
    const juce::ScopedTryLock sl (trees.stateLock);
    if (! sl.isLocked())
        return;

    trees.meta.copyPropertiesFrom (source, nullptr);

    const auto asset = source.getChildWithName (assetKey);
    if (asset.isValid())
        putAssetFirst (trees.meta, asset);

    const auto stale = trees.meta.getChildWithName (stateKey);
    if (stale.isValid())
        trees.meta.removeChild (stale, nullptr);
}

//==============================================================================
// Handing a node over

void HostStateBridge::LoadStateNode (juce::ValueTree source)
{
    if (! source.isValid())
        return;

    const auto nodeType = collaborators.getStateNodeType();
    auto node = findStateNode (source, nodeType);

    bool hasNode = false;

    if (node.isValid())
    {
        hasNode = true;
        source.removeProperty (stateKey, nullptr);
    }

    if (source.hasProperty (stateKey))
    {
        node = decodeHexState (source.getProperty (stateKey));
        hasNode = true;

        // Text that holds no tree gives a node without children: nothing is applied.
        if (! node.isValid())
            node = juce::ValueTree (nodeType);
    }

    handOver (node, hasNode);

    // Hosts may read the parameters as soon as they have handed a state over
    // (VST3 hosts do, to update their view): they read what it will give.
    if (hasNode)
        predictHostValues (node);

    nodeParts().events.scheduleApplyJob();
}

void HostStateBridge::predictHostValues (const juce::ValueTree& node)
{
    // Only a node that will be applied changes anything (see applyStateNode).
    if (node.getNumChildren() == 0)
        return;

    auto& parts = nodeParts().parts;
    const bool hasSession = node.getChildWithName (sessionKey).isValid();

    for (auto* h : parts.hostParams)
    {
        auto* p = h->getMidiParam();
        if (p == nullptr)
            continue;

        const bool restored = p->storageMode == MidiParam::StoreInState
                              || (hasSession && p->storageMode == MidiParam::StoreInSession);
        if (! restored || (p == &parts.enabled && parts.isMaster()))
            continue;

        // A product's own part may still move a value later (it is then told
        // to the host once the state is applied); the parameter's stored ranges,
        // skew and value are what the host sees meanwhile.
        float real = 0.0f;
        const auto n = p->predictRestoredValue (node, &real);
        h->setPrediction (n, real);
    }
}

void HostStateBridge::startPendingApplyJob()
{
    // Host threads and the message thread may each hand a node over.
    const juce::ScopedLock starting (applyStartLock);

    // Several hand-overs before this ran: only the newest is started.
    const auto job = startNewestHandOver();
    if (! job.has_value())
        return;

    auto& [trees, slots, parts, events, jobs] = nodeParts();
    juce::ignoreUnused (slots, parts, events);

    if (! jobs.exists())
        return;

    // The audio road keeps reporting "loading" from here until the new job runs.
    jobs.setStarting (true);

    // A running apply job is replaced: it releases the state lock at its next
    // checkpoint. A running settings job is let finish.
    jobs.stopRunningApplyJob();

    {
        const juce::ScopedLock sl (handOverLock);

        // A node started before that no job has taken yet stays the state
        // tree a hand-over without a node applies again.
        auto taken = *job;
        if (! taken.hasNode && startedNotTaken.has_value() && startedNotTaken->hasNode)
        {
            taken.hasNode = true;
            taken.node = startedNotTaken->node;
        }

        startedNotTaken = taken;
    }

    // The host's call never waits for the lock: a job (or a host's save) may
    // hold it for a while, and whoever holds it may wait for the message
    // thread the host is calling from. Then the job takes the node itself.
    if (trees.stateLock.tryEnter())
    {
        takeStartedHandOver();
        trees.stateLock.exit();
    }

    jobs.startApplyJob();
    jobs.setStarting (false);
}

void HostStateBridge::takeStartedHandOver()
{
    auto& [trees, slots, parts, events, jobs] = nodeParts();
    juce::ignoreUnused (slots, parts, events);

    std::optional<HandOver> job;
    {
        const juce::ScopedLock sl (handOverLock);
        job.swap (startedNotTaken);
    }

    if (! job.has_value())
        return;

    const juce::ScopedLock sl (trees.stateLock);

    if (job->hasNode)
        trees.state = job->node;

    trees.stateSnapshot = trees.state;
    takeMetaFromPresetFile();

    // The job applies its own copy; the handed-over node stays as it came.
    jobs.setNextNode (trees.state.createCopy(), job->generation);
}

void HostStateBridge::takeMetaFromPresetFile()
{
    auto& [trees, slots, parts, events, jobs] = nodeParts();
    juce::ignoreUnused (slots, parts, jobs);

    const auto presetName = trees.state.getProperty (loadedPresetKey).toString();
    if (presetName.isEmpty())
        return;

    auto presetTree = events.readPresetTree (presetName);
    if (! presetTree.isValid())
        return;

    if (presetTree.hasProperty (stateKey))
    {
        const auto decoded = decodeHexState (presetTree.getProperty (stateKey));
        if (decoded.isValid())
            trees.stateSnapshot = decoded;
    }
    else
    {
        const auto stored = presetTree.getChildWithName (collaborators.getStateNodeType());
        if (stored.isValid())
            trees.stateSnapshot = stored.createCopy();
    }

    trees.meta.copyPropertiesFrom (presetTree, nullptr);
    trees.meta.removeProperty (stateKey, nullptr);

    auto asset = presetTree.getChildWithName (assetKey);
    if (! asset.isValid())
    {
        asset = juce::ValueTree (assetKey);
        presetTree.appendChild (asset, nullptr);
    }

    putAssetFirst (trees.meta, asset);
}
