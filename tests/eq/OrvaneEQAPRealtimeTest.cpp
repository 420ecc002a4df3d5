#include "eq/OrvaneEQAP.h"
#include "eq/topologies/FilterTopologyFactory.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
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

/** Host blocks on a thread standing in for the host's audio thread: noise,
    with non-finite samples in some blocks. Counts the allocations made there. */
AudioRun runAudio (juce::AudioProcessor& p, int numBlocks, int blockSize, std::atomic<bool>& running)
{
    AudioRun result;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (5);

    buffer.clear();
    p.processBlock (buffer, midi); // first-use work of the host side, not counted

    orvane::test::AllocationCounter counter;
    running = true;

    for (int k = 0; k < numBlocks; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));

        if (k % 50 == 7)
        {
            buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
            buffer.setSample (1, blockSize / 2, std::numeric_limits<float>::infinity());
        }

        midi.clear();
        p.processBlock (buffer, midi);

        // The block that carried the bad samples may be silenced; the next ones must be sound.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float y = buffer.getSample (c, i);
                result.finite = result.finite && std::isfinite (y);
                result.peak = juce::jmax (result.peak, std::abs (y));
            }
    }

    result.allocations = counter.getCount();
    running = false;
    return result;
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

    std::atomic<bool> running { false }, done { false };
    AudioRun run;

    std::thread audio ([&]
    {
        run = runAudio (*eq, 300, 512, running);
        done = true;
    });

    // The message thread keeps editing: topologies (each one a crossfade on
    // the audio thread), modes, channels, parameter values and curves.
    const int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
    int step = 0;
    while (! done.load())
    {
        const int band = step % 10;
        eq->setBandTopology (band, (step / 10) % numFilterTopologies, step % 3 == 0);
        eq->setBandFilterType (band, modes[(step / 7) % 10]);
        eq->bands[band]->useRight = step % 5 != 0;
        eq->getBandParameter (band, 0)->setValue ((float) (step % 101) / 100.0f);
        eq->getBandParameter (band, 3)->setValue ((float) (step % 13) / 12.0f);
        eq->getPostGainParameter()->setRealValue ((float) (step % 25) - 12.0f);
        eq->updateResponseCurves (300);
        ++step;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    audio.join();

    EXPECT_EQ (run.allocations, 0u);
    EXPECT_TRUE (run.finite);
    EXPECT_LT (run.peak, 100.0f); // limited, not running away
    EXPECT_GT (step, 10);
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
