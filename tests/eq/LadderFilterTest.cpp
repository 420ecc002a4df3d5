#include "TopologyHarness.h"

#include "eq/topologies/LadderFilter.h"
#include "eq/topologies/ModernLadderFilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace topology_test;

namespace
{
std::unique_ptr<LadderFilter> makeLadder (bool modern)
{
    if (modern)
        return std::make_unique<ModernLadderFilter>();
    return std::make_unique<LadderFilter>();
}

const char* ladderName (bool modern) { return modern ? "Modern" : "Vintage"; }

constexpr double rate = 96000.0;
} // namespace

//==============================================================================
class LadderRobustness : public ::testing::TestWithParam<std::tuple<bool, double, int>> {};

TEST_P (LadderRobustness, FiniteBoundedAndSilentAfterInputAtEveryCorner)
{
    const auto [modern, sampleRate, mode] = GetParam();
    auto ladder = makeLadder (modern);

    for (const auto& corner : cornerSettings (*ladder, mode))
    {
        auto fresh = makeLadder (modern);
        const auto result = runRobustness (*fresh, sampleRate, corner);
        EXPECT_TRUE (result.passed) << ladderName (modern) << ", " << describe (corner, sampleRate) << ": " << result.failure;
        // Full-scale squares through a +24 dB shelf or peak reach about 16.
        EXPECT_LE (result.peak, 32.0f) << describe (corner, sampleRate);
    }
}

INSTANTIATE_TEST_SUITE_P (AllModesAndRates, LadderRobustness,
                          ::testing::Combine (::testing::Bool(), ::testing::Values (44100.0, 96000.0, 192000.0),
                                              ::testing::Range (1, 12)));

//==============================================================================
TEST (LadderFilter, FeedbackGainFollowsTheResonanceLaw)
{
    struct Case { bool modern; float resonance; double expectedK; };
    const Case cases[] = {
        { false, 10.0f, 3.75 }, { true, 10.0f, 3.0 },
        { false, 0.707f, 0.0187 }, { true, 0.707f, 0.0150 },
    };

    for (const auto& c : cases)
    {
        auto ladder = makeLadder (c.modern);
        configure (*ladder, rate, { 1, 1000.0f, c.resonance, 0.0f, 12.0f });
        EXPECT_NEAR (ladder->getFeedbackGain(), c.expectedK, 0.0001) << ladderName (c.modern) << " res " << c.resonance;
    }
}

TEST (LadderFilter, SlopeSetsThePoleCountHeardAboveCutoff)
{
    // Far above a 200 Hz cutoff each pole falls 6 dB per octave.
    for (bool modern : { false, true })
    {
        for (float slope : { 12.0f, 24.0f, 36.0f, 48.0f })
        {
            auto ladder = makeLadder (modern);
            configure (*ladder, rate, { 1, 200.0f, 0.707f, 0.0f, slope });
            const double octaveDrop = toDb (measureSineGain (*ladder, 2000.0, rate))
                                    - toDb (measureSineGain (*ladder, 4000.0, rate));
            EXPECT_NEAR (octaveDrop, slope / 2.0, 0.6) << ladderName (modern) << " slope " << slope;
        }
    }
}

TEST (LadderFilter, FractionalSlopeBlendsNeighbouringPoleCountsEqually)
{
    for (bool modern : { false, true })
    {
        auto run = [&] (float slope)
        {
            auto ladder = makeLadder (modern);
            configure (*ladder, rate, { 1, 1500.0f, 4.0f, 0.0f, slope });
            return impulseResponse (*ladder, 2048, 0.01f);
        };

        const auto two = run (24.0f), three = run (36.0f), blend = run (30.0f);
        for (size_t n = 0; n < blend.size(); ++n)
            ASSERT_NEAR (blend[n], 0.5f * (two[n] + three[n]), 2.0e-6f) << ladderName (modern) << " sample " << n;
    }
}

TEST (LadderFilter, SmallSignalResponseMatchesDisplay)
{
    // Outside the gain modes the ladder runs at 0.75 x drive of the input;
    // the display shows the normalised structure. (Between whole pole counts
    // the display blends magnitudes rather than signals, so probe whole counts.)
    struct Case { int mode; float resonance; float slope; double probeHz; };
    const Case cases[] = {
        { 1, 0.707f, 12.0f, 500.0f }, { 1, 5.0f, 48.0f, 1000.0f }, { 1, 8.0f, 36.0f, 2000.0f },
        { 2, 2.0f, 24.0f, 300.0f },   { 2, 5.0f, 48.0f, 3000.0f }, { 3, 3.0f, 12.0f, 700.0f },
        { 3, 3.0f, 48.0f, 1000.0f },  { 4, 2.0f, 48.0f, 1000.0f }, { 4, 2.0f, 48.0f, 4000.0f },
    };

    for (bool modern : { false, true })
    {
        for (const auto& c : cases)
        {
            auto ladder = makeLadder (modern);
            configure (*ladder, rate, { c.mode, 1000.0f, c.resonance, 0.0f, c.slope });
            const double measured = measureSineGain (*ladder, c.probeHz, rate, 0.001f);
            const double shown = 0.75 * ladder->getMagnitudeForFrequency ((float) c.probeHz, (float) rate);
            EXPECT_NEAR (toDb (measured), toDb (shown), 0.3)
                << ladderName (modern) << " mode " << c.mode << " res " << c.resonance << " slope " << c.slope
                << " at " << c.probeHz;
        }
    }
}

