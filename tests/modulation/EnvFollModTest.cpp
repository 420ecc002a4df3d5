/*
 * Tests the envelope follower. It maps the magnitude of its input level, in dB, into a window
 * between envRangeMin and envRangeMax, -60 to 0 by default, to give an output from 0 to 1. It
 * shapes that output with attack, hold and release. The fixture fixes the shared processing rate
 * at 48 kHz so times in milliseconds turn into known sample counts, and restores the rate
 * afterwards. The tests also cover loading bad window bounds, saving and loading settings, blocks
 * that allocate nothing, and the levels published for the editor.
 */
#include "modulation/EnvFollMod.h"
#include "services/MySharedData.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Ptr = juce::ReferenceCountedObjectPtr<EnvFollMod>;

/** Runs the follower at a known processing rate and restores the shared rate after. */
class EnvFollModTest : public ::testing::Test
{
protected:
    static constexpr float rate = 48000.0f;

    void SetUp() override
    {
        shared = getSharedData();
        savedRate = shared->processingSampleRate.load();
        shared->processingSampleRate = rate;
    }

    void TearDown() override { shared->processingSampleRate = savedRate; }

    /** One block of `n` samples at `level`; returns the state. */
    static void run (EnvFollMod& mod, AutoMod::ModState::Ptr state, float level, int n)
    {
        state->inputLevel = level;
        state->numSamples = n;
        mod.process (state);
    }

    /** Fastest attack and release, shortest hold: the output settles at the mapped level. */
    static Ptr makeFastFollower()
    {
        Ptr mod = new EnvFollMod();
        mod->attack.setRealValue (0.1f);
        mod->release.setRealValue (1.0f);
        mod->hold.setRealValue (0.1f);
        return mod;
    }

    std::shared_ptr<MySharedData> shared;
    float savedRate = 0.0f;
};

// Turns dB into a linear amplitude; -30 dB is about 0.0316.
float dbToLevel (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

TEST_F (EnvFollModTest, SettlesAtTheLevelMappedIntoTheWindow)
{
    struct Case { float level; float expected; };
    // 4800 samples is 100 ms, long enough for the fast settings to settle. -30 dB in the -60..0
    // window is (-30 + 60) / 60 = 0.5.
    const Case cases[] = {
        { 0.0f, 0.0f },                                      // silence is -100 dB
        { 1.0f, 1.0f },                                      // 0 dB is the top of the window
        { dbToLevel (-30.0f), 0.5f },                        // the middle of -60..0
        { dbToLevel (-80.0f), 0.0f },                        // below the window
        { 4.0f, 1.0f },                                      // above it
        { -1.0f, 1.0f },                                     // the magnitude counts
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },   // treated as silence
    };

    for (const auto& c : cases)
    {
        auto mod = makeFastFollower();
        AutoMod::ModState::Ptr state = new AutoMod::ModState();
        run (*mod, state, c.level, 4800);

        ASSERT_EQ (state->output.size(), 4800);
        EXPECT_NEAR (state->output.getLast(), c.expected, 1.0e-3f) << "level " << c.level;
        for (auto v : state->output)
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << "level " << c.level;
    }
}

TEST_F (EnvFollModTest, HoldsALoudLevelThenReleases)
{
    auto mod = makeFastFollower();
    mod->hold.setRealValue (10.0f);
    mod->release.setRealValue (100.0f);

    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    run (*mod, state, 1.0f, 4800);
    ASSERT_NEAR (state->output.getLast(), 1.0f, 1.0e-4f);

    run (*mod, state, 0.0f, 2048);
    // 10 ms × 48000 × 0.001 gives 480 samples of hold.
    const int holdSamples = (int) (mod->hold.getRealValue() * rate * 0.001f);
    ASSERT_GT (holdSamples, 400);

    const float start = state->output[0];
    for (int i = 0; i < holdSamples; ++i)
        ASSERT_FLOAT_EQ (state->output[i], start) << i;

    // One-pole release over 100 ms, which is 4800 samples. The first sample after the hold falls
    // by this fraction, and every later sample is lower than the one before.
    const float releaseCoef = 1.0f - std::exp (-1.0f / (mod->release.getRealValue() * rate * 0.001f));
    EXPECT_NEAR (state->output[holdSamples], start * (1.0f - releaseCoef), 1.0e-5f);
    for (int i = holdSamples + 1; i < 2048; ++i)
        ASSERT_LT (state->output[i], state->output[i - 1]) << i;
}

TEST_F (EnvFollModTest, AnEmptyWindowActsAsAThresholdWithoutNaN)
{
    auto mod = makeFastFollower();
    // The window has zero width. Instead of dividing by zero, levels at or above -20 dB give 1 and
    // levels below give 0.
    mod->envRangeMin = -20.0f;
    mod->envRangeMax = -20.0f;

    for (float db : { -10.0f, -20.0f, -30.0f })
    {
        AutoMod::ModState::Ptr state = new AutoMod::ModState();
        run (*mod, state, dbToLevel (db), 4800);
        EXPECT_FALSE (std::isnan (state->output.getLast()));
        EXPECT_NEAR (state->output.getLast(), db >= -20.0f ? 1.0f : 0.0f, 1.0e-3f) << db;
    }
}

