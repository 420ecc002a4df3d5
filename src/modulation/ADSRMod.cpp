/*
 * Runs an attack-decay-sustain-release envelope for a modulation state, driven by the block's
 * input level. The constructor sets up the seven parameters and posts their listener registration
 * to the message thread, and every parameter change derives the cached stage times and sustain
 * level again. `process` gates once per block on `inputLevel` against `triggerLevel`, then
 * advances the stage clock per sample and writes `curveValue` results into the state's output.
 * `updateTimes` turns parameter values into milliseconds, using units that `refreshUnits` caches
 * in atomics. `findTimeForLevel` inverts the attack or release curve, so a soft start can continue
 * from the last output.
 */
#include "modulation/ADSRMod.h"

#include "modulation/ModulationFunctions.h"
#include "modulation/ModulatorEditorFactory.h"
#include "services/MySharedData.h"
#include "shared/StoredValues.h"

#include <cmath>

namespace
{
// Stage clock rate used whenever the shared data gives no positive, finite sample rate.
constexpr float fallbackClockRate = 44100.0f;
// Every derived stage time is clamped to 0.1..10000 ms, so no stage has zero length.
constexpr float minStageMs = 0.1f;
constexpr float maxStageMs = 10000.0f;
// Twelve halvings narrow the search to 1/4096 of the stage time before interpolating, e.g. about
// 0.24 ms of a 1000 ms attack.
constexpr int bisectionSteps = 12;

/** Sets the last output value; an empty array gets one value (the storage is
    reserved, so this does not allocate). */
void setLastOutput (juce::Array<float>& output, float value) noexcept
{
    // An empty array gets its first element; otherwise the last element is overwritten in place.
    if (output.isEmpty())
        output.add (value);
    else
        output.getRawDataPointer()[output.size() - 1] = value;
}

/** Quadratic Bezier from 0 to 1 with control point `control`: linear at 0.5. */
float bezier (float f, float control) noexcept
{
    // Control 0 gives f², 1 gives 2f - f², and 0.5 gives f: at f = 0.5 that is 2·0.5·0.5·0.5 +
    // 0.25 = 0.5.
    return 2.0f * f * (1.0f - f) * control + f * f;
}

float progress (float timeMs, float stageMs) noexcept
{
    // Elapsed fraction of a stage, clamped to 0..1, e.g. 250 ms of a 1000 ms stage gives 0.25; a
    // stage of zero or negative length counts as finished.
    return stageMs > 0.0f ? juce::jlimit (0.0f, 1.0f, timeMs / stageMs) : 1.0f;
}
} // namespace

//==============================================================================
ADSRMod::ADSRMod()
{
    attack.setUnits ("ms");
    attack.setDefaultValue (0.05f, true);
    attack.setValueInternal (0.3f, false, 0.0);

    decay.setUnits ("ms");
    decay.setDefaultValue (0.1f, true);
    decay.setValueInternal (0.3f, false, 0.0);

    sustain.setUnits ("%");
    sustain.setDefaultValue (0.5f, true);
    sustain.setRealValue (50.0f);

    release.setUnits ("ms");
    release.setDefaultValue (0.3f, true);
    release.setRealValue (500.0f);

    attackSlope.setUnits ("%");
    attackSlope.setDefaultValue (0.3f, true);
    attackSlope.setValueInternal (0.5f, false, 0.0);

    decaySlope.setUnits ("%");
    decaySlope.setDefaultValue (0.7f, true);
    decaySlope.setValueInternal (0.5f, false, 0.0);

    releaseSlope.setUnits ("%");
    releaseSlope.setDefaultValue (0.7f, true);
    releaseSlope.setValueInternal (0.5f, false, 0.0);

    modType = adsrMod;

    {
        const juce::ScopedLock sl (modStates.getLock());
        currentState = new ModState();
    }

    // Units are cached before the times are derived, because `updateTimes` reads them through
    // `unitOf`.
    refreshUnits();
    updateTimes();

    // Listener registration belongs on the message thread; the envelope may be
    // built on the load-save thread, and may be gone by the time this runs.
    juce::WeakReference<AutoMod> weakThis (this);
    // The weak reference goes null if the envelope is destroyed before the message runs, and then
    // registration is skipped.
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* envelope = dynamic_cast<ADSRMod*> (weakThis.get()))
            envelope->registerAsListener();
    });
}

