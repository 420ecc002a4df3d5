/*
 * Follows one audio channel at audio rate and writes the result into the modulation sums of linked
 * audio-rate parameters. `processAudio` picks the channel from the source list, maps each sample
 * through optional log scaling, rectification, a skew power curve, a beat-synced step hold and
 * attack/release smoothing, then adds it chunk by chunk into each link's sum. `sourceLock` guards
 * the source list; the audio thread only try-locks it and falls back to the last channel or
 * external flag it cached. The follower's smoothed value, held value and countdown persist across
 * blocks until `reset`, while the display peaks are cleared and refilled every block.
 */
#include "modulation/AudioMod.h"

#include "modulation/ModulatorEditorFactory.h"
#include "parameters/ParameterValueObject.h"
#include "modulation/ModulationFunctions.h"
#include "shared/StoredValues.h"

#include <cmath>
#include <limits>

namespace
{
/** Largest source index kept from a stored state while no source list is known. */
constexpr int maxStoredSourceIndex = 1024;

/** Time-constant coefficient of a one-pole smoother (1 = instant). */
float smoothingCoefficient (float ms, double sampleRate) noexcept
{
    // One-pole coefficient 1 - e^(-1/(ms·rate/1000)), e.g. 10 ms at 48 kHz is 480 samples, giving
    // about 0.00208; times are floored at 0.001 ms.
    return 1.0f - (float) std::exp (-1.0 / (juce::jmax ((double) ms, 0.001) * 0.001 * sampleRate));
}

float signOf (float x) noexcept
{
    // Zero counts as positive, so multiplying by the sign keeps 0 at 0.
    return x < 0.0f ? -1.0f : 1.0f;
}
} // namespace

//==============================================================================
AudioMod::AudioMod()
{
    depth.setUnits ("%");
    depth.setDefaultValue (0.5f, true);
    depth.setRealValue (50.0f);

    skew.setDefaultValue (0.5f, true);
    skew.setRealValue (0.0f);

    shape.setDefaultValue (0.5f, true);
    shape.setRealValue (0.0f);

    speed.setName ("Time");
    speed.setUnits ("ms");
    speed.setSkewForCentre (2.5f);
    speed.setDefaultValue (0.0f, true);
    speed.setRealValue (0.0f);

    // Hold lengths in beats, snapped to straight note values.
    step.setName ("Step");
    step.setRangeForMode (ParameterValueObject::Beat, juce::NormalisableRange<float> (0.0f, 0.25f), 0, false);
    step.setQIndex (3);
    step.setChoices ({ "Off", "1/128", "1/64", "1/32", "1/16", "1/8", "1/4" }, true);
    step.setDefaultValue (0.0f, true);
    step.setRealValue (0.0f);

    // Its value is left as the value object starts it.
    markIntegerOnly (logMode);
    logMode.setChoices ({ "Lin", "Log" }, false);
    logMode.setDefaultValue (1.0f, true);

    modType = audioRateMod;

    // The current state is created under the lock of modStates.
    const juce::ScopedLock sl (modStates.getLock());
    currentState = new ModState();
}

AudioMod::~AudioMod() = default;

void AudioMod::reset() noexcept
{
    // Clears the follower, so the next block smooths from 0 and samples a new held value at once.
    smoothed = 0.0f;
    holdCountdown = 0.0f;
    heldValue = 0.0f;
}

//==============================================================================
void AudioMod::setAudioSources (const juce::Array<AudioSourceInfo>& newSources)
{
    const juce::ScopedLock sl (sourceLock);
    sources = newSources;
    // The index is clamped into the new list; an empty list gives 0.
    sourceIndex = juce::jlimit (0, juce::jmax (0, sources.size() - 1), sourceIndex.load());
}

juce::Array<AudioSourceInfo> AudioMod::getAudioSources() const
{
    const juce::ScopedLock sl (sourceLock);
    return sources;
}

AudioSourceInfo AudioMod::getSelectedSource() const
{
    const juce::ScopedLock sl (sourceLock);
    const int index = sourceIndex.load();
    // An index outside the list gives a default-constructed AudioSourceInfo.
    return juce::isPositiveAndBelow (index, sources.size()) ? sources.getReference (index) : AudioSourceInfo();
}

