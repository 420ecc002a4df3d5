/*
 * Tests the curve shape type and the curve modulator that plays it. Curve keeps its points under
 * pointLock; evaluate maps a position in 0..1 to a height through each segment's shape;
 * rebuildPath sorts the points and draws them; saveState and loadState round-trip them through a
 * ValueTree. CurveMod plays the curve over a length in musical time, computed from the shared play
 * head and processing rate. It either loops or runs once as a one-shot gated by its input level.
 * The fixture sets 48 kHz, 120 BPM and 4/4 at position 0 in the shared data, and restores the rate
 * and position afterwards so later tests see what was there before.
 */
#include "modulation/CurveMod.h"
#include "modulation/ModulationFunctions.h"
#include "services/MySharedData.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using Ptr = juce::ReferenceCountedObjectPtr<CurveMod>;

/** Replaces the curve's points with (x, y, curveType, curve_y) tuples. */
struct PointSpec { float x, y; int type; float bend; };

// Takes the same lock the modulator takes while reading. Points are stored in the order given and
// are not sorted.
void setPoints (Curve& curve, std::initializer_list<PointSpec> specs)
{
    const juce::ScopedLock sl (curve.pointLock);
    curve.points.clear();
    for (const auto& s : specs)
    {
        auto* p = curve.points.add (new CurvePoint());
        p->x = s.x;
        p->y = s.y;
        p->curveType = s.type;
        p->curve_y = s.bend;
    }
}

class CurveModTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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

    static void run (CurveMod& mod, AutoMod::ModState::Ptr state, float level, int n)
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

TEST (Curve, EvaluatesSegmentsAndEnds)
{
    Curve straight;
    // A new curve with no points set up behaves as the straight line y = x.
    for (float x : { 0.0f, 0.3f, 0.77f, 1.0f })
        EXPECT_NEAR (straight.evaluate (x, false), x, 1.0e-6f);

    struct Case { float x; float expected; };
    auto check = [] (Curve& curve, std::initializer_list<Case> cases, const char* what)
    {
        for (const auto& c : cases)
            EXPECT_NEAR (curve.evaluate (c.x, false), c.expected, 1.0e-5f) << what << " at " << c.x;
    };

    Curve curve;
    // Each segment takes its shape from its left point. From 0.2 to 0.6 that point is type 1 with
    // bend 0, giving 0.3 + 0.25 × 0.4 = 0.4 at the middle. From 0.6 to 0.8 it is type 0, linear,
    // giving 0.7 + 0.5 × (0.1 - 0.7) = 0.4 at x = 0.7.
    setPoints (curve, { { 0.2f, 0.3f, 1, 0.0f }, { 0.6f, 0.7f, 0, 0.5f }, { 0.8f, 0.1f, 1, 1.0f } });
    check (curve, { { 0.0f, 0.3f }, { 0.2f, 0.3f }, { 0.9f, 0.1f }, { 2.0f, 0.1f },   // outside: the ends' y
                    { 0.4f, 0.3f + 0.25f * 0.4f },                                       // curve_y 0: u^2
                    { 0.7f, 0.4f } },                                                    // linear
           "mixed");

    setPoints (curve, { { 0.0f, 0.0f, 1, 1.0f }, { 1.0f, 1.0f, 1, 0.5f } });
    // With type 1 and bend 1, x = 0.5 gives 2 × 0.5 - 0.25 = 0.75.
    check (curve, { { 0.5f, 0.75f } }, "fast start");                                    // 2u - u^2

    setPoints (curve, { { 0.0f, 0.0f, 7, 0.5f }, { 1.0f, 0.2f, 0, 0.5f } });
    check (curve, { { 0.5f, 1.0f } }, "unknown type");

    // Points the editor moved on top of each other, not yet sorted.
    setPoints (curve, { { 0.0f, 0.0f, 0, 0.5f }, { 0.5f, 0.4f, 0, 0.5f }, { 0.5f, 0.9f, 0, 0.5f }, { 0.3f, 0.2f, 0, 0.5f }, { 1.0f, 1.0f, 0, 0.5f } });
    // Two points share x = 0.5 and the order is unsorted. A zero-width segment must not give NaN
    // or infinity anywhere along the curve.
    for (float x = 0.0f; x <= 1.0f; x += 0.05f)
        ASSERT_TRUE (std::isfinite (curve.evaluate (x, false))) << x;

    // With no points at all.
    setPoints (curve, {});
    EXPECT_FLOAT_EQ (curve.evaluate (0.5f, true), 0.0f);
    // With no points, evaluate returns 0 but still records the position it was asked for.
    EXPECT_FLOAT_EQ (curve.lastX, 0.5f);
    curve.rebuildPath (0.0f, 1.0f);
    EXPECT_TRUE (curve.path.isEmpty());
}

