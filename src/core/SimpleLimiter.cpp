#include "core/SimpleLimiter.h"
#include "shared/StoredValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float silenceDb = -100.0f;
constexpr float silenceLevel = 1.0e-7f;

// Above this magnitude (-94 dB) a sample's level is 20 log10 of it, and
// comparing magnitudes decides comparisons of levels whenever they differ by
// more than `margin` (relative): 20 log10 (1 + margin) is 0.0085 dB, while the
// float logarithm is off by far less than 0.0001 dB. Closer calls, and
// everything in the floor region below (where the level is not monotonic:
// 1e-7 .. 1e-5 lies below the -100 dB floor), take the exact levels.
constexpr float exactRegion = 2.0e-5f;
constexpr float margin = 1.0f / 1024.0f;

// Ramp lengths are truncated to whole samples; keep them inside int range.
int toRampLength (float samples) noexcept
{
    constexpr float maxLength = (float) (1 << 30);
    return (int) std::clamp (samples, 0.0f, maxLength);
}

bool approximatelyEqual (float a, float b) noexcept
{
    const auto diff = std::abs (a - b);
    return diff < std::numeric_limits<float>::min()
        || diff < std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** A sample's level in dB: 20 log10 of its magnitude, or the -100 dB floor. */
float levelDb (float peak) noexcept
{
    return peak > silenceLevel ? 20.0f * std::log10 (peak) : silenceDb;
}

/** Largest magnitude of sample i over the channels, as a left-to-right max
    from 0 (a NaN sample counts as nothing). */
template <int NumChannels>
float peakOf (const float* const* channels, int numChannels, int i) noexcept
{
    float peak = 0.0f;
    const int count = NumChannels > 0 ? NumChannels : numChannels;
    for (int ch = 0; ch < count; ++ch)
        peak = std::max (peak, std::abs (channels[ch][i]));
    return peak;
}
} // namespace

SimpleLimiter::SimpleLimiter()
{
    holdPeak (0.0f);
}

SimpleLimiter::~SimpleLimiter() = default;

//==============================================================================
// The per-sample algorithm, for every sample i of the block:
//   level L := 20 log10 (max |x|) (or -100 dB below 1e-7);
//   hold: counter += 1; when L > held level or counter >= hold: held := L, counter := 0;
//   target f := 10^((threshold - held) / 20) when held > threshold, else 1;
//   direction, retarget and ramp step as below; every channel *= gain.
// The level, the held level's dB value and the target are computed only when
// they can change the outcome; the results are those of computing them for
// every sample. An idle limiter (gain 1, no ramp, releasing) whose target
// stays 1 leaves its samples untouched.

void SimpleLimiter::holdPeak (float peak) noexcept
{
    heldPeak = peak;
    heldPeakDbKnown = peak <= silenceLevel;
    heldPeakDb = silenceDb;
    targetKnown = false;

    if (peak <= silenceLevel)
    {
        // The floor: a level above it needs a magnitude above 1e-5.
        heldBelow = 1.0e-5f * (1.0f - margin);
        heldAbove = 1.0e-5f * (1.0f + margin);
    }
    else if (peak >= exactRegion)
    {
        heldBelow = peak * (1.0f - margin);
        heldAbove = peak * (1.0f + margin);
    }
    else
    {
        heldBelow = -1.0f;
        heldAbove = exactRegion * (1.0f + margin);
    }
}

float SimpleLimiter::getHeldPeakDb() noexcept
{
    if (! heldPeakDbKnown)
    {
        heldPeakDb = levelDb (heldPeak);
        heldPeakDbKnown = true;
    }

    return heldPeakDb;
}

bool SimpleLimiter::exceedsHeldLevel (float peak) noexcept
{
    if (peak < heldBelow)
        return false;
    if (peak > heldAbove)
        return true;
    return levelDb (peak) > getHeldPeakDb();
}

void SimpleLimiter::updateThresholdBounds (float thresholdDb) noexcept
{
    if (thresholdDb == boundsThresholdDb)
        return;

    boundsThresholdDb = thresholdDb;
    targetKnown = false;

    // Magnitudes whose level is surely at most / above the threshold. Far
    // down (near the floor) and for non-finite thresholds every decision is
    // exact.
    if (thresholdDb >= -90.0f && std::isfinite (thresholdDb))
    {
        const double linear = std::pow (10.0, (double) thresholdDb / 20.0);
        thresholdBelow = (float) (linear * (1.0 - margin));
        thresholdAbove = (float) (linear * (1.0 + margin));
    }
    else
    {
        thresholdBelow = -1.0f;
        thresholdAbove = std::numeric_limits<float>::infinity();
    }
}

