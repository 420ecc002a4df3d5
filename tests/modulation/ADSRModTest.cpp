/*
 * Tests ADSRMod, an envelope driven by an input level rather than notes. The fixture saves the
 * process-wide sample rate and play-head position, sets 48 kHz, and restores both afterwards.
 * makeLinearEnvelope builds an envelope with straight stages, and run feeds one block at a
 * constant level through process(state). Each test then reads the ModState fields stage,
 * stageTime, gate and output. The stage values follow the tests' own cases: 0 idle, 1 attack, 2
 * decay, 3 sustain and 4 release.
 */
#include "modulation/ADSRMod.h"
#include "services/MySharedData.h"

#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Ptr = juce::ReferenceCountedObjectPtr<ADSRMod>;

// The shared data outlives each test, so SetUp and TearDown bracket every change that setRate or a
// tempo makes. Without that, the next test would inherit the rate or the tempo.
class ADSRModTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shared = getSharedData();
        savedRate = shared->processingSampleRate.load();
        savedPosition = shared->playHead.position;
        // At 48 kHz, 48 samples make 1 ms. The sample counts below, such as 4800 for 100 ms, rely
        // on this rate.
        setRate (48000.0f);
    }

    void TearDown() override
    {
        shared->processingSampleRate = savedRate;
        shared->playHead.position = savedPosition;
    }

    void setRate (float rate) { shared->processingSampleRate = rate; }

    /** Straight stages: every slope at 0 %. */
    static Ptr makeLinearEnvelope (float attackMs, float decayMs, float sustainPercent, float releaseMs)
    {
        Ptr mod = new ADSRMod();
        mod->attack.setRealValue (attackMs);
        mod->decay.setRealValue (decayMs);
        mod->sustain.setRealValue (sustainPercent);
        mod->release.setRealValue (releaseMs);
        // A normalised 0.5 sets each slope to the middle of its range, which is what the comment
        // above calls 0 %.
        for (auto* slope : { &mod->attackSlope, &mod->decaySlope, &mod->releaseSlope })
            slope->setValueInternal (0.5f, true, 0.0);
        // The parameters alone do not refresh the millisecond times used by process, because that
        // update is posted to the message thread. Calling updateTimes here makes attackMs and the
        // other times current before any block runs.
        mod->updateTimes();
        return mod;
    }

    // Only the first n entries of output belong to this block.
    static void run (ADSRMod& mod, AutoMod::ModState::Ptr state, float level, int n)
    {
        state->inputLevel = level;
        state->numSamples = n;
        mod.process (state);
    }

    std::shared_ptr<MySharedData> shared;
    float savedRate = 0.0f;
    juce::AudioPlayHead::PositionInfo savedPosition;
};
} // namespace

TEST_F (ADSRModTest, LinearAttackLastsItsTimeAtTheProcessingRate)
{
    // The stage clock follows the rate of the blocks it is given.
    struct Case { float rate; };
    for (const Case c : { Case { 48000.0f }, Case { 96000.0f }, Case { 22050.0f } })
    {
        setRate (c.rate);
        auto mod = makeLinearEnvelope (100.0f, 50.0f, 50.0f, 100.0f);
        AutoMod::ModState::Ptr state = new AutoMod::ModState();

        // For example, 100 ms at 22050 Hz gives 2205 samples. Feeding one fewer in chunks of at
        // most 1000 keeps the stage at 1, and sample i is expected at (i+1)/attackSamples, so the
        // last one is just under 1.
        const int attackSamples = (int) std::lround (mod->attackMs.load() * c.rate / 1000.0f);
        std::vector<float> samples;
        for (int done = 0; done < attackSamples - 1; done += 1000)
        {
            run (*mod, state, 1.0f, juce::jmin (1000, attackSamples - 1 - done));
            samples.insert (samples.end(), state->output.begin(), state->output.begin() + state->numSamples);
        }

        EXPECT_EQ (state->stage, 1) << c.rate;
        EXPECT_FLOAT_EQ (mod->clockRate.load(), c.rate);
        ASSERT_EQ ((int) samples.size(), attackSamples - 1);
        for (int i = 0; i < attackSamples - 1; ++i)
            ASSERT_NEAR (samples[(size_t) i], (float) (i + 1) / (float) attackSamples, 1.0e-3f) << c.rate << " " << i;

        // The two extra samples carry the envelope past the attack and into decay.
        run (*mod, state, 1.0f, 2);
        EXPECT_EQ (state->stage, 2) << "the attack ends after " << attackSamples << " samples at " << c.rate;
    }
}