TEST (Curve, RebuildPathSortsAndDrawsFlippedY)
{
    Curve curve;
    setPoints (curve, { { 1.0f, 1.0f, 0, 0.5f }, { 0.0f, 0.0f, 0, 0.5f } });
    curve.rebuildPath (0.0f, 1.0f);

    // rebuildPath sorts the points by x, so the point given second moves to the front.
    EXPECT_FLOAT_EQ (curve.points[0]->x, 0.0f);
    const auto bounds = curve.path.getBounds();
    EXPECT_NEAR (bounds.getX(), 0.0f, 1.0e-6f);
    // The path is sampled at 500 steps from 0 up to 499/500, without the end point.
    EXPECT_NEAR (bounds.getRight(), 499.0f / 500.0f, 1.0e-5f);   // the end itself is not sampled
    EXPECT_NEAR (bounds.getBottom(), 1.0f, 1.0e-6f);             // y = 0 is drawn at the bottom
}

TEST (Curve, StateRoundTripsAndBadCountsAreBounded)
{
    Curve source;
    setPoints (source, { { 0.0f, 0.2f, 0, 0.5f }, { 0.4f, 0.9f, 1, 0.1f }, { 1.0f, 0.3f, 1, 0.5f } });
    source.points[1]->active = true;
    source.points[1]->curve_x = 0.25f;
    source.windowLength = 2.0f;

    juce::ValueTree tree ("curve");
    tree.appendChild (juce::ValueTree ("stale"), nullptr);
    source.saveState (tree);
    // saveState removes children it did not write, and it records the point count.
    EXPECT_FALSE (tree.getChildWithName ("stale").isValid());
    EXPECT_EQ ((int) tree["numPts"], 3);

    Curve copy;
    copy.loadState (tree);
    ASSERT_EQ (copy.points.size(), 3);
    EXPECT_FLOAT_EQ (copy.windowLength, 2.0f);
    EXPECT_TRUE (copy.points[1]->active);
    EXPECT_FLOAT_EQ (copy.points[1]->curve_x, 0.25f);
    EXPECT_FLOAT_EQ (copy.points[1]->curve_y, 0.1f);
    for (float x = 0.0f; x <= 1.0f; x += 0.1f)
        EXPECT_FLOAT_EQ (copy.evaluate (x, false), source.evaluate (x, false)) << x;

    struct Case { juce::var numPts; int expected; };
    // A count of 0 or below gives no points, and 1e12 is capped at maxPoints. Numeric text such as
    // "3" is read as a number. NaN or unreadable text falls back to 2 points.
    const Case cases[] = { { 0, 0 }, { -5, 0 }, { 1.0e12, Curve::maxPoints }, { "3", 3 },
                           { std::numeric_limits<double>::quiet_NaN(), 2 }, { "lots", 2 } };
    for (const auto& c : cases)
    {
        Curve curve;
        juce::ValueTree bad ("curve");
        bad.setProperty ("numPts", c.numPts, nullptr);
        juce::ValueTree point ("pt0");
        point.setProperty ("x", std::numeric_limits<double>::quiet_NaN(), nullptr);
        point.setProperty ("y", 7.0, nullptr);
        bad.appendChild (point, nullptr);

        curve.loadState (bad);
        EXPECT_EQ (curve.points.size(), c.expected) << c.numPts.toString();
        // loadState adds any missing point children to the tree. With no points, only the one
        // child added here remains.
        EXPECT_EQ (bad.getNumChildren(), c.expected == 0 ? 1 : c.expected);   // missing children are created
        if (c.expected > 0)
        {
            // The NaN x is skipped and the default x kept; the y of 7 is clamped to 1.
            EXPECT_FLOAT_EQ (curve.points[0]->x, 0.0f);   // NaN ignored: the default point's x stays
            EXPECT_FLOAT_EQ (curve.points[0]->y, 1.0f);   // out of range: clamped
        }
        EXPECT_TRUE (std::isfinite (curve.evaluate (0.5f, false)));
    }
}

