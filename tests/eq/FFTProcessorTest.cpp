#include "eq/FFTProcessor.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBins = 512;

/** Counts change messages (delivered on the message thread). */
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** An analyser prepared at 48 kHz, with the shared processing rate the
    spectra are mapped with set to the same rate for the test's lifetime. */
class FFTProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        analyser.prepareToPlay (rate, blockSize);
        if (analyser.sharedData != nullptr)
        {
            savedRate = analyser.sharedData->processingSampleRate.load();
            analyser.sharedData->processingSampleRate = (float) rate;
        }
    }

    void TearDown() override
    {
        if (analyser.sharedData != nullptr)
            analyser.sharedData->processingSampleRate = savedRate;
    }

    /** Feeds `numSamples` samples of `signal` (stereo, both channels equal)
        through processAudio in host-sized blocks. */
    template <typename Signal>
    void feed (FFTProcessor& target, int numSamples, Signal&& signal, int block = blockSize)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples; done += block)
        {
            const int n = juce::jmin (block, numSamples - done);
            buffer.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                const float x = signal (done + i);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            target.processAudio (buffer, midi);
        }
    }

    static float sine1k (int i) { return 0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / (float) rate); }
    static float silence (int) { return 0.0f; }

    static int peakBin (const float* bins, int count)
    {
        return (int) (std::max_element (bins, bins + count) - bins);
    }

    FFTProcessor analyser;
    float savedRate = 0.0f;
};
} // namespace

TEST_F (FFTProcessorTest, IdentityAndLengthAfterPreparation)
{
    EXPECT_EQ (analyser.getName(), "FFT Processor");
    EXPECT_EQ (analyser.productNumber, 12);
    EXPECT_FALSE (analyser.isMasterProcessor());
    EXPECT_FALSE (analyser.loadsDefaultPreset);
    EXPECT_EQ (analyser.createMainComponent(), nullptr);
    EXPECT_EQ (analyser.enabledParam.getRealValue(), 1.0f);

    // A tenth of a second, up to the next power of two.
    EXPECT_EQ (analyser.getLength(), 8192);
    analyser.prepareToPlay (96000.0, blockSize);
    EXPECT_EQ (analyser.getLength(), 16384);
    analyser.prepareToPlay (44100.0, blockSize);
    EXPECT_EQ (analyser.getLength(), 8192);

    FFTProcessor fresh;
    EXPECT_EQ (fresh.getLength(), FFTProcessor::defaultLength);
}

TEST_F (FFTProcessorTest, SetLengthRoundsUpAndAnnouncesOnlyChanges)
{
    ChangeCounter counter;
    analyser.addChangeListener (&counter);

    struct Row { int request, expected; bool announced; };
    const Row rows[] = {
        { 1000, 1024, true },
        { 1024, 1024, false },
        { 1025, 2048, true },
        { 0, FFTProcessor::minLength, true },                 // never below a usable length
        { std::numeric_limits<int>::max(), FFTProcessor::maxLength, true },
    };

    for (const auto& row : rows)
    {
        counter.count = 0;
        analyser.setLength (row.request);
        orvane::test::runMessageLoopUntil ([] { return false; }, 30);
        EXPECT_EQ (analyser.getLength(), row.expected) << row.request;
        EXPECT_EQ (counter.count > 0, row.announced) << row.request;
    }

    // Milliseconds at the prepared rate; values no length can hold are bounded.
    analyser.setLengthMs (100.0f);
    EXPECT_EQ (analyser.getLength(), 8192);
    analyser.setLengthMs (1.0e30f);
    EXPECT_EQ (analyser.getLength(), FFTProcessor::maxLength);
    analyser.setLengthMs (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (analyser.getLength(), FFTProcessor::maxLength);
    analyser.setLengthMs (-5.0f);
    EXPECT_EQ (analyser.getLength(), FFTProcessor::minLength);

    analyser.removeChangeListener (&counter);
}

TEST_F (FFTProcessorTest, FeedsTakeTheNewestSamplesAndFollowEnabled)
{
    // A block longer than the analysis length gives only its newest length - 1 samples.
    feed (analyser, 10000, silence, 10000);
    EXPECT_EQ (analyser.getNumReadySamples(), 8191);

    FFTProcessor off;
    off.prepareToPlay (rate, blockSize);
    off.enabledParam.setRealValue (0.0f);
    feed (off, 2000, sine1k);
    EXPECT_EQ (off.getNumReadySamples(), 0);
    EXPECT_EQ (off.feedCount.load(), 0u);

    // The difference feed ignores "Enabled".
    juce::AudioBuffer<float> block (2, 300);
    block.clear();
    off.feedDifference (block, block);
    EXPECT_EQ (off.getNumReadySamples(), 300);
    EXPECT_NE (off.feedCount.load(), 0u);
}

// The feeds that carry sound are counted apart, whatever the queues keep:
// one sample other than zero anywhere in either channel (-0 and NaN too)
// counts; digital silence does not.
TEST_F (FFTProcessorTest, CountsTheFeedsThatCarrySound)
{
    struct Case
    {
        const char* what;
        int channel, sample;
        float value;
        bool sound;
    };
    const Case cases[] = {
        { "silence", 0, 0, 0.0f, false },
        { "first sample, left", 0, 0, 1.0e-30f, true },
        { "last sample, right", 1, blockSize - 1, -0.25f, true },
        { "negative zero", 1, 7, -0.0f, true },
        { "not a number", 0, 100, std::numeric_limits<float>::quiet_NaN(), true },
    };

    juce::AudioBuffer<float> block (2, blockSize), silent (2, blockSize);
    silent.clear();
    juce::MidiBuffer midi;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        block.clear();
        block.setSample (c.channel, c.sample, c.value);

        // Many feeds, so that the queue is full and keeps nothing more.
        for (int k = 0; k < 3; ++k)
        {
            const auto before = analyser.soundFeedCount.load();
            analyser.processAudio (block, midi);
            EXPECT_EQ (analyser.soundFeedCount.load() - before, c.sound ? 1u : 0u);
        }

        const auto before = analyser.soundFeedCount.load();
        analyser.feedDifference (silent, block);
        analyser.feedDifference (block, silent);
        EXPECT_EQ (analyser.soundFeedCount.load() - before, c.sound ? 2u : 0u);
    }
}

