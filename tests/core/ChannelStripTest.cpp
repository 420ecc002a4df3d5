/*
 * Tests RmsPeakMeter against a brute-force window and ChannelStrip's gains, slewing, metering,
 * modulation, state and MIDI handling. The meter tests feed blocks of samples and compare getRms
 * and getPeak after each block. The strip tests use a fixture prepared at 1000 Hz, so a full swing
 * of gain 1 takes 20 samples of 0.05 each. They set parameters through setReal, run buffers of
 * constant 1.0 so that each output sample equals the gain applied, and check it against the values
 * traced in each test. Slew state carries over from one process call to the next, so the order of
 * steps inside a test matters.
 */
#include "core/ChannelStrip.h"
#include "core/RmsPeakMeter.h"
#include "services/MySharedData.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
//==============================================================================
// Meter

/** Brute-force RMS and peak of the last `window` values of `history`. */
std::pair<double, float> referenceLevels (const std::vector<float>& history, int window)
{
    // The sum is divided by `window`, not by the number of values, so a history shorter than the
    // window counts as if padded with zeros: 3 values in a window of 37 are averaged over 37.
    double sum = 0.0;
    float peak = 0.0f;
    const auto first = std::max (0, (int) history.size() - window);
    for (int i = first; i < (int) history.size(); ++i)
    {
        sum += (double) history[(size_t) i] * history[(size_t) i];
        peak = std::max (peak, std::abs (history[(size_t) i]));
    }
    return { std::sqrt (sum / window), peak };
}
} // namespace

// Default window of 1024: one sample of 1 followed by 1023 zeros fills the window exactly, giving
// RMS sqrt(1/1024) and peak 1. The 1025th sample pushes the 1 out, and both levels must then read
// exactly zero with no leftover from the running sum.
TEST (RmsPeakMeter, PeakHoldsUntilTheSampleLeavesTheWindow)
{
    RmsPeakMeter meter;
    EXPECT_EQ (meter.getWindowSize(), 1024);
    EXPECT_EQ (meter.getPeak(), 0.0f);

    const float one = 1.0f, zero = 0.0f;
    meter.process (&one, 1);
    EXPECT_EQ (meter.getPeak(), 1.0f);

    for (int i = 0; i < 1023; ++i)
        meter.process (&zero, 1);
    EXPECT_EQ (meter.getPeak(), 1.0f);
    EXPECT_NEAR (meter.getRms(), std::sqrt (1.0 / 1024.0), 1e-7);

    meter.process (&zero, 1);
    EXPECT_EQ (meter.getPeak(), 0.0f);
    EXPECT_EQ (meter.getRms(), 0.0f);
}

TEST (RmsPeakMeter, MatchesABruteForceWindowForAnyBlocking)
{
    juce::Random rng (42);

    // Windows of 1 and 2 check the smallest rings; 37 and 256 are larger than or mixed with block
    // lengths, so a window's edge falls inside blocks.
    for (int window : { 1, 2, 37, 256 })
    {
        SCOPED_TRACE (window);
        RmsPeakMeter meter;
        meter.setWindowSize (window);
        std::vector<float> history;

        for (int block = 0; block < 60; ++block)
        {
            // nextInt (90) gives 0..89, so empty blocks are included.
            std::vector<float> samples ((size_t) rng.nextInt (90));
            for (auto& s : samples)
                // Repeated magnitudes check that equal peaks are handled.
                s = (float) (rng.nextInt (9) - 4) * 0.25f;

            meter.process (samples.data(), (int) samples.size());
            history.insert (history.end(), samples.begin(), samples.end());

            const auto [rms, peak] = referenceLevels (history, window);
            ASSERT_NEAR (meter.getRms(), rms, 1e-5) << "block " << block;
            ASSERT_EQ (meter.getPeak(), peak) << "block " << block;
        }
    }
}

