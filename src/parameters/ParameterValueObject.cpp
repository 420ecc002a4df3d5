/*
 * Implements the parameter value engine: storing and zero-snapping the real value, switching
 * between the three range sets, beat and pitch quantisation, unit strings under a spin lock,
 * listener calls and per-block modulation. The quantisation setters change the active set and then
 * clamp the value into that set's current range, which goes through storeValue and notifies
 * listeners synchronously. On the audio thread, prepareModulationBuffer clears the sum at the
 * start of each block, callers add into getModulationSum, and applyModulation turns the sum into
 * per-sample real values once per block. A single process-wide counter tells processors when any
 * control-rate offset needs publishing.
 */
#include "parameters/ParameterValueObject.h"

#include "parameters/MessageThread.h"

#include <cmath>

namespace
{
/** Values this close to zero are stored as exactly zero, so that displays
    and comparisons never see "-0.000000001". */
constexpr float zeroThreshold = 1.0e-8f;

/** Beat values below 1/256 of a measure count as zero. */
constexpr float smallestBeat = 1.0f / 256.0f;

// Rounds in the log domain: 3 gives log2 1.585, rounded to 2, so 4; 0.3 gives -1.737, rounded to
// -2, so 0.25. Zero or negative input gives 0, which makes every beat grid below yield 0.
float powerOfTwoNear (float a) noexcept
{
    if (a <= 0.0f)
        return 0.0f;
    return std::pow (2.0f, std::round (std::log2 (a)));
}

// Works on the magnitude and restores the sign at the end; magnitudes under 1/256 become 0, so
// every grid returns 0 for them.
float quantiseBeat (float x, int q) noexcept
{
    auto a = std::abs (x);
    if (a < smallestBeat)
        a = 0.0f;
    const float sign = x < 0.0f ? -1.0f : 1.0f;

    switch (q)
    {
        // Example a = 0.7: the nearest power of two is 0.5, 0.7 exceeds 0.55 so d becomes 1, and
        // the result is 0.75.
        case 2: // dotted
        {
            auto d = powerOfTwoNear (a);
            if (a > 1.1f * d) d *= 2.0f;
            return sign * 0.75f * d;
        }
        case 3: // straight
            return sign * powerOfTwoNear (a);
        // Example a = 0.7: d becomes 1 as in the dotted case, giving 0.6667.
        case 4: // triplets
        {
            auto d = powerOfTwoNear (a);
            if (a > 1.1f * d) d *= 2.0f;
            return sign * 2.0f * d / 3.0f;
        }
        // Example a = 0.7: c starts at 0.5, moves to 1 because 0.7 >= 0.55, 0.7 is above 0.68 but
        // within 0.8, so the result is 0.75 (dotted).
        case 5: // common: the nearest of straight, dotted and triplet values
        {
            auto c = powerOfTwoNear (a);
            if (a >= 1.1f * c) c *= 2.0f;
            if (a <= 0.68f * c)      c = 2.0f * c / 3.0f;
            else if (a <= 0.8f * c)  c = 0.75f * c;
            if (a > 1.0f && c < 1.0f && c > 0.0f)
                c = 1.0f / c;
            return sign * c;
        }
        // Indices other than 2 to 5 return x untouched, without the small-magnitude zeroing.
        default:
            return x;
    }
}

/** The set whose default is in force: the beat set's while a beat grid is
    chosen, the unquantised set's while no pitch scale is chosen, else the
    pitch set's. */
ParameterValueObject::RangeMode defaultModeFor (int qIndex, int pitchQIndex) noexcept
{
    if (qIndex != 0)
        return ParameterValueObject::Beat;
    return pitchQIndex == 1 ? ParameterValueObject::Unquantised : ParameterValueObject::Pitch;
}

// Scans bits max(0, from) to 11 upwards and returns the first set one, or -1. Example: mask with
// bits 2 and 5, from 3, gives 5.
int lowestSetBitFrom (int mask, int from) noexcept
{
    for (int bit = juce::jmax (0, from); bit < 12; ++bit)
        if ((mask & (1 << bit)) != 0)
            return bit;
    return -1;
}
} // namespace

// The unquantised set keeps its RangeSet defaults (0..1, no unit) and stays active; the pitch and
// beat sets get their ranges here but stay disabled until a quantisation setter or setRangeForMode
// enables them.
ParameterValueObject::ParameterValueObject()
{
    auto& pitchSet = rangeSets[Pitch];
    pitchSet.maxRange = { -24.0f, 24.0f };
    pitchSet.currentRange = pitchSet.maxRange;
    pitchSet.unit = "semis";

    auto& beatSet = rangeSets[Beat];
    beatSet.maxRange = { 0.015625f, 4.0f };
    beatSet.currentRange = beatSet.maxRange;
    beatSet.unit = "meas";
}

