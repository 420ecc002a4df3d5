#include "TopologyHarness.h"

#include "eq/topologies/SaturatedStageSVF.h"
#include "eq/topologies/SaturatedSVF.h"

#include <gtest/gtest.h>

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::softClip;

using namespace topology_test;

namespace
{
struct OpenAnalog : SaturatedSVF
{
    using SaturatedSVF::SaturatedSVF;
    using SaturatedSVF::activeStages;
    using SaturatedSVF::driveGain;
    using SaturatedSVF::s1;
    using SaturatedSVF::s2;
    using SaturatedSVF::stageQ;
    using SaturatedSVF::stageWeight;
};

struct OpenWarm : SaturatedStageSVF
{
    using SaturatedStageSVF::activeStages;
    using SaturatedStageSVF::driveGain;
};

/** The stage loop of "Analog" written out literally: std::tanh and always four
    Newton steps from v = s1. */
float referenceAnalog (const SaturatedSVF& f, int active, double drive, double* s1, double* s2, const float* weight, float input)
{
    double y = input;
    for (int i = 0; i < active; ++i)
    {
        const double g = f.stageCoefficient[i], k = 2.0 * f.stageDamping[i], kg = k + g;
        const double u = (y - s2[i] - kg * s1[i]) * drive;
        double v = s1[i];
        if (std::abs (u) <= 6.0)
            for (int step = 0; step < 4; ++step)
            {
                const double t = std::tanh ((y - s2[i] - kg * v) * drive);
                const double d = std::max (1.0 - t * t, 0.001);
                const double delta = std::clamp (((t / drive * g + s1[i]) - v) / (-1.0 - d * kg * g), -0.5, 0.5);
                v -= delta;
            }
        else
            v = s1[i] + (u > 0 ? 1.0 : -1.0) / drive * g;

        const double bp = v, lp = bp * g + s2[i], hp = y - s2[i] - kg * bp;
        s1[i] = 3.0 * softClip ((float) ((2.0 * bp - s1[i]) * (double) 0.333333f)) * 0.999999;
        s2[i] = 3.0 * softClip ((float) ((2.0 * lp - s2[i]) * (double) 0.333333f)) * 0.999999;
        const double a = f.stageGain[i] - 1.0;
        const double out = f.modeMix[0] * y + (a * f.modeMix[4] + f.modeMix[1]) * lp + (a * f.modeMix[5] + f.modeMix[2]) * k * bp
                           + (a * f.modeMix[6] + f.modeMix[3]) * hp;
        y = out * weight[i] + (1.0 - weight[i]) * y;
    }
    return (float) y;
}
} // namespace

TEST (AnalogCascade, FollowsTheFourStepNewtonSolutionOfItsTanhFeedback)
{
    const Settings rows[] = { { 1, 1000.0f, 0.707f, 25.0f, 24.0f }, { 1, 300.0f, 8.0f, 100.0f, 96.0f },
                              { 2, 5000.0f, 3.0f, 60.0f, 42.0f },  { 5, 200.0f, 12.0f, 50.0f, 48.0f },
                              { 7, 2000.0f, -9.0f, 0.0f, 12.0f } };
    for (const auto& s : rows)
    {
        OpenAnalog f (42);
        configure (f, 48000.0, s);
        juce::Random random (7);
        for (int n = 0; n < 4000; ++n)
        {
            // Each sample from the topology's own state, so that the check is the
            // per-sample solve and not the divergence of a driven nonlinear loop.
            double s1[8], s2[8];
            std::copy (std::begin (f.s1), std::end (f.s1), s1);
            std::copy (std::begin (f.s2), std::end (f.s2), s2);
            const float x = (random.nextFloat() * 2.0f - 1.0f) * (n < 2000 ? 1.0f : 0.05f);
            const float expected = referenceAnalog (f, f.activeStages, f.driveGain, s1, s2, f.stageWeight, x);
            // The solver's tanh is a float-accurate rational approximation.
            ASSERT_NEAR (f.processSample (x), expected, 1e-5f * (1.0f + std::abs (expected)))
                << describe (s, 48000.0) << ", sample " << n;
        }
    }
}

