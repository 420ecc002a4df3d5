#include "parameters/MidiParam.h"
#include "shared/StoredValues.h"

#include "parameters/HostParameter.h"
#include "parameters/MessageThread.h"
#include "parameters/ParameterHost.h"
#include "parameters/ValueObjectRetirement.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"

#include <cmath>

namespace
{
std::atomic<bool> synchronousGestures { true };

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

bool onMessageThread() noexcept
{
    return isOnMessageThread();
}

/** Time after the last value change at which an asynchronous gesture ends. */
constexpr int asyncGestureEndMs = 100;

int nowMs() noexcept
{
    return (int) juce::Time::getMillisecondCounter();
}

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

const juce::NormalisableRange<float>& unitRange()
{
    static const juce::NormalisableRange<float> range (0.0f, 1.0f);
    return range;
}

/** Applies what a parameter child stores about ranges, skew, quantisation
    and unit to `vo` (the value is left alone). `hostName` picks the fixed
    ranges of "Mix" and "Pan". Used by the restore and by its prediction, so
    the two always agree. */
void restoreRanges (ParameterValueObject& vo, const juce::ValueTree& child, const juce::String& hostName)
{
    auto& unq = vo.getRangeSet (ParameterValueObject::Unquantised);
    readRangeEnds (child, unqMaxMinKey, unqMaxMaxKey, unq.maxRange, nullptr);

    const auto skew = readStoredNumber (child, unqMaxSkewKey, (double) unq.maxRange.skew);
    if (skew > 0.0 && std::isfinite (skew))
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

    if (vo.getUnits() == "%" && hostName.contains ("Mix"))
    {
        vo.setMaxRange (0.0f, 100.0f);
        q = 0;
    }
    else if (hostName == "Pan")
    {
        vo.setMaxRange (-100.0f, 100.0f);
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

//==============================================================================
/** Runs, on the message thread, the side effects that writes on other threads
    left behind. One per process, shared by every parameter; a timer looks at
    an atomic flag and visits the parameters only when something is owed. */
struct MidiParam::Deferred : private juce::Timer
{
    Deferred() { startTimer (20); }

    ~Deferred() override
    {
        stopTimer();
        // The last parameter is gone: no block can read through one any more.
        ValueObjectRetirement::releaseAll();
    }

    void add (MidiParam* p)
    {
        const juce::ScopedLock sl (lock);
        live.add (p);
    }

    void remove (MidiParam* p)
    {
        const juce::ScopedLock sl (lock);
        live.removeFirstMatchingValue (p);
    }

    /** Any thread: lock free. */
    void signal() noexcept { owed.store (true, std::memory_order_release); }

    void timerCallback() override
    {
        ValueObjectRetirement::releaseFinished();

        if (! owed.exchange (false, std::memory_order_acquire))
            return;

        // Held while effects run, so that no parameter is deleted meanwhile
        // on another thread. Effects may add or remove parameters here.
        const juce::ScopedLock sl (lock);
        for (int i = 0; i < live.size(); ++i)
            live.getUnchecked (i)->deliverPendingEffects();
    }

    juce::CriticalSection lock;
    juce::Array<MidiParam*> live;
    std::atomic<bool> owed { false };
};

//==============================================================================
ParameterValueObject::Ptr MidiParam::ValueObjectSlot::exchange (ParameterValueObject::Ptr newObject) noexcept
{
    auto* incoming = newObject.get();
    if (incoming != nullptr)
        incoming->incReferenceCount();

    auto* previous = pointer.exchange (incoming, std::memory_order_acq_rel);

    // The slot's reference to the previous object passes to the result.
    ParameterValueObject::Ptr result (previous);
    if (previous != nullptr)
        previous->decReferenceCountWithoutDeleting();
    return result;
}

//==============================================================================
MidiParam::MidiParam (const juce::String& name, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID (name, 1), name)
{
    valueObject.exchange (new ParameterValueObject());
    setIdentifierFrom (name);
    setName (name);

    auto& set = valueObject->getRangeSet (ParameterValueObject::Unquantised);
    set.maxRange = range;
    set.currentRange = range;

    addValueObjectListeners();
    deferred->add (this);
}

MidiParam::MidiParam (const juce::String& name, MidiParam* source)
    : juce::RangedAudioParameter (juce::ParameterID (name.isNotEmpty() || source == nullptr ? name : source->getParameterID(), 1),
                                  name.isNotEmpty() || source == nullptr ? name : source->getName (1024))
{
    if (name.isNotEmpty())
        setIdentifierFrom (name);
    else if (source != nullptr && source->getIdentifier().toString().isNotEmpty())
        id = source->getIdentifier();
    else
        id = juce::Identifier ("invalid");

    setName (name);

    if (source != nullptr)
        storageMode = source->storageMode;

    attach (source, true, true);
    deferred->add (this);
}

MidiParam::~MidiParam()
{
    deferred->remove (this);
    stopTimer();

    if (hostGestureOpen)
        hostEndGesture();

    if (auto* host = hostParameter.exchange (nullptr))
        host->detach();

    removeValueObjectListeners();
    masterReference.clear();
    masterParam = nullptr;
    ValueObjectRetirement::retire (valueObject.exchange (nullptr));
}

void MidiParam::attach (MidiParam* source, bool copyName, bool notify)
{
    if (source != nullptr)
    {
        if (copyName)
            setName (source->getDisplayName());

        setValueObject (source->valueObject.get(), notify);
        setEnabled (source->isActive());
    }
    else
    {
        setValueObject (new ParameterValueObject(), notify);
        findSharedInstanceParam();
        setEnabled (false);
        juce::String cleared;
        const juce::SpinLock::ScopedLockType sl (displayNameLock);
        displayName.swapWith (cleared);
    }

    sendChangeMessage();
}

void MidiParam::setValueObject (ParameterValueObject::Ptr newValueObject, bool)
{
    removeValueObjectListeners();
    // Setting the same object again only re-announces it: the pointer, which
    // the audio thread reads, is left alone. An object moved away from may
    // still be in use by a running audio block: it is retired, not released.
    if (newValueObject != valueObject.get())
        ValueObjectRetirement::retire (valueObject.exchange (std::move (newValueObject)));
    addValueObjectListeners();
    sendChangeMessage();
    findSharedInstanceParam();
}

void MidiParam::addValueObjectListeners()
{
    if (valueObject == nullptr)
        return;

    valueObject->addListener (this);
    valueObject->changing.addListener (this);
    valueObject->enabled.addListener (this);
}

void MidiParam::removeValueObjectListeners()
{
    if (valueObject == nullptr)
        return;

    valueObject->removeListener (this);
    valueObject->changing.removeListener (this);
    valueObject->enabled.removeListener (this);
}

//==============================================================================
float MidiParam::getValue() const
{
    if (valueObject == nullptr)
        return 0.0f;

    const auto n = valueObject->normalisedValue.load (std::memory_order_relaxed);
    return isInverted() ? 1.0f - n : n;
}

void MidiParam::setValue (float newValue)
{
    // Host automation never fights a user's drag.
    if (valueObject == nullptr || valueObject->isChanging() || ! std::isfinite (newValue))
        return;

    if (newValue != getValue())
        setValueInternal (newValue, false, 0.0);
}

float MidiParam::getDefaultValue() const
{
    return valueObject != nullptr ? valueObject->getDefaultValue() : 0.0f;
}

juce::String MidiParam::getName (int maximumStringLength) const
{
    const auto& text = hostName.isNotEmpty() ? hostName : name;
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

juce::String MidiParam::getLabel() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

int MidiParam::getNumSteps() const
{
    if (valueObject == nullptr)
        return AudioProcessorParameter::getNumSteps();

    if (isBoolean())
        return 2;

    if (valueObject->isIntegerOnly())
    {
        const auto& range = valueObject->getMaxRange();
        const auto span = (double) range.end - (double) range.start;
        return (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), std::trunc (span) + 1.0);
    }

    if (valueObject->getActiveMode() != ParameterValueObject::Unquantised)
        return 32767;

    return AudioProcessorParameter::getNumSteps();
}

bool MidiParam::isBoolean() const
{
    if (valueObject == nullptr)
        return false;

    const auto& range = valueObject->getMaxRange();
    return range.start == 0.0f && range.end == 1.0f && valueObject->isIntegerOnly();
}

bool MidiParam::isDiscrete() const
{
    if (valueObject == nullptr)
        return false;

    return isBoolean() || valueObject->isIntegerOnly()
           || valueObject->getActiveMode() != ParameterValueObject::Unquantised;
}

juce::String MidiParam::getText (float normalisedValue, int maximumStringLength) const
{
    if (valueObject == nullptr)
        return {};

    const auto n = std::isfinite (normalisedValue) ? juce::jlimit (0.0f, 1.0f, normalisedValue) : 0.0f;
    const juce::String text (getNormalisableRange().convertFrom0to1 (n));
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float MidiParam::getValueForText (const juce::String& text) const
{
    if (valueObject == nullptr)
        return 0.0f;

    const auto real = text.getFloatValue();
    if (! std::isfinite (real))
        return getDefaultValue();

    return juce::jlimit (0.0f, 1.0f, getNormalisableRange().convertTo0to1 (real));
}

bool MidiParam::isOrientationInverted() const
{
    return isInverted();
}

juce::String MidiParam::getCurrentValueAsText() const
{
    if (valueObject == nullptr)
        return {};
    return juce::String (getRealValue(), 2);
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    return valueObject != nullptr ? valueObject->getMaxRange() : unitRange();
}

//==============================================================================
void MidiParam::setValueInternal (float normalised, bool notify, double time)
{
    storeNormalised (normalised, notify, time, false);
}

void MidiParam::storeNormalised (float n, bool notify, double, bool force)
{
    auto* vo = valueObject.get();
    if (vo == nullptr || ! std::isfinite (n))
        return;

    if (n == getValue() && ! force)
    {
        // The very first write goes through even when it changes nothing, so
        // that the effective value gets computed once.
        if (vo->valueSeenOnce.load())
            return;
    }
    vo->valueSeenOnce = true;

    lastChangeTime = nowMs();
    lastInput = n;

    if (isInverted())
        n = 1.0f - n;
    n = juce::jlimit (0.0f, 1.0f, n);

    const auto& maxRange = vo->getMaxRange();
    auto r = maxRange.convertFrom0to1 (n);
    r = vo->quantise (r);
    if (vo->isIntegerOnly())
        r = std::round (r);

    const auto previousHostValue = getValue();
    vo->normalisedValue.store (juce::jlimit (0.0f, 1.0f, maxRange.convertTo0to1 (r)), std::memory_order_relaxed);
    const bool hostValueChanged = getValue() != previousHostValue;

    const auto modulated = juce::jlimit (0.0f, 1.0f, vo->normalisedValue.load() + vo->modulationOffset.load());
    auto v = maxRange.convertFrom0to1 (modulated);
    v = vo->getCurrentRange().snapToLegalValue (v);
    v = vo->quantise (v);
    v = maxRange.snapToLegalValue (v);
    if (vo->isIntegerOnly())
        v = std::round (v);

    if (v == vo->getValue())
        return;

    // The value itself: atomics only, whatever the thread.
    vo->setValue (v, false);

    const int effects = effectStateValue | effectCallback | (notify ? effectNotify : 0);

    if (onMessageThread())
    {
        runEffects (effects, notify && hostValueChanged);
        return;
    }

    // Elsewhere (the audio thread, the load-save thread) the rest waits for
    // the message thread. The host hears of the change from the processor.
    pendingEffects.fetch_or (effects, std::memory_order_acq_rel);
    deferred->signal();
}

void MidiParam::runEffects (int effects, bool announceToHost)
{
    if ((effects & effectStateValue) != 0)
    {
        const juce::ScopedLock sl (paramStateLock);
        if (paramState.isValid())
            paramState.setProperty (valueKey, getValue(), nullptr);
    }

    if ((effects & effectCallback) != 0 && onValueChange)
        onValueChange();

    if ((effects & effectNotify) != 0)
    {
        if (valueObject != nullptr)
            valueObject->notifyListeners (true);

        if (announceToHost)
            this->hostValueChanged (getValue());

        sendChangeMessage();
    }
}

void MidiParam::deliverPendingEffects()
{
    const int effects = pendingEffects.exchange (0, std::memory_order_acq_rel);
    if (effects != 0)
        runEffects (effects, false);
}

float MidiParam::toHostNormalised (float realValue) const
{
    const auto n = juce::jlimit (0.0f, 1.0f, getNormalisableRange().convertTo0to1 (realValue));
    return isInverted() ? 1.0f - n : n;
}

void MidiParam::setRealValue (float realValue)
{
    // The argument of setValueInternal is the host's view, which is mirrored
    // for an inverted parameter; convert so that the real value is what is stored.
    if (std::isfinite (realValue))
        setValueInternal (toHostNormalised (realValue), true, 0.0);
}

float MidiParam::getRealValue() const noexcept
{
    return valueObject != nullptr ? valueObject->getValue() : 0.0f;
}

float MidiParam::getNormalisedValue() const noexcept
{
    if (valueObject == nullptr)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, getNormalisableRange().convertTo0to1 (getRealValue()));
}

//==============================================================================
void MidiParam::setSynchronousGestures (bool shouldBeSynchronous) noexcept
{
    synchronousGestures = shouldBeSynchronous;
}

bool MidiParam::areGesturesSynchronous() noexcept
{
    return synchronousGestures.load();
}

int MidiParam::getHostIndex() const noexcept
{
    if (auto* host = hostParameter.load())
        return host->getParameterIndex();
    return -1;
}

void MidiParam::hostBeginGesture()
{
    if (auto* host = hostParameter.load())
        host->beginChangeGesture();
}

void MidiParam::hostEndGesture()
{
    if (auto* host = hostParameter.load())
        host->endChangeGesture();
}

void MidiParam::hostValueChanged (float newValue)
{
    if (auto* host = hostParameter.load())
        host->announce (newValue);
}

void MidiParam::beginGesture()
{
    if (valueObject == nullptr || valueObject->isChanging())
        return;

    // The host hears of gestures on the message thread only: JUCE's
    // notifications lock. A trigger's gesture off that thread reaches the
    // host later, around the value (see handleMidiValue).
    if (synchronousGestures.load() && onMessageThread() && getHostIndex() != -1)
        hostBeginGesture();

    valueObject->beginGesture();
}

void MidiParam::endGesture()
{
    if (valueObject == nullptr || ! valueObject->isChanging())
        return;

    if (synchronousGestures.load() && onMessageThread() && getHostIndex() != -1)
        hostEndGesture();

    valueObject->setChanging (false);
}

void MidiParam::valueChanged (juce::Value& v)
{
    if (valueObject == nullptr)
        return;

    if (v.refersToSameSourceAs (valueObject->changing))
    {
        if (synchronousGestures.load() || getHostIndex() == -1)
            return;

        // Value callbacks already arrive on the message thread. The host gets
        // a begin for every gesture, and the end 100 ms after the last change.
        if (! hostGestureOpen)
        {
            hostBeginGesture();
            hostGestureOpen = true;
        }

        if (! (bool) valueObject->changing.getValue())
            startTimer (10);
        return;
    }

    if (v.refersToSameSourceAs (valueObject->enabled))
        sendChangeMessage();
}

void MidiParam::timerCallback()
{
    if (nowMs() - lastChangeTime.load() < asyncGestureEndMs)
        return;

    stopTimer();
    if (hostGestureOpen)
    {
        hostGestureOpen = false;
        hostEndGesture();
    }
}

void MidiParam::valueObjectChanged (ParameterValueObject& source)
{
    if (&source == valueObject.get())
        sendChangeMessage();
}

//==============================================================================
void MidiParam::setCurrentRange (float min, float max)
{
    if (valueObject == nullptr || ! (min < max) || ! std::isfinite (min) || ! std::isfinite (max))
        return;

    const auto& current = valueObject->getCurrentRange();
    if (current.start == min && current.end == max)
        return;

    auto& maxRange = valueObject->getMaxRange();
    if ((maxRange.start == 0.0f && maxRange.end == 1.0f) || min < maxRange.start || max > maxRange.end)
    {
        maxRange.start = min;
        maxRange.end = max;
    }

    valueObject->setCurrentRange (min, max);
    noteHostInfoChange();

    const auto clamped = juce::jlimit (min, max, getRealValue());
    storeNormalised (toHostNormalised (clamped), true, 0.0, true);
    sendChangeMessage();
}

void MidiParam::setSkew (float skew)
{
    if (valueObject == nullptr || ! (skew > 0.0f) || valueObject->getMaxRange().skew == skew)
        return;

    // Same position, new real value: store the normalised value again.
    const auto position = getValue();
    valueObject->setSkew (skew);
    noteHostInfoChange();
    storeNormalised (position, true, 0.0, true);
}

void MidiParam::setSkewForCentre (float centre)
{
    if (valueObject == nullptr)
        return;

    auto& range = valueObject->getMaxRange();
    const auto proportion = (centre - range.start) / (range.end - range.start);
    if (! (proportion > 0.0f && proportion < 1.0f))
        return;

    const auto position = getValue();
    range.symmetricSkew = false;
    range.skew = std::log (0.5f) / std::log (proportion);
    noteHostInfoChange();
    storeNormalised (position, true, 0.0, true);
}

void MidiParam::setUnits (const juce::String& newUnit)
{
    if (valueObject == nullptr || newUnit == valueObject->getUnits())
        return;

    if (newUnit == "meas" && ! valueObject->getRangeSet (ParameterValueObject::Beat).enabled)
        return;

    valueObject->setUnits (newUnit);
    noteHostInfoChange();
}

juce::String MidiParam::getUnits() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

void MidiParam::setEnabled (bool shouldBeEnabled)
{
    if (valueObject == nullptr)
        return;

    const bool was = (bool) valueObject->enabled.getValue();
    valueObject->enabled = shouldBeEnabled;
    if (was != shouldBeEnabled)
        sendChangeMessage();
}

bool MidiParam::isEnabled() const
{
    return valueObject != nullptr && (bool) valueObject->enabled.getValue();
}

bool MidiParam::isActive() const
{
    return isEnabled() || isChanging();
}

bool MidiParam::isChanging() const noexcept
{
    return valueObject != nullptr && valueObject->isChanging();
}

void MidiParam::setModulationOffset (float offset) noexcept
{
    if (valueObject != nullptr)
        valueObject->modulationOffset.store (offset);
}

float MidiParam::getModulationOffset() const noexcept
{
    return valueObject != nullptr ? valueObject->publishedModulationOffset.load() : 0.0f;
}

bool MidiParam::isModulated() const noexcept
{
    return valueObject != nullptr
           && (valueObject->modulationOffset.load() != 0.0f || valueObject->modulationAccumulator != 0.0f);
}

float MidiParam::skewProportion (float p) const noexcept
{
    p = juce::jlimit (0.0f, 1.0f, p);
    if (valueObject == nullptr)
        return p;

    const auto skew = valueObject->getMaxRange().skew;
    if (skew != 1.0f && p != 0.0f)
        p = std::pow (p, skew);
    return juce::jlimit (0.0f, 1.0f, p);
}

void MidiParam::setQIndex (int index)                 { if (valueObject != nullptr) { valueObject->setQIndex (index); noteHostInfoChange(); } }
void MidiParam::setPitchQIndex (int index)            { if (valueObject != nullptr) { valueObject->setPitchQIndex (index); noteHostInfoChange(); } }
void MidiParam::setRootNote (int rootNote)            { if (valueObject != nullptr) valueObject->setRootNote (rootNote); }
void MidiParam::setMaxRange (float min, float max)    { if (valueObject != nullptr && min < max) { valueObject->setMaxRange (min, max); noteHostInfoChange(); } }

void MidiParam::setDefaultValue (float newDefault, bool isNormalised)
{
    if (valueObject != nullptr)
        valueObject->setDefaultValue (newDefault, isNormalised);
}

void MidiParam::setRangeForMode (int mode, const juce::NormalisableRange<float>& range, int rootNote, bool rootSelectable)
{
    if (valueObject != nullptr)
    {
        valueObject->setRangeForMode (mode, range, rootNote, rootSelectable);
        noteHostInfoChange();
    }
}

juce::NormalisableRange<float> MidiParam::getCurrentRange() const
{
    return valueObject != nullptr ? valueObject->getCurrentRange() : unitRange();
}

juce::NormalisableRange<float> MidiParam::getMaxRange() const
{
    return valueObject != nullptr ? valueObject->getMaxRange() : unitRange();
}

void MidiParam::setChoices (const juce::StringArray& newChoices, bool areTempoDivisions)
{
    choices = newChoices;
    choicesAreTempoDivisions = areTempoDivisions;
    sendChangeMessage();
}

//==============================================================================
MidiLearner* MidiParam::learnerTarget() noexcept
{
    if (auto* master = masterParam.get())
        return master;
    return this;
}

void MidiParam::handleMidiValue (float v, double time)
{
    const int mode = keyMode.load();

    if (mode != ValueMode && v > 0.0f)
        v = 1.0f;

    if (mode == MomentaryMode && v == 0.0f)
    {
        // A release is ignored while another trigger still holds the parameter.
        if (learnerTarget()->anyEntryLastReceived (1.0f))
            return;
    }

    if (mode == ToggleMode)
    {
        if (v == 0.0f)
            return;
        v = getRealValue() >= 0.5f ? 0.0f : 1.0f;
    }

    const bool ownGesture = ! isChanging();
    if (ownGesture)
        beginGesture();

    setValueInternal (v, true, time);

    if (ownGesture)
        endGesture();

    // Off the message thread the host is told later, inside a gesture of its own.
    if (ownGesture && ! onMessageThread())
        triggerGesture.store (true, std::memory_order_release);
}

int MidiParam::getMidiValue()
{
    return (int) (getValue() * 127.0f);
}

bool MidiParam::handleKey (const juce::KeyPress& key, bool isKeyDown)
{
    if (isKeyLearning() && isKeyDown)
    {
        setMappedKey (key);
        showDisplayMessage ("Mapped Key: " + key.getTextDescription());
        return true;
    }

    const auto mapped = getMappedKey();
    if (! mapped.isValid())
        return false;

    if (key != mapped)
    {
        const bool sameCodeWithoutModifiers = mapped.getModifiers() == juce::ModifierKeys()
                                              && key.getKeyCode() == mapped.getKeyCode();
        if (! sameCodeWithoutModifiers)
            return false;
    }

    float v = isKeyDown ? 1.0f : 0.0f;
    if (keyMode.load() == ToggleMode)
    {
        if (! isKeyDown)
            return true;
        v = getRealValue() >= 0.5f ? 0.0f : 1.0f;
    }

    beginGesture();
    setValueInternal (v, true, 0.0);
    endGesture();
    return true;
}

bool MidiParam::hasMapping()
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::hasMapping();
    return MidiLearner::hasMapping();
}

bool MidiParam::isKeyLearning()
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::isKeyLearning();
    return MidiLearner::isKeyLearning();
}

void MidiParam::setKeyLearning (bool shouldLearn)
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::setKeyLearning (shouldLearn);
    MidiLearner::setKeyLearning (shouldLearn);
}

