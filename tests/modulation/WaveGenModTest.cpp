#include "modulation/WaveGenMod.h"

#include "services/MySharedData.h"

#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float testRate = 1000.0f; // 1 Hz = 1000 samples per cycle

using LfoPtr = juce::ReferenceCountedObjectPtr<WaveGenMod>;

/** |a - b| around the circle, 0..pi. */
float angleDistance (float a, float b)
{
    float d = std::fmod (a - b, twoPi);
    if (d > pi) d -= twoPi;
    if (d < -pi) d += twoPi;
    return std::abs (d);
}

float wrapped (double angle)
{
    const double w = angle - std::floor (angle / (double) twoPi) * (double) twoPi;
    return (float) w;
}

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

struct FakeHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

bool isRenderedTable (const WavetableManager& manager, const std::shared_ptr<WavetableGrid>& grid)
{
    return grid != nullptr && grid->ready && ! manager.isDefaultGrid (grid.get()) && grid->frames == WavetableManager::renderedFrames;
}

/** Sets the process-wide sample rate and transport for one test and puts
    them back afterwards. LFOs made here run on a manager of their own that
    never renders, so every wave type reads the stand-in sine: output values
    are then 0.5 x Amp/100 x sin(angle), which makes phases easy to check. */
class WaveGenModTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shared = getSharedData();
        ASSERT_NE (shared, nullptr);
        savedRate = shared->processingSampleRate.load();
        savedPosition = shared->playHead.position;
        savedPreviousPpq = shared->playHead.previousPpq;

        shared->processingSampleRate = testRate;
        setTransport (120.0, 4, 0.0);
    }

    void TearDown() override
    {
        shared->processingSampleRate = savedRate;
        shared->playHead.position = savedPosition;
        shared->playHead.previousPpq = savedPreviousPpq;
    }

    void setTransport (double bpm, int numerator, double ppq)
    {
        auto& position = shared->playHead.position;
        position.setBpm (bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        position.setPpqPosition (ppq);
    }

    LfoPtr makeLfo()
    {
        LfoPtr lfo = new WaveGenMod();
        lfo->generator = std::make_shared<WaveGenerator> (standIn);
        lfo->amp.setRealValue (100.0f);
        return lfo;
    }

    /** Runs one block of `n` samples. */
    static const juce::Array<float>& run (WaveGenMod& lfo, AutoMod::ModState& state, int n)
    {
        state.numSamples = n;
        lfo.process (&state);
        return state.output;
    }

    std::shared_ptr<MySharedData> shared;
    std::shared_ptr<WavetableManager> standIn = std::make_shared<WavetableManager>();
    AutoMod::ModState::Ptr state = new AutoMod::ModState();

private:
    float savedRate = 0.0f;
    juce::AudioPlayHead::PositionInfo savedPosition;
    double savedPreviousPpq = 0.0;
};
} // namespace

//==============================================================================
TEST_F (WaveGenModTest, NewLfoHasItsParametersAndState)
{
    LfoPtr lfo = new WaveGenMod();

    EXPECT_EQ (lfo->modType.load(), (int) lfoMod);
    EXPECT_EQ (lfo->getDisplayName(), "LFO");
    EXPECT_NE (lfo->getCurrentState(), nullptr);
    ASSERT_NE (lfo->generator, nullptr);

    EXPECT_NEAR (lfo->freq.getRealValue(), 1.0f, 1.0e-4f);
    EXPECT_EQ (lfo->freq.getUnits(), "Hz");
    EXPECT_NEAR (lfo->amp.getRealValue(), 50.0f, 1.0e-3f);
    EXPECT_EQ (lfo->amp.getUnits(), "%");
    EXPECT_EQ (lfo->offset.getRealValue(), 0.0f);
    EXPECT_NEAR (lfo->phase.getRealValue(), 0.0f, 1.0e-3f);
    EXPECT_EQ (lfo->phase.getUnits(), juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));
    EXPECT_NEAR (lfo->skew.getRealValue(), 0.0f, 1.0e-3f);
    EXPECT_GE (lfo->range.getRealValue(), 0.5f);  // bipolar
    EXPECT_LT (lfo->sync.getRealValue(), 0.5f);

    // The knob's centre: 0.5 as a default; through the skew that is not 1 Hz.
    EXPECT_NEAR (lfo->freq.getDefaultValue(), 0.5f, 1.0e-6f);

    // The beat grid: 1/64 to 2 measures with half a measure at the centre.
    lfo->freq.setQIndex (3);
    EXPECT_EQ (lfo->freq.getUnits(), "meas");
    const auto beat = lfo->freq.getNormalisableRange();
    EXPECT_NEAR (beat.start, 1.0f / 64.0f, 1.0e-6f);
    EXPECT_NEAR (beat.end, 2.0f, 1.0e-6f);
    EXPECT_NEAR (beat.convertFrom0to1 (0.5f), 0.5f, 1.0e-4f);
}

