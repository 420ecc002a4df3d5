#include "eq/OrvaneEQAP.h"
#include "eq/topologies/FilterTopologyFactory.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    with non-finite samples in some blocks, at least `minBlocks` of them and
    on until `editsDone`, so that every edit lands while blocks run however
    the two threads are scheduled. Counts the allocations made there. */
AudioRun runAudio (juce::AudioProcessor& p, int minBlocks, int blockSize, const std::atomic<bool>& editsDone)
{
    AudioRun result;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (5);

    buffer.clear();
    p.processBlock (buffer, midi); // first-use work of the host side, not counted

    orvane::test::AllocationCounter counter;

    for (int k = 0; k < minBlocks || ! editsDone.load(); ++k)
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

    std::atomic<bool> editsDone { false };
    AudioRun run;

    std::thread audio ([&] { run = runAudio (*eq, 300, 512, editsDone); });

    // The message thread keeps editing: topologies (each one a crossfade on
    // the audio thread), modes, channels, parameter values and curves.
    const int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
    for (int step = 0; step < 10 * numFilterTopologies; ++step)
    {
        const int band = step % 10;
        eq->setBandTopology (band, (step / 10) % numFilterTopologies, step % 3 == 0);
        eq->setBandFilterType (band, modes[(step / 7) % 10]);
        eq->bands[band]->useRight = step % 5 != 0;
        eq->getBandParameter (band, 0)->setValue ((float) (step % 101) / 100.0f);
        eq->getBandParameter (band, 3)->setValue ((float) (step % 13) / 12.0f);
        eq->getPostGainParameter()->setRealValue ((float) (step % 25) - 12.0f);
        eq->updateResponseCurves (300);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    editsDone = true;
    audio.join();

    EXPECT_EQ (run.allocations, 0u);
    EXPECT_TRUE (run.finite);
    EXPECT_LT (run.peak, 100.0f); // limited, not running away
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

//==============================================================================
namespace
{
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

/** Number of parts in one edit of the message thread's sequence below. */
constexpr int editParts = 7;

/** Part `part` of edit number `step` of the message thread's sequence: a
    band's topology (a crossfade on the audio thread), mode, channels,
    frequency and slope, the post gain, and the response curves. */
void editBandsPart (OrvaneEQAP& eq, int step, int part)
{
    static constexpr int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
    const int band = step % 10;

    switch (part)
    {
        case 0: eq.setBandTopology (band, (step / 10) % numFilterTopologies, step % 3 == 0); break;
        case 1: eq.setBandFilterType (band, modes[(step / 7) % 10]); break;
        case 2: eq.bands[band]->useRight = step % 5 != 0; break;
        case 3: eq.getBandParameter (band, 0)->setValue ((float) (step % 101) / 100.0f); break;
        case 4: eq.getBandParameter (band, 3)->setValue ((float) (step % 13) / 12.0f); break;
        case 5: eq.getPostGainParameter()->setRealValue ((float) (step % 25) - 12.0f); break;
        default: eq.updateResponseCurves (300); break;
    }
}

void editBands (OrvaneEQAP& eq, int step)
{
    for (int part = 0; part < editParts; ++part)
        editBandsPart (eq, step, part);
}
} // namespace

TEST (OrvaneEQAPRealtime, OutputStaysLimitedWhileBandsChangeBetweenBlocks)
{
    // The threaded test's edits, a fixed number before each block: a type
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

TEST (OrvaneEQAPRealtime, OutputStaysLimitedWhereverBlocksFallBetweenTheEditsParts)
{
    // However a host's audio thread interleaves with the message thread, each
    // block sees the edits up to some part of one: here a seeded random
    // number of parts (0 to three whole edits) lands before each block, so
    // blocks fall between a topology and its mode, a mode and its relabelled
    // values, and so on.
    for (int seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE (seed);
        auto eq = makeProduct();
        ASSERT_NE (eq, nullptr);
        eq->prepareToPlay (48000.0, 512);

        for (auto* band : eq->bands)
            band->isSet = band->isEnabled = true;

        AudioRun run;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (5), interleave (seed);
        int part = 0;

        for (int k = 0; k < 300; ++k)
        {
            for (int j = interleave.nextInt (3 * editParts + 1); j > 0; --j, ++part)
                editBandsPart (*eq, part / editParts, part % editParts);

            const float before = run.peak;
            processNoiseBlock (*eq, buffer, random, k, run);
            if (run.peak > before && run.peak > 4.0f && std::getenv ("ORVANE_REALTIME_DEBUG") != nullptr)
                std::printf ("seed %d block %d: peak %.1f after part %d of edit %d\n", seed, k, run.peak,
                             (part + editParts - 1) % editParts, (part - 1) / editParts);
        }

        EXPECT_TRUE (run.finite);
        EXPECT_LT (run.peak, 100.0f); // +40 dBFS: limited, not running away
    }
}
