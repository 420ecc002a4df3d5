/*
 * For each sample, takes the largest magnitude across channels and converts it to dB with a -100
 * dB floor. It holds the loudest level for holdSamples samples and derives a target gain that
 * brings the held peak down to threshold. The applied gain moves toward that target along a linear
 * ramp, using the attack length when the target falls below the gain and the release length
 * otherwise. All state carries over between process calls, so blocks must be fed in order.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

// The limiter's per-sample algorithm as written, for tests and benchmarks to
// hold the real one against: level, hold, target and ramp for every sample,
// every channel multiplied.

struct ReferenceLimiter
{
    float threshold = -6.0f, attack = 100.0f, release = 10000.0f;
    int holdSamples = 50;
    float appliedGain = 1.0f;

    float heldPeakDb = -100.0f;
    int holdCounter = 0;
    bool attacking = true;
    float rampCurrent = 0.0f, rampTarget = 0.0f, rampStep = 0.0f;
    int rampLeft = 0, rampLength = 0;

    // Clamping to [0, 2^30] before truncation keeps negative or huge settings within int range.
    static int length (float samples) { return (int) std::clamp (samples, 0.0f, (float) (1 << 30)); }

    static bool approximatelyEqual (float a, float b)
    {
        const auto diff = std::abs (a - b);
        // Equal when the difference is below the smallest normal float, or below epsilon times the
        // larger magnitude.
        return diff < std::numeric_limits<float>::min()
            || diff < std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        const int attackLength = length (attack), releaseLength = length (release);
        float gain = appliedGain;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float peak = 0.0f;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                peak = std::max (peak, std::abs (buffer.getSample (ch, i)));

            const float level = peak > 1.0e-7f ? 20.0f * std::log10 (peak) : -100.0f;

            ++holdCounter;
            // A quieter level replaces the held one only when the counter reaches holdSamples.
            // With 50, that happens on the 50th sample after the last reset.
            if (level > heldPeakDb || holdCounter >= holdSamples)
            {
                heldPeakDb = level;
                holdCounter = 0;
            }

            // Example: with threshold -6 and a held -3 dB, the target is 10^(-3/20), about 0.708.
            const float target = heldPeakDb > threshold ? std::pow (10.0f, (threshold - heldPeakDb) / 20.0f) : 1.0f;

            // A change of direction restarts the ramp from the current gain with the other length.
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

            // The ramp restarts only when the target moves beyond float tolerance, so an unchanged
            // held level keeps the running ramp.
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
                // The last step lands exactly on rampTarget rather than on the sum of the added
                // steps.
                rampCurrent = rampLeft > 0 ? rampCurrent + rampStep : rampTarget;
                gain = rampCurrent;
            }
            else
            {
                gain = rampTarget;
            }

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, buffer.getSample (ch, i) * gain);
        }

        // The next call starts from this gain.
        appliedGain = gain;
    }
};