TEST_F (WaveGenModTest, OutputSpansHalfTheDepthEitherSideOrZeroToDepth)
{
    struct Case { bool bipolar; float ampPercent; float expectedMin; float expectedMax; };
    const Case cases[] = {
        { true, 100.0f, -0.5f, 0.5f },
        { false, 100.0f, 0.0f, 1.0f },
        { true, 50.0f, -0.25f, 0.25f },
        { false, 30.0f, 0.0f, 0.3f },
        { true, 0.0f, 0.0f, 0.0f },
        { false, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bipolar ? "bipolar " : "unipolar ") + juce::String (c.ampPercent));
        auto lfo = makeLfo();
        lfo->range.setRealValue (c.bipolar ? 1.0f : 0.0f);
        lfo->amp.setRealValue (c.ampPercent);
        AutoMod::ModState::Ptr s = new AutoMod::ModState();

        const auto& out = run (*lfo, *s, 1000); // one whole cycle at 1 Hz
        ASSERT_EQ (out.size(), 1000);
        float lo = out[0], hi = out[0];
        for (float v : out)
        {
            lo = std::min (lo, v);
            hi = std::max (hi, v);
        }

        if (c.ampPercent == 0.0f)
        {
            EXPECT_EQ (lo, 0.0f);
            EXPECT_EQ (hi, 0.0f);
        }
        else
        {
            EXPECT_NEAR (lo, c.expectedMin, 2.0e-3f);
            EXPECT_NEAR (hi, c.expectedMax, 2.0e-3f);
        }
        EXPECT_NEAR (lfo->generator->volume.load(), c.ampPercent / 100.0f, 1.0e-5f);
    }
}

