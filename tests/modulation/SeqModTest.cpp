/*
 * Tests SeqMod, a step sequencer modulator that turns drawn step values into a lookup table (128
 * entries for a new one, 8 per step for 16 steps) and plays it back from a phase. The fixture sets
 * the shared data to 48 kHz, 120 BPM and 4/4 at beat 0, and restores what it found afterwards; at
 * these settings one measure is 96000 samples, which fixes every phase checked here. The tests
 * cover shaped transitions between step starts, phase from the sample counter or the host beat,
 * unipolar mapping, drawn strokes, saved state including an old length child, bounds on loaded
 * tables, and blocks that neither allocate nor wait for stepLock.
 */
#include "modulation/SeqMod.h"
#include "services/MySharedData.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using Ptr = juce::ReferenceCountedObjectPtr<SeqMod>;

class SeqModTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared values are saved here and put back in TearDown, so a test that changes them
        // leaves later tests what they found.
        shared = getSharedData();
        savedRate = shared->processingSampleRate.load();
        savedPosition = shared->playHead.position;
        shared->processingSampleRate = 48000.0f;
        shared->playHead.position.setBpm (120.0);
        shared->playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        shared->playHead.position.setPpqPosition (0.0);
    }

    void TearDown() override
    {
        shared->processingSampleRate = savedRate;
        shared->playHead.position = savedPosition;
    }

    /** 16 steps with straight ramps to the next step start. */
    static Ptr makeRampSequencer()
    {
        // Amount 100 and skew 0 let the tests below predict each entry as straight interpolation
        // between step values.
        Ptr mod = new SeqMod();
        mod->dest.setRealValue (1.0f);     // "next"
        mod->shape.setRealValue (1.0f);    // "linear"
        mod->skew.setRealValue (0.0f);
        mod->amount.setRealValue (100.0f);
        return mod;
    }

    static float entry (SeqMod& mod, int index)
    {
        // Reads under stepLock, the lock the editor thread takes in the busy-table test.
        const juce::ScopedLock sl (mod.stepLock);
        return mod.steps[index];
    }

    std::shared_ptr<MySharedData> shared;
    float savedRate = 0.0f;
    juce::AudioPlayHead::PositionInfo savedPosition;
};
} // namespace

TEST_F (SeqModTest, TransitionsFillTheEntriesBetweenStepStarts)
{
    auto mod = makeRampSequencer();
    // 128 entries over 16 steps gives 8 entries per step, so step k starts at entry 8k.
    ASSERT_EQ (mod->getTableSize(), 128);
    ASSERT_FLOAT_EQ (mod->numSteps.getRealValue(), 16.0f);

    const float drawn[] = { 0.8f, -0.4f, 0.0f, 1.0f };
    // Draws steps 0 to 3; step 3 gives step 2 its ramp target.
    for (int k = 0; k < 4; ++k)
        mod->setStepValue ((float) k / 16.0f, drawn[k]);

    for (int k = 0; k < 3; ++k)
    {
        // Adding 0.01 keeps the phase inside step k, since a step spans 0.0625.
        EXPECT_EQ (mod->getStepIndex ((float) k / 16.0f + 0.01f), 8 * k);
        // For k = 0, j = 4: 0.8 + 0.5 x (-0.4 - 0.8) = 0.2.
        for (int j = 0; j < 8; ++j)
            EXPECT_NEAR (entry (*mod, 8 * k + j), drawn[k] + (float) j / 8.0f * (drawn[k + 1] - drawn[k]), 1.0e-5f) << k << " " << j;
    }

    // A new sequencer's settings ("zero", "exp"): a x (1 - t^2.125).
    mod->dest.setRealValue (5.0f);
    mod->shape.setRealValue (4.0f);
    // rebuildSteps refills the table from the step values with the new settings.
    mod->rebuildSteps();
    // For j = 4: 0.5^2.125 is about 0.229, so 0.8 x 0.771 = 0.617.
    for (int j = 1; j < 8; ++j)
        EXPECT_NEAR (entry (*mod, j), 0.8f * (1.0f - std::pow ((float) j / 8.0f, 2.125f)), 1.0e-5f) << j;

    // Lookups interpolate between entries and are clamped.
    EXPECT_NEAR (mod->getValueAt (0.5f / 128.0f), 0.5f * (entry (*mod, 0) + entry (*mod, 1)), 1.0e-5f);
    // With every entry at 1, any phase reads 1.
    mod->fillSteps (1.0f);
    EXPECT_FLOAT_EQ (mod->getValueAt (0.3f), 1.0f);
}

