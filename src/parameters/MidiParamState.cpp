// MidiParam: saving to and restoring from state trees, and finding the
// master processor's instance of a shared parameter.
#include "parameters/MidiParam.h"

#include "parameters/ParameterHost.h"
#include "services/MySharedData.h"
#include "shared/StoredValues.h"

#include <cmath>
#include <optional>

namespace
{
// Identifiers are made once: making one takes JUCE's string-pool lock.
const juce::Identifier valueKey ("value");
const juce::Identifier unqMaxMinKey ("UnQ_Prop_MaxRange_min");
const juce::Identifier unqMaxMaxKey ("UnQ_Prop_MaxRange_max");
const juce::Identifier unqMaxSkewKey ("UnQ_Prop_MaxRange_skew");
const juce::Identifier unqCurMinKey ("UnQ_Prop_CurrentRange_min");
const juce::Identifier unqCurMaxKey ("UnQ_Prop_CurrentRange_max");
const juce::Identifier beatCurMinKey ("Beat_Prop_CurrentRange_min");
const juce::Identifier beatCurMaxKey ("Beat_Prop_CurrentRange_max");
const juce::Identifier pitchCurMinKey ("Pitch_Prop_CurrentRange_min");
const juce::Identifier pitchCurMaxKey ("Pitch_Prop_CurrentRange_max");
const juce::Identifier unitsKey ("units");
const juce::Identifier qIndexKey ("QIndex");
const juce::Identifier pitchQIndexKey ("pitch_QIndex");
const juce::Identifier invertedKey ("inverted");
const juce::Identifier automatorKey ("Automator");

/** Reads a min/max pair into range start and end; a pair that is missing,
    broken or reversed leaves the range as it was, and the result is kept
    inside `limits` when given. */
void readRangeEnds (const juce::ValueTree& tree, const juce::Identifier& minKey, const juce::Identifier& maxKey,
                    juce::NormalisableRange<float>& range, const juce::NormalisableRange<float>* limits)
{
    auto lo = (float) readStoredNumber (tree, minKey, range.start);
    auto hi = (float) readStoredNumber (tree, maxKey, range.end);

    if (limits != nullptr)
    {
        lo = juce::jlimit (limits->start, limits->end, lo);
        hi = juce::jlimit (limits->start, limits->end, hi);
    }

    // Ends a float cannot hold, or so far apart that the width overflows,
    // would make every normalised value NaN.
    if (lo < hi && std::isfinite (lo) && std::isfinite (hi) && std::isfinite (hi - lo))
    {
        range.start = lo;
        range.end = hi;
    }
}

bool isKnownQIndex (int q) noexcept
{
    return q >= 0 && q <= 9;
}

bool isKnownPitchQIndex (int p) noexcept
{
    return p >= 0 && p <= 0xfff;
}

/** The range "Mix" in % and "Pan" (named `hostName`) always get from a
    restore, whatever the state holds; nothing for any other parameter. */
std::optional<juce::Range<float>> fixedRangeOf (const ParameterValueObject& vo, const juce::String& hostName)
{
    if (vo.getUnits() == "%" && hostName.contains ("Mix"))
        return juce::Range<float> (0.0f, 100.0f);

    if (hostName == "Pan")
        return juce::Range<float> (-100.0f, 100.0f);

    return std::nullopt;
}

/** Applies what a parameter child stores about ranges, skew, quantisation
    and unit to `vo` (the value is left alone). `hostName` picks the fixed
    ranges of "Mix" and "Pan"; with `skewFixed` the stored skew is ignored.
    Used by the restore and by its prediction, so the two always agree. */
void restoreRanges (ParameterValueObject& vo, const juce::ValueTree& child, const juce::String& hostName,
                    bool skewFixed)
{
    const auto fixedRange = fixedRangeOf (vo, hostName);

    auto& unq = vo.getRangeSet (ParameterValueObject::Unquantised);
    readRangeEnds (child, unqMaxMinKey, unqMaxMaxKey, unq.maxRange, nullptr);

    // A fixed range keeps its own skew as well: another one would move its
    // values (a Pan skewed away from 1 takes its middle to one side).
    const auto skew = readStoredNumber (child, unqMaxSkewKey, (double) unq.maxRange.skew);
    if (! skewFixed && ! fixedRange.has_value() && skew > 0.0 && std::isfinite (skew))
        unq.maxRange.skew = (float) skew;

    unq.currentRange = unq.maxRange;
    readRangeEnds (child, unqCurMinKey, unqCurMaxKey, unq.currentRange, &unq.maxRange);

    auto& beat = vo.getRangeSet (ParameterValueObject::Beat);
    auto& pitch = vo.getRangeSet (ParameterValueObject::Pitch);
    beat.currentRange = beat.maxRange;
    pitch.currentRange = pitch.maxRange;
    readRangeEnds (child, beatCurMinKey, beatCurMaxKey, beat.currentRange, &beat.maxRange);
    readRangeEnds (child, pitchCurMinKey, pitchCurMaxKey, pitch.currentRange, &pitch.maxRange);

    auto q = readStoredInt (child, qIndexKey, 0);
    auto p = readStoredInt (child, pitchQIndexKey, 1);
    if (! isKnownQIndex (q)) q = 0;
    if (! isKnownPitchQIndex (p)) p = 1;

    if (fixedRange.has_value())
    {
        vo.setMaxRange (fixedRange->getStart(), fixedRange->getEnd());
        q = 0;
    }

    if (beat.enabled && q != vo.getQIndex())
        vo.setQIndex (q);
    if (pitch.enabled && p != vo.getPitchQIndex())
        vo.setPitchQIndex (p);

    // The unit rule of MidiParam::setUnits: "meas" only with a beat set.
    const auto units = child.getProperty (unitsKey, vo.getUnits()).toString();
    if (units != vo.getUnits() && (units != "meas" || beat.enabled))
        vo.setUnits (units);

    if (unq.currentRange.start >= unq.currentRange.end)
        unq.currentRange = vo.getMaxRange();
}
} // namespace