TEST_F (CurveModTest, LoopsOverItsLengthInBothRanges)
{
    Ptr mod = new CurveMod();
    AutoMod::ModState::Ptr state = new AutoMod::ModState();

    // One measure of 4/4 at 120 BPM and 48 kHz: 96000 samples.
    mod->range.setValueInternal (0.0f, true, 0.0);
    state->sampleCounter = 24000;
    run (*mod, state, 0.0f, 512);
    for (int i = 0; i < 512; i += 37)
        ASSERT_NEAR (state->output[i], (24000.0f + i) / 96000.0f, 1.0e-5f) << i;
    // The sample counter advances by exactly the block length.
    EXPECT_EQ (state->sampleCounter, 24512);
    EXPECT_NEAR (state->stageTime, 24512.0f / 96000.0f, 1.0e-5f);

    mod->range.setValueInternal (1.0f, true, 0.0);
    state->sampleCounter = 72000;
    run (*mod, state, 0.0f, 1);
    // Counter 72000 is phase 0.75; range 1 maps it to 2 × 0.75 - 1 = 0.5.
    EXPECT_NEAR (state->output[0], 2.0f * 0.75f - 1.0f, 1.0e-5f);

    // Synced to beat 6 of a one-measure loop: half way, the counter stays.
    mod->sync.setValueInternal (1.0f, true, 0.0);
    mod->range.setValueInternal (0.0f, true, 0.0);
    shared->playHead.position.setPpqPosition (6.0);
    // Synced, the phase comes from the play head: ppq 6 in a 4-beat loop is beat 2, half way. The
    // counter is left at the 72001 reached by the previous 1-sample block.
    run (*mod, state, 0.0f, 16);
    EXPECT_NEAR (state->output.getLast(), 0.5f, 1.0e-6f);
    EXPECT_EQ (state->sampleCounter, 72001);
}

TEST_F (CurveModTest, OneShotRunsOnceHoldsAndRearms)
{
    shared->processingSampleRate = 1000.0f;   // one sample per ms
    Ptr mod = new CurveMod();
    mod->loopMode.setValueInternal (0.0f, true, 0.0);
    mod->range.setValueInternal (0.0f, true, 0.0);
    // One measure is 4 beats at 500 ms each, and at 1000 Hz each millisecond is one sample.
    ASSERT_NEAR (mod->getCycleMs(), 2000.0, 1.0e-6);   // one measure of 4/4 at 120 BPM

    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    run (*mod, state, 0.2f, 64);                 // armed, level too low: nothing written
    EXPECT_EQ (state->stage, 0);
    EXPECT_TRUE (state->output.isEmpty());

    run (*mod, state, 0.9f, 1000);
    EXPECT_EQ (state->stage, 1);
    EXPECT_TRUE (state->gate);
    EXPECT_NEAR (state->output[0], 0.0f, 1.0e-6f);
    // 500 samples into 2000 is a quarter of the way.
    EXPECT_NEAR (state->output[500], 0.25f, 1.0e-4f);

    run (*mod, state, 0.9f, 1500);               // done after 2000 ms
    EXPECT_EQ (state->stage, 2);
    EXPECT_FALSE (state->gate);
    EXPECT_NEAR (state->output[999], 0.9995f, 1.0e-4f);
    // This block reaches 2000 ms at its sample 1000. The sample before it is 1999/2000 = 0.9995,
    // and from there on the output holds at 1.
    EXPECT_FLOAT_EQ (state->output[1000], 1.0f);
    EXPECT_FLOAT_EQ (state->output.getLast(), 1.0f);
    EXPECT_FLOAT_EQ (state->stageTime, 2000.0f);

    run (*mod, state, 0.9f, 100);                // held at the end while the level stays up
    EXPECT_EQ (state->stage, 2);
    EXPECT_FLOAT_EQ (state->output.getLast(), 1.0f);

    run (*mod, state, 0.5f, 100);                // at the threshold: re-armed
    EXPECT_EQ (state->stage, 0);

    run (*mod, state, 0.9f, 10);                 // and restarted
    EXPECT_EQ (state->stage, 1);
    EXPECT_LT (state->output[0], 0.01f);

    // A state carrying another kind's stage starts armed.
    state->stage = 4;
    run (*mod, state, 0.0f, 10);
    EXPECT_EQ (state->stage, 0);
}

