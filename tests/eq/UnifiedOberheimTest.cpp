#include "TopologyHarness.h"

#include "eq/topologies/OberheimFilter.h"
#include "eq/topologies/UnifiedSVF.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <tuple>

using namespace topology_test;

namespace
{
std::unique_ptr<FilterTopology> makeCascade (bool oberheim)
{
    if (oberheim)
        return std::make_unique<OberheimFilter>();
    return std::make_unique<UnifiedSVF>();
}

const char* cascadeName (bool oberheim) { return oberheim ? "Oberheim" : "Unified"; }

constexpr double rate = 96000.0;
} // namespace

//==============================================================================
class UnifiedOberheimRobustness : public ::testing::TestWithParam<std::tuple<bool, double, int>> {};

TEST_P (UnifiedOberheimRobustness, FiniteBoundedAndSilentAfterInputAtEveryCorner)
{
    const auto [oberheim, sampleRate, mode] = GetParam();
    auto cascade = makeCascade (oberheim);

    for (const auto& corner : cornerSettings (*cascade, mode))
    {
        auto fresh = makeCascade (oberheim);
        RobustnessLimits limits;
        // Eight stages of Q 10 and more resonate (and, in the gain modes, shelve
        // by up to 26 dB each) by well over 100 dB; a step into them rings far
        // above full scale before it decays.
        limits.peakCeiling = 1.0e12f;
        // At 20 Hz such a cascade takes seconds to build up and die away; ask
        // only for a bounded tail there.
        limits.maySelfOscillate = corner.cutoff <= 20.0f;
        const auto result = runRobustness (*fresh, sampleRate, corner, limits);
        EXPECT_TRUE (result.passed) << cascadeName (oberheim) << ", " << describe (corner, sampleRate) << ": " << result.failure;
    }
}

INSTANTIATE_TEST_SUITE_P (AllModesAndRates, UnifiedOberheimRobustness,
                          ::testing::Combine (::testing::Bool(), ::testing::Values (44100.0, 96000.0, 192000.0),
                                              ::testing::Range (1, 12)));

//==============================================================================
TEST (UnifiedSVF, GlobalFeedbackIsSolvedExactly)
{
    // Eight stages in low-pass mode with the feedback closed around them:
    // H = P^8 / (1 + fb P^8), P = 1 / (1 - W^2 + j k W), W the bilinear frequency.
    struct Case { float cutoff; float q; float drive; float slope; };
    const Case cases[] = {
        { 1000.0f, 0.707f, 0.0f, 96.0f }, { 1000.0f, 0.707f, 50.0f, 96.0f }, { 3000.0f, 2.0f, 100.0f, 96.0f },
        { 500.0f, 1.0f, 10.0f, 24.0f },   { 2000.0f, 0.5f, 3.0f, 36.0f },
    };

    for (const auto& c : cases)
    {
        UnifiedSVF svf;
        configure (svf, rate, { 1, c.cutoff, c.q, c.drive, c.slope });
        const int n = (int) std::ceil (svf.order);

        for (double probe : { 0.25, 0.5, 0.8, 1.0, 1.3, 2.0 })
        {
            const double hz = c.cutoff * probe;
            const double W = std::tan (juce::MathConstants<double>::pi * hz / rate) / (double) svf.g;
            const std::complex<double> P = 1.0 / std::complex<double> (1.0 - W * W, svf.k * W);
            const std::complex<double> chain = std::pow (P, n);
            const double expected = std::abs (chain / (1.0 + (double) svf.feedback * chain));

            EXPECT_NEAR (toDb (measureSineGain (svf, hz, rate, 0.001f, 0.5)), toDb (expected), 0.2)
                << "cutoff " << c.cutoff << " q " << c.q << " drive " << c.drive << " at " << hz;
        }
    }
}