TEST (RmsPeakMeter, WindowChangesClearAndBadWindowsAreIgnored)
{
    RmsPeakMeter meter;
    const std::vector<float> loud (100, 0.5f);
    meter.process (loud.data(), 100);

    // Zero and negative sizes are ignored, and setting 1024 again changes nothing, so the 0.5 peak
    // from before survives.
    meter.setWindowSize (0);
    meter.setWindowSize (-5);
    meter.setWindowSize (1024);
    EXPECT_EQ (meter.getWindowSize(), 1024);
    EXPECT_EQ (meter.getPeak(), 0.5f);

    // An actual change of window size clears the history: peak and RMS both drop to zero.
    meter.setWindowSize (10);
    EXPECT_EQ (meter.getWindowSize(), 10);
    EXPECT_EQ (meter.getPeak(), 0.0f);
    EXPECT_EQ (meter.getRms(), 0.0f);

    meter.process (loud.data(), 10);
    EXPECT_FLOAT_EQ (meter.getRms(), 0.5f);

    // Growing past the first ring size must still work.
    meter.setWindowSize (5000);
    std::vector<float> long_ (12000, -0.25f);
    meter.process (long_.data(), (int) long_.size());
    EXPECT_FLOAT_EQ (meter.getRms(), 0.25f);
    EXPECT_EQ (meter.getPeak(), 0.25f);
}

TEST (RmsPeakMeter, NonFiniteSamplesAreMeasuredAsSilence)
{
    RmsPeakMeter meter;
    meter.setWindowSize (4);
    const float samples[] = { 0.5f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 0.5f };
    // NaN and infinity count as zeros: the sum of squares is 0.25 + 0.25 = 0.5, over 4 samples,
    // giving sqrt(0.125); the peak stays 0.5.
    meter.process (samples, 4);
    EXPECT_FLOAT_EQ (meter.getRms(), std::sqrt (0.5f * 0.5f * 2.0f / 4.0f));
    EXPECT_EQ (meter.getPeak(), 0.5f);
}

//==============================================================================
// Strip

namespace
{
/** A strip at 1000 Hz, where the 20 ms slew is a swing of 1 over 20 samples. */
struct ChannelStripTest : ::testing::Test
{
    static constexpr double rate = 1000.0;

    ChannelStripTest() { strip.prepare (rate, 512); }

    static void setReal (MidiParam& p, float real)
    {
        // The real value (dB, %, 0/1) is converted through the parameter's own range, so tests
        // state values in the units the strip uses.
        p.setValueInternal (p.getNormalisableRange().convertTo0to1 (real), false, 0.0);
    }

    /** Runs a constant 1.0 through the strip and returns the buffer (the gains). */
    juce::AudioBuffer<float> runOnes (int numSamples, int channels = 2)
    {
        // A constant 1.0 input makes each output sample equal to the gain the strip applied at
        // that sample.
        juce::AudioBuffer<float> buffer (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, numSamples);
        strip.process (buffer);
        return buffer;
    }

    ChannelStrip strip { "in" };
};
} // namespace

