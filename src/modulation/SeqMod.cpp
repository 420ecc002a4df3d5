/*
 * A step-sequencer modulator. It keeps a table of values in [-1, 1] guarded by `stepLock`. Entries
 * at step starts hold the drawn values, and `rebuildLocked` refills the entries between them by
 * shaping a curve towards a chosen destination. `process` reads the table once per sample at a
 * phase from a `PhaseClock`, built once per block from the host's PPQ when synced or a
 * free-running sample counter otherwise. It only try-locks, so a drawing editor makes the block
 * hold its last value instead of waiting. The table is saved and loaded as space-separated text
 * under "autoData".
 */
#include "modulation/SeqMod.h"

#include "modulation/ModulationFunctions.h"
#include "modulation/ModulatorEditorFactory.h"
#include "services/MySharedData.h"

#include <cmath>

namespace
{
/** Longest "autoData" text that is parsed; generous for a full table at four
    decimals, and a bound on the work a hostile state can cause. */
constexpr int maxAutoDataChars = SeqMod::maxTableSize * 32;

// Clamps to [-1, 1] and turns NaN or infinity into 0, so 1.7 gives 1.
float tableValue (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
}

// C++ `%` keeps the dividend's sign, so -1 in a table of 16 gives -1 and is lifted to 15; `size`
// must be positive.
int wrapIndex (int index, int size) noexcept
{
    index %= size;
    return index < 0 ? index + size : index;
}

/** What one block's phases depend on, read once per block. */
struct PhaseClock
{
    bool synced = false;
    double lengthMeasures = 1.0;
    double ppq = 0.0;
    double samplesPerCycle = 0.0;   ///< 0 = no sample rate: phase 0

    // When synced the phase comes from the PPQ, read as four quarters per measure, and ignores
    // `sampleCounter`. So ppq 6 with a 1-measure length gives fmod(1.5, 1) = 0.5, and every sample
    // of a block shares it.
    float phaseAt (std::int64_t sampleCounter) const noexcept
    {
        double p = 0.0;
        if (synced)
            p = std::fmod (ppq / 4.0, lengthMeasures) / lengthMeasures;
        else if (samplesPerCycle > 0.0)
            p = std::fmod ((double) sampleCounter, samplesPerCycle) / samplesPerCycle;

        return std::isfinite (p) ? (float) juce::jlimit (0.0, 1.0, p) : 0.0f;
    }
};

// Length is at least 1/64 measure and falls back to 1 when not finite. Without shared data the
// clock keeps ppq 0 and no cycle length, so the phase is always 0.
PhaseClock makeClock (const MySharedData* shared, const MidiParam& length, const MidiParam& sync) noexcept
{
    PhaseClock clock;
    const double l = length.getRealValue();
    clock.lengthMeasures = std::isfinite (l) ? juce::jmax (l, 1.0 / 64.0) : 1.0;
    clock.synced = isOn (sync);

    if (shared == nullptr)
        return clock;

    const auto& position = shared->playHead.position;
    clock.ppq = position.getPpqPosition().orFallback (0.0);
    if (! std::isfinite (clock.ppq))
        clock.ppq = 0.0;

    const double sampleRate = shared->getSampleRate();
    if (sampleRate > 0.0)
    {
        double tempo = position.getBpm().orFallback (120.0);
        // The negated comparison also catches NaN, along with zero and negative tempos.
        if (! (tempo > 0.0) || ! std::isfinite (tempo))
            tempo = 120.0;

        const int beatsPerBar = juce::jmax (1, shared->playHead.getTimeSigNumerator());
        // At 48000 Hz, 120 BPM, 4/4 and length 1 this gives 4 x 24000 x 1 = 96000 samples per
        // cycle.
        clock.samplesPerCycle = beatsPerBar * (sampleRate / (tempo / 60.0)) * clock.lengthMeasures;
    }

    return clock;
}
} // namespace