TEST_F (WaveGenModTest, FreeRunningRateFromHertzOrMeasuresOfTheTempo)
{
    struct Case { bool measures; float value; double bpm; int numerator; float expectedHz; };
    const Case cases[] = {
        { false, 1.0f, 120.0, 4, 1.0f },
        { false, 10.0f, 60.0, 3, 10.0f },           // tempo does not matter in Hz
        { false, 0.1f, 120.0, 4, 0.1f },
        { true, 1.0f, 120.0, 4, 0.5f },             // one bar at 120 in 4/4 lasts 2 s
        { true, 0.5f, 120.0, 3, 120.0f / 180.0f / 0.5f },
        { true, 2.0f, 90.0, 4, 90.0f / 240.0f / 2.0f },
        { true, 1.0f / 64.0f, 120.0, 4, 32.0f },
        { true, 1.0f, 0.0, 4, 0.5f },               // a tempo of 0 counts as 120
        { true, 1.0f, 120.0, 0, 0.5f },             // a numerator of 0 counts as 4
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.measures ? "meas " : "Hz ") + juce::String (c.value) + " @ "
                      + juce::String (c.bpm) + " " + juce::String (c.numerator));
        setTransport (c.bpm, c.numerator, 0.0);
        auto lfo = makeLfo();
        if (c.measures)
            lfo->freq.setQIndex (3);
        lfo->freq.setRealValue (c.value);

        EXPECT_NEAR (lfo->getRateHz(), c.expectedHz, c.expectedHz * 1.0e-4f);

        AutoMod::ModState::Ptr s = new AutoMod::ModState();
        run (*lfo, *s, 250);
        const float expectedIncrement = c.expectedHz / testRate * twoPi;
        EXPECT_NEAR (lfo->generator->phaseIncrement.load(), expectedIncrement, expectedIncrement * 1.0e-4f);
        EXPECT_NEAR (angleDistance (s->phase, wrapped (250.0 * expectedIncrement)), 0.0f, 1.0e-3f);
        EXPECT_EQ (s->sampleCounter, 250);

        // The next block carries on from there.
        run (*lfo, *s, 250);
        EXPECT_NEAR (angleDistance (s->phase, wrapped (500.0 * expectedIncrement)), 0.0f, 2.0e-3f);
        EXPECT_EQ (s->sampleCounter, 500);
    }

    // Below 1/256 measure (only reachable through stored ranges) the rate is 1/256 Hz.
    auto lfo = makeLfo();
    lfo->freq.setQIndex (3);
    lfo->freq.getValueObject()->setValue (0.001f, false);
    EXPECT_NEAR (lfo->getRateHz(), 1.0f / 256.0f, 1.0e-7f);
}

TEST_F (WaveGenModTest, SyncedStartPhaseFollowsTheBeatPosition)
{
    struct Case { bool measures; float value; double bpm; double ppq; float phaseDegrees; float expectedAngle; };
    const Case cases[] = {
        { false, 1.0f, 120.0, 2.0, 0.0f, 0.0f },             // 2 beats per cycle: a whole cycle in
        { false, 1.0f, 120.0, 2.0, 90.0f, 0.5f * pi },        // plus the phase offset
        { false, 1.0f, 120.0, 0.5, 0.0f, 0.5f * pi },
        { false, 2.0f, 120.0, 0.5, 0.0f, pi },
        { false, 1.0f, 120.0, -0.5, 0.0f, 1.5f * pi },        // pre-roll before bar 1
        { false, 1.0f, 120.0, 0.5, -90.0f, 0.0f },
        { true, 1.0f, 90.0, 5.0, 0.0f, 0.5f * pi },           // one bar: 4 beats per cycle
        { true, 1.0f, 140.0, 5.0, 0.0f, 0.5f * pi },          // the same beat after a tempo change
        { true, 0.25f, 173.0, 1234.75, 0.0f, 1.5f * pi },     // one beat per cycle, far into the song
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.measures ? "meas " : "Hz ") + juce::String (c.value) + " ppq "
                      + juce::String (c.ppq) + " bpm " + juce::String (c.bpm));
        setTransport (c.bpm, 4, c.ppq);
        auto lfo = makeLfo();
        lfo->sync.setRealValue (1.0f);
        lfo->phase.setRealValue (c.phaseDegrees);
        if (c.measures)
            lfo->freq.setQIndex (3);
        lfo->freq.setRealValue (c.value);

        AutoMod::ModState::Ptr s = new AutoMod::ModState();
        s->phase = 2.0f; // a free phase that sync must ignore
        const auto& out = run (*lfo, *s, 100);

        EXPECT_NEAR (out[0], 0.5f * std::sin (c.expectedAngle), 2.0e-3f);
        const float phaseOffset = c.phaseDegrees / 180.0f * pi;
        const double increment = (double) lfo->getRateHz() / testRate * twoPi;
        EXPECT_NEAR (angleDistance (s->phase, wrapped (c.expectedAngle - phaseOffset + 100.0 * increment)), 0.0f, 1.0e-3f);
        EXPECT_NEAR (angleDistance (lfo->generator->displayPhase.load(), wrapped (c.expectedAngle + 100.0 * increment)), 0.0f, 1.0e-3f);
        EXPECT_NEAR (lfo->generator->phaseAngleTarget.load(), phaseOffset, 1.0e-6f);
    }
}