TEST_F (ChannelStripTest, BuildsItsFourParameters)
{
    EXPECT_EQ (strip.name, "in");
    EXPECT_EQ (strip.volume.getName (100), "Volume");
    EXPECT_EQ (strip.pan.getName (100), "Pan");
    EXPECT_EQ (strip.mute.getName (100), "Mute");
    EXPECT_EQ (strip.solo.getName (100), "Solo");
    EXPECT_EQ (strip.solo.getDisplayName(), "S");

    EXPECT_EQ (strip.volume.getLabel(), "dB");
    EXPECT_EQ (strip.pan.getLabel(), "%");
    EXPECT_FLOAT_EQ (strip.volume.getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (strip.pan.getRealValue(), 0.0f);
    // The volume range is skewed: normalised 0.5 maps to -12 dB, not to the middle of -80..6.
    EXPECT_FLOAT_EQ (strip.volume.getNormalisableRange().convertFrom0to1 (0.5f), -12.0f);
    EXPECT_NEAR (strip.volume.getNormalisableRange().convertFrom0to1 (strip.volume.getDefaultValue()), 0.0f, 1e-4f);
    // A normalised default of 0.5 puts Pan at 0%, the centre.
    EXPECT_FLOAT_EQ (strip.pan.getDefaultValue(), 0.5f);
    EXPECT_TRUE (strip.volume.getValueObject()->audioRate);

    for (auto* toggle : { &strip.mute, &strip.solo })
    {
        EXPECT_EQ (toggle->keyMode.load(), MidiParam::ToggleMode);
        EXPECT_TRUE (toggle->getValueObject()->isIntegerOnly());
        EXPECT_TRUE (toggle->isBoolean());
        EXPECT_EQ (toggle->getRealValue(), 0.0f);
        EXPECT_EQ (toggle->getDefaultValue(), 0.0f);
    }

    // Colours and the icon come from the framework's look-and-feel, which an
    // engine-only program does not have: the strip still builds, without an icon.
    EXPECT_TRUE (strip.mute.getValueObject()->icon.isEmpty());
}

TEST_F (ChannelStripTest, PassesAtUnityAndRampsFromUnityAtStart)
{
    const auto unity = runOnes (64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ (unity.getSample (ch, i), 1.0f);

    // A fresh strip at -80 dB still starts from unity and slews down.
    ChannelStrip quiet ("out");
    quiet.prepare (rate, 512);
    // -80 dB is a gain of 10^(-80/20) = 1e-4.
    setReal (quiet.volume, -80.0f);
    juce::AudioBuffer<float> buffer (2, 40);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 40);
    quiet.process (buffer);
    // The slew starts at unity: 1 - 0.05 = 0.95, then 1 - 10 * 0.05 = 0.5 at sample 9. By sample
    // 39 (the 20th sample) it has reached 1e-4.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.95f);
    EXPECT_NEAR (buffer.getSample (0, 9), 0.5f, 1e-5f);
    EXPECT_NEAR (buffer.getSample (1, 39), 1.0e-4f, 1e-7f);
}

TEST_F (ChannelStripTest, VolumeAndPanGiveTheSettledGains)
{
    struct Row { float volumeDb, panPercent, left, right; };
    // Balance law shown by the rows: the channel away from the pan keeps the volume gain, and the
    // other one is scaled by 1 - |pan| / 100. For example, +6 dB = 1.9952623 with pan 50 gives a
    // left gain of half of that.
    const Row rows[] = {
        { 0.0f,     0.0f,   1.0f,    1.0f },
        { 0.0f,   100.0f,   0.0f,    1.0f },
        { 0.0f,   -50.0f,   1.0f,    0.5f },
        { 0.0f,  -100.0f,   1.0f,    0.0f },
        { -80.0f,   0.0f,   1.0e-4f, 1.0e-4f },
        { 6.0f,    50.0f,   1.9952623f * 0.5f, 1.9952623f },
        { -6.0f,  -25.0f,   0.5011872f, 0.5011872f * 0.75f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.volumeDb) + " dB, pan " + juce::String (row.panPercent));
        // Rows run on the same strip, so each one slews from the previous row's settled gains; 200
        // samples at 0.05 per sample cover swings of up to 10.
        setReal (strip.volume, row.volumeDb);
        setReal (strip.pan, row.panPercent);

        // computeGains gives the settled target at once; the run below checks that the slew
        // reaches that same value.
        EXPECT_NEAR (strip.computeGains (0), row.left, 1e-5f);
        EXPECT_NEAR (strip.computeGains (1), row.right, 1e-5f);

        const auto out = runOnes (200);   // far longer than any 20 ms swing
        EXPECT_NEAR (out.getSample (0, 199), row.left, 1e-5f);
        EXPECT_NEAR (out.getSample (1, 199), row.right, 1e-5f);
    }
}

TEST_F (ChannelStripTest, MuteFadesOverTwentyMilliseconds)
{
    // Ten samples at unity keep the slew settled at 1 before the mute.
    runOnes (10);
    setReal (strip.mute, 1.0f);
    EXPECT_EQ (strip.computeGains (0), 0.0f);

    auto out = runOnes (30);
    // Slew down: 0.95 at sample 0, 0.5 at sample 9, 0.05 at sample 18, and 0 from sample 19 on.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.95f);
    EXPECT_NEAR (out.getSample (1, 9), 0.5f, 1e-5f);
    EXPECT_GT (out.getSample (0, 18), 0.0f);
    EXPECT_NEAR (out.getSample (0, 19), 0.0f, 1e-5f);
    EXPECT_EQ (out.getSample (0, 29), 0.0f);

    // Unmuting ramps back up the same way, across block boundaries.
    setReal (strip.mute, 0.0f);
    // Unmuting continues from 0: after 5 samples it is 0.25. The next block adds 15 * 0.05 more
    // and reaches 1.0 at its sample 14, so the slew state carries across calls.
    out = runOnes (5);
    EXPECT_NEAR (out.getSample (0, 4), 0.25f, 1e-5f);
    out = runOnes (20);
    EXPECT_NEAR (out.getSample (0, 14), 1.0f, 1e-5f);
}

