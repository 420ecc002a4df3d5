// The processing frame on its own: "Mix" and "Enabled" are stand-ins, and the
// test plays the processor, calling the block steps in its order with a
// product that multiplies the work buffer.

#include "core/ProcessingFrame.h"

#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
/** A frame and the two controls it reads. */
struct FrameWithControls
{
    std::atomic<float> mixPercent { 100.0f };
    std::atomic<bool> bypassed { false };
    ProcessingFrame frame { { [this] { return mixPercent.load(); }, [this] { return bypassed.load(); } } };
};

/** A deterministic test signal: a sine per channel plus a click every 97 samples. */
void fillSignal (juce::AudioBuffer<float>& buffer, long start)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const long t = start + i;
            buffer.setSample (c, i, 0.4f * (float) std::sin (0.05 * (double) t * (c + 1)) + (t % 97 == 0 ? 0.5f : 0.0f));
        }
}

void fillConstant (juce::AudioBuffer<float>& buffer, float value)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, buffer.getNumSamples());
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** One block as the processor runs it when the mix and the fade are active:
    enter, dry copy, the product (a gain), mix, load fade, back to the host. */
void runBlock (ProcessingFrame& frame, juce::AudioBuffer<float>& host, bool master, float productGain)
{
    ProcessingFrame::zeroNonFiniteSamples (host);
    const bool useOversampler = master && frame.canOversample (host.getNumChannels());
    auto& work = frame.enterWorkBuffer (host, useOversampler);
    const int n = work.getNumSamples();

    const float mixTarget = master ? frame.getMixTarget() : 1.0f;
    const bool mixRuns = master && ! frame.isMixSettledAt (mixTarget);
    if (mixRuns || ! frame.isLoadFadeSettled())
        frame.copyDry (work);

    frame.fadeToProcessed();
    work.applyGain (productGain);
    if (mixRuns)
        frame.applyMix (work, n, mixTarget);

    frame.applyLoadFade (work, n);
    frame.copyBackToHost (host, work, host.getNumSamples(), useOversampler);
}
} // namespace

//==============================================================================
TEST (ProcessingFrame, WithoutOversamplingTheHostBlockComesBackUnchanged)
{
    struct Case
    {
        const char* name;
        double rate;
        bool master;
        int channels;
        int samples;
        bool cleared;
    };
    const Case cases[] = {
        { "master at the threshold", 96000.0, true, 2, 512, false },
        { "non-master below it", 44100.0, false, 2, 300, false },
        { "mono, odd length", 48000.0, false, 1, 37, false },
        { "a block marked clear", 96000.0, true, 2, 256, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FrameWithControls f;
        const auto work = f.frame.prepare (c.rate, 512, c.channels, c.master);
        EXPECT_EQ (work.sampleRate, c.rate);
        EXPECT_EQ (work.maximumBlockSize, 512);
        ASSERT_FALSE (c.master && f.frame.canOversample (c.channels));

        juce::AudioBuffer<float> host (c.channels, c.samples);
        fillSignal (host, 0);
        if (c.cleared)
            host.clear();
        juce::AudioBuffer<float> original (host);

        auto& buffer = f.frame.enterWorkBuffer (host, false);
        ASSERT_EQ (buffer.getNumChannels(), c.channels);
        ASSERT_EQ (buffer.getNumSamples(), c.samples);
        EXPECT_EQ (buffer.hasBeenCleared(), c.cleared);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                ASSERT_TRUE (sameBits (buffer.getSample (ch, i), original.getSample (ch, i)));

        f.frame.copyBackToHost (host, buffer, c.samples, false);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                ASSERT_TRUE (sameBits (host.getSample (ch, i), original.getSample (ch, i)));
    }
}

TEST (ProcessingFrame, OversampledBlocksGoThroughTheHalfBandFiltersSampleForSample)
{
    // A master below the threshold oversamples by 2. What the product works
    // on and what reaches the host are the half-band oversampler's samples,
    // bit for bit, block after block (the filters keep their state), with
    // whatever the product changed in between.
    FrameWithControls f;
    const auto work = f.frame.prepare (44100.0, 512, 2, true);
    EXPECT_EQ (work.sampleRate, 88200.0);
    EXPECT_EQ (work.maximumBlockSize, 1024);
    EXPECT_EQ (f.frame.getOversamplingFactor(), 2);
    ASSERT_TRUE (f.frame.canOversample (2));

    HalfBandOversampler reference (2, 512);
    long start = 0;

    for (const int n : { 512, 1, 300, 512, 64, 511 })
    {
        SCOPED_TRACE (n);
        juce::AudioBuffer<float> host (2, n), expected (2, n);
        fillSignal (host, start);
        start += n;

        reference.processUp (host.getArrayOfReadPointers(), n);
        auto& up = f.frame.enterWorkBuffer (host, true);
        ASSERT_EQ (up.getNumSamples(), 2 * n);
        ASSERT_EQ (up.getNumChannels(), 2);

        for (int c = 0; c < 2; ++c)
        {
            const float* r = reference.getUpsampledChannel (c);
            for (int i = 0; i < 2 * n; ++i)
                ASSERT_TRUE (sameBits (up.getSample (c, i), r[i])) << "channel " << c << ", sample " << i;

            // The product: a gain on the up-sampled data.
            juce::FloatVectorOperations::multiply (reference.getUpsampledChannel (c), -0.5f, 2 * n);
        }
        up.applyGain (-0.5f);

        reference.processDown (expected.getArrayOfWritePointers(), n);
        f.frame.copyBackToHost (host, up, n, true);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameBits (host.getSample (c, i), expected.getSample (c, i)));
    }
}

