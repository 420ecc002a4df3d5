#include "core/HostStateBridge.h"
#include "core/HostStateKeys.h"

#include "core/ChannelStrip.h"
#include "modulation/ModulationFunctions.h"
#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"
#include "shared/StoredValues.h"

#include <cmath>

// Applying a state node: the load-save thread's apply job, with the state
// lock held and no block running the product.

using namespace hostStateKeys;

namespace
{
/** Main slots a node without "numOfMods" gets. */
constexpr int defaultNumMods = 4;

double readDouble (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    if (! tree.hasProperty (key))
        return fallback;

    const auto& v = tree.getProperty (key);
    return v.isString() ? v.toString().getDoubleValue() : (double) v;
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

/** The depths of an older "mod_scalars" entry (an array, or numbers
    separated by spaces), at most `maxDepths` of them. */
juce::Array<float> readOlderDepths (const juce::var& stored, int maxDepths)
{
    juce::Array<float> depths;

    // Depths beyond the last possible slot are never used.
    if (auto* array = stored.getArray())
    {
        for (const auto& v : *array)
        {
            if (depths.size() >= maxDepths)
                break;
            depths.add ((float) (double) v);
        }

        return depths;
    }

    const auto text = stored.toString();
    int start = 0;

    while (start < text.length() && depths.size() < maxDepths)
    {
        int end = text.indexOfChar (start, ' ');
        if (end < 0)
            end = text.length();

        const auto token = text.substring (start, end);
        if (token.isNotEmpty())
            depths.add (token.getFloatValue());

        start = end + 1;
    }

    return depths;
}
} // namespace

bool HostStateBridge::applyStateNode (juce::ValueTree node, juce::Thread& job)
{
    return applyStateNode (node, [&job] { return job.threadShouldExit(); });
}

bool HostStateBridge::applyStateNode (juce::ValueTree node, const std::function<bool()>& shouldStop)
{
    if (node.getNumChildren() == 0)
        return true;

    auto& [trees, slots, parts, events, jobs] = nodeParts();
    juce::ignoreUnused (slots, jobs);

    // Bypass: the master instance keeps its own.
    if (! parts.isMaster())
        parts.enabled.restoreFromTree (node);

    // Whether the session part is restored too.
    const bool hasSession = node.getChildWithName (sessionKey).isValid();

    // Modulator slots. The slot count comes from outside: kept within the list's limits,
    // with at least one slot.
    const int numMods = readStoredIntClamped (node, numOfModsKey, defaultNumMods, 1, maxModulatorsPerList);
    setNumMods (numMods);

    // Each slot's modulator, its state and its links.
    for (int i = 0; i < numMods; ++i)
    {
        if (shouldStop())
            return false;

        applyModSlot (i, node.getOrCreateChildWithName ("mod" + juce::String (i), nullptr));
    }

    // Parameters stored in the state (and in the session when it came along).
    for (auto* p : parts.params)
        if (p != nullptr && (p->storageMode == MidiParam::StoreInState
                             || (hasSession && p->storageMode == MidiParam::StoreInSession)))
            p->restoreFromTree (node);

    // Links stored the older way, with the parameters.
    for (auto* p : parts.params)
        if (p != nullptr)
            if (auto child = node.getChildWithName (p->getTreeName()); child.isValid())
                applyOlderLinks (*p, child);

    // The strips, the session and the product's own part.
    if (shouldStop())
        return false;

    parts.inputStrip.loadState (node.getOrCreateChildWithName ("inNode", nullptr));
    parts.outputStrip.loadState (node.getOrCreateChildWithName ("outNode", nullptr));

    if (hasSession)
        parts.loadSession (node.getChildWithName (sessionKey));

    parts.loadCustom (node);

    // What the host set since it handed the node over outlasts the node.
    for (auto* h : parts.hostParams)
        if (h != nullptr)
            h->reapplyValueSetDuringLoad();

    // Ownership of the default preset.
    if (shouldStop())
        return false;

    auto presetName = trees.meta.getProperty ("name").toString();
    if (presetName.isEmpty())
        presetName = node.getProperty (loadedPresetKey).toString();

    if (presetName == events.getDefaultPresetName())
        events.defaultPresetApplied();

    // The one-time settings load runs here, inline, when still owed.
    if (parts.isMaster())
        events.startSettingsLoad();

    // The host hears of the new values, units and ranges on the message
    // thread, once the whole node is in (syncHostView).
    events.stateApplied();
    return true;
}

void HostStateBridge::applyModSlot (int index, juce::ValueTree entry)
{
    auto& [trees, slots, parts, events, jobs] = nodeParts();
    juce::ignoreUnused (trees, events, jobs);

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

    slots.setType (index, type);

    AutoMod::Ptr mod;
    {
        const juce::ScopedLock sl (slots.main.getLock());
        // A MIDI modulator is kept in the last slot.
        mod = type == midiMod ? slots.main.getLast() : slots.main[index];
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

        if (! juce::isPositiveAndBelow (paramIndex, parts.params.size()) || ! std::isfinite (scalar))
            continue;

        if (auto* param = parts.params.getUnchecked (paramIndex))
            addLink (*mod, *param, (float) scalar);
    }
}

void HostStateBridge::applyOlderLinks (MidiParam& param, juce::ValueTree paramChild)
{
    if (! paramChild.hasProperty (modScalarsKey))
        return;

    const auto depths = readOlderDepths (paramChild.getProperty (modScalarsKey), maxModulatorsPerList);

    auto* vo = param.getValueObject();
    if (vo == nullptr)
        return;

    auto& modulators = nodeParts().slots.main;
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

void HostStateBridge::setNumMods (int numMods)
{
    auto& slots = nodeParts().slots;
    numMods = juce::jlimit (1, maxModulatorsPerList, numMods);

    const juce::ScopedLock sl (slots.main.getLock());

    // Removing a slot clears what its modulator contributed to its targets.
    while (slots.main.size() > numMods)
        slots.remove (slots.main.size() - 1);

    while (slots.main.size() < numMods)
        if (slots.add (blankMod) == nullptr)
            break;

    // Slots that were never edited may have no state yet; the audio thread
    // and the editors hear of the new list.
    slots.mainListResized();
}