TEST_F (ChannelStripTest, EachStripSlewsAtTheRateOfItsOwnBuffer)
{
    // An input strip at the host rate and an output strip at twice that rate
    // (after up-sampling) both take 20 ms for a full swing.
    ChannelStrip outputStrip ("out");
    // At 2000 Hz each step is 1/40, so the output strip reaches 0.5 at sample 19 and 0 at sample
    // 39. That is the same 20 ms as the input strip's 10 and 20 samples.
    outputStrip.prepare (2 * rate, 1024);
    setReal (strip.mute, 1.0f);
    setReal (outputStrip.mute, 1.0f);

    const auto in = runOnes (20);
    juce::AudioBuffer<float> out (2, 40);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (out.getWritePointer (ch), 1.0f, 40);
    outputStrip.process (out);

    EXPECT_NEAR (in.getSample (0, 9), 0.5f, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 19), 0.5f, 1e-5f);
    EXPECT_NEAR (in.getSample (0, 19), 0.0f, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 39), 0.0f, 1e-5f);
}

TEST_F (ChannelStripTest, ChannelLayouts)
{
    // Pan 100 sets the left gain to 0 and the right gain to -6 dB (0.5011872).
    setReal (strip.pan, 100.0f);
    setReal (strip.volume, -6.0f);

    // A mono buffer takes channel 0's gain (the left balance rule).
    const auto mono = runOnes (100, 1);
    EXPECT_NEAR (mono.getSample (0, 99), 0.0f, 1e-6f);

    // Only the first two of more channels are processed.
    const auto wide = runOnes (100, 3);
    EXPECT_NEAR (wide.getSample (1, 99), 0.5011872f, 1e-5f);
    // A third channel is left untouched at 1.0.
    EXPECT_EQ (wide.getSample (2, 99), 1.0f);

    // Empty buffers are harmless.
    juce::AudioBuffer<float> empty (2, 0), noChannels (0, 16);
    strip.process (empty);
    strip.process (noChannels);
}

TEST_F (ChannelStripTest, BlocksLongerThanTheGainBufferAreProcessedWhole)
{
    setReal (strip.volume, -6.0f);
    // Twice the gain buffer plus 100 samples. Checks every 997th sample from 50 on (well after the
    // 10-sample slew down to -6 dB) catch any chunk of a long block that was skipped or processed
    // with the wrong gain.
    const auto n = ChannelStrip::gainBufferSize * 2 + 100;
    const auto out = runOnes (n);
    for (int i = 50; i < n; i += 997)
        ASSERT_NEAR (out.getSample (0, i), 0.5011872f, 1e-5f) << i;
    EXPECT_NEAR (out.getSample (1, n - 1), 0.5011872f, 1e-5f);
}

TEST_F (ChannelStripTest, RateZeroLeavesTheBufferUnchanged)
{
    auto shared = getSharedData();
    ASSERT_NE (shared, nullptr);
    const auto savedProcessingRate = shared->processingSampleRate.load();
    const auto savedDeviceRate = shared->deviceSetup.sampleRate;
    // Both rates are zeroed so that the unprepared strip has no rate from any source; they are
    // restored at the end to keep the shared data unchanged for other tests.
    shared->processingSampleRate = 0.0f;
    shared->deviceSetup.sampleRate = 0.0;

    ChannelStrip unprepared ("in");
    ChannelStripTest::setReal (unprepared.volume, -40.0f);
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    buffer.setSample (0, 5, 0.7f);
    unprepared.process (buffer);
    // With no rate at all, even a -40 dB volume leaves the sample as it was.
    EXPECT_EQ (buffer.getSample (0, 5), 0.7f);

    // Without a prepared rate the shared processing rate drives the strip.
    shared->processingSampleRate = 1000.0f;
    buffer.setSample (0, 0, 1.0f);
    unprepared.process (buffer);
    // At a shared rate of 1000 Hz the first sample slews from unity by 1/20, giving 0.95.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.95f);

    shared->processingSampleRate = savedProcessingRate;
    shared->deviceSetup.sampleRate = savedDeviceRate;
}

