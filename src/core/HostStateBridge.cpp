#include "core/HostStateBridge.h"
#include "core/HostStateKeys.h"

#include "shared/SafeValueTreeReader.h"
#include "shared/StoredValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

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
    jassert (collaborators.getStateNodeType && collaborators.isStoredParameter && collaborators.isStoredStripParameter
             && collaborators.getFixedSkew && collaborators.getFixedStripSkew && collaborators.isStoredNodeProperty
             && collaborators.isSoundProductPart && collaborators.writeChunk && collaborators.takeChunk);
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
const juce::Identifier valueKey ("value");
const juce::Identifier maxStartKey ("UnQ_Prop_MaxRange_min");
const juce::Identifier maxEndKey ("UnQ_Prop_MaxRange_max");
const juce::Identifier skewKey ("UnQ_Prop_MaxRange_skew");
const juce::Identifier currentStartKey ("UnQ_Prop_CurrentRange_min");
const juce::Identifier currentEndKey ("UnQ_Prop_CurrentRange_max");
const juce::Identifier beatStartKey ("Beat_Prop_CurrentRange_min");
const juce::Identifier beatEndKey ("Beat_Prop_CurrentRange_max");
const juce::Identifier pitchStartKey ("Pitch_Prop_CurrentRange_min");
const juce::Identifier pitchEndKey ("Pitch_Prop_CurrentRange_max");
const juce::Identifier qIndexKey ("QIndex");
const juce::Identifier pitchQIndexKey ("pitch_QIndex");
const juce::Identifier invertedKey ("inverted");
const juce::Identifier inNodeKey ("inNode");
const juce::Identifier outNodeKey ("outNode");

/** The largest skew (and the inverse of the smallest) a stored range may
    have. Parameters are given skews near 1 (the Volume's, for -12 dB at the
    middle of -80..6 dB, is about 3; a band's lie between 0.3 and 1); a skew
    past this leaves the whole range in a sliver of the control and is
    damage. */
constexpr double maxSkew = 1000.0;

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

/** No two children of `tree` have the same type. */
bool holdsEachChildTypeOnce (const juce::ValueTree& tree)
{
    // Identifiers are pooled: equal types share one address.
    std::vector<const void*> types;
    types.reserve ((size_t) tree.getNumChildren());

    for (const auto& child : tree)
        types.push_back (child.getType().getCharPointer().getAddress());

    std::sort (types.begin(), types.end());
    return std::adjacent_find (types.begin(), types.end()) == types.end();
}

/** The number under `key`, when the child holds one (its kind is checked
    beforehand). */
std::optional<double> storedNumber (const juce::ValueTree& child, const juce::Identifier& key)
{
    if (! child.hasProperty (key))
        return std::nullopt;

    return readStoredNumber (child, key, 0.0);
}

/** Whether a stored pair's start lies below its end (and the width fits a
    float); a pair missing an end is left to the restore's fallback. */
bool isOrderedPair (const juce::ValueTree& child, const juce::Identifier& startKey, const juce::Identifier& endKey)
{
    const auto start = storedNumber (child, startKey);
    const auto end = storedNumber (child, endKey);

    return ! start.has_value() || ! end.has_value()
           || (*start < *end && *end - *start <= (double) std::numeric_limits<float>::max());
}

/** Where `x` lies in a stored maximum range, as the parameter editor's
    thumbs place it: 0..1 through the range's skew. */
double proportionIn (double x, double start, double end, double skew)
{
    const auto linear = juce::jlimit (0.0, 1.0, (x - start) / (end - start));
    return std::pow (linear, skew);
}

/** Whether `x` lies within start..end, give or take the rounding of a float
    value written through its range. A float's rounding is below a
    millionth of the range's larger end; the slack is ten times that and
    no more, as a value just beyond an end is one the restore moves (4940
    of a 20..20000 range, with a bit lost, is 19.3). */
bool liesWithin (double x, double start, double end)
{
    const auto slack = 1.0e-5 * juce::jmax (1.0, std::abs (start), std::abs (end));
    return x >= start - slack && x <= end + slack;
}

/** Whether a stored skew is `ownSkew`, give or take the rounding of the
    float it was computed in (a build on another library may round the last
    digit otherwise). */