// Cancelling first keeps a queued async notification from reaching an object that is being
// destroyed.
ParameterValueObject::~ParameterValueObject()
{
    cancelPendingUpdate();
    listeners.clear();
}

//==============================================================================
float ParameterValueObject::RangeSet::getNormalisedDefault() const noexcept
{
    // A default given in real units is converted through the max range as it is
    // now, skew included, so hosts and state loading see the same real default
    // even when the skew is set after the default.
    if (! defaultIsReal)
        return defaultValue;

    // An empty or reversed max range gives 0 instead of converting through it.
    if (maxRange.end <= maxRange.start)
        return 0.0f;

    // Example: linear range 0..10 with a real default of 15 clamps to 10 and gives 1.0.
    return juce::jlimit (0.0f, 1.0f, maxRange.convertTo0to1 (juce::jlimit (maxRange.start, maxRange.end, defaultReal)));
}

float ParameterValueObject::getDefaultValue() const noexcept
{
    // The set is picked from the two quantisation indices, not from activeMode, so after setQIndex
    // (0) with a pitch scale still chosen the pitch set's default applies.
    return getRangeSet (defaultModeFor (getQIndex(), getPitchQIndex())).getNormalisedDefault();
}

// Not clamped: with current range 0..10 a value of 2.5 gives 0.25, and a value of 12 gives 1.2.
float ParameterValueObject::getProportionInCurrentRange() const noexcept
{
    const auto& range = getCurrentRange();
    const auto width = range.end - range.start;
    if (width == 0.0f)
        return 0.0f;
    return (getValue() - range.start) / width;
}

float ParameterValueObject::quantise (float x) const noexcept
{
    if (! std::isfinite (x))
        return x;

    // A beat grid takes priority over any pitch scale.
    const int q = getQIndex();
    if (q != 0)
        return quantiseBeat (x, q);

    const int p = getPitchQIndex();
    // Index 1 (no scale) and index 0 both return x unchanged, fraction included.
    if (p == 1 || p == 0)
        return x;

    // Only the low 12 bits count, one per pitch class counted from the root; an empty mask leaves
    // x unchanged.
    const int mask = p & 0xfff;
    const int lowest = lowestSetBitFrom (mask, 0);
    if (lowest < 0)
        return x;

    // Octave start at or below x: root, lowered by whole octaves.
    float octave = (float) rangeSets[Pitch].rootNote;
    // The octave is only ever lowered. Example: root 0 and x = -5 gives ceil (5 / 12) = 1, so the
    // octave starts at -12.
    if (x < octave)
        octave -= 12.0f * std::ceil ((octave - x) / 12.0f);

    // The result is built from n, so a snapped value is always a whole number.
    const auto n = (float) (long long) x; // truncated towards zero
    // Wraps into 0..11 even when n lies below the octave start. Example: root 2, x = 7.6, mask
    // bits 0, 4 and 7: octave 2, n 7, e 5, f 7, result 9.
    const int e = (((int) (n - octave)) % 12 + 12) % 12;
    int f = lowestSetBitFrom (mask, e);
    // No allowed class at or above e in this octave: take the lowest one in the next. With the
    // same mask and e = 9, f becomes 12 and the result is n + 3.
    if (f < 0)
        f = lowest + 12;

    // Snapping always goes up to the nearest allowed pitch class.
    return n + (float) (f - e);
}

//==============================================================================
void ParameterValueObject::setValue (float newRealValue, bool notify)
{
    // A non-finite value would poison every reader; such writes are refused.
    if (! std::isfinite (newRealValue))
        return;

    if (std::abs (newRealValue) <= zeroThreshold)
        newRealValue = 0.0f;

    // The comparison comes after zero-snapping, so writing 1e-9 over a stored 0 changes neither
    // the timestamp nor the listeners.
    if (newRealValue == getValue())
        return;

    storeValue (newRealValue, notify);
}

