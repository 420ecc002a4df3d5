// The per-block modulator run on the audio thread: no blocking lock, no
// allocation, and only the audio thread's own copies of the lists.

#include "core/PassThroughPlugin.h"
#include "modulation/AudioMod.h"
#include "modulation/ModulationFunctions.h"

#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
std::unique_ptr<PassThroughPlugin> preparedMaster()
{
    auto p = createPassThrough (true);
    p->prepareToPlay (48000.0, 256);
    orvane::test::runMessageLoopUntil ([&] { return ! p->isLoading(); }, 5000);
    return p;
}

/** An audio-rate modulator following the input at full depth, linked to the
    output strip's volume (a per-sample parameter). */
AudioMod* addAudioRateModulatorOnVolume (PassThroughPlugin& p)
{
    auto* mod = dynamic_cast<AudioMod*> (p.addMod (audioRateMod).get());
    if (mod == nullptr)
        return nullptr;

    mod->depth.setRealValue (100.0f);
    toggleModLink (&p.outputStrip.volume, mod, false);
    return mod;
}

void fillBlock (juce::AudioBuffer<float>& buffer, int k)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.4f * std::sin (0.01f * (float) (k * buffer.getNumSamples() + i)));
}
} // namespace

TEST (ModulationRealtime, TheBlockRunTakesNoBlockingLockWithOrWithoutModulators)
{
    if (! orvane::test::LockCounter::isAvailable())
        GTEST_SKIP() << "no lock counter in this build";

    for (bool withModulators : { false, true })
    {
        auto p = preparedMaster();
        if (withModulators)
        {
            ASSERT_NE (addAudioRateModulatorOnVolume (*p), nullptr);
            toggleModLink (&p->gainParam, p->addMod (lfoMod), false);
            toggleModLink (&p->mixParam, p->addMetaMod(), false);
        }

        std::size_t locks = 1, allocations = 1;
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int k = 0; k < 3; ++k)   // lists handed over outside the count
                p->processBlock (buffer, midi);

            orvane::test::LockCounter lockCounter;
            orvane::test::AllocationCounter allocationCounter;
            for (int k = 0; k < 50; ++k)
            {
                fillBlock (buffer, k);
                p->processBlock (buffer, midi);
            }
            locks = lockCounter.getCount();
            allocations = allocationCounter.getCount();
        });
        audio.join();

        EXPECT_EQ (locks, 0u) << (withModulators ? "with modulators" : "one blank slot");
        EXPECT_EQ (allocations, 0u) << (withModulators ? "with modulators" : "one blank slot");
    }
}

TEST (ModulationRealtime, AudioRateModulationRunsOnTheAudioThreadsOwnCopies)
{
    auto p = preparedMaster();
    ASSERT_NE (addAudioRateModulatorOnVolume (*p), nullptr);
    auto* volume = p->outputStrip.volume.getValueObject();

    // The copies are taken while nothing holds the lists.
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int k = 0; k < 3; ++k)
            p->processBlock (buffer, midi);
    }

    // A long edit holds the message-side list the whole time the audio runs:
    // the modulator keeps shaping its target all the same.
    const juce::ScopedLock editing (p->modulators.getLock());
    float largest = 0.0f;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int k = 0; k < 20; ++k)
        {
            fillBlock (buffer, k);
            p->processBlock (buffer, midi);
            largest = juce::jmax (largest, volume->modulationMax.load());
        }
    });
    audio.join();

    EXPECT_GT (largest, 0.0f);
}

TEST (ModulationRealtime, PreparingAValueWithoutBuffersAllocatesNothing)
{
    ParameterValueObject vo;
    vo.audioRate = true;   // marked by hand, without its buffers

    orvane::test::AllocationCounter counter;
    vo.prepareModulationBuffer (512);
    vo.applyModulation (512);

    EXPECT_EQ (counter.getCount(), 0u);
    EXPECT_EQ (vo.getModulationSum(), nullptr);
    EXPECT_EQ (vo.getPerSampleValues(), nullptr);
}
