/*
 * Checks three filter topologies at 96 kHz through the shared harness. configure applies a mode, a
 * cutoff and three further values. Each test then does one of three things: reads the coefficients
 * the class derives, compares a measured sine gain with the curve from getMagnitudeForFrequency,
 * or compares impulse responses sample for sample. The Sallen-Key cases cover the
 * resonance-to-feedback mapping and mode 11. The Korg35 cases cover drive and resonance mapping
 * and the closed-loop small-signal response. The Biquad cases cover every mode against its
 * drawing, the gain rules, and per-sample ramps that must not allocate.
 */
#include "TopologyHarness.h"

#include "eq/topologies/BiquadFilter.h"
#include "eq/topologies/Korg35Filter.h"
#include "eq/topologies/SallenKeyFilter.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::softClip;

using namespace topology_test;

namespace
{
// Every test in this file runs at this one rate, so each derived coefficient and measured gain
// assumes 96 kHz.
constexpr double rate = 96000.0;
} // namespace

//==============================================================================
TEST (SallenKeyFilter, FeedbackFollowsResonanceWithinItsBound)
{
    struct Case { float resonance; double K; };
    // K rises with resonance and stays at or below 2.95 across these cases: resonance 0 and 0.5
    // give 1.0, 1 gives 2.0, 10 gives 2.9 and 1000 gives 2.95.
    const Case cases[] = { { 0.0f, 1.0 }, { 0.5f, 1.0 }, { 1.0f, 2.0 }, { 10.0f, 2.9 }, { 1000.0f, 2.95 } };

    for (const auto& c : cases)
    {
        SallenKeyFilter filter;
        // Settings are mode, cutoff, value2, value3, value4; value2 carries the resonance here and
        // the last two stay at zero.
        configure (filter, rate, { 1, 1000.0f, c.resonance, 0.0f, 0.0f });
        // A 1e-9 tolerance means the mapping must hit these values up to float-to-double rounding,
        // not approximately.
        EXPECT_NEAR (filter.feedbackK, c.K, 1.0e-9) << c.resonance;
    }
}

TEST (SallenKeyFilter, SmallSignalResponseMatchesDisplay)
{
    // Saturation 0 % (input gain 1) and a tiny level keep the envelope term out.
    struct Case { int mode; float resonance; double probeHz; };
    // Each mode from 1 to 4 is probed below, at or above the 1 kHz cutoff, at plain and raised
    // resonance.
    const Case cases[] = { { 1, 0.707f, 500.0 }, { 1, 2.0f, 1000.0 }, { 1, 0.707f, 4000.0 }, { 2, 0.707f, 300.0 },
                           { 2, 2.0f, 1000.0 }, { 3, 1.0f, 1000.0 }, { 3, 1.0f, 3000.0 }, { 4, 0.707f, 400.0 } };

    for (const auto& c : cases)
    {
        SallenKeyFilter filter;
        configure (filter, rate, { c.mode, 1000.0f, c.resonance, 0.0f, 0.0f });
        // The 1e-4 amplitude keeps the signal in the small-signal region, where the drawn linear
        // curve should hold within 0.3 dB.
        EXPECT_NEAR (toDb (measureSineGain (filter, c.probeHz, rate, 1.0e-4f)),
                     toDb (filter.getMagnitudeForFrequency ((float) c.probeHz, (float) rate)), 0.3)
            << "mode " << c.mode << " res " << c.resonance << " at " << c.probeHz;
    }
}

TEST (SallenKeyFilter, ModeElevenSoundsAsLowPass)
{
    // Both filters get identical settings with non-zero value3 and value4, so any difference can
    // only come from the mode.
    SallenKeyFilter lowPass, eleven;
    configure (lowPass, rate, { 1, 1500.0f, 3.0f, 40.0f, 60.0f });
    configure (eleven, rate, { 11, 1500.0f, 3.0f, 40.0f, 60.0f });
    // EXPECT_EQ on the vectors demands bit-identical samples, not just a close response.
    EXPECT_EQ (impulseResponse (lowPass, 1024, 0.5f), impulseResponse (eleven, 1024, 0.5f));
}