TEST_F (SeqModTest, PhaseFollowsTheCounterOrTheHostBeats)
{
    Ptr mod = new SeqMod();
    AutoMod::ModState::Ptr state = new AutoMod::ModState();

    // Free: one measure of 4/4 at 120 BPM and 48 kHz is 96000 samples.
    struct Case { std::int64_t counter; float expected; };
    // 120000 samples is one measure plus 24000, so the phase wraps to 24000 / 96000 = 0.25.
    for (const Case c : { Case { 0, 0.0f }, Case { 48000, 0.5f }, Case { 96000 + 24000, 0.25f } })
    {
        state->sampleCounter = c.counter;
        EXPECT_NEAR (mod->getPhase (state), c.expected, 1.0e-6f) << c.counter;
    }

    // Synced: beat 6 with a length of one measure is half way.
    mod->sync.setValueInternal (1.0f, true, 0.0);
    // Synced, the phase comes from the host's beat position, not the counter: beat 6 modulo a
    // 4-beat measure is 2, and 2 / 4 = 0.5.
    shared->playHead.position.setPpqPosition (6.0);
    EXPECT_NEAR (mod->getPhase (state), 0.5f, 1.0e-6f);

    // Synced blocks take one phase for the whole block and leave the counter alone.
    mod->fillSteps (0.25f);
    state->numSamples = 64;
    state->sampleCounter = 7;
    // A synced block reports its phase as stageTime and outputs the filled table value.
    mod->process (state);
    EXPECT_EQ (state->sampleCounter, 7);
    EXPECT_FLOAT_EQ (state->stageTime, 0.5f);
    EXPECT_FLOAT_EQ (state->output.getLast(), 0.25f);
}

TEST_F (SeqModTest, RangeOffMapsTheTableToZeroOne)
{
    Ptr mod = new SeqMod();
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    state->numSamples = 32;

    struct Case { float table; bool bipolar; float expected; };
    // Unipolar maps v to (v + 1) / 2: -1 gives 0, 0 gives 0.5 and 1 gives 1. Bipolar passes v
    // through.
    const Case cases[] = { { -1.0f, false, 0.0f }, { 1.0f, false, 1.0f }, { 0.0f, false, 0.5f },
                           { -1.0f, true, -1.0f }, { 0.5f, true, 0.5f } };
    for (const auto& c : cases)
    {
        mod->range.setValueInternal (c.bipolar ? 1.0f : 0.0f, true, 0.0);
        mod->fillSteps (c.table);
        const auto before = state->sampleCounter;
        mod->process (state);
        // An unsynced block advances the counter by its sample count.
        EXPECT_EQ (state->sampleCounter, before + 32);
        for (auto v : state->output)
            ASSERT_FLOAT_EQ (v, c.expected) << c.table << " " << c.bipolar;
    }
}