void MidiParam::saveToTree (juce::ValueTree parent)
{
    if (valueObject == nullptr || ! parent.isValid())
        return;

    auto child = parent.getOrCreateChildWithName (getTreeName(), nullptr);
    const auto& unq = valueObject->getRangeSet (ParameterValueObject::Unquantised);

    child.setProperty (unqCurMinKey, unq.currentRange.start, nullptr);
    child.setProperty (unqCurMaxKey, unq.currentRange.end, nullptr);
    child.setProperty (unqMaxMinKey, unq.maxRange.start, nullptr);
    child.setProperty (unqMaxMaxKey, unq.maxRange.end, nullptr);
    // The skew decides how hosts see the value; with it a stored state gives
    // the same host view before and after it is applied.
    child.setProperty (unqMaxSkewKey, unq.maxRange.skew, nullptr);

    auto writeNarrowed = [&child] (const ParameterValueObject::RangeSet& set, const juce::Identifier& minKey, const juce::Identifier& maxKey)
    {
        if (set.currentRange.start != set.maxRange.start || set.currentRange.end != set.maxRange.end)
        {
            child.setProperty (minKey, set.currentRange.start, nullptr);
            child.setProperty (maxKey, set.currentRange.end, nullptr);
        }
        else
        {
            // A stale pair from an earlier save would narrow the range on restore.
            child.removeProperty (minKey, nullptr);
            child.removeProperty (maxKey, nullptr);
        }
    };

    writeNarrowed (valueObject->getRangeSet (ParameterValueObject::Beat), beatCurMinKey, beatCurMaxKey);
    writeNarrowed (valueObject->getRangeSet (ParameterValueObject::Pitch), pitchCurMinKey, pitchCurMaxKey);

    child.setProperty (unitsKey, valueObject->getUnits(), nullptr);
    child.setProperty (qIndexKey, valueObject->getQIndex(), nullptr);
    child.setProperty (pitchQIndexKey, valueObject->getPitchQIndex(), nullptr);
    child.setProperty (valueKey, getNormalisableRange().convertFrom0to1 (getValue()), nullptr);

    child.getOrCreateChildWithName (automatorKey, nullptr);
}