TEST_F (FFTProcessorTest, OneKilohertzSinePeaksAtItsDisplayBin)
{
    feed (analyser, 8192, sine1k);

    const float* bins = analyser.getSpectrum (numBins, true);
    const int expected = juce::roundToInt (spectrumRange.convertTo0to1 (1000.0f) * numBins);
    EXPECT_NEAR (peakBin (bins, numBins), expected, 1);

    // Well away from the tone the level is far below the peak.
    EXPECT_LT (bins[expected / 4], bins[expected] - 3.0f);

    const float* linear = analyser.getSpectrum (numBins, false);
    feed (analyser, 2048, sine1k);
    linear = analyser.getSpectrum (numBins, false);
    EXPECT_NEAR (peakBin (linear, numBins), expected, 1);
    EXPECT_GT (linear[expected], 100.0f);
}

TEST_F (FFTProcessorTest, AnalysesOnlyWithEnoughNewSamplesAndReusesTheHistory)
{
    // 8192 / 8 = 1024 samples are not enough: the previous (initial) values stay.
    feed (analyser, 1024, silence);
    const float* bins = analyser.getSpectrum (numBins, true);
    for (int j = 0; j < numBins; ++j)
        ASSERT_EQ (bins[j], 0.0f) << j;

    // One more: a silent analysis, -10 (log floor) in every bin.
    feed (analyser, 1, silence);
    bins = analyser.getSpectrum (numBins, true);
    for (int j = 0; j < numBins; ++j)
        ASSERT_EQ (bins[j], -10.0f) << j;

    // A tone, then 1025 samples of silence: the analysis still covers most of
    // the tone through the history ring.
    feed (analyser, 8192, sine1k);
    analyser.getSpectrum (numBins, true);
    feed (analyser, 1025, silence);
    bins = analyser.getSpectrum (numBins, true);
    const int expected = juce::roundToInt (spectrumRange.convertTo0to1 (1000.0f) * numBins);
    EXPECT_NEAR (peakBin (bins, numBins), expected, 1);
    EXPECT_GT (bins[expected], 0.0f);
}

TEST_F (FFTProcessorTest, DifferenceIsTheLevelChangeInDecibels)
{
    // Processed = unprocessed x 0.5 everywhere: -6.02 dB in every display bin.
    juce::Random random (42);
    juce::AudioBuffer<float> dry (2, blockSize), wet (2, blockSize);

    for (int k = 0; k < 20; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = random.nextFloat() * 2.0f - 1.0f;
                dry.setSample (c, i, x);
                wet.setSample (c, i, 0.5f * x);
            }
        analyser.feedDifference (dry, wet);
    }

    // Display bins below the first FFT bins have nothing to show; every bin
    // from 100 Hz up shows the change.
    const float* diff = analyser.getSpectrumDiff (numBins);
    int checked = 0;
    for (int j = 0; j < numBins; ++j)
    {
        if (spectrumRange.convertFrom0to1 ((float) j / numBins) < 100.0f)
            continue;
        ASSERT_NEAR (diff[j], 20.0f * std::log10 (0.5f), 0.01f) << j;
        ++checked;
    }
    EXPECT_GT (checked, numBins / 2);
}

