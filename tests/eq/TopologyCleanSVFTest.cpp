/*
 * Compares CleanSVF and LinearSVF against the curves they draw, and checks the per-stage tables
 * they compute. Open re-exposes the protected stage arrays so the tests can read stage counts,
 * boosts, damping and mode mixes. The parameterised test takes an impulse response, transforms it
 * with an FFT at three rates, and compares every log-spaced bin with getMagnitudeForFrequency. The
 * remaining tests cover the resonance gain, damping floor, cutoff clamp and shelf boost split.
 * They also cover channel spread, when a mode change reaches the stages, flat curves for morph
 * modes and bad rates, and pass-through before the first update.
 */
#include "TopologyHarness.h"

#include "eq/topologies/CleanSVF.h"
#include "eq/topologies/LinearSVF.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace topology_test;

namespace
{
/** Opens the clean cascade's stage tables to the tests. */
template <typename Base>
struct Open : Base
{
    using Base::activeStages;
    using Base::stageA;
    using Base::stageR;
    using Base::stageWeight;
    using Base::stageLowPassMix;
    using Base::stageHighPassMix;
};

// The measurement uses an amplitude of 0.01, 0.2 s of settling and a 0.1 s window.
double dbAt (FilterTopology& t, double hz, double rate) { return toDb (measureSineGain (t, hz, rate, 0.01f, 0.2, 0.1)); }
} // namespace

/** The heard response (impulse response, FFT) against the curve, for every
    offered mode and slope at three rates. */
class CleanCascadeResponse : public ::testing::TestWithParam<double>
{
};

TEST_P (CleanCascadeResponse, MatchesTheDisplayWithinATenthOfADecibel)
{
    const double rate = GetParam();
    // About 0.35 s of impulse response: every case here has decayed by then.
    const int fftOrder = rate > 100000.0 ? 16 : (rate > 50000.0 ? 15 : 14);
    const int fftSize = 1 << fftOrder;
    // Asks for 60 geometrically spaced points from 20 Hz to 20 kHz; low frequencies that round to
    // one bin are merged, so fewer may come back.
    const auto bins = logSpacedBins (20.0, 20000.0, 60, rate, fftSize);
    const float slopes[] = { 12, 18, 24, 36, 48, 60, 72, 84, 96 };

    struct Case { int mode; float cutoff; float value2; };
    const Case cases[] = {
        { 1, 1000.0f, 0.707f }, { 1, 80.0f, 3.0f }, { 2, 5000.0f, 0.707f }, { 2, 15000.0f, 1.5f },
        { 3, 1000.0f, 2.0f },   { 4, 2000.0f, 0.707f }, { 5, 300.0f, 12.0f }, { 5, 3000.0f, -18.0f },
        { 6, 4000.0f, 9.0f },   { 6, 200.0f, -6.0f },  { 7, 1000.0f, 12.0f }, { 7, 6000.0f, -24.0f },
    };

    // Index 0 runs CleanSVF and index 1 runs LinearSVF.
    for (int index = 0; index < 2; ++index)
    {
        for (const auto& c : cases)
        {
            for (float slope : slopes)
            {
                // Both classes share the audio path; the clean cascade's own curve
                // is checked at a few slopes.
                if (index == 0 && slope != 12.0f && slope != 18.0f && slope != 96.0f)
                    continue;

                std::unique_ptr<FilterTopology> t;
                if (index == 0)
                    t = std::make_unique<CleanSVF>();
                else
                    t = std::make_unique<LinearSVF>();

                const Settings s { c.mode, c.cutoff, c.value2, 0.0f, slope };
                configure (*t, rate, s);
                // settle forces an update and repeats setParameters, so a CleanSVF stage table
                // whose update is deferred is in place before the impulse is taken.
                settle (*t, s);
                const auto measured = impulseMagnitudes (*t, fftOrder);

                for (int bin : bins)
                {
                    const double hz = bin * rate / fftSize;
                    const double shown = t->getMagnitudeForFrequency ((float) hz, (float) rate);
                    // -60 dB is the floor for this float impulse measurement.
                    if (toDb (shown) < -60.0)
                        continue; // below what a float impulse response measures reliably
                    // ASSERT stops at the first mismatch, so one broken case does not flood the
                    // log with every bin.
                    ASSERT_NEAR (toDb (measured[(size_t) bin]), toDb (shown), 0.1)
                        << (index == 0 ? "CleanSVF " : "LinearSVF ") << describe (s, rate) << " at " << hz << " Hz";
                }
            }
        }
    }
}

// The same checks run at 44.1, 96 and 192 kHz, covering cutoffs close to and far from Nyquist.
INSTANTIATE_TEST_SUITE_P (Rates, CleanCascadeResponse, ::testing::Values (44100.0, 96000.0, 192000.0));