void MidiParam::restoreFromTree (juce::ValueTree parent)
{
    auto* vo = valueObject.get();
    if (vo == nullptr || ! parent.isValid() || juce::Thread::currentThreadShouldExit())
        return;

    auto child = parent.getOrCreateChildWithName (getTreeName(), nullptr);
    {
        const juce::ScopedLock sl (paramStateLock);
        paramState = child.createCopy();
    }

    vo->publishedModulationOffset.store (0.0f);
    vo->setModulationOffset (0.0f);
    vo->clearDisplayState();
    vo->resetModulation();

    if (! child.hasProperty (valueKey))
    {
        // The default is already normalised through the skewed range.
        setValueInternal (juce::jlimit (0.0f, 1.0f, vo->getDefaultValue()), true, 0.0);
        return;
    }

    setEnabled (true);

    if (storageMode != StoreInSettingsOnly)
    {
        restoreRanges (*vo, child, getName (0), skewFixed);
        noteHostInfoChange();
    }

    const auto real = (float) readStoredNumber (child, valueKey, getRealValue());
    setValueInternal (juce::jlimit (0.0f, 1.0f, getNormalisableRange().convertTo0to1 (real)), true, 0.0);
    sendChangeMessage();
}

float MidiParam::predictRestoredValue (const juce::ValueTree& parent, float* realValue) const
{
    auto* vo = valueObject.get();
    if (vo == nullptr)
        return 0.0f;

    const auto child = parent.getChildWithName (getTreeName());

    if (! child.isValid() || ! child.hasProperty (valueKey))
    {
        const auto n = juce::jlimit (0.0f, 1.0f, vo->getDefaultValue());
        if (realValue != nullptr)
            *realValue = vo->getMaxRange().convertFrom0to1 (n);
        return n;
    }

    ParameterValueObject scratch;
    scratch.copyMappingFrom (*vo);

    if (storageMode != StoreInSettingsOnly)
        restoreRanges (scratch, child, getName (0), skewFixed);

    const auto& range = scratch.getMaxRange();
    const auto n = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) readStoredNumber (child, valueKey, getRealValue())));
    if (realValue != nullptr)
        *realValue = range.convertFrom0to1 (n);
    return n;
}

std::optional<float> MidiParam::getFixedSkew() const
{
    auto* vo = valueObject.get();
    if (vo == nullptr || ! (skewFixed || fixedRangeOf (*vo, getName (0)).has_value()))
        return std::nullopt;

    return vo->getRangeSet (ParameterValueObject::Unquantised).maxRange.skew;
}

juce::NormalisableRange<float> MidiParam::getDeclaredHostRange() const
{
    if (hasDeclaredHostRange)
        return declaredHostRange;

    const auto& range = getNormalisableRange();
    return { range.start, range.end };
}

void MidiParam::saveMidiMapping (juce::ValueTree settingsTree)
{
    if (! settingsTree.isValid())
        return;

    // The product's settings tree is shared by every instance of the process.
    const juce::ScopedLock sl (MySharedData::getSettingsLock());

    auto child = settingsTree.getOrCreateChildWithName (getTreeName(), nullptr);
    child.setProperty (invertedKey, isInverted(), nullptr);
    if (storageMode == StoreInSession || storageMode == StoreInSettingsOnly)
        saveToTree (child);
}

void MidiParam::restoreMidiMapping (juce::ValueTree settingsTree)
{
    if (! settingsTree.isValid())
        return;

    const juce::ScopedLock sl (MySharedData::getSettingsLock());

    auto child = settingsTree.getOrCreateChildWithName (getTreeName(), nullptr);
    loadMapping (child);
    setInverted ((bool) child.getProperty (invertedKey, false));
    if (storageMode == StoreInSession || storageMode == StoreInSettingsOnly)
        restoreFromTree (child);
}

//==============================================================================
bool MidiParam::isOnMasterProcessor() const
{
    const juce::ScopedLock sl (ParameterHost::getLiveHostsLock());
    for (auto* host : ParameterHost::getLiveHosts())
        if (host != nullptr && host->isMasterProcessor() && host->getHostedParams().contains (const_cast<MidiParam*> (this)))
            return true;
    return false;
}

void MidiParam::findSharedInstanceParam()
{
    const bool onMaster = isOnMasterProcessor();
    if (onMaster)
        if (auto* master = masterParam.get())
            if (master->valueObject == valueObject)
                return;

    masterParam = nullptr;
    if (onMaster || valueObject == nullptr)
        return;

    const juce::ScopedLock sl (ParameterHost::getLiveHostsLock());
    for (auto* host : ParameterHost::getLiveHosts())
    {
        if (host == nullptr || ! host->isMasterProcessor())
            continue;

        for (auto* other : host->getHostedParams())
        {
            if (other != nullptr && other != this && other->valueObject == valueObject)
            {
                masterParam = other;
                return;
            }
        }
    }
}
