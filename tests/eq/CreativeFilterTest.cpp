/*
 * Exercises the band that hosts the filter topologies. It keeps one topology per channel, ramps
 * frequency, resonance, drive and order toward their targets, and swaps topology once an owner has
 * built a pending set and raised pendingTopologyReady, crossfading over 480 frames at 48 kHz. Most
 * tests compare the band, on both its display curve and the samples heard, with references from
 * makeReference, which sets up a topology the way the band does. Others check the guard that
 * silences runaway blocks, the sanitising of bad input, allocation-free processing and a hand-off
 * between two threads.
 */
#include "eq/CreativeFilter.h"
#include "eq/topologies/FilterTopologyFactory.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <thread>
#include <vector>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::modeBandPass;
using kernels::modeHighPass;
using kernels::modeHighShelf;
using kernels::modeLowPass;
using kernels::modeLowShelf;
using kernels::modeMorphLpBpHp;
using kernels::modeMorphLpNotchHp;
using kernels::modeMorphShelfPeakShelf;
using kernels::modeNotch;
using kernels::modePeak;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The field order is frequency, resonance, drive, order, mode, and every brace list below, such as
// { 500, 1, 0, 24, modeLowPass }, relies on it. The defaults give a peak at 1000 Hz.
struct Settings
{
    float frequency = 1000.0f, resonance = 0.707f, drive = 0.0f, order = 12.0f;
    int mode = modePeak;
};

void applySettings (CreativeFilter& band, const Settings& s)
{
    band.setFrequency (s.frequency);
    band.setResonance (s.resonance);
    band.setDrive (s.drive);
    band.setOrder (s.order);
    band.setFilterMode (s.mode);
}

// The settings go in before prepare, and the tests treat the prepared band as already sitting on
// them: the ramp test expects no smoothing when nothing moves. Later changes made through
// applySettings ramp.
void prepareBand (CreativeFilter& band, const Settings& s, double sampleRate = rate, int maxBlock = blockSize)
{
    applySettings (band, s);
    band.prepare ({ sampleRate, (juce::uint32) maxBlock, 2 });
}

/** The owner's order for a topology change. */
void requestTopology (CreativeFilter& band, int index)
{
    // The steps run in this order: record the index, build the waiting set, then publish it to the
    // audio thread with pendingTopologyReady, and the next processed block swaps it in. Setting
    // curveDirty here is the owner's share; the curve test clears it so it can see the swap mark
    // the curve by itself.
    band.setTopologyIndex (index);
    band.preparePendingTopology (index);
    band.pendingTopologyReady = true;
    band.curveDirty = true;
}

/** A topology built the way the band builds one, for comparison. */
std::unique_ptr<FilterTopology> makeReference (int type, const Settings& s, float position, double sampleRate = rate)
{
    auto t = createFilterTopology (type);
    t->prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    t->reset();
    // Position 0 is the left channel and 1 the right, matching how the tests index
    // references[channel].
    t->channelPosition = position;
    t->setFilterMode (s.mode);
    t->forceParameterUpdate();
    t->setParameters (s.frequency, s.resonance, s.drive, s.order);
    return t;
}

// The probes cluster around 1000 Hz, the cutoff most cases use, and also spread from 40 Hz to 15
// kHz.
const std::vector<float> probeFrequencies { 40.0f, 200.0f, 700.0f, 990.0f, 1000.0f, 1010.0f, 1500.0f, 5000.0f, 15000.0f };

void expectSameResponse (const FilterTopology& actual, const FilterTopology& expected, double displayRate = rate)
{
    for (auto hz : probeFrequencies)
    {
        const float want = expected.getMagnitudeForFrequency (hz, (float) displayRate);
        // The tolerance is an absolute 1e-6 below unity and relative above it, so a wanted 4.0
        // allows 4e-6.
        EXPECT_NEAR (actual.getMagnitudeForFrequency (hz, (float) displayRate), want, 1.0e-6f * std::max (1.0f, want))
            << "at " << hz << " Hz";
    }
}

/** Stereo (or mono) test signal: a sine per channel, continuing across blocks. */
struct SignalSource
{
    double phase = 0.0;
    double hz = 997.0;
    float level = 0.25f;

    // phase persists between calls, so the sine runs on unbroken across blocks. Each step uses the
    // file's 48 kHz rate, whatever rate the band runs at, and the right channel carries 0.8 of the
    // left.
    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = level * (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * hz / rate;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, c == 0 ? v : 0.8f * v);
        }
    }
};

void processBuffer (CreativeFilter& band, juce::AudioBuffer<float>& buffer)
{
    // One-channel buffers take the processMono path, and any other channel count goes through
    // process.
    if (buffer.getNumChannels() == 1)
    {
        band.processMono (buffer.getWritePointer (0), buffer.getNumSamples());
        return;
    }

    juce::dsp::AudioBlock<float> block (buffer);
    band.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void runBlocks (CreativeFilter& band, SignalSource& source, int numBlocks, int channels = 2, int length = blockSize)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int b = 0; b < numBlocks; ++b)
    {
        source.fill (buffer);
        processBuffer (band, buffer);
    }
}

bool allFiniteAndBounded (const juce::AudioBuffer<float>& buffer, float bound)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! (std::abs (buffer.getSample (c, i)) <= bound))
                return false;
    return true;
}

float largestStep (const float* x, int from, int to)
{
    float largest = 0.0f;
    // The loop starts at index 1 or later so that x[i - 1] stays in range; from = 0 behaves like
    // from = 1.
    for (int i = juce::jmax (1, from); i < to; ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}
} // namespace