TEST_F (ADSRModTest, GateRunsTheStagesFromTheInputLevel)
{
    auto mod = makeLinearEnvelope (10.0f, 10.0f, 40.0f, 20.0f);
    AutoMod::ModState::Ptr state = new AutoMod::ModState();

    // A level exactly at the threshold neither starts nor releases.
    run (*mod, state, mod->triggerLevel.load(), 256);
    EXPECT_FALSE (state->gate);
    EXPECT_EQ (state->stage, 0);

    // 4800 samples is 100 ms, well past the 10 ms attack plus the 10 ms decay, so the output rests
    // at the 40 % sustain, which is 0.4.
    run (*mod, state, 0.9f, 4800);   // 100 ms: attack, decay, then sustain
    EXPECT_EQ (state->stage, 3);
    EXPECT_FLOAT_EQ (mod->lastInputLevel.load(), 0.9f);
    EXPECT_NEAR (state->output.getLast(), 0.4f, 1.0e-5f);

    run (*mod, state, 0.9f, 48000);  // sustain has no time limit
    EXPECT_EQ (state->stage, 3);
    EXPECT_NEAR (state->output.getLast(), 0.4f, 1.0e-5f);

    // A level at the threshold does not release either, so the gate stays open.
    run (*mod, state, mod->triggerLevel.load(), 256);
    EXPECT_EQ (state->stage, 3);

    run (*mod, state, 0.1f, 480);    // 10 ms into a 20 ms release from 0.4
    EXPECT_EQ (state->stage, 4);
    EXPECT_FLOAT_EQ (state->releaseStart, 0.4f);
    // A linear release halves 0.4 after half its time, giving 0.2.
    EXPECT_NEAR (state->output.getLast(), 0.2f, 2.0e-3f);

    // Another 960 samples brings the release to 30 ms in total, past its 20 ms length.
    run (*mod, state, 0.1f, 960);    // the release completes
    EXPECT_FALSE (state->gate);
    EXPECT_EQ (state->stage, 0);
    EXPECT_FLOAT_EQ (state->output.getLast(), 0.0f);

    // A rise during a release restarts the attack from 0.
    run (*mod, state, 0.9f, 4800);
    // 240 samples is 5 ms into the release, so the stage is still 4 when the level rises.
    run (*mod, state, 0.1f, 240);
    ASSERT_EQ (state->stage, 4);
    run (*mod, state, 0.9f, 1);
    EXPECT_EQ (state->stage, 1);
    // A 10 ms attack rises by about 1/480 per sample, so its first sample after a restart from 0
    // stays far below 0.01.
    EXPECT_LT (state->output[0], 0.01f);
}

TEST_F (ADSRModTest, ZeroSustainStaysAtZeroUntilTheReleaseEnds)
{
    auto mod = makeLinearEnvelope (5.0f, 5.0f, 0.0f, 10.0f);
    AutoMod::ModState::Ptr state = new AutoMod::ModState();

    run (*mod, state, 1.0f, 4800);
    EXPECT_EQ (state->stage, 3);
    EXPECT_FLOAT_EQ (state->output.getLast(), 0.0f);

    // With a zero sustain the release starts at 0. It stays flat but still occupies stage 4: 5 ms
    // here, then 15 ms in total after the next block, which passes the 10 ms release.
    run (*mod, state, 0.0f, 240);
    EXPECT_EQ (state->stage, 4);
    for (auto v : state->output)
        ASSERT_FLOAT_EQ (v, 0.0f);

    run (*mod, state, 0.0f, 480);
    EXPECT_EQ (state->stage, 0);
    EXPECT_FALSE (state->gate);
}