bool isOwnSkew (double storedSkew, float ownSkew)
{
    return std::abs (storedSkew - (double) ownSkew) <= 1.0e-5 * std::abs ((double) ownSkew);
}

/** The keys of a parameter child that hold numbers. */
const juce::Identifier* const parameterNumberKeys[] = {
    &valueKey,   &maxStartKey,   &maxEndKey,   &skewKey,   &currentStartKey, &currentEndKey, &beatStartKey,
    &beatEndKey, &pitchStartKey, &pitchEndKey, &qIndexKey, &pitchQIndexKey,  &invertedKey
};

/** Whether what a parameter child stores about its ranges, skew and steps
    is what a parameter can hold: numbers that fit a float (and, stored as
    doubles, are floats: a parameter writes its floats), each range's
    start below its end, a skew no further from 1 than maxSkew (and the
    parameter's own where `fixedSkew` gives it), the current range inside the
    maximum range as far as the parameter editor narrows it, known
    quantisation steps, and an unquantised value inside the maximum range (a
    value is written through it). Keys a child does not hold (older forms)
    are not asked for. */
bool holdsSoundRanges (const juce::ValueTree& child, std::optional<float> fixedSkew = std::nullopt)
{
    for (const auto* key : parameterNumberKeys)
        if (child.hasProperty (*key)
            && (! isStoredNumber (child[*key]) || ! isFloatExact (child[*key])
                || std::abs (readStoredNumber (child, *key, 0.0)) > (double) std::numeric_limits<float>::max()))
            return false;

    for (const auto& [startKey, endKey] :
         { std::pair { &maxStartKey, &maxEndKey }, std::pair { &currentStartKey, &currentEndKey },
           std::pair { &beatStartKey, &beatEndKey }, std::pair { &pitchStartKey, &pitchEndKey } })
        if (! isOrderedPair (child, *startKey, *endKey))
            return false;

    if (const auto skew = storedNumber (child, skewKey); skew.has_value())
    {
        if (! (*skew >= 1.0 / maxSkew && *skew <= maxSkew))
            return false;

        // A parameter whose restore keeps its own skew never writes another
        // (a Pan skewed to 0.004 would take its middle hard right).
        if (fixedSkew.has_value() && ! isOwnSkew (*skew, *fixedSkew))
            return false;
    }

    // The steps a parameter knows (see ParameterValueObject); the restore
    // would take any other for the default.
    constexpr int unknown = std::numeric_limits<int>::min();
    const auto qIndex = child.hasProperty (qIndexKey) ? readStoredInt (child, qIndexKey, unknown, 0, 9) : 0;
    const auto pitchQIndex =
        child.hasProperty (pitchQIndexKey) ? readStoredInt (child, pitchQIndexKey, unknown, 0, 0xfff) : 1;

    if (qIndex == unknown || pitchQIndex == unknown)
        return false;

    const auto maxStart = storedNumber (child, maxStartKey);
    const auto maxEnd = storedNumber (child, maxEndKey);

    if (! maxStart.has_value() || ! maxEnd.has_value())
        return true;

    for (const auto* key : { &currentStartKey, &currentEndKey })
        if (const auto x = storedNumber (child, *key); x.has_value() && ! liesWithin (*x, *maxStart, *maxEnd))
            return false;

    // The parameter editor narrows the current range with thumbs in
    // proportions of the maximum range: the start at most 0.99 of the way,
    // the end at least 0.1 (the processor itself gives the whole range).
    const auto skew = storedNumber (child, skewKey).value_or (1.0);
    constexpr double proportionSlack = 1.0e-4;

    if (const auto x = storedNumber (child, currentStartKey);
        x.has_value() && proportionIn (*x, *maxStart, *maxEnd, skew) > 0.99 + proportionSlack)
        return false;

    if (const auto x = storedNumber (child, currentEndKey);
        x.has_value() && proportionIn (*x, *maxStart, *maxEnd, skew) < 0.1 - proportionSlack)
        return false;

    // A value in beat or pitch steps is written through the range of those
    // steps, which the child does not hold. A value may lie outside the
    // current range: what is stored is the host's view, which a host's
    // automation sets anywhere in the maximum range (the sound then takes the
    // nearer end of the current range), and which an inverted parameter
    // mirrors; the current range holds no bound a value keeps to.
    const auto value = storedNumber (child, valueKey);
    return ! value.has_value() || qIndex != 0 || pitchQIndex != 1 || liesWithin (*value, *maxStart, *maxEnd);
}