//==============================================================================
TEST (Korg35Filter, MapsDriveAndResonanceAndIgnoresModeAndSlope)
{
    struct Case { float resonance; float drive; double K; float driveGain; };
    // The cases fit K = 2 x resonance held between 0 and 1.98: 0.5 gives 1.0, while 0.99 and 5.0
    // both give 1.98 and -1 gives 0. Drive 0 maps to a gain of 0.5, drive 1 to 4, and drive 5.6
    // and 100 both reach the ceiling of 20.
    const Case cases[] = { { 0.5f, 0.0f, 1.0, 0.5f }, { 0.99f, 5.6f, 1.98, 20.0f }, { 5.0f, 100.0f, 1.98, 20.0f },
                           { -1.0f, 1.0f, 0.0, 4.0f } };

    for (const auto& c : cases)
    {
        Korg35Filter filter;
        configure (filter, rate, { 1, 1000.0f, c.resonance, c.drive, 12.0f });
        EXPECT_NEAR (filter.feedbackK, c.K, 1.0e-6);
        EXPECT_FLOAT_EQ (filter.driveGain, c.driveGain);
        // driveNorm must be the reciprocal of softClip at the drive gain, so for drive gain 4 it
        // is 1 / softClip(4).
        EXPECT_NEAR (filter.driveNorm, 1.0 / softClip (c.driveGain), 1.0e-9);
    }

    // The reference uses mode 1 and slope 12; each other mode below runs at slope 96, so identical
    // output shows that neither mode nor value4 reaches the audio.
    Korg35Filter reference;
    configure (reference, rate, { 1, 800.0f, 0.9f, 1.0f, 12.0f });
    const auto expected = impulseResponse (reference, 1024, 0.1f);
    for (int mode : { 2, 3, 5, 7, 11 })
    {
        Korg35Filter filter;
        configure (filter, rate, { mode, 800.0f, 0.9f, 1.0f, 96.0f });
        EXPECT_EQ (impulseResponse (filter, 1024, 0.1f), expected) << mode;
    }
}

TEST (Korg35Filter, SmallSignalIsTheTwoPoleLoopItSolves)
{
    // Two one-pole low-passes P = 1 / (1 + jW) with the loop closed through
    // the normalised saturator: H = n P^2 / (1 + K n P^2).
    struct Case { float resonance; float drive; double probeHz; };
    const Case cases[] = { { 0.0f, 0.0f, 100.0 }, { 0.707f, 0.0f, 1000.0 }, { 0.99f, 0.0f, 1200.0 },
                           { 0.99f, 1.0f, 700.0 }, { 0.5f, 100.0f, 3000.0 } };

    for (const auto& c : cases)
    {
        Korg35Filter filter;
        configure (filter, rate, { 1, 1000.0f, c.resonance, c.drive, 12.0f });
        // W is the bilinear-prewarped probe frequency tan(pi f / fs) scaled by the filter's own g,
        // so P below is the one-pole response as the filter itself computes it.
        const double W = std::tan (juce::MathConstants<double>::pi * c.probeHz / rate) / (double) filter.g;
        const std::complex<double> P = 1.0 / std::complex<double> (1.0, W);
        // n P^2 is the open forward path; dividing by 1 + K n P^2 closes the feedback loop.
        const auto loop = filter.driveNorm * P * P;
        const double expected = std::abs (loop / (1.0 + filter.feedbackK * loop));
        // The 1e-5 amplitude keeps the saturator near its small-signal slope, where this linear
        // model applies.
        EXPECT_NEAR (toDb (measureSineGain (filter, c.probeHz, rate, 1.0e-5f)), toDb (expected), 0.2)
            << "res " << c.resonance << " drive " << c.drive;
    }
}