void ParameterValueObject::storeValue (float newRealValue, bool notify)
{
    // Repeated here because clampIntoActiveCurrentRange calls storeValue directly, bypassing
    // setValue.
    if (std::abs (newRealValue) <= zeroThreshold)
        newRealValue = 0.0f;

    value.store (newRealValue, std::memory_order_relaxed);
    lastChangeTime.store ((int) juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    // Synchronous on the calling thread, which may be the load-save thread.
    if (notify)
        notifyListeners (true);
}

void ParameterValueObject::clampIntoActiveCurrentRange()
{
    const auto& range = getCurrentRange();
    const auto s = range.start;
    const auto e = range.end;
    const auto current = getValue();
    // Example range 0..10: -3 becomes 0 and 12 becomes 10. With a reversed range (start above
    // end), every value becomes the start.
    const auto clamped = current < s ? s : juce::jmin (juce::jmax (s, e), current);

    // Listeners hear only of an actual move.
    if (clamped != current)
        storeValue (clamped, true);
}

void ParameterValueObject::setQIndex (int index)
{
    // 6 and 9 only set integerOnly and return: qIndex, the active set and the value stay as they
    // were, and nothing here ever clears integerOnly again.
    if (index == 6 || index == 9)
    {
        integerOnly = true;
        return;
    }

    qIndex = index;

    // A beat grid switches the pitch scale off (pitchQIndex 1), so the two quantisations never run
    // together.
    if (index != 0)
    {
        activeMode = Beat;
        rangeSets[Beat].enabled = true;
        pitchQIndex = 1;
        assignUnits (rangeSets[Beat].unit, "meas");
        assignUnits (unit, "meas");
    }
    else
    {
        // Leaves pitchQIndex as it was, so getDefaultValue may still pick the pitch set.
        activeMode = Unquantised;
        assignUnits (unit, getRangeSetUnit (Unquantised));
    }

    clampIntoActiveCurrentRange();
}

void ParameterValueObject::setPitchQIndex (int index)
{
    pitchQIndex = index;

    // Turning the scale off leaves qIndex and the pitch set's ranges alone.
    if (index == 1)
    {
        activeMode = Unquantised;
        assignUnits (unit, getRangeSetUnit (Unquantised));
    }
    else
    {
        auto& pitchSet = rangeSets[Pitch];
        pitchSet.enabled = true;
        activeMode = Pitch;
        assignUnits (pitchSet.unit, "semis");
        assignUnits (unit, "semis");
        // Choosing any scale widens the pitch current range back to its max range and switches the
        // beat grid off.
        pitchSet.currentRange.start = pitchSet.maxRange.start;
        pitchSet.currentRange.end = pitchSet.maxRange.end;
        qIndex = 0;
    }

    clampIntoActiveCurrentRange();
}

void ParameterValueObject::setRootNote (int rootNote)
{
    // Brings any integer into 0..11: -1 gives 11, 14 gives 2.
    rangeSets[Pitch].rootNote = ((rootNote % 12) + 12) % 12;
}

void ParameterValueObject::setRangeForMode (int mode, const juce::NormalisableRange<float>& range,
                                            int rootNote, bool rootSelectable)
{
    switch (mode)
    {
        case Pitch:
        {
            auto& set = rangeSets[Pitch];
            set.enabled = true;
            assignUnits (set.unit, "semis");
            set.maxRange = range;
            set.currentRange = range;
            set.rootNote = ((rootNote % 12) + 12) % 12;
            set.rootSelectable = rootSelectable;
            break;
        }
        case Beat:
        {
            auto& set = rangeSets[Beat];
            set.enabled = true;
            assignUnits (set.unit, "meas");
            set.maxRange = range;
            set.currentRange = range;
            break;
        }
        // The unquantised set's enabled flag and unit are left as they are; unknown modes are
        // ignored.
        case Unquantised:
            rangeSets[Unquantised].maxRange = range;
            rangeSets[Unquantised].currentRange = range;
            break;
        default:
            break;
    }
}

void ParameterValueObject::setMaxRange (float min, float max)
{
    // Only checked in debug builds; neither this nor the other range setters move the value into
    // the new range.
    jassert (min < max);
    auto& set = getActiveSet();
    set.maxRange.start = min;
    set.maxRange.end = max;
    set.currentRange.start = min;
    set.currentRange.end = max;
}

void ParameterValueObject::setCurrentRange (float min, float max)
{
    auto& set = getActiveSet();
    set.currentRange.start = min;
    set.currentRange.end = max;
}

void ParameterValueObject::resetCurrentRange()
{
    auto& set = getActiveSet();
    set.currentRange = set.maxRange;
}

void ParameterValueObject::setSkew (float skew)
{
    // Zero, negative and non-finite skews are ignored; the current range's skew is not changed.
    if (skew > 0.0f && std::isfinite (skew))
        getActiveSet().maxRange.skew = skew;
}

void ParameterValueObject::setDefaultValue (float newDefault, bool isNormalised)
{
    if (! std::isfinite (newDefault))
        return;

    // Kept because getNormalisedDefault maps the real default again through the skewed range,
    // while defaultValue holds only the linear proportion. Example: range 0..10 and real 2.5 store
    // 0.25 and 2.5.
    const float realDefault = newDefault;

    if (! isNormalised)
    {
        const auto& range = getMaxRange();
        const auto width = range.end - range.start;
        newDefault = width != 0.0f ? (newDefault - range.start) / width : 0.0f;
    }

    auto& set = getRangeSet (defaultModeFor (getQIndex(), getPitchQIndex()));
    set.defaultValue = newDefault;
    set.defaultIsReal = ! isNormalised;
    set.defaultReal = realDefault;
}

void ParameterValueObject::copyMappingFrom (const ParameterValueObject& other)
{
    for (size_t i = 0; i < 3; ++i)
    {
        // Each set is copied under the other object's lock into a local and then assigned under
        // this object's lock, so the two locks are never held together.
        RangeSet copied;
        {
            const juce::SpinLock::ScopedLockType ol (other.unitLock);
            copied = other.rangeSets[i];
        }
        const juce::SpinLock::ScopedLockType sl (unitLock);
        rangeSets[i] = std::move (copied);
    }

    // The scalar fields are atomics and are copied without a lock.
    qIndex = other.getQIndex();
    pitchQIndex = other.getPitchQIndex();
    integerOnly = other.isIntegerOnly();
    activeMode = (int) other.getActiveMode();
    assignUnits (unit, other.getUnits());
}

juce::String ParameterValueObject::getUnits() const
{
    const juce::SpinLock::ScopedLockType sl (unitLock);
    return unit;
}

juce::String ParameterValueObject::getRangeSetUnit (RangeMode mode) const
{
    const juce::SpinLock::ScopedLockType sl (unitLock);
    return rangeSets[(size_t) mode].unit;
}

void ParameterValueObject::assignUnits (juce::String& target, const juce::String& newUnit)
{
    // The new text is copied before the lock is taken; under it, only the
    // pointer swap and the old text's release happen.
    juce::String copy (newUnit);
    const juce::SpinLock::ScopedLockType sl (unitLock);
    target.swapWith (copy);
}

void ParameterValueObject::setUnits (const juce::String& newUnit)
{
    // When the shown unit already matches, the unquantised set's unit is left as it is even if it
    // differs.
    if (newUnit != getUnits())
    {
        assignUnits (unit, newUnit);
        assignUnits (rangeSets[Unquantised].unit, newUnit);
    }
}

void ParameterValueObject::setColour (juce::Colour newColour, bool exact)
{
    colour = newColour;
    fill4 = juce::FillType (newColour);
    // fill4 always takes the colour at full strength.
    fill2 = juce::FillType (exact ? newColour : newColour.withMultipliedAlpha (0.33f));
}

void ParameterValueObject::beginGesture()
{
    // Nothing in this class decrements the count.
    ++gestureCount;
    setChanging (true);
}

void ParameterValueObject::setChanging (bool isNowChanging)
{
    // The release store pairs with the acquire load in isChanging.
    changingFlag.store (isNowChanging, std::memory_order_release);

    // juce::Value posts its change messages, which may allocate and lock, so
    // the observable copy is only written on the message thread.
    if (isOnMessageThread())
        changing = isNowChanging;
}

//==============================================================================
void ParameterValueObject::addListener (Listener* listener)
{
    // Null is ignored and a listener already added is not added again.
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void ParameterValueObject::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void ParameterValueObject::notifyListeners (bool synchronous)
{
    // With no listeners, no async update is queued either.
    if (listeners.isEmpty())
        return;

    if (! synchronous)
    {
        // AsyncUpdater merges repeated triggers into one handleAsyncUpdate on the message thread,
        // which then notifies synchronously.
        triggerAsyncUpdate();
        return;
    }

    // Newest first; a listener may remove itself (or others) while called.
    for (int i = listeners.size(); --i >= 0;)
    {
        if (auto* listener = listeners[i])
            listener->valueObjectChanged (*this);

        // After removals during the call, this pulls i back within the list so the next --i lands
        // on a valid index; listeners[i] gives null for any slot that is gone.
        i = juce::jmin (i, listeners.size());
    }
}

void ParameterValueObject::handleAsyncUpdate()
{
    notifyListeners (true);
}

//==============================================================================
void ParameterValueObject::allocateModulationBuffers()
{
    // Buffers are zero-filled on allocation and only made when missing, so a repeated call keeps
    // their contents.
    if (modulationSum == nullptr)
        modulationSum.reset (new float[maxBlockSize]());
    if (perSampleValues == nullptr)
        perSampleValues.reset (new float[maxBlockSize]());
    bufferCapacity = maxBlockSize;
}

void ParameterValueObject::setAudioRate (bool shouldBeAudioRate)
{
    if (shouldBeAudioRate)
        allocateModulationBuffers();
    // Turning audio rate off keeps the buffers.
    audioRate = shouldBeAudioRate;
}

void ParameterValueObject::prepareModulationBuffer (int numSamples) noexcept
{
    // Cleared even without buffers, so the next applyModulation call may run.
    computedThisBlock = false;

    if (modulationSum == nullptr)
        return;

    const auto n = juce::jlimit (0, bufferCapacity, numSamples);
    std::fill (modulationSum.get(), modulationSum.get() + n, 0.0f);
}

void ParameterValueObject::applyModulation (int numSamples) noexcept
{
    // The computedThisBlock guard lets several callers ask within a block while the work is done
    // once.
    if (! audioRate || modulationSum == nullptr || perSampleValues == nullptr || computedThisBlock)
        return;

    // Never read or write past the buffers, whatever block size comes in.
    const auto n = juce::jlimit (0, bufferCapacity, numSamples);
    // About eight history entries per block: n = 512 gives step 64 and entries at 0, 64, up to
    // 448; blocks under 8 samples write every sample.
    const auto historyStep = juce::jmax (1, n / 8);
    float maxSum = 0.0f, minSum = 0.0f;
    auto* sum = modulationSum.get();

    for (int i = 0; i < n; ++i)
    {
        auto m = sum[i];
        // A non-finite sample is zeroed in the buffer itself, so later readers of the sum see 0
        // too.
        if (! std::isfinite (m))
            sum[i] = m = 0.0f;

        // Both start at 0, so the max is never negative and the min never positive.
        maxSum = juce::jmax (maxSum, m);
        minSum = juce::jmin (minSum, m);

        if (i % historyStep == 0)
        {
            modulationHistory[historyWriteIndex % historySize] = m;
            historyWriteIndex = (historyWriteIndex + 1) % historySize;
        }
    }

    const auto& range = getMaxRange();
    // Modulation is added in the normalised domain of the max range, skew included.
    const auto base = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (getValue()));
    auto* out = perSampleValues.get();

    for (int i = 0; i < n; ++i)
        out[i] = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, base + sum[i]));

    modulationMax.store (maxSum);
    modulationMin.store (minSum);
    computedThisBlock = true;
}

