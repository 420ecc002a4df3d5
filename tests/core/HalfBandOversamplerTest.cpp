/*
 * Checks HalfBandOversampler bit for bit against JUCE's dsp::Oversampling set up for one 2x stage
 * of polyphase IIR half-band filters at maximum quality. Each parameterised case fills blocks of
 * varying length with one kind of signal and up-samples them on both sides. It then applies the
 * same shaping to both up-sampled buffers in place and compares them, then down-samples both and
 * compares the outputs. Because the shaping writes into each oversampler's own buffer, the down
 * stage filters the changed data. A second test checks that reset returns a used instance to fresh
 * behaviour and that processing allocates nothing.
 */
#include "core/HalfBandOversampler.h"
#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
/** Same bits, or both NaN. */
bool sameSample (float a, float b)
{
    // memcmp tells +0 from -0 and any other bit difference. The isnan check then lets two NaNs
    // with different payloads count as equal.
    return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
}

/** What the product does to the up-sampled data in between: anything that is
    the same for both sides (here a gain and a soft curve). */
void shape (float* samples, int n)
{
    // The tanh curve keeps outputs bounded even for the loud signal. Both sides get identical
    // shaping, so any mismatch has to come from the filters.
    for (int i = 0; i < n; ++i)
        samples[i] = std::tanh (1.7f * samples[i]);
}

enum class Signal { noise, tiny, silence, nonFinite, loud };

struct Case
{
    const char* name;
    int channels;
    Signal signal;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

// Only the first numSamples of each channel are written; the rest keep whatever an earlier block
// left there. A random number is drawn for every sample whatever the signal kind, so the random
// sequence lines up across kinds.
void fill (juce::AudioBuffer<float>& block, int numSamples, Signal signal, juce::Random& random, int blockIndex)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            float v = random.nextFloat() * 2.0f - 1.0f;
            switch (signal)
            {
                case Signal::noise: break;
                case Signal::tiny: v *= 3.0e-8f; break;  // states straddle the snap-to-zero bound
                case Signal::silence: v = blockIndex % 3 == 0 ? v : 0.0f; break;  // decays into the snap
                // Only block 2, sample 5 is non-finite: NaN on channel 0 and infinity on every
                // other channel. All later blocks test how both filters carry that state forward.
                case Signal::nonFinite: if (blockIndex == 2 && i == 5) v = c == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                                                  : std::numeric_limits<float>::infinity();
                                        break;
                // Samples reach about one million in magnitude.
                case Signal::loud: v *= 1.0e6f; break;
            }
            block.setSample (c, i, v);
        }
}
} // namespace

class HalfBandOversamplerMatchesJuce : public ::testing::TestWithParam<Case> {};

// The oversampler must give JUCE's samples bit for bit: block lengths from 1 to
// the maximum, data changed between up and down, state guards at block ends.
TEST_P (HalfBandOversamplerMatchesJuce, SampleForSample)
{
    const auto& c = GetParam();
    // Both oversamplers are prepared for this length, and every entry in lengths stays within it.
    constexpr int maxBlock = 96;

    juce::dsp::Oversampling<float> reference ((size_t) c.channels, 1,
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (maxBlock);
    HalfBandOversampler ours (c.channels, maxBlock);

    // The seed depends only on the channel count, so a failing case gives the same samples on
    // every run.
    juce::Random random (1234 + c.channels);
    juce::AudioBuffer<float> input (c.channels, maxBlock), outReference (c.channels, maxBlock), outOurs (c.channels, maxBlock);

    // The lengths mix the maximum, a single sample and odd sizes. Three rounds give 30 blocks, so
    // state is carried across many boundaries between unequal blocks.
    const int lengths[] = { maxBlock, 1, 17, maxBlock, 2, 64, 33, maxBlock, 5, maxBlock };
    int blockIndex = 0;

    for (int round = 0; round < 3; ++round)
    {
        for (int n : lengths)
        {
            // blockIndex is incremented after the call, so the block number in failure messages is
            // one more than the index this block was filled with.
            fill (input, n, c.signal, random, blockIndex++);

            juce::dsp::AudioBlock<const float> in (input.getArrayOfReadPointers(), (size_t) c.channels, (size_t) n);
            // The returned block views the reference's internal up-sampled buffer of 2n samples;
            // shaping it in place changes what processSamplesDown then reads.
            auto up = reference.processSamplesUp (in);
            ours.processUp (input.getArrayOfReadPointers(), n);

            ASSERT_EQ ((int) up.getNumSamples(), 2 * n);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                shape (up.getChannelPointer ((size_t) ch), 2 * n);
                // getUpsampledChannel hands back writable storage, so this shaping feeds
                // processDown the same way the reference is fed.
                shape (ours.getUpsampledChannel (ch), 2 * n);
                for (int i = 0; i < 2 * n; ++i)
                    ASSERT_TRUE (sameSample (ours.getUpsampledChannel (ch)[i], up.getChannelPointer ((size_t) ch)[i]))
                        << "up, block " << blockIndex << " channel " << ch << " sample " << i;
            }

            // This view covers only the first n samples, matching the n that processDown writes
            // for our oversampler.
            juce::dsp::AudioBlock<float> out (outReference.getArrayOfWritePointers(), (size_t) c.channels, (size_t) n);
            reference.processSamplesDown (out);
            ours.processDown (outOurs.getArrayOfWritePointers(), n);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameSample (outOurs.getSample (ch, i), outReference.getSample (ch, i)))
                        << "down, block " << blockIndex << " channel " << ch << " sample " << i;
        }
    }
}

// The generator names each instance after its Case, so failures read as
// .../SampleForSample/StereoNoise and so on.
INSTANTIATE_TEST_SUITE_P (Signals, HalfBandOversamplerMatchesJuce,
                          ::testing::Values (Case { "StereoNoise", 2, Signal::noise },
                                             Case { "MonoNoise", 1, Signal::noise },
                                             Case { "ThreeChannelsNoise", 3, Signal::noise },
                                             Case { "StereoTiny", 2, Signal::tiny },
                                             Case { "StereoIntoSilence", 2, Signal::silence },
                                             Case { "StereoNonFinite", 2, Signal::nonFinite },
                                             Case { "MonoLoud", 1, Signal::loud }),
                          [] (const ::testing::TestParamInfo<Case>& row) { return std::string (row.param.name); });

TEST (HalfBandOversampler, ResetForgetsThePastAndProcessingAllocatesNothing)
{
    constexpr int n = 64;
    HalfBandOversampler fresh (2, n), used (2, n);
    juce::AudioBuffer<float> input (2, n), a (2, n), b (2, n);
    juce::Random random (7);
    fill (input, n, Signal::noise, random, 0);

    // One block of noise leaves filter state behind in "used"; reset must clear it, and "fresh"
    // gives the output to compare against.
    used.processUp (input.getArrayOfReadPointers(), n);
    used.processDown (b.getArrayOfWritePointers(), n);
    used.reset();

    {
        // The counter covers only this scope, so every allocation made by either pair of up and
        // down calls is counted.
        const orvane::test::AllocationCounter allocations;
        fresh.processUp (input.getArrayOfReadPointers(), n);
        fresh.processDown (a.getArrayOfWritePointers(), n);
        used.processUp (input.getArrayOfReadPointers(), n);
        used.processDown (b.getArrayOfWritePointers(), n);
        EXPECT_EQ (allocations.getCount(), 0u);
    }

    // Identical output from the same input shows that reset left no trace of the earlier block.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (sameSample (a.getSample (ch, i), b.getSample (ch, i)));
}