TEST_F (WaveGenModTest, SyncedLfoTracksAFreeRunningTransportAcrossATempoChange)
{
    // One beat per cycle in 4/4: the wave's phase is the fraction of the beat.
    auto lfo = makeLfo();
    lfo->sync.setRealValue (1.0f);
    lfo->freq.setQIndex (3);
    lfo->freq.setRealValue (0.25f);
    setTransport (100.0, 4, 0.0);

    auto& playHead = shared->playHead;
    const int block = 64;
    float previousEnd = -1.0f;

    for (int b = 0; b < 40; ++b)
    {
        if (b == 20)
            playHead.setBpm (160.0f);

        // As the master processor does: move the transport on, then run the modulators.
        playHead.advance (block, testRate);
        const double ppq = *playHead.position.getPpqPosition();
        const auto& out = run (*lfo, *state, block);

        const float expectedStart = wrapped ((ppq - std::floor (ppq)) * (double) twoPi);
        SCOPED_TRACE ("block " + juce::String (b) + " ppq " + juce::String (ppq));
        EXPECT_NEAR (out[0], 0.5f * std::sin (expectedStart), 3.0e-3f);

        // No jump between blocks: each one starts where the previous one ended.
        if (previousEnd >= 0.0f && b != 20)
        {
            EXPECT_LT (angleDistance (expectedStart, previousEnd), 1.0e-3f);
        }
        previousEnd = state->phase;
    }
}

TEST_F (WaveGenModTest, SyncedLfoFollowsTheHostTransport)
{
    auto lfo = makeLfo();
    lfo->sync.setRealValue (1.0f);
    lfo->freq.setRealValue (1.0f);

    struct Case { juce::Optional<double> bpm; juce::Optional<double> ppq; float expectedAngle; };
    const Case cases[] = {
        { 120.0, 0.5, 0.5f * pi },   // 2 beats per cycle
        { 60.0, 0.5, pi },           // 1 beat per cycle
        { 0.0, 0.5, 0.5f * pi },     // a host tempo of 0 counts as 120
        { {}, 1.0, pi },             // no tempo: the last one stays (120)
    };

    FakeHost host;
    for (const auto& c : cases)
    {
        host.info = {};
        host.info.setBpm (c.bpm);
        host.info.setPpqPosition (c.ppq);
        host.info.setIsPlaying (true);
        shared->playHead.position.setBpm (120.0);
        shared->playHead.updateFromHost (&host);

        const auto& out = run (*lfo, *state, 16);
        SCOPED_TRACE ("ppq " + juce::String (*c.ppq));
        ASSERT_TRUE (std::isfinite (out[0]));
        EXPECT_NEAR (out[0], 0.5f * std::sin (c.expectedAngle), 2.0e-3f);
    }

    // Switching sync off continues from where the synced LFO stood.
    const float end = state->phase;
    lfo->sync.setRealValue (0.0f);
    const auto& out = run (*lfo, *state, 16);
    EXPECT_NEAR (out[0], 0.5f * std::sin (end), 2.0e-3f);
}

TEST_F (WaveGenModTest, LeavesTheStandInOnceItsTableIsRendered)
{
    // A manager of its own, so the square table is certainly not there yet.
    auto manager = std::make_shared<WavetableManager>();
    LfoPtr lfo = new WaveGenMod();
    lfo->generator = std::make_shared<WaveGenerator> (manager);
    lfo->generator->waveType = 4;
    lfo->amp.setRealValue (100.0f);
    lfo->phase.setRealValue (45.0f);

    // Before rendering: the stand-in sine (its block also asks for the table).
    state->phase = 0.0f;
    EXPECT_NEAR (run (*lfo, *state, 1)[0], 0.5f * std::sin (0.25f * pi), 2.0e-3f);

    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return isRenderedTable (*manager, manager->getTable ("ALG_4")); }, 30000));

    // The next block plays the square.
    state->phase = 0.0f;
    EXPECT_NEAR (run (*lfo, *state, 1)[0], 0.5f, 0.02f);
    state->phase = pi;
    EXPECT_NEAR (run (*lfo, *state, 1)[0], -0.5f, 0.02f);
}