//==============================================================================
TEST (BiquadFilter, HeardResponseMatchesDisplayInEveryMode)
{
    struct Case { int mode; float q; float gain; float slope; };
    // Modes 1 to 7 are each run at several Q, gain and slope values; mode 7 is also run with Q 0.
    const Case cases[] = {
        { 1, 0.707f, 0.0f, 96.0f }, { 1, 2.0f, 0.5f, 12.0f }, { 2, 0.707f, 0.0f, 24.0f }, { 2, 4.0f, 1.0f, 96.0f },
        { 3, 1.0f, 0.5f, 12.0f },   { 4, 1.0f, 0.0f, 12.0f }, { 5, 1.0f, 0.75f, 12.0f }, { 6, 0.707f, 0.25f, 24.0f },
        { 7, 2.0f, 0.9f, 12.0f },   { 7, 0.0f, 0.9f, 12.0f },
    };

    for (const auto& c : cases)
    {
        BiquadFilter filter;
        configure (filter, rate, { c.mode, 1000.0f, c.q, c.gain, c.slope });
        for (double hz : { 100.0, 700.0, 1000.0, 1400.0, 5000.0 })
        {
            const double shown = filter.getMagnitudeForFrequency ((float) hz, (float) rate);
            // 1e-4 is -80 dB; a float sine measurement there is dominated by leakage and noise
            // rather than by the filter.
            if (shown < 1.0e-4)
                continue; // deep in an eighth-power stop band
            EXPECT_NEAR (toDb (measureSineGain (filter, hz, rate, 0.001f)), toDb (shown), 0.2)
                << "mode " << c.mode << " q " << c.q << " gain " << c.gain << " slope " << c.slope << " at " << hz;
        }
    }
}

TEST (BiquadFilter, GainRules)
{
    struct Case { int mode; float q; float gain; double probeHz; double expectedDb; };
    // Each case gives the level expected at one probe frequency: low-pass gains 0, 3 and -5 give
    // 0, 24 and 0 dB at 50 Hz, and shelf gain 0.01 gives -23.52 dB at 20 Hz. The Q 10 case expects
    // 24 - 160 = -136 dB.
    const Case cases[] = {
        { 1, 0.707f, 0.0f, 50.0, 0.0 },   { 1, 0.707f, 3.0f, 50.0, 24.0 },  { 1, 0.707f, -5.0f, 50.0, 0.0 },
        { 5, 1.0f, 0.5f, 20.0, 0.0 },     { 5, 1.0f, 0.01f, 20.0, -23.52 }, { 3, 0.707f, 1.0f, 1000.0, 24.0 },
        // A high Q's resonance is pulled back so the low-pass peak stays within 24 dB.
        { 1, 10.0f, 1.0f, 50.0, 24.0 - 20.0 * 8.0 },
    };

    for (const auto& c : cases)
    {
        BiquadFilter filter;
        configure (filter, rate, { c.mode, 1000.0f, c.q, c.gain, 96.0f });
        // The 0.5 s settling time lets the 50 Hz and 20 Hz probes pass their start-up transient
        // before measuring.
        EXPECT_NEAR (toDb (measureSineGain (filter, c.probeHz, rate, 0.001f, 0.5)), c.expectedDb, 0.3)
            << "mode " << c.mode << " q " << c.q << " gain " << c.gain;
    }
}

TEST (BiquadFilter, ParameterRampsRecomputeWithoutAllocating)
{
    // Configuring before the counter exists keeps prepare's allocations out of the count.
    BiquadFilter filter;
    configure (filter, rate, { 7, 1000.0f, 2.0f, 0.5f, 96.0f });

    orvane::test::AllocationCounter allocations;
    float peak = 0.0f;
    // 4800 samples is 50 ms; the cutoff climbs 1 Hz per sample and the gain value runs from 0 to
    // just under 1.
    for (int n = 0; n < 4800; ++n)
    {
        // setParameters is called on every sample, so each call must recompute the coefficients
        // without touching the heap.
        filter.setParameters (1000.0f + n, 2.0f, (float) n / 4800.0f, 96.0f);
        // A 0.1 impulse every 100 samples keeps the filter ringing while the coefficients move.
        peak = juce::jmax (peak, std::abs (filter.processSample (n % 100 == 0 ? 0.1f : 0.0f)));
    }

    EXPECT_EQ (allocations.getCount(), 0u);
    // A finite peak shows the moving coefficients never drove the state to infinity or NaN.
    EXPECT_TRUE (std::isfinite (peak));
}