//==============================================================================
SeqMod::SeqMod()
{
    steps.insertMultiple (0, 0.0f, defaultTableSize);

    markIntegerOnly (numSteps);
    numSteps.setSkewForCentre (16.0f);
    numSteps.setDefaultValue (numSteps.getMaxRange().convertTo0to1 (16.0f), true);
    numSteps.setRealValue (16.0f);

    markIntegerOnly (shape);
    shape.setChoices ({ "linear", "bezier", "quad", "exp" }, false);
    shape.setDefaultValue (0.0f, true);
    shape.setValueInternal (1.0f, false, 0.0);

    skew.setUnits ("%");
    skew.setDefaultValue (0.5f, true);
    skew.setRealValue (0.0f);

    markIntegerOnly (dest);
    dest.setChoices ({ "next", "prev", "max", "min", "zero" }, false);
    dest.setValueInternal (1.0f, false, 0.0);

    amount.setUnits ("%");
    amount.setDefaultValue (1.0f, true);
    amount.setRealValue (100.0f);

    setUpMeasureLengthParam (length);

    modType = sequencerMod;

    {
        const juce::ScopedLock sl (modStates.getLock());
        // The modulator's first state is made under the state list's lock.
        currentState = new ModState();
    }

    rebuildSteps();

    // Listening to the parameters starts later on the message thread. If the modulator is gone by
    // then, the weak reference is null and nothing registers; removing an unregistered listener in
    // the destructor does nothing.
    juce::WeakReference<AutoMod> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* sequencer = dynamic_cast<SeqMod*> (weakThis.get()))
            sequencer->registerAsListener();
    });
}

SeqMod::~SeqMod()
{
    for (auto* p : { &numSteps, &skew, &shape, &amount, &dest })
        p->removeChangeListener (this);
}

void SeqMod::registerAsListener()
{
    for (auto* p : { &numSteps, &skew, &shape, &amount, &dest })
        p->addChangeListener (this);
}

// Any change to step count, skew, shape, amount or destination reshapes every entry between step
// starts.
void SeqMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildSteps();
}

//==============================================================================
float SeqMod::getPhase (const ModState& state) const noexcept
{
    return makeClock (sharedData.get(), length, sync).phaseAt (state.sampleCounter);
}

// Returns the table index of the start of the step containing `phase`. The remainder within a step
// is dropped, and a remainder within 1e-5 of a whole step counts as 0, so a phase on a boundary
// lands in the new step. With 128 entries and 16 steps, phase 0.3 loses 0.05 and gives 0.25 x 128
// = 32. Phase 1 wraps to 0.
int SeqMod::stepIndexLocked (float phase, int size, float stepCount) const noexcept
{
    if (! std::isfinite (phase))
        phase = 0.0f;

    const float len = 1.0f / stepCount;
    float r = std::fmod (phase, len);
    if (std::abs (r - len) < 1.0e-5f)
        r = 0.0f;

    const double x = ((double) phase - r) * size;
    return wrapIndex ((int) std::fmod (x, (double) size), size);
}

namespace
{
float stepCountOf (const MidiParam& p) noexcept
{
    const float v = p.getRealValue();
    return std::isfinite (v) ? juce::jlimit (1.0f, (float) SeqMod::maxTableSize, v) : 16.0f;
}
} // namespace

int SeqMod::getStepIndex (float phase) const
{
    const juce::ScopedLock sl (stepLock);
    if (steps.isEmpty())
        return 0;
    return stepIndexLocked (phase, steps.size(), stepCountOf (numSteps));
}

int SeqMod::getTableSize() const
{
    const juce::ScopedLock sl (stepLock);
    return steps.size();
}