TEST_F (FFTProcessorTest, DifferenceWithoutUnprocessedSamplesIsTheProcessedLevel)
{
    FFTProcessor reference;
    reference.prepareToPlay (rate, blockSize);
    feed (analyser, 4096, sine1k);
    feed (reference, 4096, sine1k);

    const std::vector<float> level (reference.getSpectrum (numBins, true), reference.getSpectrum (numBins, true) + numBins);
    const float* diff = analyser.getSpectrumDiff (numBins);

    for (int j = 0; j < numBins; ++j)
        ASSERT_FLOAT_EQ (diff[j], 20.0f * level[(size_t) j]) << j;
}

TEST (FFTProcessorQueueReader, ReturnsTheNewestSamplesInTimeOrder)
{
    FFTProcessor::SpectrumQueueReader reader;
    reader.queue = new LockFreeQueue();
    reader.queue->setSize (64);

    std::vector<float> out (8);
    float next = 1.0f;
    auto push = [&] (int count)
    {
        for (int i = 0; i < count; ++i, next += 1.0f)
            reader.queue->write (&next, 1);
    };

    // Fewer than the length: zeros in front, then the samples.
    push (3);
    reader.readLatest (out.data(), 8);
    EXPECT_EQ (out, (std::vector<float> { 0, 0, 0, 0, 0, 1, 2, 3 }));

    // More arrive: the ring wraps and older samples are reused.
    push (7);
    reader.readLatest (out.data(), 8);
    EXPECT_EQ (out, (std::vector<float> { 3, 4, 5, 6, 7, 8, 9, 10 }));

    // More than the length waiting: the oldest are dropped unread.
    push (20);
    reader.readLatest (out.data(), 8);
    EXPECT_EQ (out, (std::vector<float> { 23, 24, 25, 26, 27, 28, 29, 30 }));
    EXPECT_EQ (reader.queue->fifo->getNumReady(), 0);

    // A new length starts a fresh ring.
    push (2);
    std::vector<float> longer (4);
    reader.readLatest (longer.data(), 4);
    EXPECT_EQ (longer, (std::vector<float> { 0, 0, 31, 32 }));
}

TEST_F (FFTProcessorTest, FeedingAllocatesNothingAndSurvivesNonFiniteInput)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);

    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 20, std::numeric_limits<float>::infinity());

    {
        orvane::test::AllocationCounter counter;
        for (int k = 0; k < 40; ++k)
        {
            analyser.processAudio (buffer, midi);
            analyser.feedDifference (buffer, buffer);
        }
        EXPECT_EQ (counter.getCount(), 0u);
    }

    for (const float* bins : { analyser.getSpectrum (numBins, true), analyser.getSpectrumDiff (numBins) })
        for (int j = 0; j < numBins; ++j)
            ASSERT_TRUE (std::isfinite (bins[j])) << j;
}

TEST_F (FFTProcessorTest, LengthChangesWhileFeedingAndRendering)
{
    std::atomic<bool> stop { false };
    std::atomic<std::size_t> feedAllocations { 0 };
    std::atomic<int> renderFaults { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, sine1k (i));

        orvane::test::AllocationCounter counter;
        while (! stop.load())
        {
            analyser.processAudio (buffer, midi);
            analyser.feedDifference (buffer, buffer);
            std::this_thread::yield();
        }
        feedAllocations = counter.getCount();
    });

    std::thread render ([&]
    {
        while (! stop.load())
        {
            const float* bins = analyser.getSpectrum (numBins, true);
            const bool finite = std::isfinite (bins[0]);
            const float* diff = analyser.getSpectrumDiff (numBins);
            if (! finite || ! std::isfinite (diff[numBins - 1]))
                renderFaults.fetch_add (1);
            analyser.getNumReadySamples();
        }
    });

    const int lengths[] = { 1024, 4096, 16384, 2048, 65536 };
    for (int k = 0; k < 60; ++k)
    {
        analyser.setLength (lengths[k % 5]);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    stop = true;
    audio.join();
    render.join();

    EXPECT_EQ (feedAllocations.load(), 0u);
    EXPECT_EQ (renderFaults.load(), 0);
    EXPECT_EQ (analyser.getLength(), 65536);
}