TEST_F (EnvFollModTest, LoadKeepsTheWindowUninvertedAndIgnoresBadBounds)
{
    struct Case { juce::var minDb, maxDb; float expectedMin, expectedMax; };
    // A missing or non-finite bound goes back to its default of -60 or 0, not to the -50/-1 set
    // before loading. Unreadable text does the same.
    const Case cases[] = {
        { -10.0, -20.0, -20.0f, -20.0f },        // the second bound wins
        { -40.0, -5.0, -40.0f, -5.0f },
        { juce::var(), juce::var(), -60.0f, 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -60.0f, 0.0f },
        { "-12", "garbage", -12.0f, 0.0f },      // text from an XML preset
    };

    for (const auto& c : cases)
    {
        Ptr mod = new EnvFollMod();
        mod->envRangeMin = -50.0f;
        mod->envRangeMax = -1.0f;

        juce::ValueTree node ("mod");
        if (! c.minDb.isVoid()) node.setProperty ("envRange_min", c.minDb, nullptr);
        if (! c.maxDb.isVoid()) node.setProperty ("envRange_max", c.maxDb, nullptr);
        mod->loadState (node);

        EXPECT_FLOAT_EQ (mod->envRangeMin.load(), c.expectedMin);
        EXPECT_FLOAT_EQ (mod->envRangeMax.load(), c.expectedMax);
    }
}

TEST_F (EnvFollModTest, SettingsRoundTripAndLoadingClearsLinks)
{
    Ptr source = new EnvFollMod();
    source->attack.setRealValue (12.0f);
    source->release.setRealValue (345.0f);
    source->attackSlope.setRealValue (-40.0f);
    source->releaseSlope.setRealValue (60.0f);
    source->hold.setRealValue (7.5f);
    source->range.setValueInternal (0.0f, true, 0.0);
    source->sync.setValueInternal (1.0f, true, 0.0);
    source->envRangeMin = -45.0f;
    source->envRangeMax = -6.0f;

    juce::ValueTree node ("mod");
    source->saveState (node);
    // Each setting is saved as a child named after its parameter with the spaces removed, for
    // example AttackSlope.
    for (auto* name : { "Attack", "Release", "Attack Slope", "Release Slope", "Hold", "Range", "Sync" })
        EXPECT_TRUE (node.getChildWithName (juce::Identifier (juce::String (name).removeCharacters (" "))).isValid()) << name;

    Ptr copy = new EnvFollMod();
    MidiParam target ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    copy->links.add ({ &target, 0.5f });
    // The link was added without being counted; loadState must still drop it.
    copy->loadState (node);

    EXPECT_TRUE (copy->links.isEmpty());
    EXPECT_NEAR (copy->attack.getRealValue(), 12.0f, 1.0e-2f);
    EXPECT_NEAR (copy->release.getRealValue(), 345.0f, 1.0e-1f);
    EXPECT_NEAR (copy->attackSlope.getRealValue(), -40.0f, 1.0e-3f);
    EXPECT_NEAR (copy->releaseSlope.getRealValue(), 60.0f, 1.0e-3f);
    EXPECT_NEAR (copy->hold.getRealValue(), 7.5f, 1.0e-3f);
    EXPECT_FLOAT_EQ (copy->range.getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (copy->sync.getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (copy->envRangeMin.load(), -45.0f);
    EXPECT_FLOAT_EQ (copy->envRangeMax.load(), -6.0f);
}

TEST_F (EnvFollModTest, ProcessAllocatesNothingAndKeepsTheLastValueCurrent)
{
    auto mod = makeFastFollower();
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    // The first block grows the output, so the smaller blocks below fit in the storage it already
    // has.
    run (*mod, state, 1.0f, 1024);   // the output grows once, within its reserved storage

    {
        orvane::test::AllocationCounter counter;
        for (int block = 0; block < 20; ++block)
            run (*mod, state, block % 2 == 0 ? 0.0f : 0.3f, block % 3 == 0 ? 1024 : 256);
        EXPECT_EQ (counter.getCount(), 0u);
    }

    // A shorter block after a longer one: the last value is this block's.
    run (*mod, state, 0.0f, 100);
    // The output is cut to 100 values, so the old values from the 1024-sample block are not left
    // at its end.
    EXPECT_FLOAT_EQ (state->output.getLast(), state->output[99]);
}

TEST_F (EnvFollModTest, EachBlockPublishesTheLevelsTheEditorDraws)
{
    auto mod = makeFastFollower();
    mod->hold.setRealValue (10.0f);
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    mod->addModState (state);

    struct Case { float level; };
    for (const Case c : { Case { dbToLevel (-30.0f) }, Case { 1.0f }, Case { 0.0f } })
    {
        run (*mod, state, c.level, 256);
        // After each block the editor sees the last input level, the state's held level, and the
        // block's last output.
        EXPECT_FLOAT_EQ (mod->getInputLevel(), c.level);
        EXPECT_FLOAT_EQ (mod->getHeldLevel(), state->heldLevel) << c.level;
        EXPECT_FLOAT_EQ (mod->getDisplayLevel(), state->output[255]) << c.level;
    }
    // A 10 ms hold is 480 samples, more than the 256-sample silent block, so the loud level from
    // before is still held.
    EXPECT_FLOAT_EQ (mod->getHeldLevel(), 1.0f);   // the loud level, still held
}