TEST_F (ADSRModTest, SoftStartContinuesFromTheCurrentLevel)
{
    auto mod = makeLinearEnvelope (200.0f, 50.0f, 50.0f, 100.0f);
    // With a curved attack, a level does not map linearly to a time, so startAttack has to search
    // the curve for the time that gives the current level.
    mod->attackSlope.setRealValue (60.0f);   // a bent attack
    mod->updateTimes();

    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    for (float level : { 0.25f, 0.5f, 0.9f })
    {
        // The last output sample is the level a soft start continues from.
        state->output.clearQuick();
        state->output.add (level);
        state->stage = 1;

        mod->startAttack (false, state);
        EXPECT_TRUE (state->gate);
        EXPECT_NEAR (mod->getStageValue (state), level, 1.0e-4f) << level;
    }

    // The release curve is searched the same way while releasing.
    state->stage = 4;
    state->releaseStart = 0.8f;
    state->output.set (0, 0.3f);
    // findTimeForLevel searches the release curve from releaseStart 0.8 for the time that yields
    // 0.3.
    state->stageTime = mod->findTimeForLevel (state);
    EXPECT_NEAR (mod->getStageValue (state), 0.3f, 1.0e-4f);

    // A hard start begins from 0.
    state->sampleCounter = 99;
    mod->startAttack (true, state);
    EXPECT_EQ (state->stage, 1);
    EXPECT_FLOAT_EQ (state->stageTime, 0.0f);
    EXPECT_FLOAT_EQ (state->output.getLast(), 0.0f);
    EXPECT_EQ (state->sampleCounter, 0);

    // A disabled envelope stops the state instead.
    mod->enabled = false;
    mod->trigger (state, true);
    EXPECT_FALSE (state->gate);
}

TEST_F (ADSRModTest, TimesInMeasuresFollowTheTempo)
{
    shared->playHead.position.setBpm (120.0);
    shared->playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });

    Ptr mod = new ADSRMod();
    mod->attack.setRangeForMode (ParameterValueObject::Beat, juce::NormalisableRange<float> (0.015625f, 4.0f), 0, false);
    mod->attack.setQIndex (3);
    // One measure of 4/4 is 4 beats of 0.5 s each at 120 BPM, which gives 2000 ms.
    mod->attack.setRealValue (1.0f);   // one measure of 4/4 at 120 BPM
    mod->updateTimes();
    EXPECT_NEAR (mod->attackMs.load(), 2000.0f, 1.0e-2f);

    shared->playHead.position.setBpm (0.0);   // no usable tempo: 120
    // The fallback tempo keeps the same 2000 ms.
    mod->updateTimes();
    EXPECT_NEAR (mod->attackMs.load(), 2000.0f, 1.0e-2f);
}