// A queue only keeps what finds free space; the feeds mix to mono only those
// samples (nothing at all for a full queue nobody reads). The queues must
// hold what writing every mixed sample would have left in them.
TEST_F (FFTProcessorTest, FeedsKeepWhatAFullWriteWouldKeep)
{
    analyser.setLength (64);   // queues of 128: at most 127 waiting
    const int queueSize = analyser.getPostQueue().fifo->getTotalSize();
    LockFreeQueue post, pre;
    post.setSize (queueSize);
    pre.setSize (queueSize);

    // Mixes `block` to mono and writes it in pieces as long as the mono
    // buffer (twice the prepared block), every sample.
    const auto writeAll = [] (LockFreeQueue& queue, const juce::AudioBuffer<float>& block, int start, int count)
    {
        std::vector<float> mono ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            const float v = (block.getSample (0, start + i) + block.getSample (1, start + i)) * 0.5f;
            mono[(size_t) i] = std::isfinite (v) ? v : 0.0f;
        }
        for (int done = 0; done < count; done += 2 * blockSize)
            queue.write (mono.data() + done, juce::jmin (2 * blockSize, count - done));
    };

    const auto compareAndConsume = [] (LockFreeQueue& ours, LockFreeQueue& reference, int count)
    {
        ASSERT_EQ (ours.fifo->getNumReady(), reference.fifo->getNumReady());
        std::vector<float> a ((size_t) count, -7.0f), b ((size_t) count, -7.0f);
        ASSERT_EQ (ours.read (a.data(), count), reference.read (b.data(), count));
        EXPECT_EQ (a, b);
    };

    struct Step { int length; bool difference; int consume; };
    const Step steps[] = {
        { 50, false, 0 }, { 40, false, 0 }, { 100, false, 30 },  // fills up; the rest is dropped
        { 30, false, 0 },                                         // full: nothing is taken
        { 200, false, 100 },                                      // longer than the length: newest 63
        { 90, true, 20 }, { 1500, true, 127 },                    // longer than the mono buffer
        { 10, true, 5 }, { 3, false, 0 },
    };

    juce::Random rng (21);
    float value = 0.0f;
    juce::MidiBuffer midi;

    for (const auto& step : steps)
    {
        juce::AudioBuffer<float> dry (2, step.length), wet (2, step.length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < step.length; ++i)
            {
                dry.setSample (c, i, value += 1.0f);
                wet.setSample (c, i, rng.nextFloat());
            }
        wet.setSample (1, step.length / 2, std::numeric_limits<float>::quiet_NaN());

        if (step.difference)
        {
            analyser.feedDifference (dry, wet);
            writeAll (pre, dry, 0, step.length);
            writeAll (post, wet, 0, step.length);
        }
        else
        {
            analyser.processAudio (wet, midi);
            const int taken = juce::jmin (step.length, analyser.getLength() - 1);
            writeAll (post, wet, step.length - taken, taken);
        }

        compareAndConsume (analyser.getPostQueue(), post, step.consume);
        compareAndConsume (analyser.getPreQueue(), pre, step.consume);
    }

    compareAndConsume (analyser.getPostQueue(), post, queueSize);
    compareAndConsume (analyser.getPreQueue(), pre, queueSize);
}

TEST_F (FFTProcessorTest, SilenceSkipsTheTransformOnlyOnceTheWholeAnalysisIsSilent)
{
    const int length = analyser.getLength();
    ASSERT_EQ (length, 8192);
    const auto constant = [] (int) { return 1.0f; };

    // Two samples of the old signal left in the window: the oldest has the
    // window's zero weight, the next one a tiny one that the transform
    // still shows above the floor.
    feed (analyser, length, constant);
    analyser.getSpectrum (numBins, true);
    feed (analyser, length - 2, silence);
    const float* bins = analyser.getSpectrum (numBins, true);
    EXPECT_GT (*std::max_element (bins, bins + numBins), -10.0f);

    // All silent: exactly what the transform gives for silence (the floor in
    // every bin, as the first silent analysis above shows), and nothing
    // once the difference sees silence on both sides.
    feed (analyser, length / 8 + 1, silence);
    bins = analyser.getSpectrum (numBins, true);
    for (int j = 0; j < numBins; ++j)
        ASSERT_EQ (bins[j], -10.0f) << j;

    const float* linear = analyser.getSpectrum (numBins, false);
    feed (analyser, length / 8 + 1, silence);
    linear = analyser.getSpectrum (numBins, false);
    for (int j = 0; j < numBins; ++j)
        ASSERT_EQ (linear[j], 0.0f) << j;

    juce::AudioBuffer<float> dry (2, blockSize), wet (2, blockSize);
    dry.clear();
    wet.clear();
    for (int done = 0; done < 2 * length; done += blockSize)
        analyser.feedDifference (dry, wet);
    const float* diff = analyser.getSpectrumDiff (numBins);
    for (int j = 0; j < numBins; ++j)
        ASSERT_EQ (diff[j], 0.0f) << j;

    // A single sample of sound brings the transform back.
    feed (analyser, length / 8 + 1, [] (int i) { return i == 100 ? 0.5f : 0.0f; });
    bins = analyser.getSpectrum (numBins, true);
    EXPECT_GT (*std::max_element (bins, bins + numBins), -10.0f);
}