juce::KeyPress MidiParam::getMappedKey()
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::getMappedKey();
    return MidiLearner::getMappedKey();
}

void MidiParam::setMappedKey (const juce::KeyPress& key)
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::setMappedKey (key);
    MidiLearner::setMappedKey (key);
}

const juce::OwnedArray<MidiMapEntry>& MidiParam::getMidiMap()
{
    if (auto* master = masterParam.get())
        return master->MidiLearner::getMidiMap();
    return MidiLearner::getMidiMap();
}

void MidiParam::addMapEntry (const MidiMapEntry& entry)
{
    if (auto* master = masterParam.get())
    {
        midiLearning = false;
        return master->MidiLearner::addMapEntry (entry);
    }
    MidiLearner::addMapEntry (entry);
}

void MidiParam::clearMapping()
{
    if (auto* master = masterParam.get())
    {
        midiLearning = false;
        return master->MidiLearner::clearMapping();
    }
    MidiLearner::clearMapping();
}

//==============================================================================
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
    vo->modulationOffset.store (0.0f);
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
        restoreRanges (*vo, child, getName (0));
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
        restoreRanges (scratch, child, getName (0));

    const auto& range = scratch.getMaxRange();
    const auto n = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) readStoredNumber (child, valueKey, getRealValue())));
    if (realValue != nullptr)
        *realValue = range.convertFrom0to1 (n);
    return n;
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