TEST_F (ChannelStripTest, MetersStartOnFirstReadAndAverageForMinusOne)
{
    // Silent left, full-scale square wave right.
    const auto square = [] (int n)
    {
        juce::AudioBuffer<float> b (2, n);
        b.clear();
        for (int i = 0; i < n; ++i)
            b.setSample (1, i, (i / 7) % 2 == 0 ? 1.0f : -1.0f);
        return b;
    };

    auto first = square (2048);
    strip.process (first);
    // This first read is what switches the meters on, so the first buffer was not measured.
    EXPECT_EQ (strip.getRmsLevel (1), 0.0f);   // not fed before the first read

    auto second = square (2048);
    strip.process (second);
    EXPECT_EQ (strip.getRmsLevel (0), 0.0f);
    // 2048 samples fill the default 1024 window with the square wave.
    EXPECT_FLOAT_EQ (strip.getRmsLevel (1), 1.0f);
    // Channel -1 averages both channels: (0 + 1) / 2 = 0.5 for both RMS and peak.
    EXPECT_FLOAT_EQ (strip.getRmsLevel (-1), 0.5f);
    EXPECT_FLOAT_EQ (strip.getPeakLevel (1), 1.0f);
    EXPECT_FLOAT_EQ (strip.getPeakLevel (-1), 0.5f);

    for (int bad : { -2, 2, 99 })
    {
        EXPECT_EQ (strip.getRmsLevel (bad), 0.0f);
        EXPECT_EQ (strip.getPeakLevel (bad), 0.0f);
    }
}