TEST (LadderFilter, ShelvesAndPeakCutWhenAskedToCutAndMatchTheDisplay)
{
    struct Case { int mode; float boostDb; float shape; double probeHz; double expectedDb; double tolDb; };
    const Case cases[] = {
        // Well inside the shelf (and at the peak's centre) the gain approaches
        // the boost; the loop's small feedback trims it by up to about 1 dB.
        { 5, -12.0f, 100.0f, 30.0f, -12.0, 1.5 }, { 5, 12.0f, 100.0f, 30.0f, 12.0, 1.5 },
        { 5, -12.0f, 0.0f, 30.0f, -12.0, 1.5 },   { 6, -12.0f, 100.0f, 20000.0f, -12.0, 1.5 },
        { 6, 12.0f, 0.0f, 20000.0f, 12.0, 1.5 },  { 7, -12.0f, 0.0f, 1000.0f, -12.0, 1.5 },
        { 7, 12.0f, 100.0f, 1000.0f, 12.0, 1.5 },
    };

    for (bool modern : { false, true })
    {
        for (float drive : { 0.0f, 50.0f, 100.0f })
        {
            for (const auto& c : cases)
            {
                auto ladder = makeLadder (modern);
                configure (*ladder, rate, { c.mode, 1000.0f, c.boostDb, drive, c.shape });
                const double measuredDb = toDb (measureSineGain (*ladder, c.probeHz, rate, 0.001f));
                const double shownDb = toDb (ladder->getMagnitudeForFrequency ((float) c.probeHz, (float) rate));
                const auto where = std::string (ladderName (modern)) + " mode " + std::to_string (c.mode) + " boost "
                                 + std::to_string (c.boostDb) + " drive " + std::to_string (drive);

                EXPECT_NEAR (measuredDb, shownDb, 0.3) << where;
                EXPECT_NEAR (measuredDb, c.expectedDb, c.tolDb) << where;
                EXPECT_EQ (measuredDb < 0.0, c.boostDb < 0.0f) << where;
            }
        }
    }
}

TEST (LadderFilter, ModeElevenPassesTheInputUnchanged)
{
    for (bool modern : { false, true })
    {
        auto ladder = makeLadder (modern);
        configure (*ladder, rate, { 11, 1000.0f, 12.0f, 50.0f, 50.0f });
        // The modern ladder's make-up 1 + 3 b^2 applies to every mode (b = 0.0707 here).
        const double b = 0.0707;
        const double expected = modern ? 1.0 + 3.0 * b * b : 1.0;
        EXPECT_NEAR (measureSineGain (*ladder, 1000.0, rate), expected, 1.0e-4) << ladderName (modern);
        EXPECT_NEAR (ladder->getMagnitudeForFrequency (1000.0f, (float) rate), expected, 1.0e-4);
    }
}

TEST (LadderFilter, OtherModesSoundAsLowPass)
{
    for (bool modern : { false, true })
    {
        auto reference = makeLadder (modern);
        configure (*reference, rate, { 1, 800.0f, 6.0f, 30.0f, 36.0f });
        const auto expected = impulseResponse (*reference, 512, 0.5f);

        for (int mode : { 8, 9, 10, 0, 42 })
        {
            auto ladder = makeLadder (modern);
            configure (*ladder, rate, { mode, 800.0f, 6.0f, 30.0f, 36.0f });
            EXPECT_EQ (impulseResponse (*ladder, 512, 0.5f), expected) << ladderName (modern) << " mode " << mode;
        }
    }
}

TEST (LadderFilter, SilenceLeavesOnlyAFaintNoiseFloor)
{
    for (bool modern : { false, true })
    {
        auto ladder = makeLadder (modern);
        configure (*ladder, rate, { 1, 1000.0f, 10.0f, 0.0f, 48.0f });

        float peak = 0.0f;
        bool anyNonZero = false;
        for (int n = 0; n < 48000; ++n)
        {
            const float y = ladder->processSample (0.0f);
            peak = juce::jmax (peak, std::abs (y));
            anyNonZero = anyNonZero || y != 0.0f;
        }

        EXPECT_TRUE (anyNonZero) << ladderName (modern);
        EXPECT_LT (toDb (peak), -90.0) << ladderName (modern);
    }
}
