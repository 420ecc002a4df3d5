/*
 * Follows the input level as a 0..1 envelope. Each block it converts the state's input level to
 * dB, maps it into the envRangeMin..envRangeMax window, holds it while it falls and smooths it per
 * sample with one-pole attack and release filters. Between blocks the envelope, held level and
 * hold countdown live in the state's phase, heldLevel and holdCounter fields, so each state
 * follows on its own. The window bounds are atomics written by the editor and by loadState, which
 * keeps them ordered.
 */
#include "modulation/EnvFollMod.h"

#include "modulation/ModulationFunctions.h"
#include "modulation/ModulatorEditorFactory.h"
#include "services/MySharedData.h"
#include "shared/StoredValues.h"

#include <cmath>

namespace
{
constexpr float silenceDb = -100.0f;

/** One-pole coefficient for a time constant in ms; 1 (instant) for tiny times. */
float onePoleCoefficient (float ms, float sampleRate) noexcept
{
    // Times at or below 0.01 ms, and NaN, mean an instant jump. E.g. 10 ms at 48000 Hz gives 1 −
    // exp(−1/480) ≈ 0.00208 per sample.
    if (! (ms > 0.01f))
        return 1.0f;
    return 1.0f - std::exp (-1.0f / (ms * sampleRate * 0.001f));
}

} // namespace

EnvFollMod::EnvFollMod()
{
    attack.setName ("A");
    attack.setUnits ("ms");
    attack.setDefaultValue (0.05f, true);
    attack.setValueInternal (0.3f, false, 0.0);

    release.setName ("R");
    release.setUnits ("ms");
    release.setDefaultValue (0.3f, true);
    release.setRealValue (500.0f);

    attackSlope.setName ("slope");
    attackSlope.setUnits ("%");
    attackSlope.setDefaultValue (0.3f, true);
    attackSlope.setValueInternal (0.5f, false, 0.0);

    releaseSlope.setName ("slope");
    releaseSlope.setUnits ("%");
    releaseSlope.setDefaultValue (0.7f, true);
    releaseSlope.setValueInternal (0.5f, false, 0.0);

    hold.setName ("hold");
    hold.setUnits ("ms");
    hold.setDefaultValue (0.05f, true);
    hold.setValueInternal (0.3f, false, 0.0);

    modType = envFollowerMod;

    const juce::ScopedLock sl (modStates.getLock());
    currentState = new ModState();
}

EnvFollMod::~EnvFollMod() = default;

float EnvFollMod::mapLevel (float levelDb) const noexcept
{
    const float lo = envRangeMin.load (std::memory_order_relaxed);
    const float hi = envRangeMax.load (std::memory_order_relaxed);

    // An empty window would divide by zero: treat it as a threshold instead.
    if (! (hi > lo))
        return levelDb >= lo ? 1.0f : 0.0f;

    // E.g. a window of −60..0 dB and a level of −30 dB give 0.5. A non-finite w falls back to the
    // threshold rule.
    const float w = (levelDb - lo) / (hi - lo);
    return std::isfinite (w) ? juce::jlimit (0.0f, 1.0f, w) : (levelDb >= lo ? 1.0f : 0.0f);
}

void EnvFollMod::process (ModState::Ptr state)
{
    if (state == nullptr || ! enabled.load() || modType.load() == blankMod)
        return;

    const float sampleRate = sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
    // Without a sample rate no coefficient can be computed, so the block is skipped and the output
    // is left as it was.
    if (! (sampleRate > 0.0f))
        return;

    const float attackCoef = onePoleCoefficient (attack.getRealValue(), sampleRate);
    const float releaseCoef = onePoleCoefficient (release.getRealValue(), sampleRate);
    // The hold length in samples is clamped so the cast to int cannot overflow; 20 ms at 48000 Hz
    // gives 960.
    const int holdSamples = (int) juce::jlimit (0.0f, 1.0e9f, hold.getRealValue() * sampleRate * 0.001f);

    // Restores the per-state envelope, last held target and hold countdown; non-finite values
    // restart at 0.
    float env = std::isfinite (state->phase) ? state->phase : 0.0f;
    float previous = std::isfinite (state->heldLevel) ? state->heldLevel : 0.0f;
    int counter = (int) juce::jlimit (-1.0e9f, 1.0e9f, std::isfinite (state->holdCounter) ? state->holdCounter : 0.0f);

    const int n = juce::jlimit (0, ModState::maxOutputSamples, state->numSamples);
    if (state->output.size() < n)
        state->output.resize (n);
    auto* out = state->output.getRawDataPointer();

    // One level per block: the mapping is the same for every sample.
    const float x = std::abs (state->inputLevel);
    // E.g. input 0.5 gives about −6.02 dB, which the default window maps to about 0.90. Zero,
    // negative peaks below −100 dB and NaN all clamp to −100.
    const float db = x > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (x)) : silenceDb; // NaN lands here too
    const float target = mapLevel (db);

    for (int i = 0; i < n; ++i)
    {
        float w = target;

        // A falling target is replaced by the previous held value until the countdown runs out. A
        // rising or equal target restarts the countdown at holdSamples.
        if (w < previous)
        {
            if (counter > 0)
            {
                w = previous;
                --counter;
            }
        }
        else
        {
            counter = holdSamples;
        }

        // A rise uses the attack coefficient and a fall the release one; the clamp keeps the
        // envelope in 0..1.
        env += (w - env) * (w > env ? attackCoef : releaseCoef);
        env = juce::jlimit (0.0f, 1.0f, env);
        out[i] = env;
        previous = w;
    }

    settleTail (state->output, n);

    // Snap the tail of a decay to zero so the follower never runs on denormals.
    state->phase = env < 1.0e-12f ? 0.0f : env;
    state->heldLevel = previous;
    state->holdCounter = (float) counter;

    // The display copies are published only when pushDisplayValue returns true.
    if (pushDisplayValue (state))
    {
        shownHeldLevel.store (previous, std::memory_order_relaxed);
        shownInputLevel.store (state->inputLevel, std::memory_order_relaxed);
    }
}

void EnvFollMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    for (auto* p : { &attack, &release, &attackSlope, &releaseSlope, &hold, &range, &sync })
        p->restoreFromTree (node);

    // Min is read first and pushes max up if needed; then max is read and pulls min down. E.g.
    // stored −20 and −40: min −20 raises max to −20, then max −40 lowers min, leaving −40..−40,
    // which acts as a threshold.
    const float minDb = readStoredFloat (node, "envRange_min", -60.0f);
    envRangeMin = minDb;
    if (envRangeMax.load() < minDb)
        envRangeMax = minDb;

    const float maxDb = readStoredFloat (node, "envRange_max", 0.0f);
    envRangeMax = maxDb;
    if (envRangeMin.load() > maxDb)
        envRangeMin = maxDb;
}

void EnvFollMod::saveState (juce::ValueTree node)
{
    for (auto* p : { &attack, &release, &attackSlope, &releaseSlope, &hold, &range, &sync })
        p->saveToTree (node);

    node.setProperty ("envRange_min", envRangeMin.load(), nullptr);
    node.setProperty ("envRange_max", envRangeMax.load(), nullptr);
}

juce::Component* EnvFollMod::createEditor()
{
    return ModulatorEditorFactory::createModulatorEditor (*this);
}