TEST (ProcessingFrame, MixTargetFollowsMixAndEnabled)
{
    struct Case
    {
        float mixPercent;
        bool bypassed;
        float target;
        bool settledWhenAtRest;
    };
    const Case cases[] = {
        { 100.0f, false, 1.0f, true },
        { 50.0f, false, 0.5f, false },
        { 50.0f, true, 0.0f, false },  // "Enabled" at 0: fully dry
        { 100.0f, true, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mixPercent);
        SCOPED_TRACE (c.bypassed);
        FrameWithControls f;
        f.mixPercent = c.mixPercent;
        f.bypassed = c.bypassed;
        f.frame.prepare (96000.0, 512, 2, true);

        EXPECT_EQ (f.frame.getMixTarget(), c.target);
        // The smoother starts at "Mix" itself; only fully wet at rest has nothing to do.
        EXPECT_EQ (f.frame.isMixSettledAt (c.target), c.settledWhenAtRest);
    }
}

TEST (ProcessingFrame, MixBlendsDryAndWetAsTheSmootherRamps)
{
    // 96 kHz, no oversampling: a 5 ms ramp is 480 samples, 7.5 blocks of 64.
    FrameWithControls f;
    f.frame.prepare (96000.0, 64, 2, true);
    constexpr float x = 0.5f;
    constexpr int n = 64;

    auto blockWithProduct = [&] (float target)
    {
        juce::AudioBuffer<float> host (2, n);
        fillConstant (host, x);
        auto& work = f.frame.enterWorkBuffer (host, false);
        f.frame.copyDry (work);
        work.applyGain (-1.0f);                 // wet = -dry: out = x (1 - 2 w)
        f.frame.applyMix (work, n, target);
        f.frame.copyBackToHost (host, work, n, false);
        return host;
    };

    // From fully wet to half: each block starts where the linear 480-sample
    // ramp stands and moves towards the next block's start within it.
    for (int k = 0; k < 10; ++k)
    {
        SCOPED_TRACE (k);
        const float w0 = 1.0f - 0.5f * juce::jmin (1.0f, (float) (k * n) / 480.0f);
        const float w1 = 1.0f - 0.5f * juce::jmin (1.0f, (float) ((k + 1) * n) / 480.0f);
        const auto out = blockWithProduct (0.5f);

        EXPECT_NEAR (out.getSample (0, 0), x * (1.0f - 2.0f * w0), 1e-5f);
        EXPECT_NEAR (out.getSample (1, n / 2), x * (1.0f - w0 - w1), 1e-5f);
    }

    // Settled at half: wet and dry cancel.
    EXPECT_NEAR (blockWithProduct (0.5f).getMagnitude (0, n), 0.0f, 1e-6f);

    // Back to fully wet, after which the mix has nothing left to do.
    for (int k = 0; k < 8; ++k)
        blockWithProduct (1.0f);
    EXPECT_TRUE (f.frame.isMixSettledAt (1.0f));
    EXPECT_EQ (blockWithProduct (1.0f).getSample (1, 7), -x);
}