//==============================================================================
TEST (CreativeFilterTest, FreshBandHasItsConstructionState)
{
    CreativeFilter band;

    // Every band starts on topology 13 in mode 7, unprepared and disabled, with no fade running.
    // That is why cases naming 13 skip requestTopology.
    EXPECT_EQ (band.topologyIndex.load(), 13);
    EXPECT_EQ (band.pendingTopologyIndex.load(), 13);
    EXPECT_EQ (band.getPreviousTopologyIndex(), 13);
    EXPECT_EQ (band.filterMode.load(), 7);
    EXPECT_FALSE (band.pendingTopologyReady.load());
    EXPECT_TRUE (band.curveDirty.load());
    EXPECT_FALSE (band.isSet.load());
    EXPECT_FALSE (band.isEnabled.load());
    EXPECT_TRUE (band.useLeft.load());
    EXPECT_TRUE (band.useRight.load());
    EXPECT_EQ (band.colour, juce::Colours::orange);
    EXPECT_EQ (band.getFadePosition(), 1.0f);
    EXPECT_EQ (band.getSampleRate(), CreativeFilter::defaultSampleRate);
    EXPECT_TRUE (band.magnitudes.isEmpty());
    EXPECT_TRUE (band.refinements.isEmpty());
}

TEST (CreativeFilterTest, BeforeAnyPrepareTheCurveShowsTheTargetsAtTheDefaultRate)
{
    // An editor can open before the host prepares the processor, and a
    // standalone without a device never prepares it: the band's curve still
    // shows what it is set to.
    CreativeFilter band;
    band.setFilterMode (kernels::modePeak);
    band.setFrequency (2000.0f);
    band.setResonance (12.0f);
    band.setDrive (0.0f);
    band.setOrder (12.0f);

    const auto defaultRate = (float) CreativeFilter::defaultSampleRate;
    // The reference is built like makeReference but at the default rate, since the band has never
    // been prepared.
    auto reference = createFilterTopology (CreativeFilter::defaultTopology);
    reference->prepare ({ CreativeFilter::defaultSampleRate, 512, 2 });
    reference->setFilterMode (kernels::modePeak);
    reference->forceParameterUpdate();
    reference->setParameters (2000.0f, 12.0f, 0.0f, 12.0f);

    for (auto hz : probeFrequencies)
        EXPECT_FLOAT_EQ (band.getMagnitudeForFrequency (hz, defaultRate), reference->getMagnitudeForFrequency (hz, defaultRate)) << hz;
    // Peak mode takes its resonance as the boost, so 12 gives about +12 dB at the 2000 Hz centre.
    EXPECT_NEAR (20.0f * std::log10 (band.getMagnitudeForFrequency (2000.0f, defaultRate)), 12.0f, 0.2f);

    // A later target moves the curve too.
    band.setResonance (-6.0f);
    EXPECT_NEAR (20.0f * std::log10 (band.getMagnitudeForFrequency (2000.0f, defaultRate)), -6.0f, 0.2f);
}

