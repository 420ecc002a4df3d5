#include "core/HostStateBridge.h"
#include "core/HostStateKeys.h"

#include "shared/SafeValueTreeReader.h"
#include "shared/StoredValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace hostStateKeys;

namespace
{
/** What JUCE's VST3 wrapper (7.0.5) appends to the chunk a processor wrote:
    an 8-byte zero, its own private tree (only for a processor without a
    bypass parameter of its own), that tree's size as 8 bytes and this text. */
constexpr const char juceTrailerText[] = "JUCEPrivateData";
constexpr size_t juceTrailerTextSize = sizeof (juceTrailerText) - 1;
constexpr size_t juceTrailerFixedSize = 8 + 8 + juceTrailerTextSize;

/** How many of a chunk's bytes the processor wrote: all of them, or all but
    JUCE's VST3 trailer. The wrapper takes the trailer off before it hands a
    chunk over unless its text was damaged; a chunk moved into another format
    keeps it. The trailer is known by its form (the zero field, and a size
    field that names the bytes between it and that field), not by its text:
    a damaged text is the wrapper's, and costs nothing of what the processor
    wrote. */
size_t sizeWithoutJuceTrailer (const juce::uint8* data, size_t size)
{
    if (size < juceTrailerFixedSize)
        return size;

    const auto privateSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (data + size - juceTrailerTextSize - 8);

    if (privateSize > size - juceTrailerFixedSize)
        return size;

    const auto* zeroField = data + size - juceTrailerFixedSize - (size_t) privateSize;

    if (std::any_of (zeroField, zeroField + 8, [] (juce::uint8 b) { return b != 0; }))
        return size;

    return (size_t) (zeroField - data);
}
} // namespace

HostStateBridge::HostStateBridge (Collaborators c) : collaborators (std::move (c))
{
    jassert (collaborators.getStateNodeType && collaborators.isStoredParameter && collaborators.writeChunk
             && collaborators.takeChunk);
}

HostStateBridge::HostStateBridge (Collaborators c, NodeCollaborators n)
    : HostStateBridge (std::move (c))
{
    nodeCollaborators.emplace (std::move (n));

    const auto& s = nodeCollaborators->slots;
    const auto& p = nodeCollaborators->parts;
    const auto& e = nodeCollaborators->events;
    const auto& j = nodeCollaborators->jobs;
    juce::ignoreUnused (s, p, e, j);
    jassert (s.add && s.remove && s.setType && s.mainListResized);
    jassert (p.isMaster && p.saveSession && p.loadSession && p.saveCustom && p.loadCustom);
    jassert (e.readPresetTree && e.getDefaultPresetName && e.defaultPresetApplied && e.startSettingsLoad
             && e.stateApplied && e.scheduleApplyJob);
    jassert (j.exists && j.setStarting && j.stopRunningApplyJob && j.setNextNode && j.startApplyJob);
}

HostStateBridge::NodeCollaborators& HostStateBridge::nodeParts()
{
    // A bridge built for the chunk alone has no node parts.
    jassert (nodeCollaborators.has_value());
    return *nodeCollaborators;
}

juce::ValueTree HostStateBridge::findStateNode (const juce::ValueTree& root, const juce::Identifier& nodeType)
{
    auto node = root.getChildWithName (nodeType);

    // The product's former name: its projects keep loading.
    if (! node.isValid() && nodeType == juce::Identifier ("Tidewick"))
        node = root.getChildWithName ("Selvane");

    return node;
}

juce::ValueTree HostStateBridge::decodeHexState (const juce::var& text)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (text.toString());
    return SafeValueTreeReader::readFromData (bytes.getData(), bytes.getSize());
}

//==============================================================================
// The host chunk

void HostStateBridge::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree root (stateKey);
    collaborators.writeChunk (root);

    juce::MemoryOutputStream out (destData, false);
    root.writeToStream (out);
}

void HostStateBridge::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Host chunks are untrusted: the bounded reader refuses anything that is
    // not a sound tree within its limits, and the processor keeps its state.
    // The processor writes its root tree and nothing after it, so bytes left
    // over (besides JUCE's trailer) mean a damaged count cut the tree short.
    SafeValueTreeReader::Limits limits;
    limits.exactlyWhatJuceWrites = true;
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto tree =
        SafeValueTreeReader::readFromData (bytes, sizeWithoutJuceTrailer (bytes, (size_t) sizeInBytes), limits);


    // A damaged chunk is refused whole before any of it is used: applying
    // what parsed would leave a state that is neither the old nor the new one.
    if (! tree.isValid() || ! isSoundHostChunk (tree))
        return;

    collaborators.takeChunk (tree);
}

//==============================================================================
// The hand-over of a state node

void HostStateBridge::handOver (juce::ValueTree node, bool hasNode)
{
    const juce::ScopedLock sl (handOverLock);
    pending = true;
    newest.hasNode = hasNode;
    newest.node = node;
    ++newest.generation;
}

bool HostStateBridge::isStatePending() const
{
    const juce::ScopedLock sl (handOverLock);
    return pending;
}

juce::ValueTree HostStateBridge::getPendingNode (const juce::ValueTree& previous) const
{
    const juce::ScopedLock sl (handOverLock);

    if (! pending)
        return {};

    return newest.hasNode ? newest.node : previous;
}

std::optional<HostStateBridge::HandOver> HostStateBridge::startNewestHandOver()
{
    const juce::ScopedLock sl (handOverLock);

    // Several hand-overs before this ran: only the newest is started.
    if (! pending || newest.generation == startedGeneration)
        return std::nullopt;

    startedGeneration = newest.generation;
    return newest;
}