float SimpleLimiter::computeTargetGain (float thresholdDb) noexcept
{
    if (! targetKnown)
    {
        bool above;
        if (heldPeak < thresholdBelow)
            above = false;
        else if (heldPeak > thresholdAbove)
            above = true;
        else
            above = getHeldPeakDb() > thresholdDb;

        targetGain = above ? std::pow (10.0f, (thresholdDb - getHeldPeakDb()) / 20.0f) : 1.0f;
        targetKnown = true;
    }

    return targetGain;
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    // Settings are sampled once per block.
    const auto thresholdDb = threshold.load (std::memory_order_relaxed);
    const auto attackLength = toRampLength (attack.load (std::memory_order_relaxed));
    const auto releaseLength = toRampLength (release.load (std::memory_order_relaxed));
    const auto hold = holdSamples.load (std::memory_order_relaxed);
    auto gain = appliedGain.load (std::memory_order_relaxed);

    updateThresholdBounds (thresholdDb);

    const auto peakAt = [channels, numChannels] (int i) noexcept
    {
        switch (numChannels)
        {
            case 1: return peakOf<1> (channels, 1, i);
            case 2: return peakOf<2> (channels, 2, i);
            default: return peakOf<0> (channels, numChannels, i);
        }
    };

    int i = 0;

    while (i < numSamples)
    {
        // Idle at unity: while the held level stays at or below the threshold
        // the gain stays exactly 1, so only the hold runs.
        if (! attacking && rampLeft == 0 && rampTarget == 1.0f && gain == 1.0f && computeTargetGain (thresholdDb) == 1.0f)
        {
            for (; i < numSamples; ++i)
            {
                const auto peak = peakAt (i);

                ++holdCounter;
                if (holdCounter >= hold || exceedsHeldLevel (peak))
                {
                    holdPeak (peak);
                    holdCounter = 0;

                    if (computeTargetGain (thresholdDb) != 1.0f)
                        break;
                }
            }

            if (i == numSamples)
                break;

            // Sample i has run its hold step and needs the gain logic.
        }
        else
        {
            const auto peak = peakAt (i);

            ++holdCounter;
            if (holdCounter >= hold || exceedsHeldLevel (peak))
            {
                holdPeak (peak);
                holdCounter = 0;
            }
        }

        const auto target = computeTargetGain (thresholdDb);

        if (target < gain && ! attacking)
        {
            attacking = true;
            rampLeft = 0;
            rampTarget = rampCurrent = gain;
            rampLength = attackLength;
        }
        else if (target >= gain && attacking)
        {
            attacking = false;
            rampLeft = 0;
            rampTarget = rampCurrent = gain;
            rampLength = releaseLength;
        }

        if (! approximatelyEqual (target, rampTarget))
        {
            rampTarget = target;

            if (rampLength > 0)
            {
                rampLeft = rampLength;
                rampStep = (target - rampCurrent) / (float) rampLength;
            }
            else
            {
                rampCurrent = target;
                rampLeft = 0;
            }
        }

        if (rampLeft > 0)
        {
            --rampLeft;
            rampCurrent = rampLeft > 0 ? rampCurrent + rampStep : rampTarget;
            gain = rampCurrent;
        }
        else
        {
            gain = rampTarget;
        }

        // A gain of exactly 1 leaves every sample as it is.
        if (gain != 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= gain;

        ++i;
    }

    appliedGain.store (gain, std::memory_order_relaxed);
}

void SimpleLimiter::setAttack (float samples) noexcept
{
    attack = samples;
    holdSamples = toRampLength (samples * 0.5f);
}

void SimpleLimiter::setRelease (float samples) noexcept
{
    release = samples;
}

void SimpleLimiter::setThreshold (float dB) noexcept
{
    threshold = dB;
}

void SimpleLimiter::loadState (const juce::ValueTree& tree)
{
    const auto* storedEnabled = tree.getPropertyPointer ("useLimiter");
    enabled = storedEnabled != nullptr && ! storedEnabled->isVoid() ? (bool) *storedEnabled : true;

    threshold = readStoredFloat (tree, "limThreshold", -6.0f);

    const auto length = [&tree] (const char* key, float fallback)
    {
        const auto v = readStoredFloat (tree, key, fallback);
        return v >= 0.0f ? v : fallback;
    };

    attack = length ("limAtt", 250.0f);
    release = length ("limRel", 10000.0f);

    sendChangeMessage();
}

void SimpleLimiter::saveState (juce::ValueTree& tree) const
{
    tree.setProperty ("useLimiter", enabled.load(), nullptr);
    tree.setProperty ("limThreshold", threshold.load(), nullptr);
    tree.setProperty ("limAtt", attack.load(), nullptr);
    tree.setProperty ("limRel", release.load(), nullptr);
}