ADSRMod::~ADSRMod()
{
    for (auto* p : { &attack, &decay, &sustain, &release, &attackSlope, &decaySlope, &releaseSlope })
        p->removeChangeListener (this);
}

void ADSRMod::registerAsListener()
{
    for (auto* p : { &attack, &decay, &sustain, &release, &attackSlope, &decaySlope, &releaseSlope })
        p->addChangeListener (this);
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (clockRate.load() != 0.0f)
    {
        // Units first, then times, then the change message, so the editor reads values that are
        // already derived.
        refreshUnits();
        updateTimes();
        sendChangeMessage();
    }
}

//==============================================================================
void ADSRMod::refreshUnits()
{
    // Maps the unit text of the parameter's unquantised range set to a UnitKind; a missing value
    // object or any unknown text gives unitOther.
    auto kindOf = [] (const MidiParam& p)
    {
        auto* vo = p.getValueObject();
        if (vo == nullptr)
            return (int) unitOther;

        const auto unit = vo->getRangeSetUnit (ParameterValueObject::Unquantised);
        if (unit == "ms")   return (int) unitMs;
        if (unit == "meas") return (int) unitMeas;
        if (unit == "%")    return (int) unitPercent;
        if (unit == "dB")   return (int) unitDb;
        return (int) unitOther;
    };

    attackUnit = kindOf (attack);
    decayUnit = kindOf (decay);
    releaseUnit = kindOf (release);
    sustainUnit = kindOf (sustain);
}

int ADSRMod::unitOf (const MidiParam& p, const std::atomic<int>& ownUnit) const noexcept
{
    auto* vo = p.getValueObject();
    if (vo == nullptr)
        return unitOther;

    // The active mode decides the unit: Beat is always measures, Pitch is always "other" (the time
    // is then left unchanged), and Unquantised uses the cached unit.
    switch (vo->getActiveMode())
    {
        case ParameterValueObject::Beat:        return unitMeas;
        case ParameterValueObject::Pitch:       return unitOther;
        case ParameterValueObject::Unquantised: return ownUnit.load();
    }
    return unitOther;
}

void ADSRMod::updateTimes() noexcept
{
    // Without shared data, 120 bpm and four beats per bar are assumed.
    double tempo = 120.0;
    int beatsPerBar = 4;
    if (sharedData != nullptr)
    {
        tempo = sharedData->playHead.position.getBpm().orFallback (120.0);
        beatsPerBar = sharedData->playHead.getTimeSigNumerator();
    }
    // The negated comparison also catches NaN tempo.
    if (! (tempo > 0.0) || ! std::isfinite (tempo))
        tempo = 120.0;
    if (beatsPerBar <= 0)
        beatsPerBar = 4;

    auto deriveTime = [&] (const MidiParam& p, const std::atomic<int>& unit, std::atomic<float>& target)
    {
        double ms = 0.0;
        switch (unitOf (p, unit))
        {
            case unitMs:   ms = p.getRealValue(); break;
            // Bars to ms: at 120 bpm and 4 beats per bar, 120/(4·60) = 0.5 bars per second, so 1
            // meas becomes 2000 ms.
            case unitMeas: ms = p.getRealValue() / (tempo / (beatsPerBar * 60.0)) * 1000.0; break;
            default:       return; // any other unit leaves the time as it was
        }

        // A non-finite result leaves the previous time in place.
        if (std::isfinite (ms))
            target = (float) juce::jlimit ((double) minStageMs, (double) maxStageMs, ms);
    };

    deriveTime (attack, attackUnit, attackMs);
    deriveTime (decay, decayUnit, decayMs);
    deriveTime (release, releaseUnit, releaseMs);

    const float v = sustain.getRealValue();
    float level = v;
    switch (unitOf (sustain, sustainUnit))
    {
        // For example, -6 dB gives 10^-0.3 ≈ 0.501; -100 dB or below is treated as silence (0).
        case unitDb:      level = v <= -100.0f ? 0.0f : std::pow (10.0f, v * 0.05f); break;
        // 50 % becomes 0.5; any other unit uses the real value as a level directly, clamped below.
        case unitPercent: level = v / 100.0f; break;
        default:          break;
    }

    if (std::isfinite (level))
        sustainLevel = juce::jlimit (0.0f, 1.0f, level);
}