TEST_F (SeqModTest, DrawingFillsPassedStepStartsTheShortWayRound)
{
    // Table index by table index from the last drawn start: each passed step
    // start takes the value of the last index visited inside its step.
    struct Case { float fromPhase, toPhase; int checkedIndex; float expected; };
    // A phase p is table index 128p, so 4/16 is index 32 and 15/16 is index 120.
    const Case cases[] = {
        { 0.0f / 16.0f, 4.0f / 16.0f, 16, 23.0f / 32.0f },   // forwards: index 23 is the last one in step 16
        { 4.0f / 16.0f, 0.0f / 16.0f, 16, 16.0f / 32.0f },   // backwards: index 16 itself
        { 15.0f / 16.0f, 1.0f / 16.0f, 0, 15.0f / 16.0f },   // forwards across the wrap (16 indices)
        { 1.0f / 16.0f, 15.0f / 16.0f, 0, 8.0f / 16.0f },    // backwards across the wrap, the short way too
    };

    for (const auto& c : cases)
    {
        auto mod = makeRampSequencer();
        mod->setDrawing (true);
        // The first value starts the stroke; the second draws from there to the new index, passing
        // the step starts between them.
        mod->setStepValue (c.fromPhase, 0.0f);
        mod->setStepValue (c.toPhase, 1.0f);
        // The stroke runs from 0 to 1 over the visited indices, so an index k of n indices along
        // reads k / n. From 8 back to 120 the short way is 16 indices, not 112, and index 0 is 8
        // of them.
        EXPECT_NEAR (entry (*mod, c.checkedIndex), c.expected, 1.0e-5f) << c.fromPhase << " -> " << c.toPhase;

        // Ending the stroke forgets the last step: the next value draws alone.
        mod->setDrawing (false);
        // lastDrawnIndex -1 marks no stroke in progress.
        EXPECT_EQ (mod->lastDrawnIndex, -1);
    }
}

TEST_F (SeqModTest, StateRoundTripsAndConvertsTheLegacyLength)
{
    auto source = makeRampSequencer();
    // A step count other than the 16 a new sequencer has, so the copy shows it was read back.
    source->numSteps.setRealValue (8.0f);
    source->length.setRealValue (2.0f);
    source->setStepValue (0.0f, 0.5f);
    // Phase 0.5 is step 4 of 8.
    source->setStepValue (0.5f, -0.75f);

    juce::ValueTree node ("mod");
    source->saveState (node);
    // autoData holds the whole table as space-separated text.
    const auto text = node["autoData"].toString();
    EXPECT_EQ (juce::StringArray::fromTokens (text, " ", "").size(), 128);
    // Entries are written with four decimals, which is why the copy is compared within 1e-4.
    EXPECT_TRUE (text.startsWith ("0.5000 "));

    Ptr copy = new SeqMod();
    copy->loadState (node);
    EXPECT_FLOAT_EQ (copy->numSteps.getRealValue(), 8.0f);
    EXPECT_FLOAT_EQ (copy->length.getRealValue(), 2.0f);
    EXPECT_FLOAT_EQ (copy->dest.getRealValue(), 1.0f);
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR (entry (*copy, i), entry (*source, i), 1.0e-4f) << i;

    // A state with only the old "Len" child.
    auto legacyNode = node.createCopy();
    // Builds an old-style state: the Length child is removed, given the value 4 and re-added under
    // the name Len, so the load has to read it from there.
    auto len = legacyNode.getChildWithName ("Length");
    legacyNode.removeChild (len, nullptr);
    len.setProperty ("value", 4.0f, nullptr);
    juce::ValueTree old ("Len");
    old.copyPropertiesAndChildrenFrom (len, nullptr);
    legacyNode.appendChild (old, nullptr);

    Ptr restored = new SeqMod();
    restored->loadState (legacyNode);
    EXPECT_FLOAT_EQ (restored->length.getRealValue(), 4.0f);

    juce::ValueTree saved ("mod");
    restored->saveState (saved);
    // Saving writes only the current child name.
    EXPECT_TRUE (saved.getChildWithName ("Length").isValid());
    EXPECT_FALSE (saved.getChildWithName ("Len").isValid());
}