// Linear interpolation between neighbouring entries, the last one wrapping to the first. With 128
// entries, phase 0.50390625 gives x = 64.5, the midpoint of entries 64 and 65; phase 1 gives entry
// 0.
float SeqMod::lookupLocked (float phase) const noexcept
{
    const int size = steps.size();
    if (size == 0)
        return 0.0f;

    double x = (double) size * phase;
    if (! std::isfinite (x))
        x = 0.0;

    const double lower = std::floor (x);
    const double frac = x - lower;
    const int i0 = wrapIndex ((int) std::fmod (lower, (double) size), size);
    const int i1 = frac > 0.0 ? wrapIndex (i0 + 1, size) : i0;

    const float a = steps.getUnchecked (i0);
    const float b = steps.getUnchecked (i1);
    return a + (float) frac * (b - a);
}

float SeqMod::getValueAt (float phase) const
{
    const juce::ScopedLock sl (stepLock);
    return tableValue (lookupLocked (phase));
}

//==============================================================================
void SeqMod::rebuildSteps()
{
    const juce::ScopedLock sl (stepLock);
    rebuildLocked();
}

void SeqMod::rebuildLocked()
{
    // A single step makes the current and next step starts the same index, so every entry is
    // skipped and the table stays as drawn.
    const int size = steps.size();
    if (size == 0)
        return;

    const float stepCount = stepCountOf (numSteps);
    const float len = 1.0f / stepCount;
    const int destination = (int) dest.getRealValue();
    const int shapeIndex = (int) shape.getRealValue();
    const float amt = amount.getRealValue();
    const float skewPercent = skew.getRealValue();
    const float s = skew.getNormalisedValue();
    const float c = s * 1.2f - 0.1f;
    auto* table = steps.getRawDataPointer();

    for (int d = 0; d < size; ++d)
    {
        const float position = (float) d / (float) size;
        // `e` is the phase where the current step begins and `previousStart` the one before it,
        // wrapped past 0.
        const float e = position - std::fmod (position, len);
        const float previousStart = std::fmod (e - len + 1.0f, 1.0f);

        const int iPrev = stepIndexLocked (previousStart, size, stepCount);
        const int iThis = stepIndexLocked (e, size, stepCount);
        const int iNext = stepIndexLocked (e + len, size, stepCount);

        // Step starts keep their drawn values.
        if (d == iThis || d == iNext || iThis == iNext)
            continue;

        // `a` and `b` are read only from step starts, which this loop never writes.
        const float a = table[iThis];
        float b = table[iNext];
        // A next start of 0 means the wrap, so the span runs to the table's end.
        const int span = (iNext == 0 ? size : iNext) - iThis;
        const float t = span != 0 ? (float) (d - iThis) / (float) span : 0.0f;

        // Destination values 2 to 5 replace the target with the previous step, 1, -1 or 0; any
        // other value keeps the next step.
        switch (destination)
        {
            case 2: b = table[iPrev]; break;
            case 3: b = 1.0f; break;
            case 4: b = -1.0f; break;
            case 5: b = 0.0f; break;
            default: break;
        }

        // Amount pulls the target towards `a`: at 50, `b` becomes their midpoint.
        if (amt != 100.0f)
            b = a + amt / 100.0f * (b - a);

        const float u = juce::jlimit (0.0f, 1.0f, t);
        float v = 0.0f;
        switch (shapeIndex)
        {
            // Skew 0 gives a plain line from `a` to `b`; other skews change the slope, and results
            // past ±1 are clamped below.
            case 1: v = a + t * (1.0f + skewPercent / 50.0f) * (b - a); break;
            // A quadratic Bezier with its control point at fraction `c`. At normalised skew 0.5,
            // `c` is 0.5 and the curve reduces to a straight line.
            case 2: v = a + (2.0f * c * u * (1.0f - u) + u * u) * (b - a); break;
            case 3:
                // Blends the Bezier with control `c` into the one with control 1 - `c` as `t`
                // grows, giving an S-shaped curve.
                v = a + ((2.0f * c * u * (1.0f - u) + u * u) * (1.0f - t)
                         + (2.0f * (1.0f - c) * u * (1.0f - u) + u * u) * t) * (b - a);
                break;
            // The exponent runs from 0.25 at skew 0 to 4 at skew 1; normalised skew 0.2 gives
            // exponent 1, a straight line.
            case 4: v = a + std::pow (t, s * 3.75f + 0.25f) * (b - a); break;
            default: v = 0.0f; break;
        }

        table[d] = tableValue (v);
    }
}