TEST_F (ADSRModTest, StateRoundTripsAndSustainInDbBecomesPercent)
{
    Ptr source = makeLinearEnvelope (30.0f, 40.0f, 25.0f, 600.0f);
    source->decaySlope.setRealValue (-20.0f);
    source->triggerLevel = 0.125f;
    // A normalised 0 selects the lowest range value, which the copy must bring back as 0.
    source->range.setValueInternal (0.0f, true, 0.0);

    juce::ValueTree node ("mod");
    source->saveState (node);

    Ptr copy = new ADSRMod();
    copy->loadState (node);
    EXPECT_NEAR (copy->attack.getRealValue(), 30.0f, 1.0e-2f);
    EXPECT_NEAR (copy->decay.getRealValue(), 40.0f, 1.0e-2f);
    EXPECT_NEAR (copy->sustain.getRealValue(), 25.0f, 1.0e-3f);
    EXPECT_NEAR (copy->release.getRealValue(), 600.0f, 1.0e-1f);
    EXPECT_NEAR (copy->decaySlope.getRealValue(), -20.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (copy->triggerLevel.load(), 0.125f);
    EXPECT_FLOAT_EQ (copy->range.getRealValue(), 0.0f);
    // sustainLevel is the sustain percentage as a fraction: 25 % gives 0.25.
    EXPECT_NEAR (copy->sustainLevel.load(), 0.25f, 1.0e-5f);
    EXPECT_NEAR (copy->attackMs.load(), 30.0f, 1.0e-2f);

    // An older state stores Sustain in dB; bad trigger levels are ignored.
    auto sustainChild = node.getChildWithName ("Sustain");
    sustainChild.setProperty ("units", "dB", nullptr);
    sustainChild.setProperty ("UnQ_Prop_MaxRange_min", -100.0f, nullptr);
    sustainChild.setProperty ("UnQ_Prop_MaxRange_max", 0.0f, nullptr);
    sustainChild.setProperty ("UnQ_Prop_CurrentRange_min", -100.0f, nullptr);
    sustainChild.setProperty ("UnQ_Prop_CurrentRange_max", 0.0f, nullptr);
    sustainChild.setProperty ("value", -6.0f, nullptr);
    // The NaN trigger level should be skipped on load, leaving the 0.3 that legacy already holds.
    node.setProperty ("triggerLevel", std::numeric_limits<double>::quiet_NaN(), nullptr);

    Ptr legacy = new ADSRMod();
    legacy->triggerLevel = 0.3f;
    legacy->loadState (node);
    EXPECT_EQ (legacy->sustain.getUnits(), "%");
    EXPECT_FLOAT_EQ (legacy->sustain.getMaxRange().start, 0.0f);
    EXPECT_FLOAT_EQ (legacy->sustain.getMaxRange().end, 100.0f);
    EXPECT_FLOAT_EQ (legacy->sustain.getCurrentRange().start, 0.0f);
    EXPECT_FLOAT_EQ (legacy->sustain.getCurrentRange().end, 100.0f);
    EXPECT_FLOAT_EQ (legacy->triggerLevel.load(), 0.3f);
    EXPECT_TRUE (legacy->sustainLevel.load() >= 0.0f && legacy->sustainLevel.load() <= 1.0f);
}

TEST_F (ADSRModTest, ParameterChangesReachTheTimesOnTheMessageThread)
{
    Ptr mod = new ADSRMod();
    // The listener registration is posted to the message thread.
    orvane::test::runMessageLoopUntil ([] { return false; }, 50);

    mod->decay.setRealValue (321.0f);
    // decayMs changes only once the message loop delivers the parameter change, so the check polls
    // for up to 2 s.
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return std::abs (mod->decayMs.load() - 321.0f) < 0.5f; }, 2000));
}

TEST_F (ADSRModTest, ProcessAllocatesNothing)
{
    auto mod = makeLinearEnvelope (5.0f, 5.0f, 50.0f, 5.0f);
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    // The warm-up block lets any first-use allocation happen before counting starts.
    run (*mod, state, 1.0f, 1024);

    orvane::test::AllocationCounter counter;
    for (int block = 0; block < 40; ++block)
        run (*mod, state, (block / 5) % 2 == 0 ? 1.0f : 0.0f, block % 3 == 0 ? 1024 : 128);
    EXPECT_EQ (counter.getCount(), 0u);
}

TEST_F (ADSRModTest, EachBlockPublishesTheStageAndLevelTheEditorDraws)
{
    auto mod = makeLinearEnvelope (10.0f, 10.0f, 40.0f, 20.0f);
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    // Registering the state lets getCurrentStage and getCurrentLevel report from it.
    mod->addModState (state);
    EXPECT_EQ (mod->getCurrentStage().stage, 0);
    EXPECT_FLOAT_EQ (mod->getCurrentLevel(), 0.0f);

    // Through attack, decay, sustain, release and back to idle.
    struct Case { float level; int samples; int stage; };
    // Cumulative times are 5 ms into the 10 ms attack, 15 ms (in decay), 35 ms (sustain), then 5
    // ms into the 20 ms release, then 100 ms later (idle).
    const Case cases[] = { { 1.0f, 240, 1 }, { 1.0f, 480, 2 }, { 1.0f, 960, 3 }, { 0.0f, 240, 4 }, { 0.0f, 4800, 0 } };
    for (const auto& c : cases)
    {
        run (*mod, state, c.level, c.samples);
        const auto shown = mod->getCurrentStage();
        EXPECT_EQ (shown.stage, c.stage);
        EXPECT_EQ (shown.stage, state->stage);
        EXPECT_FLOAT_EQ (shown.stageTime, state->stageTime) << c.stage;
        // While the gate is open the reported level is the block's last output sample; otherwise
        // it is 0.
        EXPECT_FLOAT_EQ (mod->getCurrentLevel(), state->gate ? state->output[c.samples - 1] : 0.0f) << c.stage;
    }
}