TEST_F (SeqModTest, StoredTablesAreBounded)
{
    // 10000 tokens, which load cuts to maxTableSize.
    juce::String huge;
    for (int i = 0; i < 10000; ++i)
        huge << "0.5 ";

    juce::Array<juce::var> sixtyFour;
    for (int i = 0; i < 64; ++i)
        sixtyFour.add (i % 2 == 0 ? 1.0 : -1.0);

    struct Case { juce::var data; int expectedSize; };
    // In the last case every token, even nan and abc, takes an entry, giving 5; the check after
    // the loop shows those entries are kept finite within -1 to 1.
    const Case cases[] = {
        { juce::var (sixtyFour), 64 },
        { "0.1 0.2 0.3", 3 },
        { "", 128 },                       // nothing usable: the table in use, zeroed
        { "   ", 128 },
        { juce::var (juce::Array<juce::var>()), 128 },
        { huge, SeqMod::maxTableSize },
        { "nan inf 7 -7 abc", 5 },
    };

    for (const auto& c : cases)
    {
        Ptr mod = new SeqMod();
        juce::ValueTree node ("mod");
        node.setProperty ("autoData", c.data, nullptr);
        mod->loadState (node);

        ASSERT_EQ (mod->getTableSize(), c.expectedSize) << c.data.toString().substring (0, 20);

        AutoMod::ModState::Ptr state = new AutoMod::ModState();
        state->numSamples = 512;
        // Four 512-sample blocks read each loaded table, and every output must stay within -1 to
        // 1.
        for (int block = 0; block < 4; ++block)
            mod->process (state);
        for (auto v : state->output)
            ASSERT_TRUE (std::isfinite (v) && v >= -1.0f && v <= 1.0f);
        // 0.99 lands in the last entry of even the 3-entry table.
        EXPECT_NO_FATAL_FAILURE (mod->setStepValue (0.99f, 0.5f));
        EXPECT_TRUE (std::isfinite (mod->getValueAt (0.7f)));
    }

    Ptr mod = new SeqMod();
    juce::ValueTree node ("mod");
    node.setProperty ("autoData", "nan inf 7 -7 abc", nullptr);
    mod->loadState (node);
    const juce::ScopedLock sl (mod->stepLock);
    for (auto v : mod->steps)
        EXPECT_TRUE (std::isfinite (v) && v >= -1.0f && v <= 1.0f);
}

TEST_F (SeqModTest, ProcessAllocatesNothingAndHoldsWhileTheTableIsBusy)
{
    auto mod = makeRampSequencer();
    // The first block runs before counting begins.
    mod->fillSteps (0.75f);
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    state->numSamples = 1024;
    mod->process (state);
    ASSERT_FLOAT_EQ (state->output.getLast(), 0.75f);

    {
        orvane::test::AllocationCounter counter;
        for (int block = 0; block < 20; ++block)
        {
            // Blocks alternate between 1024 and 64 samples, none longer than the first block.
            state->numSamples = block % 2 == 0 ? 1024 : 64;
            mod->process (state);
        }
        EXPECT_EQ (counter.getCount(), 0u);
    }

    // The editor holds the table on another thread: the block holds its last value.
    std::atomic<bool> locked { false }, release { false };
    // The editor thread writes -0.5 and keeps stepLock until release.
    std::thread editor ([&]
    {
        const juce::ScopedLock sl (mod->stepLock);
        mod->steps.fill (-0.5f);
        locked = true;
        while (! release)
            std::this_thread::yield();
    });

    while (! locked)
        std::this_thread::yield();

    state->numSamples = 256;
    // Called while the lock is held elsewhere. It must return without waiting, or release is never
    // set and the join below never ends.
    mod->process (state);
    release = true;
    editor.join();

    // All 256 samples hold 0.75, the last value before the lock was taken.
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ (state->output[i], 0.75f) << i;

    mod->process (state);
    // With the lock free again, the next block reads the new table.
    EXPECT_FLOAT_EQ (state->output.getLast(), -0.5f);
}

TEST_F (SeqModTest, EachBlockPublishesThePhaseTheEditorDraws)
{
    Ptr mod = new SeqMod();
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    // The state is attached so the block publishes its phase for getCurrentPhase.
    mod->addModState (state);
    EXPECT_FLOAT_EQ (mod->getCurrentPhase(), 0.0f);

    // One measure is 96000 samples; a synced block takes the host's beat.
    state->numSamples = 6000;
    // 6000 / 96000 = 0.0625, the counter's phase after the block.
    mod->process (state);
    EXPECT_NEAR (mod->getCurrentPhase(), 0.0625f, 1.0e-6f);
    EXPECT_FLOAT_EQ (mod->getCurrentPhase(), mod->getPhase (state));

    mod->sync.setValueInternal (1.0f, true, 0.0);
    // Beat 3 of a 4-beat measure is 0.75.
    shared->playHead.position.setPpqPosition (3.0);
    state->numSamples = 64;
    mod->process (state);
    EXPECT_NEAR (mod->getCurrentPhase(), 0.75f, 1.0e-6f);
}