//==============================================================================
TEST (CleanCascade, ResonanceGainAtTheCutoffOfOneStage)
{
    // Slope 12, resonance 0.707: 2.7 * 0.707 - 3 + 3.0103 dB over the -3.01 dB of a
    // Butterworth stage at its cutoff.
    LinearSVF t;
    configure (t, 96000.0, { 1, 1000.0f, 0.707f, 0.0f, 12.0f });
    // 2.7 x 0.707 = 1.909, so the sum is -3.010 + 1.909 - 3.0 + 3.010 = -1.091 dB at the cutoff.
    const double expected = 20.0 * std::log10 (0.70710678) + 2.7 * 0.707 - 3.0 + 3.0103;
    // The audio is held to 0.05 dB and the drawn curve to 0.01 dB.
    EXPECT_NEAR (dbAt (t, 1000.0, 96000.0), expected, 0.05);
    EXPECT_NEAR (toDb (t.getMagnitudeForFrequency (1000.0f, 96000.0f)), expected, 0.01);
}

TEST (CleanCascade, DampingFloorAndCutoffClamp)
{
    Open<LinearSVF> t;
    // A value2 of 1000 drives the damping down to its floor of 0.01 per stage.
    configure (t, 48000.0, { 1, 1000.0f, 1000.0f, 0.0f, 12.0f });
    EXPECT_FLOAT_EQ (t.stageR[0], 0.01f); // k = 0.02: a gain of 50 at the cutoff
    EXPECT_NEAR (toDb (t.getMagnitudeForFrequency (1000.0f, 48000.0f)), toDb (50.0), 0.05);

    // Beyond 0.49 x rate runs at 0.49 x rate, below 20 Hz at 20 Hz.
    const std::pair<float, float> clamps[] = { { 30000.0f, 0.49f * 48000.0f }, { 5.0f, 20.0f }, { -100.0f, 20.0f } };
    // Each pair is an asked cutoff and the one it must sound like: 30 kHz runs as 0.49 x 48000 =
    // 23520 Hz, and 5 Hz and -100 Hz both run as 20 Hz.
    for (auto [asked, used] : clamps)
    {
        LinearSVF a, b;
        configure (a, 48000.0, { 1, asked, 0.707f, 0.0f, 24.0f });
        configure (b, 48000.0, { 1, used, 0.707f, 0.0f, 24.0f });
        const auto ra = impulseResponse (a, 2048);
        const auto rb = impulseResponse (b, 2048);
        for (size_t n = 0; n < ra.size(); ++n)
            ASSERT_NEAR (ra[n], rb[n], 1e-6f) << asked << " Hz, sample " << n;
    }
}

TEST (CleanCascade, GainModeOrderAndBoostDistribution)
{
    {
        // With the shelf at slope 12 the boost spreads over 7 full stages plus an eighth-weighted
        // eighth stage. Each full stage gets 12 / 7.125 = 1.684 dB, an amplitude factor of about
        // 1.214.
        Open<LinearSVF> t; // slope 12 in a shelf: 7.125 stages
        configure (t, 48000.0, { 5, 500.0f, 12.0f, 0.0f, 12.0f });
        EXPECT_EQ (t.activeStages, 8);
        EXPECT_NEAR (t.stageWeight[7], 0.125f, 1e-4f);
        EXPECT_NEAR (t.stageA[0], std::pow (10.0f, 12.0f / (20.0f * 7.125f)), 1e-5f);
    }
    {
        // At slope 96 the whole 12 dB shelf sits in one stage, measured as 12 dB at 20 Hz and 0 dB
        // at 15 kHz.
        Open<LinearSVF> t; // slope 96 in a shelf: one stage with the full boost
        configure (t, 48000.0, { 5, 500.0f, 12.0f, 0.0f, 96.0f });
        EXPECT_EQ (t.activeStages, 1);
        EXPECT_NEAR (dbAt (t, 20.0, 48000.0), 12.0, 0.1);
        EXPECT_NEAR (dbAt (t, 15000.0, 48000.0), 0.0, 0.05);
    }
    {
        // 10^0.3 = 1.995, so the expected stageR is 0.5 / 1.411 = 0.354; the measured peak at 1
        // kHz must be the full 12 dB.
        Open<LinearSVF> t; // mode 7 at slope 12, +12 dB: damping 0.5 / (0.707 x 10^0.3)
        configure (t, 48000.0, { 7, 1000.0f, 12.0f, 0.0f, 12.0f });
        EXPECT_EQ (t.activeStages, 1);
        EXPECT_NEAR (t.stageR[0], 0.5f / (0.707f * std::pow (10.0f, 0.3f)), 1e-5f);
        EXPECT_NEAR (dbAt (t, 1000.0, 48000.0), 12.0, 0.1);

        // This reconfigures the same object; stageR 0.05 is 0.5 / 10, the Q 10 given by 0 dB at
        // slope 96.
        configure (t, 48000.0, { 7, 1000.0f, 0.0f, 0.0f, 96.0f }); // 0 dB at slope 96: Q 10
        EXPECT_NEAR (t.stageR[0], 0.5f / 10.0f, 1e-5f);
    }
}