TEST_F (CurveModTest, TriggerRestartsTheOneShot)
{
    Ptr mod = new CurveMod();
    mod->loopMode.setValueInternal (0.0f, true, 0.0);
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    state->stage = 2;
    state->stageTime = 123.0f;

    // Trigger restarts the one-shot from time 0 with the gate open, and makes this state current
    // even though it was never added with addModState.
    mod->trigger (state, true);
    EXPECT_EQ (state->stage, 1);
    EXPECT_TRUE (state->gate);
    EXPECT_FLOAT_EQ (state->stageTime, 0.0f);
    EXPECT_EQ (mod->getCurrentState(), state);
}

TEST_F (CurveModTest, StateRoundTrips)
{
    Ptr source = new CurveMod();
    source->length.setRealValue (4.0f);
    source->loopMode.setValueInternal (0.0f, true, 0.0);
    source->sync.setValueInternal (1.0f, true, 0.0);
    source->triggerLevel = 0.05f;
    setPoints (source->curve, { { 0.0f, 1.0f, 0, 0.5f }, { 0.5f, 0.0f, 1, 0.2f }, { 1.0f, 0.6f, 0, 0.5f } });

    juce::ValueTree node ("mod");
    source->saveState (node);
    // The points are saved in a "curve" child of the modulator's node.
    ASSERT_TRUE (node.getChildWithName ("curve").isValid());

    Ptr copy = new CurveMod();
    copy->loadState (node);
    EXPECT_FLOAT_EQ (copy->length.getRealValue(), 4.0f);
    EXPECT_FLOAT_EQ (copy->loopMode.getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (copy->sync.getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (copy->triggerLevel.load(), 0.05f);
    ASSERT_EQ (copy->curve.points.size(), 3);
    EXPECT_FLOAT_EQ (copy->curve.evaluate (0.25f, false), source->curve.evaluate (0.25f, false));
}

TEST_F (CurveModTest, ProcessAllocatesNothingAndHoldsWhileTheCurveIsBusy)
{
    Ptr mod = new CurveMod();
    mod->range.setValueInternal (0.0f, true, 0.0);
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    // The first block sizes the output, so the blocks below can reuse its storage.
    run (*mod, state, 0.0f, 1024);
    const float last = state->output.getLast();

    {
        orvane::test::AllocationCounter counter;
        for (int block = 0; block < 20; ++block)
            run (*mod, state, block % 2 == 0 ? 1.0f : 0.0f, block % 3 == 0 ? 1024 : 64);
        EXPECT_EQ (counter.getCount(), 0u);
    }

    std::atomic<bool> locked { false }, release { false };
    // This thread holds the point lock. Process must not wait for it, and instead repeats its last
    // value for the whole block.
    std::thread editor ([&]
    {
        const juce::ScopedLock sl (mod->curve.pointLock);
        locked = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! locked)
        std::this_thread::yield();

    const float before = state->output.getLast();
    run (*mod, state, 0.0f, 128);
    release = true;
    editor.join();

    for (int i = 0; i < 128; ++i)
        ASSERT_FLOAT_EQ (state->output[i], before) << i;
    // The 20 blocks above moved the loop on, so the held value differs from the first block's last
    // value.
    EXPECT_GT (before, last);   // the loop had moved on before the curve was held
}

TEST_F (CurveModTest, EachBlockPublishesThePhaseTheEditorDraws)
{
    shared->processingSampleRate = 1000.0f;   // one sample per ms; a measure is 2000 ms
    Ptr mod = new CurveMod();
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    mod->addModState (state);

    // Looping, then a one-shot that waits armed, runs half way and holds its end.
    struct Case { bool loop; float level; int samples; float phase; };
    // Looping 500 of 2000 samples gives 0.25. As a one-shot at level 0 it stays armed at 0. At
    // level 1, 1000 samples gives 0.5, and 1500 more stop at the end, 1.0.
    const Case cases[] = { { true, 0.0f, 500, 0.25f }, { false, 0.0f, 100, 0.0f }, { false, 1.0f, 1000, 0.5f }, { false, 1.0f, 1500, 1.0f } };
    for (const auto& c : cases)
    {
        if (c.loop != isOn (mod->loopMode))
        {
            mod->loopMode.setValueInternal (c.loop ? 1.0f : 0.0f, true, 0.0);
            // stageTime is cleared when the mode changes, so the one-shot starts from the
            // beginning.
            state->stageTime = 0.0f;
        }
        run (*mod, state, c.level, c.samples);
        EXPECT_NEAR (mod->getCurrentPhase(), c.phase, 1.0e-3f) << c.samples;
        EXPECT_FLOAT_EQ (mod->getCurrentPhase(), mod->getPhase (state)) << c.samples;
    }
}
