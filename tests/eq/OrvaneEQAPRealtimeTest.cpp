#include "eq/OrvaneEQAP.h"
#include "eq/topologies/FilterTopologyFactory.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace
{
std::unique_ptr<OrvaneEQAP> makeProduct()
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* eq = dynamic_cast<OrvaneEQAP*> (processor.get());
    if (eq == nullptr)
        return {};
    processor.release();
    return std::unique_ptr<OrvaneEQAP> (eq);
}

struct AudioRun
{
    std::size_t allocations = 0;
    bool finite = true;
    float peak = 0.0f;
};

/** One host block of noise, with non-finite samples in some blocks, through
    `p`; records whether the output is finite and its peak. */
void processNoiseBlock (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::Random& random, int k, AudioRun& run)
{
    const int blockSize = buffer.getNumSamples();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));

    if (k % 50 == 7)
    {
        buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample (1, blockSize / 2, std::numeric_limits<float>::infinity());
    }

    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // The block that carried the bad samples may be silenced; the next ones must be sound.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
        {
            const float y = buffer.getSample (c, i);
            run.finite = run.finite && std::isfinite (y);
            run.peak = juce::jmax (run.peak, std::abs (y));
        }
}

/** Host blocks on a thread standing in for the host's audio thread, at least
    `minBlocks` and on until the editing thread has made `minEdits` edits.
    Counts the allocations made there. */
AudioRun runAudio (juce::AudioProcessor& p, int minBlocks, int blockSize, const std::atomic<int>& edits, int minEdits)
{
    AudioRun result;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (5);

    buffer.clear();
    p.processBlock (buffer, midi); // first-use work of the host side, not counted

    orvane::test::AllocationCounter counter;

    for (int k = 0; k < minBlocks || edits.load() < minEdits; ++k)
        processNoiseBlock (p, buffer, random, k, result);

    result.allocations = counter.getCount();
    return result;
}

/** Edit number `step` of the message thread's sequence: a band's topology
    (a crossfade on the audio thread), mode, channels, frequency and slope,
    the post gain, and the response curves. */
void editBands (OrvaneEQAP& eq, int step)
{
    static constexpr int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
    const int band = step % 10;
    eq.setBandTopology (band, (step / 10) % numFilterTopologies, step % 3 == 0);
    eq.setBandFilterType (band, modes[(step / 7) % 10]);
    eq.bands[band]->useRight = step % 5 != 0;
    eq.getBandParameter (band, 0)->setValue ((float) (step % 101) / 100.0f);
    eq.getBandParameter (band, 3)->setValue ((float) (step % 13) / 12.0f);
    eq.getPostGainParameter()->setRealValue ((float) (step % 25) - 12.0f);
    eq.updateResponseCurves (300);
}
} // namespace

TEST (OrvaneEQAPRealtime, ProcessBlockAllocatesNothingWhileBandsChange)
{
    auto eq = makeProduct();
    ASSERT_NE (eq, nullptr);
    ASSERT_TRUE (eq->isMasterProcessor());
    eq->prepareToPlay (48000.0, 512);

    for (auto* band : eq->bands)
        band->isSet = band->isEnabled = true;

    // However the two threads interleave, the audio thread runs 300 blocks and
    // on until the message thread has made 20 edits. How loud the output gets
    // depends on which edits land between which blocks; the next test checks
    // the level with the edits at fixed places.
    std::atomic<int> edits { 0 };
    std::atomic<bool> done { false };
    AudioRun run;

    std::thread audio ([&]
    {
        run = runAudio (*eq, 300, 512, edits, 20);
        done = true;
    });

    for (int step = 0; ! done.load(); ++step)
    {
        editBands (*eq, step);
        ++edits;
        std::this_thread::sleep_for (std::chrono::milliseconds (1)); // pacing only
    }
    audio.join();

    EXPECT_EQ (run.allocations, 0u);
    EXPECT_TRUE (run.finite);
    EXPECT_GE (edits.load(), 20);
}

TEST (OrvaneEQAPRealtime, OutputStaysLimitedWhileBandsChangeBetweenBlocks)
{
    // The edits of the test above, a fixed number before each block: a type
    // and a mode that change together must not make the band that fades out
    // blast, and the limiter keeps the rest within bounds.
    for (int editsPerBlock : { 1, 4, 8 })
    {
        SCOPED_TRACE (editsPerBlock);
        auto eq = makeProduct();
        ASSERT_NE (eq, nullptr);
        eq->prepareToPlay (48000.0, 512);

        for (auto* band : eq->bands)
            band->isSet = band->isEnabled = true;

        AudioRun run;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (5);

        for (int k = 0, step = 0; k < 300; ++k)
        {
            for (int j = 0; j < editsPerBlock; ++j)
                editBands (*eq, step++);
            processNoiseBlock (*eq, buffer, random, k, run);
        }

        EXPECT_TRUE (run.finite);
        EXPECT_LT (run.peak, 100.0f); // +40 dBFS: limited, not running away
    }
}

TEST (OrvaneEQAPRealtime, NonFiniteHostInputLeavesLaterBlocksSound)
{
    auto eq = makeProduct();
    ASSERT_NE (eq, nullptr);
    eq->prepareToPlay (44100.0, 256);

    // The default bands only (1 to 4), a bad sample in one block, then clean blocks.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    float lastPeak = 0.0f;

    for (int k = 0; k < 40; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.1f * std::sin (0.05f * (float) (k * 256 + i)));

        if (k == 5)
            buffer.setSample (1, 17, std::numeric_limits<float>::quiet_NaN());

        eq->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << k;

        lastPeak = buffer.getMagnitude (0, 256);
    }

    // Sound again, not stuck in silence.
    EXPECT_GT (lastPeak, 0.01f);
}