/** A stored parameter: only the keys a parameter writes, numbers where
    numbers belong, ranges a parameter can hold (holdsSoundRanges, with the
    parameter's own skew where it is fixed) and one automator child. */
bool isSoundParameterChild (const juce::ValueTree& child, std::optional<float> fixedSkew)
{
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
        else if (std::none_of (std::begin (parameterNumberKeys), std::end (parameterNumberKeys),
                               [&key] (const auto* k) { return *k == key; })
                 || ! isStoredNumber (v))
        {
            return false;
        }
    }

    for (const auto& grandchild : child)
        if (! grandchild.hasType (automatorKey))
            return false;

    return holdsEachChildTypeOnce (child) && holdsSoundRanges (child, fixedSkew);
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

/** A modulator entry: a number for its type and its links' targets and
    depths, and its own parameters' ranges as a parameter holds them (the
    rest of an entry is the modulator's own). */
bool isSoundModEntry (const juce::ValueTree& entry)
{
    if (entry.hasProperty (modTypeKey) && ! isStoredNumber (entry.getProperty (modTypeKey)))
        return false;

    int numLinkLists = 0;

    for (const auto& child : entry)
    {
        if (child.hasProperty (maxStartKey) && ! holdsSoundRanges (child))
            return false;

        if (! child.hasType (modLinksKey))
            continue;

        if (++numLinkLists > 1)
            return false;

        for (const auto& link : child)
            for (const auto* key : { &paramIndexKey, &scalarKey })
                if (link.hasProperty (*key) && ! isStoredNumber (link.getProperty (*key)))
                    return false;
    }

    return true;
}
} // namespace

bool HostStateBridge::isSoundStripNode (const juce::ValueTree& strip) const
{
    for (const auto& child : strip)
        if (! collaborators.isStoredStripParameter (child.getType())
            || ! isSoundParameterChild (child, collaborators.getFixedStripSkew (child.getType())))
            return false;

    return holdsEachChildTypeOnce (strip);
}

bool HostStateBridge::isSoundStateNode (const juce::ValueTree& node) const
{
    if (! node.isValid() || ! holdsOnlyPlainValues (node))
        return false;

    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto key = node.getPropertyName (i);

        if (key == loadedPresetKey)
        {
            if (! node[key].isString())
                return false;
        }
        else if (key == numOfModsKey || key == numOfMetaModsKey || key == numOfMidiModsKey)
        {
            // A list never holds more slots than its limit.
            if (readStoredInt (node, key, -1, 0, maxModulatorsPerList) < 0)
                return false;
        }
        else if (! collaborators.isStoredNodeProperty (key))
        {
            // A name neither the bridge nor the product writes: a damaged
            // name, whose own value would take its default.
            return false;
        }
    }

    // The product's own settings hold values it can set (a limiter
    // threshold of -6 dB that lost a bit, at -1536 dB, silences the output).
    if (! collaborators.isSoundProductPart (node))
        return false;

    // Each parameter, strip and slot is written once: a second one is a
    // damaged name, which leaves the first's owner at its default.
    if (! holdsEachChildTypeOnce (node))
        return false;

    for (const auto& child : node)
    {
        const auto name = child.getType().toString();

        if (child.hasType (sessionKey))
            continue;

        if (child.hasType (inNodeKey) || child.hasType (outNodeKey))
        {
            if (! isSoundStripNode (child))
                return false;
            continue;
        }

        if (isModEntryName (name))
        {
            if (! isSoundModEntry (child))
                return false;
            continue;
        }

        // A key this processor never writes: the chunk is damaged (or not
        // this product's), and none of it is taken.
        if (! collaborators.isStoredParameter (child.getType())
            || ! isSoundParameterChild (child, collaborators.getFixedSkew (child.getType())))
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

    // One asset and one node at most.
    if (! holdsEachChildTypeOnce (root))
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
