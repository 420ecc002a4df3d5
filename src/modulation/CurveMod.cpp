/*
 * Runs a breakpoint curve as a modulator. Each block it turns play-head position, tempo and sample
 * rate into a PhaseClock, then writes the curve's value at the clock's phase for every output
 * sample. In loop mode the phase comes from the play head (synced) or from a per-state sample
 * counter. Otherwise a one-shot moves through armed, running and finished stages, driven by the
 * input level against triggerLevel or by trigger. The curve's points are read under a try-lock, so
 * the audio thread never waits for the editor. Parameter and curve changes are forwarded as change
 * messages.
 */
#include "modulation/CurveMod.h"

#include "modulation/ModulationFunctions.h"
#include "modulation/ModulatorEditorFactory.h"
#include "services/MySharedData.h"
#include "shared/FrameworkLook.h"
#include "shared/StoredValues.h"

#include <cmath>

namespace
{
constexpr float fallbackSampleRate = 44100.0f;

// A circle with an arrow to its right, drawn in about 19 by 12 units; it becomes Loop Mode's off
// icon.
juce::Path makeLoopModeIcon()
{
    juce::Path p;
    p.addEllipse (0.0f, 4.0f, 8.0f, 8.0f);
    p.startNewSubPath (11.0f, 8.0f);
    p.lineTo (18.0f, 8.0f);
    p.startNewSubPath (14.0f, 4.0f);
    p.lineTo (19.0f, 8.0f);
    p.startNewSubPath (14.0f, 12.0f);
    p.lineTo (19.0f, 8.0f);
    return p;
}

/** What one block's phases depend on, read once per block. */
struct PhaseClock
{
    bool synced = false;
    bool looping = true;
    double lengthMeasures = 1.0;
    double ppq = 0.0;
    double samplesPerCycle = 0.0;   ///< looping, free: 0 = no sample rate
    double cycleMs = 0.0;           ///< one-shot

    // Synced: ppq / 4 modulo the length (ppq 6, length 1 gives fmod(1.5, 1) = 0.5). Free loop:
    // sampleCounter modulo samplesPerCycle. One-shot: stageTime over cycleMs. A non-finite result
    // becomes 0 and any other result is clamped to 0..1.
    float phaseAt (const AutoMod::ModState& state) const noexcept
    {
        double p = 0.0;
        if (synced)
            p = std::fmod (ppq / 4.0, lengthMeasures) / lengthMeasures;
        else if (looping)
            p = samplesPerCycle > 0.0 ? std::fmod ((double) state.sampleCounter, samplesPerCycle) / samplesPerCycle : 0.0;
        else
            p = cycleMs > 0.0 ? state.stageTime / cycleMs : 0.0;

        return std::isfinite (p) ? (float) juce::jlimit (0.0, 1.0, p) : 0.0f;
    }
};

PhaseClock makeClock (const MySharedData* shared, const MidiParam& length, const MidiParam& sync,
                      const MidiParam& loopMode) noexcept
{
    PhaseClock clock;
    const double l = length.getRealValue();
    // Floored at 1/64 measure so phaseAt never divides by zero; a non-finite length falls back to
    // 1.
    clock.lengthMeasures = std::isfinite (l) ? juce::jmax (l, 1.0 / 64.0) : 1.0;
    clock.synced = isOn (sync);
    clock.looping = isOn (loopMode);

    // These defaults apply when there is no shared data or the host gives no usable tempo or time
    // signature.
    double tempo = 120.0;
    int beatsPerBar = 4;
    double sampleRate = 0.0;

    if (shared != nullptr)
    {
        const auto& position = shared->playHead.position;
        clock.ppq = position.getPpqPosition().orFallback (0.0);
        tempo = position.getBpm().orFallback (120.0);
        beatsPerBar = shared->playHead.getTimeSigNumerator();
        sampleRate = shared->getSampleRate();
    }

    if (! std::isfinite (clock.ppq))
        clock.ppq = 0.0;
    if (! (tempo > 0.0) || ! std::isfinite (tempo))
        tempo = 120.0;
    if (beatsPerBar <= 0)
        beatsPerBar = 4;

    // E.g. 4 beats, 48000 Hz, 120 BPM, length 1: 4 × 24000 × 1 = 96000 samples per cycle. Without
    // a sample rate it stays 0, which phaseAt turns into phase 0.
    if (sampleRate > 0.0)
        clock.samplesPerCycle = beatsPerBar * (sampleRate / (tempo / 60.0)) * clock.lengthMeasures;

    // Same example: 1 × 4 × 60000 / 120 = 2000 ms per pass.
    clock.cycleMs = clock.lengthMeasures * beatsPerBar * 60000.0 / tempo;
    return clock;
}
} // namespace