void SeqMod::setStepValue (float phase, float value)
{
    if (! std::isfinite (value))
        return;
    value = juce::jlimit (-1.0f, 1.0f, value);

    const juce::ScopedLock sl (stepLock);
    const int size = steps.size();
    if (size == 0)
        return;

    const float stepCount = stepCountOf (numSteps);
    const int index = stepIndexLocked (phase, size, stepCount);
    auto* table = steps.getRawDataPointer();

    // While a stroke is in progress, a jump between steps also sets the step starts skipped in
    // between.
    if (drawing && lastDrawnIndex >= 0 && lastDrawnIndex < size && lastDrawnIndex != index)
    {
        // Fill the step starts passed since the last drawn one, the short way
        // round the table's wrap.
        const int last = lastDrawnIndex;
        const float lastValue = table[last];
        const int dist = std::abs (last - index);
        // The shorter way round decides the walk. With 128 entries, last 120 and index 8, the
        // distance is 112 and more than half, so it walks forwards through the wrap over 16
        // entries.
        const bool wraps = dist * 2 > size;
        const int n = wraps ? size - dist : dist;
        const bool backwards = wraps ? index > last : index < last;

        int i = last;
        // Each entry visited writes its step start, so a start passed several times keeps the last
        // value written. `l <= size` bounds the walk.
        for (int l = 0; i != index && l <= size; ++l)
        {
            const float f = (float) l / (float) n;
            if (f < 0.0f || f > 1.0f)
                break;

            const int r = stepIndexLocked ((float) i / (float) size, size, stepCount);
            if (r != last && r != index)
                table[r] = lastValue + (value - lastValue) * f;

            i = wrapIndex (backwards ? i - 1 : i + 1, size);
        }
    }

    table[index] = value;
    lastDrawnIndex = index;
    // Setting a step start changes the curves on either side of it, so the table is rebuilt.
    rebuildLocked();
}

void SeqMod::setDrawing (bool isDrawing)
{
    const juce::ScopedLock sl (stepLock);
    drawing = isDrawing;
    // Ending a stroke forgets the last index, so the next stroke doesn't join on.
    if (! isDrawing)
        lastDrawnIndex = -1;
}

void SeqMod::fillSteps (float value)
{
    const float v = tableValue (value);
    const juce::ScopedLock sl (stepLock);
    juce::FloatVectorOperations::fill (steps.getRawDataPointer(), v, steps.size());
}

//==============================================================================
void SeqMod::process (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! enabled.load() || modType.load() == blankMod)
        return;

    auto& state = *statePtr;
    // The block length is clamped to [0, `maxOutputSamples`]; `held` is the output value from
    // before this block.
    const int n = juce::jlimit (0, ModState::maxOutputSamples, state.numSamples);
    const float held = lastOutput (state.output);
    if (state.output.size() < n)
        state.output.resize (n);
    auto* out = state.output.getRawDataPointer();

    const auto clock = makeClock (sharedData.get(), length, sync);
    const bool bipolar = isOn (range);

    {
        // The editor may be drawing: a busy table holds the last value for this block.
        const juce::ScopedTryLock sl (stepLock);

        for (int i = 0; i < n; ++i)
        {
            float v = held;
            if (sl.isLocked())
            {
                const float g = tableValue (lookupLocked (clock.phaseAt (state.sampleCounter)));
                // Unipolar output maps [-1, 1] to [0, 1]: -1 gives 0 and 0 gives 0.5.
                v = bipolar ? g : juce::jlimit (0.0f, 1.0f, (g + 1.0f) * 0.5f);
            }

            out[i] = v;
            // Only the free-running clock advances per sample.
            if (! clock.synced)
                ++state.sampleCounter;
        }
    }

    settleTail (state.output, n);
    // The phase after the block is kept as `stageTime`; the display phase is stored only when
    // `pushDisplayValue` reports true.
    state.stageTime = clock.phaseAt (state.sampleCounter);
    if (pushDisplayValue (statePtr))
        shownPhase.store (state.stageTime, std::memory_order_relaxed);
}