TEST (CleanCascade, SpreadMovesEachChannelByHalfAnOctave)
{
    // With value3 at 100, channel position 0 must run at 1000 / sqrt 2 = 707.1 Hz and position 1
    // at 1000 x sqrt 2 = 1414.2 Hz.
    const std::pair<float, float> channels[] = { { 0.0f, 1000.0f / std::sqrt (2.0f) }, { 1.0f, 1000.0f * std::sqrt (2.0f) } };
    for (auto [position, expectedHz] : channels)
    {
        CleanSVF spread, plain;
        // The last argument is configure's channel position, which sets the topology's
        // channelPosition before the mode and parameters are applied.
        configure (spread, 48000.0, { 1, 1000.0f, 0.707f, 100.0f, 24.0f }, position);
        configure (plain, 48000.0, { 1, expectedHz, 0.707f, 0.0f, 24.0f }, position);
        const auto a = impulseResponse (spread, 4096);
        const auto b = impulseResponse (plain, 4096);
        for (size_t n = 0; n < a.size(); ++n)
            ASSERT_NEAR (a[n], b[n], 2e-5f) << "channel position " << position << ", sample " << n;
    }

    // The curve: the clean cascade draws the first channel's lowered cutoff,
    // "Modern" ignores the spread.
    CleanSVF clean;
    LinearSVF modern;
    configure (clean, 48000.0, { 1, 1000.0f, 0.707f, 100.0f, 12.0f });
    configure (modern, 48000.0, { 1, 1000.0f, 0.707f, 100.0f, 12.0f });
    CleanSVF reference;
    configure (reference, 48000.0, { 1, 1000.0f / std::sqrt (2.0f), 0.707f, 0.0f, 12.0f });
    // At position 0, the clean cascade's curve at 2 kHz must equal an unspread filter at 707.1 Hz;
    // the LinearSVF curve below must equal one with no spread.
    EXPECT_NEAR (clean.getMagnitudeForFrequency (2000.0f, 48000.0f), reference.getMagnitudeForFrequency (2000.0f, 48000.0f), 1e-4f);
    LinearSVF unspread;
    configure (unspread, 48000.0, { 1, 1000.0f, 0.707f, 0.0f, 12.0f });
    EXPECT_NEAR (modern.getMagnitudeForFrequency (2000.0f, 48000.0f), unspread.getMagnitudeForFrequency (2000.0f, 48000.0f), 1e-6f);
}

TEST (CleanCascade, ModeChangeReachesTheStagesAtTheOrderUpdateOrAtOnceInModern)
{
    Open<CleanSVF> clean;
    Open<LinearSVF> modern;
    const Settings lowPass { 1, 1000.0f, 0.707f, 0.0f, 24.0f };
    configure (clean, 48000.0, lowPass);
    configure (modern, 48000.0, lowPass);
    // Five setParameters calls leave the clean cascade's update counter part way through its
    // cycle, so the next mode change cannot land at once.
    settle (clean, lowPass, 5); // counter is now away from 0

    clean.setFilterMode (2);
    modern.setFilterMode (2);
    // One call after the mode change leaves CleanSVF's first stage on the low-pass mix, while
    // LinearSVF has already switched to high-pass.
    clean.setParameters (1000.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_EQ (clean.stageLowPassMix[0], 1.0f);  // still the old mix
    EXPECT_EQ (modern.stageHighPassMix[0], 1.0f); // switched at once
    EXPECT_EQ (modern.stageLowPassMix[0], 0.0f);

    // 64 more calls are enough to reach CleanSVF's next order update, which brings in the
    // high-pass mix.
    for (int i = 0; i < 64; ++i)
        clean.setParameters (1000.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_EQ (clean.stageHighPassMix[0], 1.0f);
}

TEST (CleanCascade, MorphModesAndOutOfRangeRatesDrawFlat)
{
    // Modes 9 to 11 draw exactly 1.0 at 20 Hz, 1 kHz and 15 kHz.
    for (int mode : { 9, 10, 11 })
    {
        LinearSVF t;
        configure (t, 48000.0, { mode, 1000.0f, 5.0f, 0.0f, 48.0f });
        for (float hz : { 20.0f, 1000.0f, 15000.0f })
            EXPECT_EQ (t.getMagnitudeForFrequency (hz, 48000.0f), 1.0f) << mode;
    }

    CleanSVF t;
    configure (t, 48000.0, { 1, 1000.0f, 0.707f, 0.0f, 48.0f });
    // A zero or negative sample rate must also draw exactly 1.0 rather than computing a curve.
    EXPECT_EQ (t.getMagnitudeForFrequency (10000.0f, 0.0f), 1.0f);
    EXPECT_EQ (t.getMagnitudeForFrequency (10000.0f, -1.0f), 1.0f);
}

TEST (CleanCascade, PassesTheInputUnchangedBeforeItsFirstOrderUpdate)
{
    // This instance is never prepared or configured, and its output must equal its input bit for
    // bit.
    CleanSVF t;
    for (float x : { 0.5f, -0.25f, 1.0f })
        EXPECT_EQ (t.processSample (x), x);
}
