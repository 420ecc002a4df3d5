#include "modulation/WaveGenMod.h"

#include "modulation/ModulationFunctions.h"
#include "modulation/ModulatorEditorFactory.h"
#include "services/MySharedData.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** Rate used for beat lengths below this many measures (a guard against
    division by zero for values outside the beat range). */
constexpr float shortestMeasures = 1.0f / 256.0f;
constexpr float rateForShortestMeasures = 1.0f / 256.0f;

const juce::Identifier generatorChildId ("WaveGenProcessor");

/** Brings an angle into 0..2 pi. Cheap for the usual case of one step out of
    range; anything non-finite becomes 0. */
inline float wrapAngle (float x) noexcept
{
    if (x >= twoPi)
    {
        x -= twoPi;
        if (x >= twoPi)
            x = std::fmod (x, twoPi);
    }
    else if (x < 0.0f)
    {
        x += twoPi;
        if (x < 0.0f)
            x = std::fmod (x, twoPi) + twoPi;
    }

    // Rounding can land exactly on 2 pi; NaN fails both tests.
    return (x >= 0.0f && x < twoPi) ? x : 0.0f;
}

inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** The generator's volume, skew and phase-angle target that the knobs Amp
    (%), Skew (%) and Phase (degrees) give. */
WaveGenerator::KnobSettings knobSettingsFor (float ampPercent, float skewPercent, float phaseDegrees) noexcept
{
    return { juce::jlimit (0.0f, 1.0f, finiteOr (ampPercent, 0.0f) / 100.0f),
             juce::jlimit (-1.0f, 1.0f, finiteOr (skewPercent, 0.0f) / 100.0f),
             juce::jlimit (-180.0f, 180.0f, finiteOr (phaseDegrees, 0.0f)) / 180.0f * pi };
}

/** A knob's own value in real units, without the modulation on it: what its
    stored "value" holds. */
float ownRealValue (const MidiParam& knob)
{
    return knob.getNormalisableRange().convertFrom0to1 (knob.getValue());
}

/** Skew of the beat range that puts half a measure at the centre of the knob. */
float beatRangeSkew()
{
    return (float) (std::log (0.5) / std::log ((0.5 - 1.0 / 64.0) / (2.0 - 1.0 / 64.0)));
}
} // namespace

//==============================================================================
WaveGenMod::WaveGenMod()
    : generator (std::make_shared<WaveGenerator>())
{
    freq.setUnits ("Hz");
    freq.setDefaultValue (0.5f, true);
    freq.setRangeForMode (ParameterValueObject::Beat,
                          juce::NormalisableRange<float> (minMeasures, maxMeasures, 0.0f, beatRangeSkew()),
                          0, false);
    freq.setRealValue (1.0f);

    amp.setUnits ("%");
    amp.setDefaultValue (50.0f, false);
    amp.setRealValue (50.0f);

    offset.setDefaultValue (0.0f, true);
    offset.setRealValue (0.0f);

    phase.setUnits (juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));
    phase.setDefaultValue (0.0f, false);
    phase.setRealValue (0.0f);

    skew.setUnits ("%");
    skew.setDefaultValue (0.0f, false);
    skew.setRealValue (0.0f);

    modType = lfoMod;

    {
        const juce::ScopedLock sl (modStates.getLock());
        currentState = new ModState();
    }

    generator->updateWavetable();
}

WaveGenMod::~WaveGenMod() = default;

//==============================================================================
float WaveGenMod::getSampleRate() const noexcept
{
    return sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
}

WaveGenMod::Transport WaveGenMod::readTransport() const noexcept
{
    Transport transport;
    if (sharedData == nullptr)
        return transport;

    // A copy: the master processor rewrites the play head once per block.
    const auto position = sharedData->playHead.getPosition();
    if (! position.hasValue())
        return transport;

    // A host tempo of 0 (or garbage) would stop the clock or divide by zero.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        transport.bpm = *bpm;

    if (const auto sig = position->getTimeSignature(); sig.hasValue() && sig->numerator > 0)
        transport.beatsPerBar = (double) sig->numerator;

    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
        transport.ppq = *ppq;

    return transport;
}

float WaveGenMod::rateFromParameter (const MidiParam& rate, const Transport& transport) noexcept
{
    const float value = rate.getRealValue();
    const auto* valueObject = rate.getValueObject();

    // The beat grid is in force exactly while the value object shows "meas";
    // its mode is an atomic, the unit text is not safe to read here.
    if (valueObject != nullptr && valueObject->getActiveMode() == ParameterValueObject::Beat)
    {
        if (! (value >= shortestMeasures))
            return rateForShortestMeasures;

        const double hz = transport.bpm / (transport.beatsPerBar * 60.0) / (double) value;
        return std::isfinite (hz) ? (float) hz : 0.0f;
    }

    return finiteOr (value, 0.0f);
}