TEST (ProcessingFrame, LoadFadeRampsInDecibelsFromDryToProcessedAndBack)
{
    FrameWithControls f;
    f.frame.prepare (96000.0, 512, 2, true);
    constexpr float x = 0.5f;
    constexpr int n = 512;
    const float rampSamples = std::floor (96000.0f * 0.05f);

    auto blockWithProduct = [&]
    {
        juce::AudioBuffer<float> host (2, n);
        fillConstant (host, x);
        auto& work = f.frame.enterWorkBuffer (host, false);
        f.frame.copyDry (work);
        work.applyGain (-1.0f);
        f.frame.applyLoadFade (work, n);
        f.frame.copyBackToHost (host, work, n, false);
        return host;
    };

    // Prepared fully dry and at rest there.
    EXPECT_EQ (f.frame.getLoadFadeLevel(), -100.0f);
    EXPECT_TRUE (f.frame.hasFadedOut());
    EXPECT_FALSE (f.frame.isLoadFadeSettled());
    EXPECT_EQ (blockWithProduct().getSample (0, 10), x);

    f.frame.fadeToProcessed();
    for (int k = 0; k < 10; ++k)
    {
        SCOPED_TRACE (k);
        const float startDb = juce::jmin (0.0f, -100.0f + 100.0f * (float) (k * n) / rampSamples);
        const float endDb = juce::jmin (0.0f, -100.0f + 100.0f * (float) ((k + 1) * n) / rampSamples);
        const float g0 = startDb > -100.0f ? std::pow (10.0f, startDb / 20.0f) : 0.0f;

        const auto out = blockWithProduct();
        EXPECT_NEAR (out.getSample (0, 0), x * (1.0f - 2.0f * g0), 1e-5f);
        EXPECT_NEAR (f.frame.getLoadFadeLevel(), endDb, 1e-3f);
    }

    EXPECT_TRUE (f.frame.isLoadFadeSettled());
    EXPECT_EQ (blockWithProduct().getSample (1, 300), -x);

    // And back to the dry input, which then passes unchanged.
    f.frame.fadeToDry();
    for (int k = 0; k < 10; ++k)
        blockWithProduct();
    EXPECT_TRUE (f.frame.hasFadedOut());
    EXPECT_EQ (f.frame.getLoadFadeLevel(), -100.0f);
    EXPECT_EQ (blockWithProduct().getSample (1, 300), x);
}

TEST (ProcessingFrame, NonFiniteAndAbsurdlyLargeSamplesBecomeSilenceAndNothingElseChanges)
{
    // 37 samples: a vectorised part of 32 and a tail of 5.
    struct Case
    {
        float value;
        int channel;
        int index;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 0, 3 },
        { -std::numeric_limits<float>::quiet_NaN(), 1, 31 },
        { inf, 1, 35 },
        { -inf, 0, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        juce::AudioBuffer<float> buffer (2, 37);
        fillSignal (buffer, 0);
        // Finite values beyond +100 dBFS are no audio and go too; loud
        // audio up to there stays as it is, to the bit.
        buffer.setSample (0, 8, std::numeric_limits<float>::max());
        buffer.setSample (1, 36, -1.0e15f);
        buffer.setSample (0, 20, 1.0e5f);
        buffer.setSample (1, 21, -99999.0f);
        buffer.setSample (1, 2, std::numeric_limits<float>::denorm_min());
        buffer.setSample (c.channel, c.index, c.value);
        juce::AudioBuffer<float> original (buffer);

        ProcessingFrame::zeroNonFiniteSamples (buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 37; ++i)
            {
                const bool goes = (ch == c.channel && i == c.index) || std::abs (original.getSample (ch, i)) > 1.0e5f;
                const float expected = goes ? 0.0f : original.getSample (ch, i);
                ASSERT_TRUE (sameBits (buffer.getSample (ch, i), expected)) << "channel " << ch << ", sample " << i;
            }
    }
}

TEST (ProcessingFrame, TheBlockNeitherAllocatesNorLocks)
{
    if (! orvane::test::AllocationCounter::isAvailable() || ! orvane::test::LockCounter::isAvailable())
        GTEST_SKIP() << "no allocation or lock counter in this build";

    // Oversampled and plain; the mix and the load fade ramp while counted,
    // block sizes vary up to the prepared one.
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        FrameWithControls f;
        f.frame.prepare (rate, 512, 2, true);

        const int sizes[] = { 512, 1, 256, 37, 512, 128 };
        juce::OwnedArray<juce::AudioBuffer<float>> hosts;
        for (int k = 0; k < 24; ++k)
        {
            auto* host = hosts.add (new juce::AudioBuffer<float> (2, sizes[k % 6]));
            fillSignal (*host, 0);
            if (k == 5)
                host->setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
        }

        std::size_t allocations = 1, locks = 1;
        {
            orvane::test::AllocationCounter allocationCounter;
            orvane::test::LockCounter lockCounter;
            for (int k = 0; k < hosts.size(); ++k)
            {
                f.mixPercent = (k / 4) % 2 == 0 ? 100.0f : 40.0f;
                f.bypassed = k == 17;
                runBlock (f.frame, *hosts[k], true, -0.5f);
            }
            allocations = allocationCounter.getCount();
            locks = lockCounter.getCount();
        }

        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (locks, 0u);
        EXPECT_GT (f.frame.getLoadFadeLevel(), -100.0f);
        for (auto* host : hosts)
            EXPECT_TRUE (std::isfinite (host->getMagnitude (0, host->getNumSamples())));
    }
}