//==============================================================================
void SeqMod::loadTable (const juce::var& data)
{
    juce::Array<float> table;

    // Array entries that are neither numbers, strings nor bools become 0. Both forms keep at most
    // `maxTableSize` values, so the table size follows what was loaded.
    if (auto* values = data.getArray())
    {
        const int count = juce::jmin (values->size(), maxTableSize);
        table.ensureStorageAllocated (count);
        for (int i = 0; i < count; ++i)
        {
            const auto& v = values->getReference (i);
            table.add (v.isString() || v.isDouble() || v.isInt() || v.isInt64() || v.isBool() ? tableValue ((float) (double) v) : 0.0f);
        }
    }
    else if (data.isString())
    {
        auto text = data.toString();
        if (text.length() > maxAutoDataChars)
            text = text.substring (0, maxAutoDataChars);

        // Tokens that don't parse as numbers read as 0.
        auto parts = juce::StringArray::fromTokens (text, " \t\r\n", "");
        parts.removeEmptyStrings();

        const int count = juce::jmin (parts.size(), maxTableSize);
        table.ensureStorageAllocated (count);
        for (int i = 0; i < count; ++i)
            table.add (tableValue (parts[i].getFloatValue()));
    }

    // Parsing happens before the lock is taken. `table` is destroyed after the lock, so the old
    // storage is freed outside it.
    const juce::ScopedLock sl (stepLock);

    if (table.isEmpty())
    {
        // Nothing usable: a zeroed table of the size in use (never an empty one).
        if (steps.isEmpty())
            steps.insertMultiple (0, 0.0f, defaultTableSize);
        juce::FloatVectorOperations::clear (steps.getRawDataPointer(), steps.size());
    }
    else
    {
        steps.swapWith (table);
    }

    lastDrawnIndex = -1;
}

void SeqMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    // A load whose thread is asked to stop ends after the base state.
    if (juce::Thread::currentThreadShouldExit())
        return;

    for (auto* p : { &numSteps, &shape, &skew, &dest, &amount })
        p->restoreFromTree (node);

    // A legacy "Len" child is copied into a new "Length" child of the caller's tree before
    // `length` restores from it.
    if (! node.getChildWithName ("Length").isValid())
    {
        const auto legacy = node.getChildWithName ("Len");
        if (legacy.isValid())
        {
            juce::ValueTree converted ("Length");
            converted.copyPropertiesAndChildrenFrom (legacy, nullptr);
            node.appendChild (converted, nullptr);
        }
    }

    for (auto* p : { &length, &range, &sync })
        p->restoreFromTree (node);

    loadTable (node.getProperty ("autoData"));
    // Loaded entries between step starts are overwritten by the rebuild from the loaded starts.
    rebuildSteps();
}

void SeqMod::saveState (juce::ValueTree node)
{
    for (auto* p : { &numSteps, &shape, &skew, &dest, &amount, &length, &range, &sync })
        p->saveToTree (node);

    // The table is copied under the lock and formatted outside it, at four decimals, in the text
    // form `loadTable` reads.
    juce::Array<float> copy;
    {
        const juce::ScopedLock sl (stepLock);
        copy = steps;
    }

    juce::StringArray parts;
    parts.ensureStorageAllocated (copy.size());
    for (auto v : copy)
        parts.add (juce::String (v, 4));

    node.setProperty ("autoData", parts.joinIntoString (" "), nullptr);
}

juce::Component* SeqMod::createEditor()
{
    // Returns null when no editor maker is registered.
    return ModulatorEditorFactory::createModulatorEditor (*this);
}