float WaveGenMod::getRateHz() const noexcept
{
    return rateFromParameter (freq, readTransport());
}

void WaveGenMod::updateFrequency()
{
    const auto unit = freq.getUnits();
    if (unit != "meas" && unit != "Hz")
        freq.setUnits ("Hz");

    const float sampleRate = getSampleRate();
    if (sampleRate > 0.0f)
        generator->setPhaseIncrement (getRateHz() / sampleRate * twoPi);
}

//==============================================================================
void WaveGenMod::process (ModState::Ptr state)
{
    if (state == nullptr || ! enabled.load() || modType.load() == blankMod)
        return;

    // 1. The rate, from one consistent read of the transport.
    const auto transport = readTransport();
    const float rateHz = rateFromParameter (freq, transport);
    const float sampleRate = getSampleRate();

    if (sampleRate > 0.0f)
        generator->setPhaseIncrement (rateHz / sampleRate * twoPi);

    // 2. The generator follows the knobs, modulation included; the editor
    //    reads these.
    const auto knobs = knobSettingsFor (amp.getRealValue(), skew.getRealValue(), phase.getRealValue());
    const float depth = knobs.volume;
    const float phaseOffset = knobs.phaseAngleTarget;

    generator->volume = depth;
    generator->skew = knobs.skew;
    generator->updateWavetable();
    generator->phaseAngleTarget = phaseOffset;

    if (! (sampleRate > 0.0f))
        return;

    // 3. Output storage: reserved at construction; longer blocks run in chunks.
    const int n = juce::jlimit (0, ModState::maxOutputSamples, state->numSamples);
    if (state->output.size() < n)
        state->output.resize (n);

    const float increment = wrapAngle (rateHz / sampleRate * twoPi);
    const float unipolarOffset = range.getRealValue() >= 0.5f ? 0.0f : 1.0f;
    const float gain = 0.5f * depth;

    // 4. Start phase: from the host's beat position while synced, else free.
    float p = 0.0f;
    if (sync.getRealValue() >= 0.5f)
    {
        const double beatsPerCycle = rateHz > 0.0f ? (transport.bpm / 60.0) / (double) rateHz : 1.0;
        const double cycles = transport.ppq / beatsPerCycle;
        const double fraction = cycles - std::floor (cycles);
        p = wrapAngle ((float) (fraction * (double) twoPi));
    }
    else
    {
        p = wrapAngle (state->phase);
    }

    // 5. One table for the whole block (never blocks; the stand-in is left as
    //    soon as the rendered table is ready).
    const auto table = generator->getWavetable();
    const auto& gen = *generator;
    auto* out = state->output.getRawDataPointer();

    for (int i = 0; i < n; ++i)
    {
        const float angle = wrapAngle (p + phaseOffset);
        const float s = gen.getSampleFromTable (table, angle, 1.0f);
        out[i] = (s + unipolarOffset) * gain;
        p = wrapAngle (p + increment);
    }

    settleTail (state->output, n);

    state->phase = p;
    state->sampleCounter += n;

    pushDisplayValue (state);

    generator->displayPhase = wrapAngle (p + phaseOffset);
}

//==============================================================================
void WaveGenMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    if (! node.isValid())
        return;

    for (auto* p : { &freq, &amp, &offset, &phase, &skew, &range, &sync })
        p->restoreFromTree (node);

    // The generator's settings may also come in a child of their own.
    const auto child = node.getChildWithName (generatorChildId);
    generator->loadState (child.isValid() ? child : node);

    updateFrequency();
}

void WaveGenMod::saveState (juce::ValueTree node)
{
    if (! node.isValid())
        return;

    for (auto* p : { &freq, &amp, &skew, &phase, &offset, &range, &sync })
        p->saveToTree (node);

    // The volume, skew and phase-angle target are what every block derives
    // from Amp, Skew and Phase, modulation included. They are stored as the
    // knobs' own values give them, so that a node never depends on whether a
    // block ran since the last load or edit, nor on where a modulator had
    // moved those knobs: a preset loaded while audio runs stays equal to
    // itself, and the preset box does not take the running LFO for an edit.
    generator->saveState (node, knobSettingsFor (ownRealValue (amp), ownRealValue (skew), ownRealValue (phase)));
}

juce::Component* WaveGenMod::createEditor()
{
    return ModulatorEditorFactory::createModulatorEditor (*this);
}