void HostStateBridge::finishHandOver (juce::uint64 generation)
{
    const juce::ScopedLock sl (handOverLock);

    if (pending && newest.generation == generation)
    {
        pending = false;
        newest.hasNode = false;
        newest.node = {};
    }
}

//==============================================================================
// Checking a host chunk before any of it is used

namespace
{
const juce::Identifier automatorKey ("Automator");
const juce::Identifier unitsKey ("units");

/** A property value any reader can take: a plain value (numbers finite) or
    an array of them. */
bool isPlainValue (const juce::var& v, int depth = 0)
{
    if (v.isDouble())
        return std::isfinite ((double) v);

    if (auto* array = v.getArray())
    {
        if (depth > 4)
            return false;

        for (const auto& element : *array)
            if (! isPlainValue (element, depth + 1))
                return false;

        return true;
    }

    return v.isVoid() || v.isBool() || v.isInt() || v.isInt64() || v.isString();
}

/** Every property of `tree` and of all its descendants holds a plain value. */
bool holdsOnlyPlainValues (const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! isPlainValue (tree.getProperty (tree.getPropertyName (i))))
            return false;

    for (const auto& child : tree)
        if (! holdsOnlyPlainValues (child))
            return false;

    return true;
}

/** A stored parameter: only the keys a parameter writes, numbers where
    numbers belong. Values outside the ranges are fine: restoring clamps them. */
bool isSoundParameterChild (const juce::ValueTree& child)
{
    static const juce::Identifier numberKeys[] = { "value",
                                                   "UnQ_Prop_MaxRange_min",
                                                   "UnQ_Prop_MaxRange_max",
                                                   "UnQ_Prop_MaxRange_skew",
                                                   "UnQ_Prop_CurrentRange_min",
                                                   "UnQ_Prop_CurrentRange_max",
                                                   "Beat_Prop_CurrentRange_min",
                                                   "Beat_Prop_CurrentRange_max",
                                                   "Pitch_Prop_CurrentRange_min",
                                                   "Pitch_Prop_CurrentRange_max",
                                                   "QIndex",
                                                   "pitch_QIndex",
                                                   "inverted" };

    for (int i = 0; i < child.getNumProperties(); ++i)
    {
        const auto key = child.getPropertyName (i);
        const auto& v = child.getProperty (key);

        if (key == unitsKey)
        {
            if (! v.isString())
                return false;
        }
        else if (key == modScalarsKey)
        {
            if (auto* array = v.getArray())
            {
                for (const auto& depth : *array)
                    if (! isStoredNumber (depth))
                        return false;
            }
            else if (! v.isString())
            {
                return false;
            }
        }
        else if (std::find (std::begin (numberKeys), std::end (numberKeys), key) == std::end (numberKeys)
                 || ! isStoredNumber (v))
        {
            return false;
        }
    }

    for (const auto& grandchild : child)
        if (! grandchild.hasType (automatorKey))
            return false;

    return true;
}

/** "mod", "metaMod" or "midiMod" followed by a decimal index. */
bool isModEntryName (const juce::String& name)
{
    for (const auto* prefix : { "metaMod", "midiMod", "mod" })
        if (name.startsWith (prefix))
        {
            const auto digits = name.substring ((int) std::strlen (prefix));
            return digits.isNotEmpty() && digits.length() <= 4 && digits.containsOnly ("0123456789");
        }

    return false;
}

bool isSoundModEntry (const juce::ValueTree& entry)
{
    if (entry.hasProperty (modTypeKey) && ! isStoredNumber (entry.getProperty (modTypeKey)))
        return false;

    for (const auto& links : entry)
    {
        if (! links.hasType (modLinksKey))
            continue;

        for (const auto& link : links)
            for (const auto* key : { &paramIndexKey, &scalarKey })
                if (link.hasProperty (*key) && ! isStoredNumber (link.getProperty (*key)))
                    return false;
    }

    return true;
}
} // namespace

bool HostStateBridge::isSoundStateNode (const juce::ValueTree& node) const
{
    if (! node.isValid() || ! holdsOnlyPlainValues (node))
        return false;

    for (const auto* key : { "numOfMods", "numOfMetaMods", "numOfMidiMods" })
        if (node.hasProperty (key) && ! isStoredNumber (node.getProperty (key)))
            return false;

    if (node.hasProperty (loadedPresetKey) && ! node.getProperty (loadedPresetKey).isString())
        return false;

    for (const auto& child : node)
    {
        const auto name = child.getType().toString();

        if (name == sessionKey.toString() || name == "inNode" || name == "outNode")
            continue;

        if (isModEntryName (name))
        {
            if (! isSoundModEntry (child))
                return false;
            continue;
        }

        // A key this processor never writes: the chunk is damaged (or not
        // this product's), and none of it is taken.
        if (! collaborators.isStoredParameter (child.getType()) || ! isSoundParameterChild (child))
            return false;
    }

    return true;
}

bool HostStateBridge::isSoundHostChunk (const juce::ValueTree& root) const
{
    // The preset record and asset child travel as plain values too.
    for (int i = 0; i < root.getNumProperties(); ++i)
        if (! isPlainValue (root.getProperty (root.getPropertyName (i))))
            return false;

    for (const auto& child : root)
        if (child.hasType (assetKey) && ! holdsOnlyPlainValues (child))
            return false;

    const auto node = findStateNode (root, collaborators.getStateNodeType());

    if (node.isValid())
        return isSoundStateNode (node);

    // The older form: the node as hexadecimal text. Text that holds no sound
    // node is a damaged chunk.
    if (root.hasProperty (stateKey))
        return isSoundStateNode (decodeHexState (root.getProperty (stateKey)));

    // No node at all: the previous node is applied again.
    return true;
}