bool AudioMod::isSelectedSourceExternal() const noexcept
{
    // A try-lock so the caller never waits; while the list is busy, the last answer is returned.
    const juce::ScopedTryLock sl (sourceLock);
    if (! sl.isLocked())
        return lastExternal.load();

    const int index = sourceIndex.load();
    const bool external = juce::isPositiveAndBelow (index, sources.size()) && sources.getReference (index).external;
    lastExternal = external;
    return external;
}

void AudioMod::clearDisplay() noexcept
{
    inputPeak = 0.0f;
    outputMin = 0.0f;
    outputMax = 0.0f;
}

//==============================================================================
// Long: the per-sample follower (mapping, skew, step hold, smoothing) and the
// settings it reads are kept in one body so the loop runs on locals; the
// linked sums are written per chunk from the same scratch signal.
void AudioMod::processAudio (juce::AudioBuffer<float>& block, double sampleRate, double tempo) noexcept
{
    // Cleared first, so every early return leaves zeroed display values.
    clearDisplay();

    const int numSamples = block.getNumSamples();
    const int numChannels = block.getNumChannels();
    if (! enabled.load() || modType.load() == blankMod || numSamples <= 0 || numChannels <= 0)
        return;

    // The source's channel; while the list is being replaced, the last one.
    int channel = lastChannel.load();
    {
        const juce::ScopedTryLock sl (sourceLock);
        if (sl.isLocked())
        {
            // An empty list uses channel 0; the channel is cached for blocks that find the lock
            // busy.
            channel = 0;
            if (! sources.isEmpty())
            {
                const int index = juce::jlimit (0, sources.size() - 1, sourceIndex.load());
                channel = sources.getReference (index).firstChannel;
            }
            lastChannel = channel;
        }
    }
    // Clamped to the block, since a source's channel may exceed what this block carries.
    channel = juce::jlimit (0, numChannels - 1, channel);

    const float depthAmount = depth.getRealValue() / 100.0f;
    // A range value below 0.5 selects unipolar.
    const bool unipolar = range.getRealValue() < 0.5f;
    const float timeMs = speed.getRealValue();
    const float shapeAmount = shape.getRealValue() / 100.0f;
    const float skewAmount = skew.getRealValue();
    const bool logMapping = isOn (logMode);
    const float stepBeats = step.getRealValue();

    float attackCoef = 1.0f, releaseCoef = 1.0f;
    if (timeMs > 0.0f && sampleRate > 0.0)
    {
        // Shape lengthens the attack and shortens the release, e.g. shape 50 % with 10 ms gives 15
        // ms and 5 ms.
        attackCoef = smoothingCoefficient ((1.0f + shapeAmount) * timeMs, sampleRate);
        releaseCoef = smoothingCoefficient ((1.0f - shapeAmount) * timeMs, sampleRate);
    }

    float holdSamples = 0.0f;
    if (stepBeats > 0.0f && tempo > 0.0 && sampleRate > 0.0)
    {
        // Samples per beat times beats, e.g. 48 kHz at 120 bpm with 0.25 beats is 6000 samples;
        // never less than one.
        holdSamples = (float) juce::jmax (sampleRate / (tempo / 60.0) * stepBeats, 1.0);

        // While stepping, smoothing never takes longer than a 0.5 ms time constant.
        const float fastest = smoothingCoefficient (0.5f, sampleRate);
        // A larger coefficient is faster, so the maximum caps the smoothing time.
        attackCoef = juce::jmax (attackCoef, fastest);
        releaseCoef = juce::jmax (releaseCoef, fastest);
    }

    const bool smoothing = timeMs > 0.0f || holdSamples > 0.0f;
    // Skew 50 gives exponent 0.5, which lifts small values; skew -50 gives 1.5; clamped to
    // 0.15..2.
    const float exponent = juce::jlimit (0.15f, 2.0f, 1.0f - skewAmount / 100.0f);

    // A non-finite follower state from an earlier block restarts at 0.
    if (! std::isfinite (smoothed)) smoothed = 0.0f;
    if (! std::isfinite (heldValue)) heldValue = 0.0f;
    if (! std::isfinite (holdCountdown)) holdCountdown = 0.0f;

    const float* input = block.getReadPointer (channel);
    float peak = 0.0f;
    // Extreme starting values, so the first sample sets both.
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();

    for (int offset = 0; offset < numSamples; offset += maxChunkSamples)
    {
        // Each chunk fits the scratch `signal`, which holds at most maxChunkSamples.
        const int count = juce::jmin (maxChunkSamples, numSamples - offset);

        for (int i = 0; i < count; ++i)
        {
            float x = input[offset + i];
            // Only NaN fails x == x, and it becomes 0; other values are clamped to ±1.
            x = x == x ? juce::jlimit (-1.0f, 1.0f, x) : 0.0f;

            if (logMapping)
            {
                const float db = 20.0f * std::log10 (std::abs (x) + 1.0e-10f);
                // -80..0 dB maps to 0..1 with the sign kept, e.g. 0.1 (-20 dB) becomes 0.75.
                x = (juce::jmax (db, -80.0f) + 80.0f) / 80.0f * signOf (x);
            }

            // The input peak is taken after log mapping but before rectification.
            peak = juce::jmax (peak, std::abs (x));

            if (unipolar)
                x = std::abs (x);

            // The power applies to the magnitude and the sign is kept.
            if (skewAmount != 0.0f)
                x = std::pow (std::abs (x), exponent) * signOf (x);

            if (holdSamples > 0.0f)
            {
                // A new value is sampled every holdSamples and held in between; the countdown
                // carries over into the next block.
                if (holdCountdown <= 0.0f)
                {
                    holdCountdown = holdSamples;
                    heldValue = x;
                }
                x = heldValue;
                holdCountdown -= 1.0f;
            }

            if (smoothing)
            {
                // The attack coefficient applies while the magnitude rises or holds, the release
                // coefficient while it falls.
                x = smoothed + (x - smoothed) * (std::abs (x) >= std::abs (smoothed) ? attackCoef : releaseCoef);
                smoothed = x;
            }

            signal[i] = x;
            // The display range tracks the depth-scaled output.
            const float scaled = depthAmount * x;
            lo = juce::jmin (lo, scaled);
            hi = juce::jmax (hi, scaled);
        }

        // Into every linked per-sample sum prepared for this block.
        const ModLinkLock::ScopedTryLockType linkLock (links.getLock());
        // While the links are busy, this chunk is written to no sum, though the follower state has
        // already moved on.
        if (! linkLock.isLocked())
            continue;

        for (int l = 0; l < links.size(); ++l)
        {
            const auto& link = links.getReference (l);
            if (! isActiveScalar (link.scalar))
                continue;

            auto* param = link.param.get();
            auto* vo = param != nullptr ? param->getValueObject() : nullptr;
            if (vo == nullptr || ! vo->audioRate)
                continue;

            float* sum = vo->getModulationSum();
            // Writes are limited to what the parameter's buffer still holds after this chunk's
            // offset.
            const int writable = juce::jmin (count, vo->getBufferCapacity() - offset);
            if (sum == nullptr || writable <= 0)
                continue;

            // Each sum gains signal × link scalar × depth.
            juce::FloatVectorOperations::addWithMultiply (sum + offset, signal, link.scalar * depthAmount, writable);
            vo->audioModulationWritten = true;
        }
    }

    // Keep the smoother off denormals in long silences.
    if (std::abs (smoothed) < 1.0e-20f)
        smoothed = 0.0f;

    inputPeak = peak;
    // Bipolar output is shown centred, e.g. -0.2..0.6 is centred on 0.2 and shows as -0.4..0.4.
    const float centre = (hi + lo) * 0.5f;
    outputMin = unipolar ? lo : lo - centre;
    outputMax = unipolar ? hi : hi - centre;
    displayReady = true;
    processedThisBlock = true;
}

//==============================================================================
void AudioMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    for (auto* p : { &depth, &range, &sync })
        p->restoreFromTree (node);

    const juce::ScopedLock sl (sourceLock);
    // With no sources known yet, a stored index up to 1024 is kept; `setAudioSources` clamps it
    // later.
    const int last = sources.isEmpty() ? maxStoredSourceIndex : sources.size() - 1;
    sourceIndex = readStoredIntClamped (node, "sourceIndex", sourceIndex.load(), 0, last);
}

void AudioMod::saveState (juce::ValueTree node)
{
    for (auto* p : { &depth, &range, &sync })
        p->saveToTree (node);

    node.setProperty ("sourceIndex", sourceIndex.load(), nullptr);
}

juce::Component* AudioMod::createEditor()
{
    return ModulatorEditorFactory::createModulatorEditor (*this);
}
