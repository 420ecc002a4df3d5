/*
 * Checks that the processor's audio callback makes no heap allocations on a thread standing in for
 * the host's audio thread. It does this while the message thread keeps changing parameters, and
 * while program changes arrive with loading switched on and off. The helper runs one uncounted
 * warm-up block and then counts allocations only on that thread. It hands the total back after
 * join. The first test runs it for a master and a non-master processor while the main thread
 * writes parameters until the audio side sets stop.
 */
#include "core/PassThroughPlugin.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Runs `numBlocks` stereo blocks (with MIDI) on a thread standing in for the
    host's audio thread and returns the allocations counted there. */
std::size_t countAudioThreadAllocations (InternalPlugin& p, int numBlocks, int blockSize,
                                         std::atomic<bool>& audioRunning)
{
    // Written only by the audio thread and read only after join, so a plain variable is enough.
    std::size_t allocations = 0;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Reserving MIDI space first lets the three addEvent calls per block fit without growing
        // the buffer, so any counted allocation comes from processBlock.
        midi.ensureSize (1024);
        // A fixed seed makes the sample input the same on every run.
        juce::Random random (1234);

        // Warm-up block outside the count: first-use work of the host side.
        p.processBlock (buffer, midi);

        // Built after the warm-up block, so that block's first-use work stays out of the count.
        orvane::test::AllocationCounter counter;
        audioRunning = true;
        for (int k = 0; k < numBlocks; ++k)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

            midi.clear();
            // Events for k = 3 with 512-sample blocks: note-on 63 at sample 3, controller 7 value
            // 3 at sample 21, note-off at sample 511.
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + k % 12, (juce::uint8) 100), k % blockSize);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, k % 128), (k * 7) % blockSize);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + k % 12), blockSize - 1);
            p.processBlock (buffer, midi);
        }
        allocations = counter.getCount();
        audioRunning = false;
    });
    audio.join();
    return allocations;
}
} // namespace

TEST (InternalPluginRealtime, ProcessBlockAllocatesNothingWhileParametersChange)
{
    // Runs the whole check once for a master and once for a non-master processor.
    for (bool master : { true, false })
    {
        auto p = createPassThrough (master);
        p->prepareToPlay (44100.0, 512);

        std::atomic<bool> audioRunning { false };
        std::atomic<bool> stop { false };

        // The message thread keeps changing parameters while blocks run.
        std::thread audioSide ([&]
        {
            // 400 blocks of 512 samples, each with three MIDI events.
            const auto count = countAudioThreadAllocations (*p, 400, 512, audioRunning);
            EXPECT_EQ (count, 0u) << (master ? "master" : "non-master");
            // Set after the check so the parameter loop below ends only once all blocks are done.
            stop = true;
        });

        // For step 123: mix 22, enabled (123 / 50) % 2 = 0, gain 4 / 16 = 0.25, input volume -3,
        // output pan 23.
        int step = 0;
        while (! stop.load())
        {
            ++step;
            p->mixParam.setRealValue ((float) (step % 101));
            p->enabledParam.setRealValue ((float) ((step / 50) % 2));
            p->gainParam.setValueInternal ((float) (step % 17) / 16.0f, true, 0.0);
            p->inputStrip.volume.setRealValue (-(float) (step % 12));
            p->outputStrip.pan.setRealValue ((float) (step % 200) - 100.0f);
            // Yielding lets the audio thread get time on machines with few cores.
            std::this_thread::yield();
        }
        audioSide.join();
    }
}

TEST (InternalPluginRealtime, LoadingAndProgramChangesAllocateNothing)
{
    auto p = createPassThrough();
    p->setPresetNames ({ "A", "B" });
    p->prepareToPlay (48000.0, 256);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        // Warm-up block before the counter exists.
        p->processBlock (buffer, midi);

        orvane::test::AllocationCounter counter;
        for (int k = 0; k < 200; ++k)
        {
            // Loading is forced for blocks 40 to 79 and 120 to 159, and off otherwise.
            p->forceLoading = (k / 40) % 2 == 1;
            midi.clear();
            // Program numbers cycle 0, 1, 2 while only two preset names were set, so every third
            // change names a program past the list.
            midi.addEvent (juce::MidiMessage::programChange (1, k % 3), 0);
            buffer.clear();
            // A single impulse at the start of each cleared block.
            buffer.setSample (0, 0, 1.0f);
            p->processBlock (buffer, midi);
        }
        EXPECT_EQ (counter.getCount(), 0u);
    });
    audio.join();
}