TEST_F (WaveGenModTest, SettingsRoundTripThroughSaveAndLoad)
{
    auto source = makeLfo();
    source->freq.setQIndex (3);
    source->freq.setRealValue (0.25f);
    source->amp.setRealValue (73.0f);
    source->offset.setRealValue (0.4f);
    source->phase.setRealValue (-90.0f);
    source->skew.setRealValue (35.0f);
    source->range.setRealValue (0.0f);
    source->sync.setRealValue (1.0f);
    source->generator->waveType = 3;
    source->generator->blepOvertoneDepth = 20.0f;
    source->generator->setToneOffset (7.0f);
    source->generator->stereo = true;
    source->generator->pan = 0.25f;

    juce::ValueTree node ("mod");
    source->saveState (node);

    // Parameters as children in their order; the generator on the node itself.
    const char* order[] = { "Freq", "Amp", "Skew", "Phase", "Offset", "Range", "Sync" };
    ASSERT_EQ (node.getNumChildren(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (node.getChild (i).getType().toString(), order[i]);
    for (auto* key : { "waveType", "volume", "pan", "skew", "blepOvertoneDepth", "phaseAngleTarget", "stereo", "hardSync", "toneOffset" })
        EXPECT_TRUE (node.hasProperty (key)) << key;

    auto check = [&] (WaveGenMod& lfo)
    {
        EXPECT_EQ (lfo.freq.getUnits(), "meas");
        EXPECT_NEAR (lfo.freq.getRealValue(), 0.25f, 1.0e-4f);
        EXPECT_NEAR (lfo.amp.getRealValue(), 73.0f, 1.0e-3f);
        EXPECT_NEAR (lfo.offset.getRealValue(), 0.4f, 1.0e-5f);
        EXPECT_NEAR (lfo.phase.getRealValue(), -90.0f, 1.0e-3f);
        EXPECT_NEAR (lfo.skew.getRealValue(), 35.0f, 1.0e-3f);
        EXPECT_LT (lfo.range.getRealValue(), 0.5f);
        EXPECT_GE (lfo.sync.getRealValue(), 0.5f);
        EXPECT_EQ (lfo.generator->waveType.load(), 3);
        EXPECT_NEAR (lfo.generator->blepOvertoneDepth.load(), 20.0f, 1.0e-5f);
        EXPECT_NEAR (lfo.generator->toneOffset.load(), 7.0f, 1.0e-4f);
        EXPECT_TRUE (lfo.generator->stereo.load());
        EXPECT_NEAR (lfo.generator->pan.load(), 0.25f, 1.0e-6f);
        // After loading the rate is ready for the first block: a quarter bar at 120.
        EXPECT_NEAR (lfo.generator->phaseIncrement.load(), 2.0f / testRate * twoPi, 1.0e-6f);
    };

    {
        auto target = makeLfo();
        MidiParam linked ("Linked", juce::NormalisableRange<float> (0.0f, 1.0f));
        target->links.add (ModLink { &linked, 0.5f });
        target->loadState (node.createCopy());
        EXPECT_TRUE (target->links.isEmpty());
        check (*target);
    }

    // The generator's settings in a "WaveGenProcessor" child load the same.
    {
        auto childForm = node.createCopy();
        juce::ValueTree generatorChild ("WaveGenProcessor");
        for (int i = childForm.getNumProperties(); --i >= 0;)
        {
            const auto key = childForm.getPropertyName (i);
            generatorChild.setProperty (key, childForm.getProperty (key), nullptr);
            childForm.removeProperty (key, nullptr);
        }
        childForm.appendChild (generatorChild, nullptr);

        auto target = makeLfo();
        target->loadState (childForm);
        check (*target);
    }
}

TEST_F (WaveGenModTest, ItsNodeHoldsTheKnobsOwnSettingsWhateverBlocksAndModulationDid)
{
    // Knobs set and no block run yet, as after loading a preset that was
    // saved before any audio ran: the generator still has its defaults.
    auto lfo = makeLfo();
    lfo->amp.setRealValue (50.0f);
    lfo->skew.setRealValue (20.0f);
    lfo->phase.setRealValue (90.0f);
    juce::ValueTree before ("mod");
    lfo->saveState (before);
    EXPECT_NEAR ((float) before.getProperty ("volume"), 0.5f, 1.0e-6f);
    EXPECT_NEAR ((float) before.getProperty ("skew"), 0.2f, 1.0e-6f);
    EXPECT_NEAR ((float) before.getProperty ("phaseAngleTarget"), pi / 2.0f, 1.0e-6f);

    const auto nodeNow = [&]
    {
        juce::ValueTree node ("mod");
        lfo->saveState (node);
        return node;
    };

    // A block makes the generator follow the knobs: the node stays as it was.
    run (*lfo, *state, 64);
    EXPECT_NEAR (lfo->generator->volume.load(), 0.5f, 1.0e-6f);
    EXPECT_TRUE (nodeNow().isEquivalentTo (before)) << nodeNow().toXmlString();

    // Modulators move the knobs' values (never their own): the generator
    // follows the moved values, the node the knobs' own.
    lfo->amp.getValueObject()->setValue (80.0f, false);
    lfo->skew.getValueObject()->setValue (-40.0f, false);
    lfo->phase.getValueObject()->setValue (-30.0f, false);
    run (*lfo, *state, 64);
    EXPECT_NEAR (lfo->generator->volume.load(), 0.8f, 1.0e-6f);
    EXPECT_TRUE (nodeNow().isEquivalentTo (before)) << nodeNow().toXmlString();
}

TEST_F (WaveGenModTest, BadStoredValuesAreBounded)
{
    juce::ValueTree node ("mod");
    auto param = [&] (const char* name) { return node.getOrCreateChildWithName (name, nullptr); };
    param ("Freq").setProperty ("value", 1.0e30, nullptr);
    param ("Freq").setProperty ("units", "furlongs", nullptr);
    param ("Amp").setProperty ("value", -50.0, nullptr);
    param ("Amp").setProperty ("UnQ_Prop_MaxRange_max", 1.0e6, nullptr);  // a widened range ...
    param ("Amp").setProperty ("UnQ_Prop_CurrentRange_max", 1.0e6, nullptr);
    param ("Phase").setProperty ("value", "abc", nullptr);
    param ("Skew").setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    param ("Range").setProperty ("value", 7.0, nullptr);
    param ("Sync").setProperty ("value", -3.0, nullptr);
    node.setProperty ("waveType", 99, nullptr);
    node.setProperty ("skew", "inf", nullptr);
    node.setProperty ("blepOvertoneDepth", std::numeric_limits<double>::infinity(), nullptr);
    node.setProperty ("toneOffset", 1.0e9, nullptr);

    auto lfo = makeLfo();
    lfo->loadState (node);

    EXPECT_LE (lfo->freq.getRealValue(), 10.0f);
    EXPECT_EQ (lfo->freq.getUnits(), "Hz");     // an unknown unit goes back to Hz
    EXPECT_GE (lfo->amp.getRealValue(), 0.0f);
    EXPECT_TRUE (std::isfinite (lfo->phase.getRealValue()));
    EXPECT_TRUE (std::isfinite (lfo->skew.getRealValue()));
    EXPECT_LE (lfo->range.getRealValue(), 1.0f);
    EXPECT_GE (lfo->sync.getRealValue(), 0.0f);
    EXPECT_GE (lfo->generator->waveType.load(), 0);
    EXPECT_LT (lfo->generator->waveType.load(), WavetableManager::numShapes);

    // ... and a value at its top still gives a bounded output, as does a
    // corrupted free phase and a block longer than the reserved storage.
    lfo->amp.setRealValue (1.0e6f);
    state->phase = std::numeric_limits<float>::quiet_NaN();
    const auto& out = run (*lfo, *state, 20000);
    EXPECT_LE (out.size(), AutoMod::ModState::maxOutputSamples);
    for (float v : out)
    {
        ASSERT_TRUE (std::isfinite (v));
        ASSERT_LE (std::abs (v), 0.5f + 1.0e-3f);
    }
    EXPECT_TRUE (std::isfinite (state->phase));

    // A shorter block after a longer one: the current value is this block's last.
    const float last = run (*lfo, *state, 10)[9];
    EXPECT_EQ (state->output.getLast(), last);
}

TEST_F (WaveGenModTest, NothingHappensWhileDisabledOrWithoutASampleRate)
{
    auto lfo = makeLfo();
    state->output.add (0.123f);
    const double deviceRate = shared->deviceSetup.sampleRate;

    lfo->enabled = false;
    run (*lfo, *state, 32);
    EXPECT_EQ (state->output.size(), 1);

    lfo->enabled = true;
    shared->processingSampleRate = 0.0f;
    shared->deviceSetup.sampleRate = 0.0;
    run (*lfo, *state, 32);
    EXPECT_EQ (state->output.size(), 1);
    EXPECT_EQ (state->sampleCounter, 0);

    shared->deviceSetup.sampleRate = deviceRate;
}

TEST_F (WaveGenModTest, BlockPathAllocatesNothingAndNeverWaits)
{
    // Every shape rendered, plus an LFO still on the stand-in.
    auto rendered = WavetableManager::getInstance();
    for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
        rendered->requestAlgorithm (shape);
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&]
    {
        for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
            if (! isRenderedTable (*rendered, rendered->getTable (WavetableManager::getAlgorithmName (shape))))
                return false;
        return true;
    }, 60000));

    LfoPtr withTables = new WaveGenMod();
    auto withoutTables = makeLfo();
    withoutTables->freq.setQIndex (3);
    withTables->sync.setRealValue (1.0f);

    AutoMod::ModState::Ptr states[] = { new AutoMod::ModState(), new AutoMod::ModState() };
    withTables->addModState (states[0]);
    withoutTables->addModState (states[1]);

    ChangeCounter changes;
    withTables->generator->addChangeListener (&changes);
    orvane::test::runMessageLoopUntil ([] { return false; }, 100); // settle the constructors' messages
    changes.count = 0;

    std::size_t allocations = 1;
    auto audio = std::async (std::launch::async, [&]
    {
        orvane::test::AllocationCounter counter;
        for (int block = 0; block < 16; ++block)
        {
            shared->playHead.advance (512, testRate);
            int i = 0;
            for (auto* lfo : { withTables.get(), withoutTables.get() })
            {
                lfo->generator->waveType = block % WavetableManager::numShapes;
                states[i]->numSamples = 512 + block * 100;
                lfo->process (states[i]);
                ++i;
            }
        }
        allocations = counter.getCount();
    });
    audio.wait();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (states[0]->output.size(), 512 + 15 * 100);
    const auto history = withTables->getHistory();
    EXPECT_TRUE (std::any_of (history.begin(), history.end(), [] (float v) { return v != 0.0f; }));

    // The generator's change reaches listeners on the message thread.
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return changes.count > 0; }, 2000));
    withTables->generator->removeChangeListener (&changes);

    // With the display lock held elsewhere the block still completes (the
    // display value of that block is dropped). The wait is only a hang guard.
    withTables->modStates.getLock().enter();
    auto blocked = std::async (std::launch::async, [&]
    {
        states[0]->numSamples = 512;
        withTables->process (states[0]);
    });
    const auto status = blocked.wait_for (std::chrono::seconds (20));
    withTables->modStates.getLock().exit();
    EXPECT_EQ (status, std::future_status::ready);
}