void ParameterValueObject::resetModulation()
{
    audioModulationWritten = false;
    computedThisBlock = false;
    std::fill (std::begin (modulationHistory), std::end (modulationHistory), 0.0f);
    historyWriteIndex = 0;
    modulationMax.store (0.0f);
    modulationMin.store (0.0f);

    if (modulationSum != nullptr)
        std::fill (modulationSum.get(), modulationSum.get() + bufferCapacity, 0.0f);
    if (perSampleValues != nullptr)
        std::fill (perSampleValues.get(), perSampleValues.get() + bufferCapacity, 0.0f);
}

void ParameterValueObject::publishModulationOffset() noexcept
{
    const auto offset = modulationOffset.load();
    // The offset is copied into the published slot only when the two differ.
    if (publishedModulationOffset.load() != offset)
        publishedModulationOffset.store (offset);
}

// The sample count is ignored; the version is bumped so processors publish this object again.
void ParameterValueObject::clearDisplayState (int) noexcept
{
    publishedModulationOffset.store (0.0f);
    markModulationOffsetsChanged();
}

void ParameterValueObject::setModulationOffset (float offset) noexcept
{
    // An offset written again unchanged leaves nothing to publish: the
    // write that set it moved the version already.
    if (modulationOffset.exchange (offset) != offset)
        markModulationOffsetsChanged();
}

namespace
{
// Shared by every object in the process; being unsigned, it wraps around instead of overflowing.
std::atomic<juce::uint32> modulationOffsetsVersion { 0 };
} // namespace

juce::uint32 ParameterValueObject::getModulationOffsetsVersion() noexcept
{
    return modulationOffsetsVersion.load();
}

void ParameterValueObject::markModulationOffsetsChanged() noexcept
{
    // After the store it follows: a block that reads the new version also
    // reads the new offset (both sequentially consistent).
    modulationOffsetsVersion.fetch_add (1);
}