TEST_F (ChannelStripTest, AudioRateVolumeIsAppliedOncePerSample)
{
    auto* vo = strip.volume.getValueObject();
    setReal (strip.volume, -6.0f);
    // 100 samples settle the slew at -6 dB before modulation starts.
    runOnes (100);   // settle at -6 dB

    // A modulator pushes the volume around in normalised units.
    constexpr int n = 64;
    // A link count of 1 makes the strip treat the volume as modulated and read the per-sample
    // values.
    vo->linkCount = 1;
    vo->prepareModulationBuffer (n);
    for (int i = 0; i < n; ++i)
        vo->getModulationSum()[i] = 0.2f * std::sin ((float) i * 0.3f);
    vo->applyModulation (n);
    ASSERT_NE (vo->getPerSampleValues(), nullptr);

    const auto out = runOnes (n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (out.getSample (0, i), std::pow (10.0f, vo->getPerSampleValues()[i] / 20.0f), 1e-4f) << i;

    // Once the links are gone the stale per-sample values are no longer used.
    vo->linkCount = 0;
    const auto after = runOnes (n);
    // With no links, the volume slews back to the plain -6 dB gain within the block.
    EXPECT_NEAR (after.getSample (0, n - 1), 0.5011872f, 1e-5f);

    // Values zeroed by a state restore are not used either.
    vo->linkCount = 1;
    vo->resetModulation();
    const auto reset = runOnes (n);
    // After resetModulation the very first sample is already the plain -6 dB gain.
    EXPECT_NEAR (reset.getSample (1, 0), 0.5011872f, 1e-5f);
    // Reset so the value object is left without links.
    vo->linkCount = 0;
}

TEST_F (ChannelStripTest, StateRoundTripsThroughTheGivenTree)
{
    setReal (strip.volume, -12.5f);
    setReal (strip.pan, 30.0f);
    setReal (strip.mute, 1.0f);
    setReal (strip.solo, 1.0f);

    juce::ValueTree node ("inNode");
    strip.saveState (node);
    for (auto* id : { "Volume", "Pan", "Mute", "Solo" })
        EXPECT_TRUE (node.getChildWithName (id).isValid()) << id;

    ChannelStrip restored ("in");
    // The tree goes through an XML string, so the values must survive being stored as text.
    restored.loadState (juce::ValueTree::fromXml (node.toXmlString()));
    EXPECT_NEAR (restored.volume.getRealValue(), -12.5f, 1e-3f);
    EXPECT_NEAR (restored.pan.getRealValue(), 30.0f, 1e-3f);
    EXPECT_EQ (restored.mute.getRealValue(), 1.0f);
    EXPECT_EQ (restored.solo.getRealValue(), 1.0f);
}

TEST_F (ChannelStripTest, AStoredSkewOtherThanItsOwnLeavesEveryParameterAndTheBalanceAsBuilt)
{
    // A Pan whose skew 1 lost a bit (1/256) would take its stored middle hard
    // right; every strip parameter keeps the skew it was built with, and
    // tells the host-state check so.
    juce::ValueTree node ("inNode");
    strip.saveState (node);

    for (auto* p : strip.parameters())
    {
        const auto own = p->getMaxRange().skew;
        // getFixedSkew answers for each strip parameter by its tree name, and the saved tree
        // stores that same skew.
        ASSERT_TRUE (strip.getFixedSkew (p->getTreeName()).has_value()) << p->getName (100);
        EXPECT_EQ (*strip.getFixedSkew (p->getTreeName()), own) << p->getName (100);
        EXPECT_EQ ((double) node.getChildWithName (p->getTreeName())["UnQ_Prop_MaxRange_skew"], (double) own);
    }
    // "Gain" is not one of the strip's parameters, so it has no fixed skew.
    EXPECT_FALSE (strip.getFixedSkew ("Gain").has_value());

    // Skews that are far too small or far too large are both ignored on load, so each parameter
    // keeps the skew it was built with.
    for (const double damagedSkew : { 1.0 / 256.0, 256.0 })
    {
        SCOPED_TRACE (damagedSkew);
        auto tree = node.createCopy();
        for (auto child : tree)
            child.setProperty ("UnQ_Prop_MaxRange_skew", damagedSkew, nullptr);

        ChannelStrip target ("in");
        target.prepare (rate, 512);
        target.loadState (tree);

        for (size_t i = 0; i < target.parameters().size(); ++i)
            EXPECT_EQ (target.parameters()[i]->getMaxRange().skew, strip.parameters()[i]->getMaxRange().skew);

        EXPECT_NEAR (target.volume.getRealValue(), 0.0f, 1e-4f);
        // Volume at 0 dB with Pan at the middle gives unity on both sides; a damaged Pan skew
        // would have moved the middle off centre.
        EXPECT_FLOAT_EQ (target.computeGains (0), 1.0f);
        EXPECT_FLOAT_EQ (target.computeGains (1), 1.0f);
    }
}

TEST_F (ChannelStripTest, BadStoredValuesFallBackToDefaults)
{
    juce::ValueTree good ("inNode");
    strip.saveState (good);

    const juce::var nan = std::numeric_limits<double>::quiet_NaN();
    const juce::var inf = std::numeric_limits<double>::infinity();
    // NaN, infinity, a non-numeric string, an empty string and an array each stand in for a stored
    // number that cannot be used.
    const juce::var rows[] = { nan, inf, "loud", "", juce::var (juce::Array<juce::var> { 1, 2 }) };

    for (const auto& bad : rows)
    {
        SCOPED_TRACE (bad.toString());
        auto tree = good.createCopy();
        for (auto* id : { "Volume", "Pan", "Mute" })
        {
            auto child = tree.getChildWithName (id);
            child.setProperty ("value", bad, nullptr);
            child.setProperty ("UnQ_Prop_MaxRange_max", bad, nullptr);
            child.setProperty ("UnQ_Prop_CurrentRange_min", bad, nullptr);
        }

        ChannelStrip target ("in");
        // The target starts away from its defaults, so the checks below show a fallback to the
        // defaults and not a stored value left unchanged.
        setReal (target.volume, -30.0f);
        setReal (target.pan, -70.0f);
        setReal (target.mute, 1.0f);
        target.loadState (tree);

        EXPECT_NEAR (target.volume.getRealValue(), 0.0f, 1e-4f);
        EXPECT_NEAR (target.pan.getRealValue(), 0.0f, 1e-4f);
        EXPECT_EQ (target.mute.getRealValue(), 0.0f);
        // The range limits fall back too: the volume's maximum to 6 dB and its current start to
        // -80 dB.
        EXPECT_FLOAT_EQ (target.volume.getMaxRange().end, 6.0f);
        EXPECT_FLOAT_EQ (target.volume.getCurrentRange().start, -80.0f);
        EXPECT_TRUE (tree.getChildWithName ("Volume").hasProperty ("value"));   // the caller's tree is left alone

        const auto gains = target.computeGains (1);
        EXPECT_TRUE (std::isfinite (gains));
    }

    // Missing children leave the parameters at their defaults, too.
    ChannelStrip fromEmpty ("in");
    fromEmpty.loadState (juce::ValueTree ("inNode"));
    EXPECT_NEAR (fromEmpty.volume.getRealValue(), 0.0f, 1e-4f);
    // An invalid tree must be accepted without changing anything or failing.
    fromEmpty.loadState (juce::ValueTree());
}

TEST_F (ChannelStripTest, MidiTriggersReachTheStripParameters)
{
    // A learned note toggles Mute; a fine controller on Pan moves inside the
    // current 1/127 step of the parameter's own value.
    strip.mute.addMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, 1.0f)));
    const auto cc = juce::MidiMessage::controllerEvent (1, 1, 0);
    strip.pan.addMapEntry (MidiMapEntry (cc));
    strip.pan.setFine (cc, true);

    juce::MidiBuffer events, unused;
    // Note velocity 0.8 still toggles Mute fully to 1.
    events.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    events.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 1);
    strip.processMidi (events, unused);

    EXPECT_EQ (strip.mute.getRealValue(), 1.0f);
    const auto h = 0.5f;
    // Pan's 0.5 lies in step 63 of 127 (63/127 ≈ 0.49606). The fine controller value 64 adds
    // 64/127² ≈ 0.00397 inside that step, giving about 0.50003.
    const auto expected = h - std::fmod (h, 1.0f / 127.0f) + 64.0f / 127.0f / 127.0f;
    EXPECT_NEAR (strip.pan.getValue(), expected, 1e-5f);
    EXPECT_EQ (strip.volume.getRealValue(), 0.0f);
}