TEST (CreativeFilterTest, SettersClampFrequencyAndIgnoreNonFiniteValues)
{
    struct Case
    {
        float frequencyIn;
        float resonanceIn;
        Settings expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 10 and 25000 Hz clamp to the 20..20000 Hz range, and a resonance of -3 passes through. NaN
    // or infinity is ignored, leaving the 1000 Hz and 0.707 from the preparation.
    const Case cases[] = {
        { 10.0f, 0.707f, { 20.0f, 0.707f, 0.0f, 12.0f, modeLowPass } },
        { 25000.0f, 0.707f, { 20000.0f, 0.707f, 0.0f, 12.0f, modeLowPass } },
        { 440.0f, -3.0f, { 440.0f, -3.0f, 0.0f, 12.0f, modeLowPass } }, // resonance is not clamped
        { nan, inf, { 1000.0f, 0.707f, 0.0f, 12.0f, modeLowPass } },     // ignored: previous targets stay
    };

    for (const auto& c : cases)
    {
        CreativeFilter band;
        prepareBand (band, Settings { 1000.0f, 0.707f, 0.0f, 12.0f, modeLowPass });

        band.setFrequency (c.frequencyIn);
        band.setResonance (c.resonanceIn);

        // The display shows the targets at once.
        auto reference = makeReference (13, c.expected, 0.0f);
        for (auto hz : probeFrequencies)
            EXPECT_NEAR (band.getMagnitudeForFrequency (hz, (float) rate), reference->getMagnitudeForFrequency (hz, (float) rate), 1.0e-6f)
                << c.frequencyIn << " Hz / " << c.resonanceIn << " at " << hz;

        // And the channel topologies end on them once the ramps are over.
        SignalSource source;
        // Ten 512-sample blocks are 5120 samples, past the 2400 samples of the longest ramp.
        runBlocks (band, source, 10);
        expectSameResponse (*band.getChannelTopology (0), *reference);
    }
}

//==============================================================================
struct RampCase
{
    const char* name;
    int topology;
    Settings from, to;
};

class CreativeFilterRampTest : public ::testing::TestWithParam<RampCase>
{
};

TEST_P (CreativeFilterRampTest, RampsEndExactlyOnTheirTargetsInEveryChannelTopology)
{
    const auto& p = GetParam();
    CreativeFilter band;
    prepareBand (band, p.from);
    SignalSource source;

    // The band starts on 13. Any other topology is requested and given four blocks, 2048 samples,
    // to finish its 480-frame fade.
    if (p.topology != 13)
    {
        requestTopology (band, p.topology);
        runBlocks (band, source, 4);
    }

    runBlocks (band, source, 2);
    applySettings (band, p.to);
    // Only moving values start a ramp, so a change of mode alone, as in ModeChangeCleanCascade,
    // leaves isSmoothing false.
    const bool valuesMove = p.from.frequency != p.to.frequency || p.from.resonance != p.to.resonance
                            || p.from.drive != p.to.drive || p.from.order != p.to.order;
    EXPECT_EQ (band.isSmoothing(), valuesMove);

    // References at the final settings hear the same signal from now on.
    std::unique_ptr<FilterTopology> references[2] = { makeReference (p.topology, p.to, 0.0f),
                                                      makeReference (p.topology, p.to, 1.0f) };

    // 50 ms ramps at 48 kHz end after 2400 samples; the blocks are ragged so
    // that a ramp ends inside one, and run on until the transients are gone.
    juce::AudioBuffer<float> buffer, expected;
    // The blocks total 7648 samples, and a 5 ms ramp (240 samples) ends inside the first one.
    // buffer keeps only the last block, so the sample comparison below covers the final 512
    // samples, long after every ramp.
    for (int length : { 1000, 333, 1067, 128, 512, 4096, 512 })
    {
        buffer.setSize (2, length);
        source.fill (buffer);
        expected.makeCopyOf (buffer);
        processBuffer (band, buffer);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                expected.setSample (channel, i, references[channel]->processSample (expected.getSample (channel, i)));
    }

    EXPECT_FALSE (band.isSmoothing());

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        expectSameResponse (*band.getChannelTopology (channel), *references[channel]);

        // What is heard matches too (settings the display does not show, such
        // as the per-stage mixes of a new mode, included).
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_NEAR (buffer.getSample (channel, i), expected.getSample (channel, i), 1.0e-4f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Settings,
    CreativeFilterRampTest,
    ::testing::Values (
        // Moves below the push thresholds must still arrive.
        RampCase { "FrequencyBelowOneHertz", 13, { 1000.0f, 0.707f, 0.0f, 12.0f, modeLowPass }, { 1000.6f, 0.707f, 0.0f, 12.0f, modeLowPass } },
        RampCase { "ResonanceBelowThreshold", 13, { 1000.0f, 0.707f, 0.0f, 12.0f, modeLowPass }, { 1000.0f, 0.712f, 0.0f, 12.0f, modeLowPass } },
        RampCase { "PeakBoostBelowThreshold", 13, { 1000.0f, 6.0f, 0.0f, 12.0f, modePeak }, { 1000.0f, 6.005f, 0.0f, 12.0f, modePeak } },
        // The order work of the topologies is throttled; its final value must still land.
        RampCase { "SlopeRamp", 13, { 1000.0f, 0.707f, 0.0f, 12.0f, modeLowPass }, { 1000.0f, 0.707f, 0.0f, 30.0f, modeLowPass } },
        RampCase { "ShelfSlopeRampCleanCascade", 0, { 800.0f, 6.0f, 0.0f, 24.0f, modeLowShelf }, { 800.0f, 6.0f, 0.0f, 50.0f, modeLowShelf } },
        RampCase { "EverythingAtOnce", 13, { 300.0f, 1.0f, 0.0f, 12.0f, modeHighPass }, { 5000.3f, 3.0f, 40.0f, 77.0f, modeHighPass } },
        RampCase { "ModeChangeCleanCascade", 0, { 1000.0f, 0.707f, 0.0f, 24.0f, modeLowPass }, { 1000.0f, 0.707f, 0.0f, 24.0f, modeHighPass } }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (CreativeFilterTest, FrequencyAndResonanceRampFiveMillisecondsDriveAndOrderFifty)
{
    struct Case
    {
        Settings to;
        int rampSamples;
    };
    // At 48 kHz, 5 ms is 240 samples and 50 ms is 2400. After rampSamples - 1 samples the ramp is
    // still running, and one more sample ends it exactly.
    const Case cases[] = {
        { { 2000.0f, 0.707f, 0.0f, 12.0f, modeLowPass }, 240 },
        { { 1000.0f, 3.0f, 0.0f, 12.0f, modeLowPass }, 240 },
        { { 1000.0f, 0.707f, 50.0f, 12.0f, modeLowPass }, 2400 },
        { { 1000.0f, 0.707f, 0.0f, 48.0f, modeLowPass }, 2400 },
    };

    for (const auto& c : cases)
    {
        CreativeFilter band;
        prepareBand (band, Settings { 1000.0f, 0.707f, 0.0f, 12.0f, modeLowPass });
        applySettings (band, c.to);

        SignalSource source;
        runBlocks (band, source, 1, 2, c.rampSamples - 1);
        EXPECT_TRUE (band.isSmoothing()) << c.rampSamples;
        runBlocks (band, source, 1, 2, 1);
        EXPECT_FALSE (band.isSmoothing()) << c.rampSamples;
    }
}

TEST (CreativeFilterTest, SnapAndPrepareEndRampsAtTheTargets)
{
    const Settings from { 1000.0f, 0.707f, 0.0f, 12.0f, modeLowPass };
    const Settings to { 4000.0f, 2.0f, 0.0f, 36.0f, modeLowPass };

    CreativeFilter band;
    prepareBand (band, from);
    applySettings (band, to);
    // snapSmoothersToTargets ends every ramp at once, so 16 samples already show no smoothing.
    band.snapSmoothersToTargets();

    SignalSource source;
    runBlocks (band, source, 1, 2, 16);
    EXPECT_FALSE (band.isSmoothing());
    expectSameResponse (*band.getChannelTopology (0), *makeReference (13, to, 0.0f));

    // A reset does the same and clears the filter state.
    applySettings (band, from);
    // reset also lands on the targets. Channel 1 is checked against a reference built at position
    // 1.
    band.reset();
    runBlocks (band, source, 1, 2, 16);
    EXPECT_FALSE (band.isSmoothing());
    expectSameResponse (*band.getChannelTopology (1), *makeReference (13, from, 1.0f));
}

//==============================================================================
struct FadeCase
{
    int channels;
    int length;
    int fromTopology;
    int toTopology;
};

class CreativeFilterFadeTest : public ::testing::TestWithParam<FadeCase>
{
};

TEST_P (CreativeFilterFadeTest, TopologyChangeCrossfadesInTenMillisecondsWithoutAClick)
{
    const auto& p = GetParam();
    const Settings s { 500.0f, 1.0f, 0.0f, 24.0f, modeLowPass };

    // `band` changes type; `oldBand` never does, and a fresh topology of the new
    // type (`fresh`) starts from rest where the band swaps it in.
    CreativeFilter band, oldBand;
    // Both bands are prepared for blocks of p.length, which can be as long as 10000 samples.
    prepareBand (band, s, rate, p.length);
    prepareBand (oldBand, s, rate, p.length);

    if (p.fromTopology != 13)
    {
        for (auto* b : { &band, &oldBand })
            requestTopology (*b, p.fromTopology);
    }

    SignalSource source;
    juce::AudioBuffer<float> input (p.channels, p.length), output, oldOutput;

    // Eight blocks bring both bands to the same state before only band changes.
    for (int b = 0; b < 8; ++b)
    {
        source.fill (input);
        output.makeCopyOf (input);
        oldOutput.makeCopyOf (input);
        processBuffer (band, output);
        processBuffer (oldBand, oldOutput);
    }

    requestTopology (band, p.toTopology);
    // The references start from rest at the moment of the swap, as the incoming topology does.
    std::unique_ptr<FilterTopology> fresh[2] = { makeReference (p.toTopology, s, 0.0f), makeReference (p.toTopology, s, 1.0f) };

    source.fill (input);
    output.makeCopyOf (input);
    oldOutput.makeCopyOf (input);
    processBuffer (band, output);
    processBuffer (oldBand, oldOutput);

    // The position moves one step of 1/480 per frame. Counting float steps up to 1 mirrors the
    // band's accumulation and gives 480, give or take one from rounding.
    const float increment = (float) (1.0 / (0.01 * rate));
    int fadeFrames = 0;
    for (float position = 0.0f; position < 1.0f; position += increment)
        ++fadeFrames;
    ASSERT_NEAR (fadeFrames, 480, 1); // 10 ms
    // The fade must end inside the block, so that both its last frames and the run after it are
    // checked.
    ASSERT_LT (fadeFrames, p.length);

    for (int c = 0; c < p.channels; ++c)
    {
        SCOPED_TRACE (c);
        std::vector<float> newOutput ((size_t) p.length);
        for (int i = 0; i < p.length; ++i)
            newOutput[(size_t) i] = fresh[c]->processSample (input.getSample (c, i));

        float position = 0.0f;
        for (int i = 0; i < p.length; ++i)
        {
            // Expected output: a linear mix from the unchanged band's output to the fresh
            // topology's, weighted by the same float position, then the fresh output alone from
            // fadeFrames on.
            const float w = std::min (position, 1.0f);
            const float expected = i < fadeFrames ? (1.0f - w) * oldOutput.getSample (c, i) + w * newOutput[(size_t) i]
                                                  : newOutput[(size_t) i];
            ASSERT_NEAR (output.getSample (c, i), expected, 1.0e-6f) << "frame " << i;
            if (position < 1.0f)
                position += increment;
        }

        // No click: the largest step across the fade stays close to the
        // signal's own steps before and after the change, while a hard switch
        // to the new topology (which starts from rest) would jump far beyond them.
        const float ownStep = std::max (largestStep (oldOutput.getReadPointer (c), 1, p.length),
                                        largestStep (newOutput.data(), fadeFrames, p.length));
        ASSERT_GT (std::abs (newOutput[0] - oldOutput.getSample (c, 0)), 4.0f * ownStep);
        EXPECT_LE (largestStep (output.getReadPointer (c), 1, fadeFrames + 1), 1.25f * ownStep);
    }

    // After the fade, both indices name the new topology and no set is waiting.
    EXPECT_EQ (band.getFadePosition(), 1.0f);
    EXPECT_EQ (band.topologyIndex.load(), p.toTopology);
    EXPECT_EQ (band.getPreviousTopologyIndex(), p.toTopology);
    EXPECT_FALSE (band.pendingTopologyReady.load());
}

INSTANTIATE_TEST_SUITE_P (
    Blocks,
    CreativeFilterFadeTest,
    ::testing::Values (FadeCase { 2, 512, 13, 0 },
                       FadeCase { 1, 512, 13, 0 },
                       FadeCase { 2, 512, 0, 13 },
                       FadeCase { 1, 10000, 13, 0 }, // mono beyond any fixed work array
                       FadeCase { 2, 9000, 13, 0 }));

// The pieces sum to 1024. The 480-frame fade covers the first four pieces (365 frames) and ends
// inside the fifth, so its position must carry across calls, one-sample block included.
TEST (CreativeFilterTest, FadeContinuesAcrossShortBlocksWithTheSameShapeAsOneLongBlock)
{
    const Settings s { 500.0f, 1.0f, 0.0f, 24.0f, modeLowPass };
    CreativeFilter whole, pieces;
    prepareBand (whole, s, rate, 1024);
    prepareBand (pieces, s, rate, 1024);

    juce::AudioBuffer<float> input (2, 1024);
    SignalSource source;
    source.fill (input);

    requestTopology (whole, 0);
    requestTopology (pieces, 0);

    juce::AudioBuffer<float> wholeOut;
    wholeOut.makeCopyOf (input);
    processBuffer (whole, wholeOut);

    juce::AudioBuffer<float> piecesOut;
    piecesOut.makeCopyOf (input);
    int start = 0;
    for (int length : { 100, 64, 1, 200, 659 })
    {
        juce::dsp::AudioBlock<float> block (piecesOut);
        auto part = block.getSubBlock ((size_t) start, (size_t) length);
        pieces.process (juce::dsp::ProcessContextReplacing<float> (part));
        start += length;
    }

    // Crossfade blocks do not advance the smoothers; both settled beforehand,
    // so the two runs differ only in their block boundaries.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            ASSERT_FLOAT_EQ (piecesOut.getSample (c, i), wholeOut.getSample (c, i)) << c << ":" << i;
}

TEST (CreativeFilterTest, SameTypeRequestedAgainTakesOverWithoutAFade)
{
    CreativeFilter band;
    prepareBand (band, Settings {});
    SignalSource source;
    runBlocks (band, source, 2);

    // Requesting the topology already running makes no fade, and the position stays at 1.
    requestTopology (band, 13);
    runBlocks (band, source, 1);

    EXPECT_EQ (band.getFadePosition(), 1.0f);
    EXPECT_EQ (band.topologyIndex.load(), 13);
    EXPECT_EQ (band.getPreviousTopologyIndex(), 13);
}

TEST (CreativeFilterTest, RequestDuringAFadeRestartsItFromTheTopologiesFadingIn)
{
    CreativeFilter band;
    prepareBand (band, Settings { 500.0f, 1.0f, 0.0f, 24.0f, modeLowPass });
    SignalSource source;
    runBlocks (band, source, 2);

    requestTopology (band, 0);
    runBlocks (band, source, 1, 2, 100);
    EXPECT_GT (band.getFadePosition(), 0.0f);
    EXPECT_LT (band.getFadePosition(), 1.0f);

    // A request in mid-fade restarts the fade from 0, with topology 0, which was fading in, as the
    // one fading out.
    requestTopology (band, 13);
    runBlocks (band, source, 1, 2, 100);
    EXPECT_EQ (band.getPreviousTopologyIndex(), 0);
    // 100 frames later, the restarted fade stands at 100 / 480 ≈ 0.208.
    EXPECT_NEAR (band.getFadePosition(), 100.0f / 480.0f, 1.0e-4f);

    // Two 512-sample blocks pass the remaining 380 frames.
    runBlocks (band, source, 2);
    EXPECT_EQ (band.getFadePosition(), 1.0f);
    EXPECT_EQ (band.topologyIndex.load(), 13);
}

//==============================================================================
struct SwitchCase
{
    int fromTopology;
    Settings from;
    int toTopology;
    Settings to;
};

class CreativeFilterSwitchTest : public ::testing::TestWithParam<SwitchCase>
{
};

namespace
{
constexpr int switchBlock = 128; // a fade spans four of them

/** Noise at -20 dBFS into both channels, block after block. */
struct NoiseSource
{
    std::mt19937 random { 7 };
    juce::AudioBuffer<float> buffer { 2, switchBlock };

    float processBlock (CreativeFilter& band)
    {
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < switchBlock; ++i)
                buffer.setSample (c, i, noise (random));

        processBuffer (band, buffer);
        // getMagnitude over a sample range with no channel given returns the peak of both
        // channels.
        return buffer.getMagnitude (0, switchBlock);
    }
};

/** The loudest block of a band held at `s` (topology `type`) once it has
    settled; silence means the band's guard silenced a runaway: as loud as it gets. */
float steadyPeak (int type, const Settings& s)
{
    CreativeFilter band;
    prepareBand (band, s, rate, switchBlock);
    requestTopology (band, type);
    NoiseSource source;

    float peak = 0.0f;
    // 320 blocks of 128 samples, of which the first 80 (10240 samples) are left out while the band
    // settles.
    for (int b = 0; b < 320; ++b)
        peak = std::max (peak, b < 80 ? 0.0f : source.processBlock (band));
    // A zero peak becomes 1e30, so a guarded setting can never make the comparison fail.
    return peak > 0.0f ? peak : 1.0e30f;
}
} // namespace

// A new type and a new mode together, or the new mode (with settings in its
// sense) arriving a block into the fade: the outgoing topology fades out as it
// sounded and the incoming one runs with all its settings, so no block gets
// much louder than the settings the band passes through.
TEST_P (CreativeFilterSwitchTest, ModeChangeWithATopologyChangeFadesBetweenTheTwoSounds)
{
    const auto& p = GetParam();

    for (bool modeInTheFade : { false, true })
    {
        SCOPED_TRACE (modeInTheFade);
        // The yardstick is the loudest steady state the band can pass through: the old and the new
        // settings, and, when the mode arrives late, also the new topology at the old settings and
        // at the old values in the new mode.
        float reference = std::max (steadyPeak (p.fromTopology, p.from), steadyPeak (p.toTopology, p.to));
        if (modeInTheFade)
        {
            // The type changes first; then the mode, while the settings ramp
            // from their old values.
            Settings oldValuesNewMode = p.from;
            oldValuesNewMode.mode = p.to.mode;
            reference = std::max ({ reference, steadyPeak (p.toTopology, p.from), steadyPeak (p.toTopology, oldValuesNewMode) });
        }

        CreativeFilter band;
        prepareBand (band, p.from, rate, switchBlock);
        requestTopology (band, p.fromTopology);
        NoiseSource source;

        // 160 blocks, 20480 samples, let the old topology settle.
        for (int b = 0; b < 160; ++b)
            source.processBlock (band);

        if (! modeInTheFade)
            applySettings (band, p.to);
        requestTopology (band, p.toTopology);

        float peak = 0.0f;
        for (int b = 0; b < 40; ++b)
        {
            // Block 1 lies inside the fade, which spans blocks 0 to 3 (480 / 128 = 3.75).
            if (modeInTheFade && b == 1)
                applySettings (band, p.to);
            peak = std::max (peak, source.processBlock (band));
        }

        // Four times the loudest steady peak allows about 12 dB of headroom.
        EXPECT_LT (peak, 4.0f * reference) << "peak " << peak << ", loudest steady level " << reference;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Switches,
    CreativeFilterSwitchTest,
    ::testing::Values (SwitchCase { 18, { 2076.4f, 0.71f, 25.0f, 54.0f, modeMorphLpNotchHp }, 0, { 3830.4f, 0.0f, 25.0f, 33.0f, modeMorphShelfPeakShelf } },
                       SwitchCase { 6, { 5794.0f, 11.8f, 1.5f, 52.0f, modePeak }, 12, { 5000.0f, 10.7f, 30.9f, 52.5f, modeMorphShelfPeakShelf } },
                       SwitchCase { 16, { 5690.0f, 6.7f, 63.7f, 83.9f, modeNotch }, 6, { 5395.0f, 0.45f, -6.3f, 22.1f, modeMorphLpNotchHp } },
                       SwitchCase { 11, { 1641.0f, 6.6f, 9.7f, 22.9f, modeBandPass }, 6, { 4305.0f, -8.0f, 4.7f, 32.4f, modeMorphShelfPeakShelf } },
                       SwitchCase { 10, { 10745.0f, 97.1f, 15.2f, 5.05f, modeHighShelf }, 11, { 19768.0f, -5.1f, 60.0f, 82.8f, modeLowShelf } },
                       SwitchCase { 9, { 15474.0f, 10.3f, 37.1f, 40.4f, modeMorphShelfPeakShelf }, 6, { 14157.0f, -21.5f, 1.4f, 61.3f, modeLowShelf } }));

//==============================================================================
TEST (CreativeFilterTest, TopologyIndexRequestsOutOfRangeAreHandled)
{
    CreativeFilter band;
    prepareBand (band, Settings {});

    band.setTopologyIndex (5);
    EXPECT_EQ (band.pendingTopologyIndex.load(), 5);

    // 19, 1000 and -1 are refused, and 5 is already pending, so the pending index stays 5 each
    // time.
    for (int index : { 19, 1000, -1, 5 }) // out of range, or already pending
    {
        band.setTopologyIndex (index);
        EXPECT_EQ (band.pendingTopologyIndex.load(), 5) << index;
    }

    // A stored index the factory does not know runs, and is reported as, the
    // clean cascade.
    for (int index : { 25, -4 })
    {
        // requestTopology calls preparePendingTopology directly, so indices that setTopologyIndex
        // would refuse still reach it, and the band falls back to 0.
        requestTopology (band, index);
        EXPECT_EQ (band.pendingTopologyIndex.load(), 0) << index;
        SignalSource source;
        runBlocks (band, source, 2);
        EXPECT_EQ (band.topologyIndex.load(), 0) << index;
        EXPECT_EQ (band.getParameterName (2), CreativeFilter::getParameterInfoFor (2, 0, band.filterMode).name);
    }
}

namespace
{
void expectSameInfo (const FilterParamInfo& actual, const FilterParamInfo& expected)
{
    EXPECT_EQ (actual.name, expected.name);
    EXPECT_EQ (actual.minValue, expected.minValue);
    EXPECT_EQ (actual.maxValue, expected.maxValue);
    EXPECT_EQ (actual.defaultValue, expected.defaultValue);
    EXPECT_EQ (actual.skewCentre, expected.skewCentre);
    EXPECT_EQ (actual.unit, expected.unit);
    EXPECT_EQ (actual.tooltip, expected.tooltip);
}
} // namespace

TEST (CreativeFilterTest, ParameterInfoFollowsModeAndPendingTopology)
{
    CreativeFilter band;
    prepareBand (band, Settings { 1000.0f, 0.707f, 0.0f, 12.0f, modeLowPass });

    EXPECT_EQ (band.getParameterName (1), "Res");
    band.setFilterMode (modePeak);
    EXPECT_EQ (band.getParameterName (1), "Boost"); // the second description set
    expectSameInfo (band.getParameterInfo (1), CreativeFilter::getParameterInfoFor (1, 13, modePeak));

    // The parameter info follows the waiting topology as soon as it is flagged ready, before any
    // block swaps it in, and still does after the swap.
    requestTopology (band, 11);
    ASSERT_TRUE (band.pendingTopologyReady.load());
    for (int i = 0; i < 4; ++i)
        expectSameInfo (band.getParameterInfo (i), CreativeFilter::getParameterInfoFor (i, 11, modePeak));

    SignalSource source;
    runBlocks (band, source, 1);
    ASSERT_FALSE (band.pendingTopologyReady.load());
    for (int i = 0; i < 4; ++i)
        expectSameInfo (band.getParameterInfo (i), CreativeFilter::getParameterInfoFor (i, 11, modePeak));

    // Indices outside 0..3 give a default FilterParamInfo, whose skewCentre of -1 and maxValue of
    // 1 are pinned below.
    const FilterParamInfo empty;
    for (int i : { -1, 4 })
    {
        expectSameInfo (band.getParameterInfo (i), empty);
        expectSameInfo (CreativeFilter::getParameterInfoFor (i, 13, modePeak), empty);
    }
    EXPECT_EQ (empty.skewCentre, -1.0f);
    EXPECT_EQ (empty.maxValue, 1.0f);
}

TEST (CreativeFilterTest, CurveIsMarkedDirtyBySettingChangesAndSwapsButNotByStillBlocks)
{
    CreativeFilter band;
    prepareBand (band, Settings {});
    SignalSource source;

    // Settle any ramp of the preparation; then blocks and the same settings
    // given again mark nothing.
    const Settings s;
    // Eight blocks (4096 samples) outlast even a 50 ms ramp.
    runBlocks (band, source, 8);
    band.curveDirty = false;
    applySettings (band, s);
    runBlocks (band, source, 4);
    EXPECT_FALSE (band.curveDirty.load());

    // Each setting that moves marks it.
    const std::function<void()> changes[] = { [&] { band.setFrequency (s.frequency * 1.5f); },
                                              [&] { band.setResonance (s.resonance + 0.25f); },
                                              [&] { band.setDrive (s.drive + 0.25f); },
                                              [&] { band.setOrder (24.0f); },
                                              [&] { band.setFilterMode (modeLowPass); } };
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        // Each round restores s and settles first, so that only the one change under test can mark
        // the curve.
        applySettings (band, s);
        runBlocks (band, source, 8);
        band.curveDirty = false;
        changes[i]();
        EXPECT_TRUE (band.curveDirty.load()) << i;
    }

    band.curveDirty = false;
    requestTopology (band, 0);
    band.curveDirty = false; // the owner's flag aside, the swap marks it
    // The swap takes place in this 64-sample block and marks the curve without help from the
    // owner.
    runBlocks (band, source, 1, 2, 64);
    EXPECT_TRUE (band.curveDirty.load());
}

TEST (CreativeFilterTest, PrepareAtANewRateAlsoPreparesAWaitingTopologySet)
{
    const Settings s { 1000.0f, 0.707f, 0.0f, 24.0f, modeLowPass };
    CreativeFilter band;
    prepareBand (band, s, 44100.0);

    // The waiting set is built at 44.1 kHz. Preparing at 96 kHz before it swaps must rebuild it
    // for the new rate, which the response comparison at 96 kHz shows.
    requestTopology (band, 0); // its response depends on the rate it was prepared for
    band.prepare ({ 96000.0, (juce::uint32) blockSize, 2 });
    EXPECT_EQ (band.getSampleRate(), 96000.0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    processBuffer (band, buffer);

    ASSERT_EQ (band.topologyIndex.load(), 0);
    expectSameResponse (*band.getChannelTopology (0), *makeReference (0, s, 0.0f, 96000.0), 96000.0);
}

//==============================================================================
struct FaultCase
{
    const char* name;
    int channels;
    bool duringCrossfade;
};

class CreativeFilterFaultTest : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P (CreativeFilterFaultTest, RunawayOutputZeroesTheBlockAndResetsTheBand)
{
    const auto& p = GetParam();
    CreativeFilter band;
    prepareBand (band, Settings { 500.0f, 1.0f, 0.0f, 24.0f, modeLowPass });
    SignalSource source;
    runBlocks (band, source, 8, p.channels);

    if (p.duringCrossfade)
        requestTopology (band, 0);

    // A finite input far beyond any signal drives the output past the healthy range.
    juce::AudioBuffer<float> buffer (p.channels, blockSize);
    source.fill (buffer);
    // 3e38 lies near the float maximum and sits on the very last sample. Even so, the whole block,
    // earlier samples included, must come out zero, and a fade in progress is ended.
    buffer.setSample (p.channels - 1, blockSize - 1, 3.0e38f);
    processBuffer (band, buffer);

    if (p.duringCrossfade)
    {
        EXPECT_EQ (band.getFadePosition(), 1.0f);
    }

    for (int c = 0; c < p.channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (c, i), 0.0f) << c << ":" << i;

    // The topologies start again from rest: the next block is a normal signal.
    source.fill (buffer);
    processBuffer (band, buffer);
    EXPECT_TRUE (allFiniteAndBounded (buffer, 1.0f));
    // Over both channels the next block must carry a real signal again.
    EXPECT_GT (buffer.getMagnitude (0, blockSize), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          CreativeFilterFaultTest,
                          ::testing::Values (FaultCase { "Stereo", 2, false },
                                             FaultCase { "Mono", 1, false },
                                             FaultCase { "StereoCrossfade", 2, true },
                                             FaultCase { "MonoCrossfade", 1, true }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (CreativeFilterTest, NonFiniteInputSamplesDoNotPoisonTheBand)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int channel, index;
        float value;
    };

    // NaN and both infinities are tried, at either end of the block and on either channel.
    for (const auto& c : { Case { 0, 100, nan }, Case { 1, 0, inf }, Case { 0, blockSize - 1, -inf }, Case { 1, blockSize - 1, nan } })
    {
        for (int topology : { 13, 0 })
        {
            CreativeFilter band, clean;
            const Settings s { 700.0f, 2.0f, 0.0f, 36.0f, modeBandPass };
            prepareBand (band, s);
            prepareBand (clean, s);
            if (topology != 13)
            {
                for (auto* b : { &band, &clean })
                    requestTopology (*b, topology);
            }

            SignalSource a, b;
            runBlocks (band, a, 4);
            runBlocks (clean, b, 4);

            juce::AudioBuffer<float> buffer (2, blockSize), reference (2, blockSize);
            a.fill (buffer);
            b.fill (reference);
            buffer.setSample (c.channel, c.index, c.value);
            // The clean band gets 0 in the same place, and the two outputs must match exactly.
            reference.setSample (c.channel, c.index, 0.0f);
            processBuffer (band, buffer);
            processBuffer (clean, reference);

            // The bad sample enters as silence; everything else is filtered as usual.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), reference.getSample (ch, i)) << ch << ":" << i;
        }
    }
}

TEST (CreativeFilterTest, ExtremeSettingsAndStoredValuesNeverGiveNonFiniteOrRunawayOutput)
{
    const float big = 1.0e6f;
    // The rows mix settings at and beyond their ends: ±1e6 values, a slope of 500 and the modes 8,
    // 99 and -5.
    const Settings rows[] = {
        { 20000.0f, 10.0f, 100.0f, 96.0f, modeLowPass },
        { 20.0f, 0.01f, 0.0f, 12.0f, modeHighPass },
        { 1000.0f, 24.0f, 100.0f, 96.0f, modePeak },
        { 1000.0f, -24.0f, 0.0f, 12.0f, modeLowShelf },
        { 1000.0f, -3.0f, -50.0f, 0.0f, modeBandPass },
        { 5000.0f, big, big, big, modeHighShelf },
        { 100.0f, -big, -big, -big, modeNotch },
        { 1000.0f, 0.707f, 0.0f, 500.0f, 8 },  // beyond the slope range, an unused mode
        { 1000.0f, 0.707f, 0.0f, 12.0f, 99 },  // a stored mode out of range
        { 1000.0f, 0.707f, 0.0f, 12.0f, -5 },
        { 800.0f, 5.0f, 50.0f, 48.0f, modeMorphLpBpHp },
        { 800.0f, 5.0f, 50.0f, 48.0f, modeMorphShelfPeakShelf },
    };

    juce::Random random (42);
    juce::AudioBuffer<float> buffer (2, blockSize);

    // The loop also covers -1 and numFilterTopologies, one index past each end of the Range (0,
    // numFilterTopologies) used by the first suite.
    for (int topology = -1; topology <= numFilterTopologies; ++topology)
    {
        for (const auto& row : rows)
        {
            CreativeFilter band;
            prepareBand (band, row);
            requestTopology (band, topology);

            for (int b = 0; b < 10; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

                // A NaN in block 5 checks the sanitising under each extreme setting.
                if (b == 5)
                    buffer.setSample (0, 7, std::numeric_limits<float>::quiet_NaN());

                processBuffer (band, buffer);
                ASSERT_TRUE (allFiniteAndBounded (buffer, CreativeFilter::maxHealthyLevel))
                    << "topology " << topology << ", mode " << row.mode << ", block " << b;
            }

            // The display of settings inside any real range stays finite too.
            if (std::abs (row.resonance) < big)
            {
                for (auto hz : { 20.0f, 1000.0f, 20000.0f })
                    EXPECT_TRUE (std::isfinite (band.getMagnitudeForFrequency (hz, (float) rate)))
                        << "topology " << topology << ", mode " << row.mode;
            }
        }
    }
}

//==============================================================================
TEST (CreativeFilterTest, AudioPathNeverAllocatesThroughChangesFadesAndFaults)
{
    CreativeFilter band;
    prepareBand (band, Settings { 500.0f, 1.0f, 0.0f, 24.0f, modeLowPass });

    juce::AudioBuffer<float> stereo (2, blockSize), mono (1, 6000);
    SignalSource source;
    std::size_t allocations = 0;

    // Only the work run inside audio is counted; the requestTopology calls stay outside, on the
    // owner's side.
    const auto audio = [&] (auto&& work)
    {
        const orvane::test::AllocationCounter counter;
        work();
        allocations += counter.getCount();
    };
    const auto stereoBlocks = [&] (int n)
    {
        for (int b = 0; b < n; ++b)
        {
            source.fill (stereo);
            processBuffer (band, stereo);
        }
    };

    audio ([&] { stereoBlocks (2); });
    audio ([&] {
        applySettings (band, Settings { 3000.0f, 3.0f, 20.0f, 60.0f, modeHighPass });
        stereoBlocks (6);
    });

    requestTopology (band, 0);
    audio ([&] { stereoBlocks (3); }); // swap, fade, fade end

    requestTopology (band, 13);
    // A second request before any block replaces the set that is still waiting.
    requestTopology (band, 11); // replaces the set still waiting
    audio ([&] { stereoBlocks (1); });
    requestTopology (band, 13); // arrives during the fade
    audio ([&] {
        source.fill (mono);
        processBuffer (band, mono); // a long mono block through the fade
        band.setFilterMode (modePeak);
        band.reset();
        stereoBlocks (2);
        source.fill (stereo);
        stereo.setSample (1, 3, 3.0e38f); // the guard's silence and reset
        processBuffer (band, stereo);
        stereoBlocks (1);
    });

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (band.topologyIndex.load(), 13);
}

TEST (CreativeFilterTest, TopologyHandOffBetweenTwoThreadsIsSafe)
{
    CreativeFilter band;
    prepareBand (band, Settings { 800.0f, 1.0f, 0.0f, 24.0f, modeLowPass }, rate, 256);

    std::atomic<bool> stop { false }, bad { false };
    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> allocations { 0 };

    // The audio thread sets values and processes 256-sample blocks until stop is set. bad records
    // any non-finite output or output beyond 16, and allocations holds the counter's running total
    // since the thread began.
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        SignalSource source;
        const orvane::test::AllocationCounter counter;
        float frequency = 800.0f;

        while (! stop.load())
        {
            // The owner hands over the parameter values every block.
            frequency = frequency > 4000.0f ? 300.0f : frequency * 1.01f;
            band.setFrequency (frequency);
            band.setResonance (1.0f);
            band.setDrive (0.0f);
            band.setOrder (24.0f);

            source.fill (buffer);
            juce::dsp::AudioBlock<float> block (buffer);
            band.process (juce::dsp::ProcessContextReplacing<float> (block));

            if (! allFiniteAndBounded (buffer, 16.0f))
                bad = true;

            allocations = counter.getCount();
            ++blocks;
        }
    });

    // The owner cycles through six requests and changes mode every third one, while it reads the
    // curve and the names as the audio thread runs.
    const int types[] = { 13, 0, 11, 12, 13, 0 };
    const int modes[] = { modeLowPass, modePeak, modeHighPass, modeBandPass };
    int last = 13;

    for (int k = 0; k < 400; ++k)
    {
        last = types[k % 6];
        requestTopology (band, last);

        if (k % 3 == 0)
            band.setFilterMode (modes[(k / 3) % 4]);

        EXPECT_TRUE (std::isfinite (band.getMagnitudeForFrequency (1000.0f, (float) rate)));
        EXPECT_FALSE (band.getParameterName (k % 4).isEmpty());

        // Sometimes several requests land within one block, sometimes one per block.
        if (k % 5 == 0)
        {
            const int seen = blocks.load();
            while (blocks.load() == seen)
                std::this_thread::yield();
        }
    }

    // Four more 256-sample blocks (1024 samples) let the last request swap in and its 480-frame
    // fade end before the thread stops.
    const int seen = blocks.load();
    while (blocks.load() < seen + 4)
        std::this_thread::yield();

    stop = true;
    audioThread.join();

    EXPECT_FALSE (bad.load());
    EXPECT_EQ (allocations.load(), 0u);
    // The band must end on the last type requested, with nothing left waiting.
    EXPECT_EQ (band.topologyIndex.load(), last);
    EXPECT_FALSE (band.pendingTopologyReady.load());
}
