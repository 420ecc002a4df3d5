#include "core/SimpleLimiter.h"
#include "shared/StoredValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float silenceDb = -100.0f;
constexpr float silenceLevel = 1.0e-7f;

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
} // namespace

SimpleLimiter::SimpleLimiter() = default;
SimpleLimiter::~SimpleLimiter() = default;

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

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (channels[ch][i]));

        const auto levelDb = peak > silenceLevel ? 20.0f * std::log10 (peak) : silenceDb;

        ++holdCounter;
        if (levelDb > heldPeakDb || holdCounter >= hold)
        {
            heldPeakDb = levelDb;
            holdCounter = 0;
        }

        const auto target = heldPeakDb > thresholdDb ? std::pow (10.0f, (thresholdDb - heldPeakDb) / 20.0f)
                                                     : 1.0f;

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

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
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