TEST_F (ChannelStripTest, ProcessingAllocatesNothing)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer events, unused;
    juce::Random rng (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, rng.nextFloat() - 0.5f);
    // Meters are switched on before counting, so their processing is inside the counted blocks.
    strip.getPeakLevel (-1);   // meters on
    // Pan 20 takes the left gain off unity, so the slew and the multiply run during the counted
    // blocks.
    setReal (strip.pan, 20.0f);

    orvane::test::AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        strip.processMidi (events, unused);
        strip.process (buffer);
    }
    EXPECT_EQ (counter.getCount(), 0u);
}

// A settled strip skips its slew (and, at unity, its multiply). Against the
// plain per-sample slew and multiply, block after block, the samples must be
// the same: settling in the middle of a block, leaving unity and slewing back
// to it, pan and mute changes, a block longer than the gain buffer.
TEST_F (ChannelStripTest, SettledShortcutMatchesThePerSampleSlew)
{
    struct Step { int length; float volumeDb, panPercent, mute; };
    const Step steps[] = {
        { 64, 0.0f, 0.0f, 0.0f },    // settled at unity from the start
        { 7, -6.0f, 0.0f, 0.0f },    // leaves unity: slews over several blocks
        { 30, -6.0f, 0.0f, 0.0f },   // settles half-way through this block
        { 50, -6.0f, 0.0f, 0.0f },   // settled below unity
        { 13, 0.0f, 0.0f, 0.0f },    // back towards unity
        { 40, 0.0f, 0.0f, 0.0f },    // reaches unity mid-block
        { 64, 0.0f, 0.0f, 0.0f },
        { 25, 0.0f, 60.0f, 0.0f },   // only the left channel moves
        { 64, 0.0f, 60.0f, 1.0f },   // mute fades both
        { 64, 0.0f, 60.0f, 1.0f },   // settled at silence
        { ChannelStrip::gainBufferSize + 300, 3.0f, -20.0f, 0.0f },
        { 100, 3.0f, -20.0f, 0.0f },
    };

    juce::Random rng (11);
    float slew[2] = { 1.0f, 1.0f };
    // One step of 1/(rate * slewSeconds) per sample, 0.05 at 1000 Hz with the 20 ms slew.
    const float step = (float) (1.0 / (rate * (double) ChannelStrip::slewSeconds));

    for (const auto& s : steps)
    {
        setReal (strip.volume, s.volumeDb);
        setReal (strip.pan, s.panPercent);
        setReal (strip.mute, s.mute);

        juce::AudioBuffer<float> buffer (2, s.length), expected (2, s.length);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Parameters are constant within a block, so one target per channel serves the whole
            // block.
            const float target = strip.computeGains (ch);
            for (int i = 0; i < s.length; ++i)
            {
                const float x = rng.nextFloat() * 2.0f - 1.0f;
                buffer.setSample (ch, i, x);
                // The reference slew moves by at most one step per sample toward the target and
                // stops exactly on it. Seven samples at -6 dB reach 0.65, and the next block
                // settles at 0.5011872 after about three more steps.
                slew[ch] = std::min (std::max (target, slew[ch] - step), slew[ch] + step);
                expected.setSample (ch, i, x * slew[ch]);
            }
        }

        strip.process (buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < s.length; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i))
                    << "block of " << s.length << " at " << s.volumeDb << " dB, channel " << ch << ", sample " << i;
    }
}