TEST (AnalogCascade, TolerancesDriveAndModes)
{
    OpenAnalog a (1), b (1), c (2);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_LE (std::abs (a.getTolerance (i) - 1.0f), 0.015f);
        EXPECT_EQ (a.getTolerance (i), b.getTolerance (i));
    }
    EXPECT_NE (a.getTolerance (0), c.getTolerance (0));

    // Same seed, same output; another seed, slightly different output.
    const Settings s { 1, 1000.0f, 0.707f, 0.0f, 24.0f };
    configure (a, 48000.0, s);
    configure (b, 48000.0, s);
    configure (c, 48000.0, s);
    const auto ra = impulseResponse (a, 512, 0.1f), rb = impulseResponse (b, 512, 0.1f), rc = impulseResponse (c, 512, 0.1f);
    EXPECT_EQ (ra, rb);
    EXPECT_NE (ra, rc);

    configure (a, 48000.0, { 1, 1000.0f, 0.707f, 0.0f, 12.0f });
    EXPECT_EQ (a.driveGain, 1.0);
    configure (a, 48000.0, { 1, 1000.0f, 0.707f, 100.0f, 12.0f });
    EXPECT_EQ (a.driveGain, 11.0);

    // Resonance 1: r = 1, root-table column 12, one stage at 1.0365 x Butterworth.
    configure (a, 48000.0, { 1, 1000.0f, 1.0f, 0.0f, 12.0f });
    EXPECT_NEAR (a.stageQ[0], 0.70711f * 1.0365f, 1e-4f);

    // Mode 10 runs as low-pass; small signals follow the linear curve.
    OpenAnalog lowPass (3), mode10 (3);
    configure (lowPass, 48000.0, { 1, 2000.0f, 0.707f, 0.0f, 24.0f });
    configure (mode10, 48000.0, { 10, 2000.0f, 0.707f, 0.0f, 24.0f });
    EXPECT_EQ (impulseResponse (lowPass, 256, 0.01f), impulseResponse (mode10, 256, 0.01f));
    for (double hz : { 200.0, 2000.0, 8000.0 })
        EXPECT_NEAR (toDb (measureSineGain (lowPass, hz, 48000.0, 0.001f)), toDb (lowPass.getMagnitudeForFrequency ((float) hz, 48000.0f)), 0.1) << hz;

    // Shelf +6 dB at slope 96: one stage adding (10^(6/20) - 1) x its low-pass output.
    OpenAnalog shelf (4);
    configure (shelf, 48000.0, { 5, 500.0f, 6.0f, 0.0f, 96.0f });
    EXPECT_EQ (shelf.activeStages, 1);
    EXPECT_NEAR (toDb (measureSineGain (shelf, 30.0, 48000.0, 0.001f)), 6.0, 0.1);
}