//==============================================================================
CurveMod::CurveMod()
{
    setUpMeasureLengthParam (length);

    if (auto* vo = loopMode.getValueObject())
    {
        vo->setIcon (makeLoopModeIcon());
        vo->setOnIcon (FrameworkLook::getIconPath (FrameworkIcons::loop));
        vo->setColour (juce::Colour (0xff9acd32), true);
    }

    // The destructor removes the same five listeners.
    for (auto* b : std::initializer_list<juce::ChangeBroadcaster*> { &length, &loopMode, &sync, &range, &curve })
        b->addChangeListener (this);

    modType = curveMod;

    const juce::ScopedLock sl (modStates.getLock());
    currentState = new ModState();
}

CurveMod::~CurveMod()
{
    for (auto* b : std::initializer_list<juce::ChangeBroadcaster*> { &length, &loopMode, &sync, &range, &curve })
        b->removeChangeListener (this);
}

void CurveMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}

//==============================================================================
double CurveMod::getCycleMs() const noexcept
{
    return makeClock (sharedData.get(), length, sync, loopMode).cycleMs;
}

float CurveMod::getPhase (const ModState& state) const noexcept
{
    return makeClock (sharedData.get(), length, sync, loopMode).phaseAt (state);
}

//==============================================================================
// Long: the points' try-lock is held while every output sample of the block
// is evaluated; the looping and triggered paths share it and the block's
// settings through the lambdas above them.
void CurveMod::process (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! enabled.load() || modType.load() == blankMod)
        return;

    auto& state = *statePtr;
    const float level = state.inputLevel;
    lastInputLevel = level;
    const float threshold = triggerLevel.load();

    // Only the one-shot tick uses the rate; 44100 is used when the shared data gives none or a
    // non-finite value.
    float sampleRate = sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
    if (! (sampleRate > 0.0f) || ! std::isfinite (sampleRate))
        sampleRate = fallbackSampleRate;

    // The clock is built once per block, so every sample in it shares one tempo, position and
    // length.
    const auto clock = makeClock (sharedData.get(), length, sync, loopMode);
    const bool bipolar = range.getNormalisedValue() > 0.5f;
    const int n = juce::jlimit (0, ModState::maxOutputSamples, state.numSamples);
    // held is the last value already in the output; every sample takes it when the try-lock fails.
    const float held = lastOutput (state.output);

    // The editor may be editing the points: a busy curve holds the last value.
    const juce::ScopedTryLock sl (curve.pointLock);
    // Bipolar maps y 0..1 to −1..1, e.g. 0.75 gives 0.5.
    auto valueAt = [&] (float x) noexcept
    {
        if (! sl.isLocked())
            return held;
        const float y = curve.evaluateLocked (x);
        return bipolar ? 2.0f * y - 1.0f : y;
    };

    auto prepareOutput = [&]
    {
        if (state.output.size() < n)
            state.output.resize (n);
        return state.output.getRawDataPointer();
    };

    // A free loop advances sampleCounter once per sample, so the phase moves within the block. A
    // synced phase stays fixed for the whole block because ppq is read once.
    if (clock.looping)
    {
        auto* out = prepareOutput();
        for (int i = 0; i < n; ++i)
        {
            out[i] = valueAt (clock.phaseAt (state));
            if (! clock.synced)
                ++state.sampleCounter;
        }

        // In loop mode stageTime keeps the end-of-block phase.
        state.stageTime = clock.phaseAt (state);
    }
    else
    {
        // A state handed over from another kind may carry any stage: re-arm it.
        if (state.stage < 0 || state.stage > 2)
        {
            state.stage = 0;
            state.gate = false;
        }

        if (state.stage == 0)
        {
            // A level not above the threshold (NaN included) keeps the state armed. The output is
            // left unwritten and only the display is updated.
            if (! (level > threshold))
            {
                publishDisplay (statePtr, clock.phaseAt (state));
                return;
            }

            // The level crossed the threshold, so the run starts from stageTime 0.
            state.stageTime = 0.0f;
            state.gate = true;
            state.stage = 1;
        }

        auto* out = prepareOutput();
        const double cycleMs = clock.cycleMs;

        if (state.stage == 1)
        {
            // Milliseconds per sample, e.g. 1000 / 48000 ≈ 0.0208, so a 2000 ms pass takes 96000
            // samples.
            const float tick = 1000.0f / sampleRate;
            for (int i = 0; i < n; ++i)
            {
                // A non-positive cycle counts as already finished. Once d reaches 1 the state
                // moves to stage 2 and the gate closes, which stops stageTime. The rest of the
                // block then holds the end value.
                double d = cycleMs > 0.0 ? state.stageTime / cycleMs : 1.0;
                if (! (d < 1.0))
                {
                    state.gate = false;
                    state.stage = 2;
                    d = 1.0;
                }

                out[i] = valueAt ((float) d);
                if (state.gate)
                    state.stageTime += tick;
            }

            // Caps stageTime at the cycle length so it cannot overshoot by the last tick.
            state.stageTime = (float) juce::jmin ((double) state.stageTime, juce::jmax (0.0, cycleMs));
        }
        else
        {
            // A level at or below the threshold re-arms the state, but this block still outputs
            // the end value.
            if (level <= threshold)
            {
                state.stage = 0;
                state.gate = false;
            }

            const float end = valueAt (1.0f);
            for (int i = 0; i < n; ++i)
                out[i] = end;

            state.stageTime = (float) juce::jmax (0.0, cycleMs);
        }
    }

    settleTail (state.output, n);
    publishDisplay (statePtr, clock.phaseAt (state));
}

