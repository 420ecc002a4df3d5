/*
 * Tests AudioMod, which turns one channel of an audio block into a per-sample modulation signal.
 * processAudio picks the selected source channel and shapes each sample by range, skew, log mode,
 * timing and step. It adds the result, times each link's scalar, into the modulation buffer of
 * every audio-rate linked parameter, and publishes display values: outputMin, outputMax and
 * inputPeak. Target wraps such a parameter, and its buffer must be prepared before each
 * processAudio call. makePlainModulator leaves only the settings a test changes in play.
 */
#include "modulation/AudioMod.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Ptr = juce::ReferenceCountedObjectPtr<AudioMod>;

/** A per-sample parameter linked to the modulator at depth `scalar`. */
struct Target
{
    // The link receives the address of param, so a Target must stay in scope while the modulator
    // processes.
    explicit Target (AudioMod& mod, float scalar = 1.0f)
    {
        param.getValueObject()->setAudioRate (true);
        mod.links.add ({ &param, scalar });
    }

    // This sizes and clears the buffer that processAudio sums into. Each test calls it before
    // every block.
    void prepare (int n) { param.getValueObject()->prepareModulationBuffer (n); }
    const float* sum() { return param.getValueObject()->getModulationSum(); }
    bool written() const { return param.getValueObject()->audioModulationWritten; }

    MidiParam param { "Target", juce::NormalisableRange<float> (0.0f, 1.0f) };
};

/** A modulator at full depth with no mapping, skew, smoothing or hold. */
Ptr makePlainModulator()
{
    Ptr mod = new AudioMod();
    mod->depth.setRealValue (100.0f);
    // A normalised 0 turns log mode off, so levels are shaped linearly.
    mod->logMode.setValueInternal (0.0f, true, 0.0);
    return mod;
}

juce::AudioBuffer<float> makeBlock (int channels, int n, std::function<float (int, int)> sample)
{
    juce::AudioBuffer<float> block (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            block.setSample (c, i, sample (c, i));
    return block;
}
} // namespace