TEST (AnalogCascade, NonFiniteInputGivesZeroWithoutPoisoningTheState)
{
    SaturatedSVF f (5);
    configure (f, 48000.0, { 1, 1000.0f, 0.707f, 25.0f, 48.0f });
    for (int n = 0; n < 100; ++n)
        f.processSample (0.5f);
    EXPECT_EQ (f.processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (f.processSample (std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_TRUE (std::isfinite (f.processSample (0.5f)));
}

TEST (WarmCascade, DriveSharedOverStagesAndNonFiniteResets)
{
    OpenWarm f;
    configure (f, 48000.0, { 1, 1000.0f, 0.707f, 0.0f, 48.0f });
    EXPECT_EQ (f.driveGain, 1.0);
    configure (f, 48000.0, { 1, 1000.0f, 0.707f, 100.0f, 48.0f });
    f.setParameters (1000.0f, 0.707f, 100.0f, 48.0f); // the share follows the stage count
    EXPECT_EQ (f.activeStages, 4);
    EXPECT_NEAR (f.driveGain, 1.0 + 10.0 / 4.0, 1e-6);

    for (int n = 0; n < 100; ++n)
        f.processSample (0.9f);
    EXPECT_EQ (f.processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // State cleared: silence in, silence out at once.
    EXPECT_EQ (f.processSample (0.0f), 0.0f);

    // Small signals at drive 0 follow the shape of the linear curve; the level
    // carries the saturator's small-signal slope at its bias (not drawn).
    SaturatedStageSVF linear;
    configure (linear, 48000.0, { 7, 1000.0f, 9.0f, 0.0f, 24.0f });
    const double heardLift = toDb (measureSineGain (linear, 1000.0, 48000.0, 0.001f, 0.5, 0.1))
                             - toDb (measureSineGain (linear, 100.0, 48000.0, 0.001f, 0.5, 0.1));
    const double shownLift = toDb (linear.getMagnitudeForFrequency (1000.0f, 48000.0f))
                             - toDb (linear.getMagnitudeForFrequency (100.0f, 48000.0f));
    EXPECT_NEAR (heardLift, shownLift, 0.3);
}

TEST (AnalogCascade, SolveStaysWithinAMillionthOfTheFourStepReference)
{
    // The solver ends its Newton iteration once further steps cannot move the
    // result beyond rounding, and uses a rational tanh: per sample it must
    // stay within 1e-6 (-120 dB) of four literal steps with std::tanh, also at
    // full drive, high resonance and a cutoff near the top of the range.
    const Settings rows[] = { { 1, 1000.0f, 0.707f, 25.0f, 24.0f }, { 1, 3000.0f, 10.0f, 100.0f, 96.0f },
                              { 3, 15000.0f, 6.0f, 100.0f, 60.0f }, { 6, 8000.0f, 18.0f, 80.0f, 30.0f },
                              { 7, 2000.0f, 24.0f, 100.0f, 96.0f }, { 2, 40.0f, 10.0f, 100.0f, 96.0f } };
    for (const auto& s : rows)
    {
        OpenAnalog f (42);
        configure (f, 96000.0, s);
        juce::Random random (8);
        double worst = 0.0;
        for (int n = 0; n < 4000; ++n)
        {
            double s1[8], s2[8];
            std::copy (std::begin (f.s1), std::end (f.s1), s1);
            std::copy (std::begin (f.s2), std::end (f.s2), s2);
            const float x = (random.nextFloat() * 2.0f - 1.0f) * (n < 2000 ? 1.0f : 0.05f);
            const float expected = referenceAnalog (f, f.activeStages, f.driveGain, s1, s2, f.stageWeight, x);
            const float actual = f.processSample (x);
            worst = std::max (worst, (double) std::abs (actual - expected) / std::max (1.0, (double) std::abs (expected)));
        }
        EXPECT_LE (worst, 1.0e-6) << describe (s, 96000.0);
    }
}

TEST (AnalogCascade, PairedChannelsWithDifferentStageCountsMatchSingleChannels)
{
    // The pair runs the stages both channels have side by side and the rest
    // of the longer cascade alone; each channel must match processSample.
    const std::pair<Settings, Settings> rows[] = {
        { { 1, 1000.0f, 4.0f, 100.0f, 96.0f }, { 1, 1000.0f, 4.0f, 100.0f, 30.0f } },
        { { 2, 3000.0f, 1.0f, 20.0f, 24.0f }, { 2, 700.0f, 9.0f, 90.0f, 84.0f } },
        { { 5, 400.0f, 9.0f, 60.0f, 12.0f }, { 7, 2000.0f, -6.0f, 100.0f, 96.0f } },
    };
    for (const auto& [leftSettings, rightSettings] : rows)
    {
        SaturatedSVF left (31), right (32), singleLeft (31), singleRight (32);
        configure (left, 96000.0, leftSettings);
        configure (singleLeft, 96000.0, leftSettings);
        configure (right, 96000.0, rightSettings, 1.0f);
        configure (singleRight, 96000.0, rightSettings, 1.0f);

        juce::Random random (17);
        for (int n = 0; n < 3000; ++n)
        {
            float l = random.nextFloat() * 2.0f - 1.0f, r = random.nextFloat() * 2.0f - 1.0f;
            const float expectedLeft = singleLeft.processSample (l), expectedRight = singleRight.processSample (r);
            left.processSamplePair (right, l, r);
            ASSERT_EQ (l, expectedLeft) << describe (leftSettings, 96000.0) << ", sample " << n;
            ASSERT_EQ (r, expectedRight) << describe (rightSettings, 96000.0) << ", sample " << n;
        }
    }
}