//==============================================================================
float ADSRMod::curveValue (int stage, float timeMs, float releaseFrom) const noexcept
{
    switch (stage)
    {
        case 1:
            // The slope's normalised value is inverted into the control point, so 0.5 (0 %) is a
            // straight rise from 0 to 1.
            return bezier (progress (timeMs, attackMs.load()), 1.0f - attackSlope.getNormalisedValue());

        case 2:
        {
            const float s = sustainLevel.load();
            // Decay falls from 1 to the sustain level, e.g. sustain 0.5, linear, halfway gives
            // 0.5·0.5 + 0.5 = 0.75.
            return (1.0f - bezier (progress (timeMs, decayMs.load()), decaySlope.getNormalisedValue())) * (1.0f - s) + s;
        }

        case 3:
            return sustainLevel.load();

        case 4:
            // Release falls from `releaseFrom` to 0 along the release curve.
            return (1.0f - bezier (progress (timeMs, releaseMs.load()), releaseSlope.getNormalisedValue())) * releaseFrom;

        default:
            return 0.0f;
    }
}

float ADSRMod::getStageValue (const ModState& state) const noexcept
{
    return curveValue (state.stage, state.stageTime, state.releaseStart);
}

float ADSRMod::getCurrentLevel() const noexcept
{
    const float v = getDisplayLevel();
    // Non-finite display levels read as 0.
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

//==============================================================================
void ADSRMod::process (ModState::Ptr statePtr)
{
    // A null, disabled or untyped state leaves the output untouched.
    if (statePtr == nullptr || ! enabled.load() || modType.load() == blankMod)
        return;

    auto& state = *statePtr;
    // Derived again every block, so times set in measures follow tempo changes.
    updateTimes();

    float rate = sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
    if (! (rate > 0.0f) || ! std::isfinite (rate))
        rate = fallbackClockRate;
    clockRate = rate;

    const float level = state.inputLevel;
    lastInputLevel = level;
    const float threshold = triggerLevel.load();

    // The gate, once per block. A level equal to the threshold does nothing,
    // and so does a non-finite one (every comparison fails).
    if (level > threshold && (! state.gate || state.stage == 0 || state.stage == 4))
    {
        // The attack restarts from 0 when the level crosses the threshold while idle, gate-off or
        // releasing; a running attack, decay or sustain is left alone.
        state.stage = 1;
        state.gate = true;
        setLastOutput (state.output, 0.0f);
        state.stageTime = 0.0f;
    }
    else if (state.gate && state.stage >= 1 && state.stage <= 3 && level < threshold)
    {
        // Release begins only from stages 1..3 and starts from the last output, e.g. a gate
        // closing mid-attack at 0.6 releases from 0.6.
        state.stage = 4;
        state.releaseStart = lastOutput (state.output);
        state.stageTime = 0.0f;
    }

    if (state.gate)
    {
        // The count is clamped to the reserved maximum so the resize stays within reserved
        // storage.
        const int n = juce::jlimit (0, ModState::maxOutputSamples, state.numSamples);
        if (state.output.size() < n)
            state.output.resize (n);
        auto* out = state.output.getRawDataPointer();

        // Milliseconds per sample, e.g. about 0.0208 ms at 48 kHz.
        const float tick = 1000.0f / rate;
        const float aMs = attackMs.load(), dMs = decayMs.load(), rMs = releaseMs.load();

        for (int i = 0; i < n; ++i)
        {
            // Time advances before evaluation, so a new stage's first sample lies one tick in.
            state.stageTime += tick;

            switch (state.stage)
            {
                case 1:
                    // Subtracting keeps the overshoot, carrying it into the decay stage.
                    if (state.stageTime >= aMs) { state.stageTime -= aMs; state.stage = 2; }
                    break;
                case 2:
                    if (state.stageTime >= dMs) { state.stageTime -= dMs; state.stage = 3; }
                    break;
                case 3:
                    break;
                case 4:
                    // Past the release time the envelope goes idle, and this sample and the rest
                    // write 0.
                    if (state.stageTime >= rMs) { state.stage = 0; state.gate = false; }
                    break;
                default:
                    state.gate = false;
                    break;
            }

            out[i] = state.gate ? getStageValue (state) : 0.0f;
        }

        settleTail (state.output, n);
    }

    if (! state.gate)
        state.stage = 0;

    if (pushDisplayValue (statePtr))
        shownStage.store ({ state.stage, state.stageTime }, std::memory_order_relaxed);
}

//==============================================================================
void ADSRMod::trigger (ModState::Ptr state, bool hard)
{
    if (state == nullptr)
        return;

    if (! enabled.load() || modType.load() == blankMod)
    {
        state->gate = false;
        state->stageTime = 0.0f;
        return;
    }

    // Makes the state current before starting its attack.
    adoptAsCurrent (state);

    startAttack (hard, state);
}

void ADSRMod::retrigger (bool hard)
{
    if (enabled.load() && modType.load() != blankMod)
        startAttack (hard, nullptr);
}

void ADSRMod::startAttack (bool hard, ModState::Ptr state)
{
    // A null state means the current one; if there is none, nothing happens.
    if (state == nullptr)
        state = getCurrentState();
    if (state == nullptr)
        return;

    state->stage = 1;
    state->gate = true;

    if (hard)
    {
        state->sampleCounter = 0;
        state->stageTime = 0.0f;
        setLastOutput (state->output, 0.0f);
    }
    else
    {
        // Soft start: the stage time is chosen where the curve meets the last output, so the
        // output does not jump.
        state->stageTime = findTimeForLevel (state);
    }
}

float ADSRMod::findTimeForLevel (ModState::Ptr state) const
{
    if (state == nullptr)
        return 0.0f;

    const float c = lastOutput (state->output);
    const bool releasing = state->stage == 4;
    const float from = state->releaseStart;

    float hi;
    if (releasing)
    {
        // In release, an output not clearly below `releaseStart` (within 0.1 %, or NaN) starts at
        // time 0.
        if (! (c < 0.999f * from))
            return 0.0f;
        hi = releaseMs.load();
    }
    else
    {
        // Near 0 the attack starts from its beginning; near 1 it starts at its end, so the next
        // tick moves to decay.
        if (! (c > 0.001f))
            return 0.0f;
        if (c >= 0.999f)
            return attackMs.load();
        hi = attackMs.load();
    }

    const int stage = releasing ? 4 : 1;
    float lo = 0.0f;

    // The attack curve rises and the release curve falls; bisect towards c.
    for (int i = 0; i < bisectionSteps; ++i)
    {
        const float mid = 0.5f * (lo + hi);
        const float v = curveValue (stage, mid, from);
        // Attack rises and release falls, so "still short of c" means the answer lies above mid.
        if (releasing ? v > c : v < c)
            lo = mid;
        else
            hi = mid;
    }

    const float vLo = curveValue (stage, lo, from);
    const float vHi = curveValue (stage, hi, from);
    // Flat ends would divide by zero, so the lower bound is returned.
    if (vHi == vLo)
        return lo;

    // Linear interpolation between the two bracketing points, clamped into them.
    return juce::jlimit (lo, hi, lo + (c - vLo) / (vHi - vLo) * (hi - lo));
}

//==============================================================================
void ADSRMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    // Sustain is restored last so the unit forcing below overrides whatever it loaded.
    for (auto* p : { &attack, &decay, &release, &attackSlope, &decaySlope, &releaseSlope, &range, &sync, &sustain })
        p->restoreFromTree (node);

    // Older states may hold Sustain in dB; it is always a percentage now.
    sustain.setUnits ("%");
    sustain.setMaxRange (0.0f, 100.0f);
    sustain.setCurrentRange (0.0f, 100.0f);

    // The current threshold is passed as the fallback.
    triggerLevel = readStoredFloat (node, "triggerLevel", triggerLevel.load());

    // Units may have changed with the restored parameters, so they are cached again before
    // deriving the times.
    refreshUnits();
    updateTimes();
}

void ADSRMod::saveState (juce::ValueTree node)
{
    for (auto* p : { &attack, &decay, &sustain, &release, &attackSlope, &decaySlope, &releaseSlope, &range, &sync })
        p->saveToTree (node);

    node.setProperty ("triggerLevel", triggerLevel.load(), nullptr);
}

juce::Component* ADSRMod::createEditor()
{
    return ModulatorEditorFactory::createModulatorEditor (*this);
}