TEST (UnifiedSVF, FeedbackStaysBelowUnityLoopGain)
{
    struct Case { float q; float drive; float spreadFeedback; };
    const Case cases[] = {
        // Drive 0 % gives gain factor 0.5 and feedback 0.2 where the loop allows it.
        { 0.5f, 0.0f, 0.2f }, { 0.707f, 0.0f, 0.2f }, { 0.707f, 5.6f, 0.995f }, { 2.0f, 100.0f, 0.995f },
        { 10.0f, 100.0f, 0.995f },
    };

    for (const auto& c : cases)
    {
        UnifiedSVF svf;
        configure (svf, rate, { 1, 1000.0f, c.q, c.drive, 96.0f });
        const double loopGain = svf.feedback * UnifiedSVF::getPeakLoopGain (svf.k, 8);
        EXPECT_LT (loopGain, 1.0) << "q " << c.q << " drive " << c.drive;
        EXPECT_LE (svf.feedback, c.spreadFeedback + 1.0e-6f);
        if (UnifiedSVF::getPeakLoopGain (svf.k, 8) * c.spreadFeedback < UnifiedSVF::loopGainMargin)
        {
            EXPECT_NEAR (svf.feedback, c.spreadFeedback, 1.0e-4f);
        }
    }

    // Two stages: the chain turns positive at the stage's own resonance, |H|^2 = 1 / k^2.
    EXPECT_NEAR (UnifiedSVF::getPeakLoopGain (0.5, 2), 4.0, 1.0e-9);
    EXPECT_DOUBLE_EQ (UnifiedSVF::getPeakLoopGain (0.5, 1), 1.0);
}

TEST (UnifiedSVF, GainModesReadTheBoostOnATenPointScale)
{
    struct Case { float boost; float gainFactor; };
    const Case cases[] = { { 0.0f, 0.1f }, { 5.0f, 0.5f }, { 6.2f, 20.0f }, { 24.0f, 20.0f } };

    for (const auto& c : cases)
    {
        UnifiedSVF svf;
        configure (svf, rate, { 5, 1000.0f, c.boost, 0.707f, 96.0f });
        EXPECT_NEAR (svf.gainFactor, c.gainFactor, 0.01f) << c.boost;
    }
}

//==============================================================================
TEST (OberheimFilter, ResonanceRootAndStageDamping)
{
    const float root0 = getRootTable()[0][17];
    EXPECT_NEAR (root0, 1.4267f, 1.0e-4f);

    OberheimFilter filter;
    configure (filter, rate, { 1, 1000.0f, 0.0f, 0.0f, 12.0f });
    EXPECT_NEAR (filter.stageK[0], 2.0f * std::cos (juce::MathConstants<float>::pi / 4.0f) / root0, 1.0e-4f);

    configure (filter, rate, { 1, 1000.0f, 10.0f, 0.0f, 48.0f });
    EXPECT_NEAR (filter.stageK[0], juce::jmax (2.0f * std::cos (juce::MathConstants<float>::pi / 16.0f) / getRootTable()[3][255], 0.04f), 1.0e-4f);

    configure (filter, rate, { 5, 1000.0f, 12.0f, 0.0f, 12.0f });
    EXPECT_NEAR (toDb (filter.stageGain[0]), 12.0, 1.0e-3);
}

TEST (OberheimFilter, SmallSignalIsTheDisplayTimesTheInputScale)
{
    // One stage (slope 12) at drive 0 %: the input saturator scales by 0.75,
    // which the display leaves out.
    struct Case { int mode; float resonance; double probeHz; };
    const Case cases[] = { { 1, 0.0f, 300.0 }, { 1, 5.0f, 1000.0 }, { 2, 2.0f, 3000.0 }, { 3, 5.0f, 1000.0 },
                           { 4, 1.0f, 500.0 }, { 7, 1.0f, 2000.0 } };

    for (const auto& c : cases)
    {
        OberheimFilter filter;
        configure (filter, rate, { c.mode, 1000.0f, c.resonance, 0.0f, 12.0f });
        const double measured = measureSineGain (filter, c.probeHz, rate, 0.001f);
        EXPECT_NEAR (toDb (measured), toDb (0.75 * filter.getMagnitudeForFrequency ((float) c.probeHz, (float) rate)), 0.2)
            << "mode " << c.mode << " res " << c.resonance;
    }
}