void CurveMod::publishDisplay (ModState::Ptr state, float phase) noexcept
{
    // The phase is published for the editor only when pushDisplayValue returns true.
    if (pushDisplayValue (state))
        shownPhase.store (phase, std::memory_order_relaxed);
}

//==============================================================================
void CurveMod::trigger (ModState::Ptr state, bool)
{
    if (state == nullptr)
        return;

    // In loop mode a trigger only adopts the state; the phase keeps following the clock.
    adoptAsCurrent (state);

    if (! isOn (loopMode))
    {
        // A one-shot starts running at once, bypassing the threshold check in process.
        state->stageTime = 0.0f;
        state->gate = true;
        state->stage = 1;
    }
}

void CurveMod::retrigger (bool hard)
{
    trigger (getCurrentState(), hard);
}

//==============================================================================
void CurveMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    for (auto* p : { &length, &loopMode, &sync, &range })
        p->restoreFromTree (node);

    triggerLevel = readStoredFloat (node, "triggerLevel", triggerLevel.load());

    // Without a "curve" child the curve keeps its current points.
    const auto curveNode = node.getChildWithName ("curve");
    if (curveNode.isValid())
        curve.loadState (curveNode);
}

void CurveMod::saveState (juce::ValueTree node)
{
    for (auto* p : { &length, &loopMode, &sync, &range })
        p->saveToTree (node);

    node.setProperty ("triggerLevel", triggerLevel.load(), nullptr);

    juce::ValueTree curveNode ("curve");
    // The child is appended before it is filled; because ValueTree is shared, what curve.saveState
    // writes lands in this child.
    node.appendChild (curveNode, nullptr);
    curve.saveState (curveNode);
}

juce::Component* CurveMod::createEditor()
{
    return ModulatorEditorFactory::createModulatorEditor (*this);
}