TEST (AudioMod, ShapesEachSampleWhenNothingSmoothes)
{
    // Each case gives a shaping mode, an input and its expected shaped value. For instance, the
    // log scale maps -20 dB to (80 - 20) / 80 = 0.75.
    struct Case { bool logMode; bool bipolar; float skew; float in; float expected; };
    const Case cases[] = {
        { false, true, 0.0f, -0.5f, -0.5f },        // passed through
        { false, false, 0.0f, -0.5f, 0.5f },        // unipolar: rectified
        { false, true, 50.0f, -0.25f, -0.5f },      // |x|^0.5, sign kept
        { false, true, -100.0f, 0.5f, 0.25f },      // exponent 2
        { false, true, 0.0f, 3.0f, 1.0f },          // clamped to -1..1
        { true, true, 0.0f, 0.1f, 0.75f },          // -20 dB on an 80 dB scale
        { true, true, 0.0f, -0.01f, -0.5f },        // -40 dB, sign kept
        { true, true, 0.0f, 0.0f, 0.0f },           // silence sits on the -80 dB floor
        { false, true, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
    {
        auto mod = makePlainModulator();
        mod->logMode.setValueInternal (c.logMode ? 1.0f : 0.0f, true, 0.0);
        mod->range.setValueInternal (c.bipolar ? 1.0f : 0.0f, true, 0.0);
        mod->skew.setRealValue (c.skew);
        // The link scalar of 0.5 halves every expected value in the sum.
        Target target (*mod, 0.5f);
        target.prepare (16);

        auto block = makeBlock (1, 16, [&] (int, int) { return c.in; });
        mod->processAudio (block, 48000.0, 120.0);

        EXPECT_TRUE (target.written());
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR (target.sum()[i], 0.5f * c.expected, 1.0e-5f) << c.in << " log " << c.logMode << " skew " << c.skew;
        EXPECT_TRUE (mod->displayReady.load());
        EXPECT_TRUE (mod->processedThisBlock.load());
    }
}

TEST (AudioMod, DisplayRangeIsCentredWhenBipolar)
{
    auto mod = makePlainModulator();
    mod->depth.setRealValue (50.0f);
    // 2π / 0.1309 is about 48 samples per cycle, so the 480 samples span ten cycles. The input
    // peaks at 0.9 and dips to -0.7.
    auto block = makeBlock (1, 480, [] (int, int i) { return 0.8f * std::sin ((float) i * 0.1309f) + 0.1f; });

    mod->processAudio (block, 48000.0, 120.0);
    EXPECT_NEAR (mod->outputMin.load(), -mod->outputMax.load(), 1.0e-6f);
    EXPECT_NEAR (mod->outputMax.load(), 0.4f, 1.0e-3f);
    EXPECT_NEAR (mod->inputPeak.load(), 0.9f, 1.0e-3f);

    mod->range.setValueInternal (0.0f, true, 0.0);
    mod->processAudio (block, 48000.0, 120.0);
    EXPECT_NEAR (mod->outputMin.load(), 0.0f, 2.0e-2f);
    // Unipolar, the peak 0.9 at 50 % depth shows as 0.45.
    EXPECT_NEAR (mod->outputMax.load(), 0.45f, 1.0e-3f);

    // A disabled modulator shows nothing.
    mod->enabled = false;
    mod->processAudio (block, 48000.0, 120.0);
    EXPECT_FLOAT_EQ (mod->outputMax.load(), 0.0f);
    EXPECT_FLOAT_EQ (mod->inputPeak.load(), 0.0f);
}

TEST (AudioMod, StepHoldsForItsBeatLength)
{
    // 1/4 beat at 120 BPM and 48 kHz: 6000 samples per held value.
    auto mod = makePlainModulator();
    mod->step.setRealValue (0.25f);
    ASSERT_FLOAT_EQ (mod->step.getRealValue(), 0.25f);
    Target target (*mod);

    auto ramp = [] (int, int i) { return (float) i / 8192.0f; };
    auto block = makeBlock (1, 8192, ramp);
    target.prepare (8192);
    mod->processAudio (block, 48000.0, 120.0);

    const float* sum = target.sum();
    // Smoothing while stepping is at most a 0.5 ms time constant: settled after 5 ms.
    for (int i = 240; i < 6000; ++i)
        ASSERT_NEAR (sum[i], 0.0f, 1.0e-4f) << i;
    // The second hold takes the ramp's value at sample 6000.
    for (int i = 6240; i < 8192; ++i)
        ASSERT_NEAR (sum[i], 6000.0f / 8192.0f, 1.0e-4f) << i;
}

TEST (AudioMod, TimeAndShapeSetTheAttackAndRelease)
{
    // A step up then down with a 1 ms time at 48 kHz.
    auto mod = makePlainModulator();
    // A speed of 1 sets a 1 ms time, which is 48 samples at 48 kHz.
    mod->speed.setRealValue (1.0f);
    Target target (*mod);

    auto step = [] (int, int i) { return i < 480 ? 1.0f : 0.0f; };
    struct Case { float shape; float afterAttack; float afterRelease; };
    const Case cases[] = {
        { 0.0f, 1.0f - std::exp (-1.0f), std::exp (-1.0f) * (1.0f - std::exp (-10.0f)) },  // 1 ms each way
        { -100.0f, 1.0f, std::exp (-0.5f) },                                                // "Punch": instant attack, 2 ms release
    };

    for (const auto& c : cases)
    {
        mod->shape.setRealValue (c.shape);
        mod->reset();
        auto block = makeBlock (1, 960, step);
        target.prepare (960);
        mod->processAudio (block, 48000.0, 120.0);

        // Index 47 is the 48th sample, one time constant into the attack.
        EXPECT_NEAR (target.sum()[47], c.afterAttack, 2.0e-3f) << c.shape;
        // The release is measured relative to the level reached just before the input drops.
        EXPECT_NEAR (target.sum()[480 + 47], c.afterRelease * target.sum()[479], 2.0e-3f) << c.shape;
    }
}

TEST (AudioMod, FollowsTheSelectedSourceChannel)
{
    auto mod = makePlainModulator();
    // The second source reads channel 2. makeBlock fills channel ch with 0.1 × (ch + 1), so each
    // channel has a distinct value.
    mod->setAudioSources ({ AudioSourceInfo { "input", "Input", 0 }, AudioSourceInfo { "sidechain", "Sidechain", 2 } });
    Target target (*mod);

    struct Case { int index; int channels; float expected; };
    const Case cases[] = { { 0, 4, 0.1f }, { 1, 4, 0.3f }, { 1, 2, 0.2f },   // limited to the block's last channel
                           { 7, 4, 0.3f }, { -3, 4, 0.1f } };                // outside the list: the nearest entry
    for (const auto& c : cases)
    {
        mod->sourceIndex = c.index;
        auto block = makeBlock (c.channels, 8, [] (int ch, int) { return 0.1f * (float) (ch + 1); });
        target.prepare (8);
        mod->processAudio (block, 48000.0, 120.0);
        // Source 1 on a 2-channel block falls back to channel 1, giving 0.2.
        EXPECT_NEAR (target.sum()[0], c.expected, 1.0e-6f) << c.index << " of " << c.channels;
    }

    // Setting the list keeps the index inside it.
    mod->sourceIndex = 5;
    mod->setAudioSources ({ AudioSourceInfo { "input", "Input", 0 } });
    // With one entry, index 5 is clamped to 0.
    EXPECT_EQ (mod->sourceIndex.load(), 0);

    AudioSourceInfo external { "ext", "External", 0 };
    external.external = true;
    mod->setAudioSources ({ AudioSourceInfo { "input", "Input", 0 }, external });
    EXPECT_FALSE (mod->isSelectedSourceExternal());
    mod->sourceIndex = 1;
    // isSelectedSourceExternal follows the current index, not the list as a whole.
    EXPECT_TRUE (mod->isSelectedSourceExternal());
}

TEST (AudioMod, OnlyActiveLinksToPreparedPerSampleTargetsAreWritten)
{
    auto mod = makePlainModulator();
    // A zero or NaN scalar marks a link that must be skipped.
    Target zero (*mod, 0.0f);
    Target notANumber (*mod, std::numeric_limits<float>::quiet_NaN());
    MidiParam controlRate ("Control", juce::NormalisableRange<float> (0.0f, 1.0f));
    mod->links.add ({ &controlRate, 1.0f });
    {
        MidiParam gone ("Gone", juce::NormalisableRange<float> (0.0f, 1.0f));
        mod->links.add ({ &gone, 1.0f });
    }

    zero.prepare (32);
    notANumber.prepare (32);
    auto block = makeBlock (1, 32, [] (int, int) { return 0.5f; });
    mod->processAudio (block, 48000.0, 120.0);

    EXPECT_FALSE (zero.written());
    EXPECT_FALSE (notANumber.written());
    EXPECT_FLOAT_EQ (zero.sum()[0], 0.0f);
    EXPECT_FLOAT_EQ (notANumber.sum()[0], 0.0f);
    // A parameter never switched to audio rate has no buffer, so nothing is summed for it.
    EXPECT_EQ (controlRate.getValueObject()->getModulationSum(), nullptr);
}

TEST (AudioMod, BlocksLongerThanTheSignalBufferAreProcessedWhole)
{
    auto mod = makePlainModulator();
    Target target (*mod);
    target.prepare (8192);

    // 20000 samples is longer than the 8192 the target prepared. Only the prepared part is
    // compared, and with plain settings each sample equals the input of 0.2.
    const int n = 20000;
    auto block = makeBlock (1, n, [] (int, int i) { return i == 15000 ? 0.9f : 0.2f; });
    mod->processAudio (block, 96000.0, 120.0);

    for (int i = 0; i < 8192; ++i)
        ASSERT_FLOAT_EQ (target.sum()[i], 0.2f) << i;
    // The spike at sample 15000 lies past the prepared buffer, yet it still reaches inputPeak.
    EXPECT_NEAR (mod->inputPeak.load(), 0.9f, 1.0e-6f);    // the whole block was seen
}

TEST (AudioMod, StateKeepsDepthRangeSyncAndSourceOnly)
{
    auto source = makePlainModulator();
    source->setAudioSources ({ AudioSourceInfo { "input", "Input", 0 }, AudioSourceInfo { "sidechain", "Sidechain", 2 } });
    source->depth.setRealValue (30.0f);
    source->range.setValueInternal (0.0f, true, 0.0);
    source->sync.setValueInternal (1.0f, true, 0.0);
    source->sourceIndex = 1;
    source->skew.setRealValue (40.0f);
    source->speed.setRealValue (5.0f);

    juce::ValueTree node ("mod");
    source->saveState (node);

    Ptr copy = new AudioMod();
    // The copy needs the same source list before loading, or the stored index 1 would fall outside
    // it.
    copy->setAudioSources (source->getAudioSources());
    copy->loadState (node);
    EXPECT_NEAR (copy->depth.getRealValue(), 30.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (copy->range.getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (copy->sync.getRealValue(), 1.0f);
    EXPECT_EQ (copy->sourceIndex.load(), 1);
    // skew and speed are not stored, so the copy keeps its zero defaults.
    EXPECT_FLOAT_EQ (copy->skew.getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (copy->speed.getRealValue(), 0.0f);

    // Stored indices outside the list, or not numbers, are bounded or ignored.
    for (const juce::var bad : { juce::var (99), juce::var (-4), juce::var ("x"), juce::var (std::numeric_limits<double>::infinity()) })
    {
        node.setProperty ("sourceIndex", bad, nullptr);
        copy->sourceIndex = 1;
        copy->loadState (node);
        EXPECT_TRUE (copy->sourceIndex.load() == 0 || copy->sourceIndex.load() == 1) << bad.toString();
    }
}

TEST (AudioMod, ProcessAllocatesNothing)
{
    auto mod = makePlainModulator();
    mod->speed.setRealValue (2.0f);
    mod->step.setRealValue (0.0625f);
    mod->skew.setRealValue (20.0f);
    mod->logMode.setValueInternal (1.0f, true, 0.0);
    Target target (*mod);
    auto block = makeBlock (2, 2048, [] (int, int i) { return std::sin ((float) i * 0.01f); });
    // The warm-up block runs with speed, step, skew and log mode all active, so each path has run
    // once before counting.
    target.prepare (2048);
    mod->processAudio (block, 48000.0, 120.0);

    orvane::test::AllocationCounter counter;
    for (int i = 0; i < 20; ++i)
    {
        // Preparing again at the same size is inside the counted loop, so it too must not
        // allocate.
        target.prepare (2048);
        mod->processAudio (block, 48000.0, 120.0);
    }
    EXPECT_EQ (counter.getCount(), 0u);
}
