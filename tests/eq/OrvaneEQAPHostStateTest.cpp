/*
 * Round-trips host state through the plug-in factory. One instance's host parameters, band
 * settings and limiter threshold go into a chunk, and a fresh instance must read them all back. A
 * stored chunk with one damaged size field must leave an already loaded sound, and its saved
 * state, exactly as they were. Each load is followed by playing blocks, because the processor
 * applies handed-over state in a job that waits for a fade.
 */
#include "eq/OrvaneEQAP.h"
#include "eq/SteadyGain.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Returns the first parameter whose name, cut to 100 characters, equals the given one, or null if
// none does.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

/** Plays blocks and pumps the message loop until the processor has applied
    whatever it was handed (the apply job waits for the fade, so audio must run). */
void settleWhilePlaying (OrvaneEQAP& p)
{
    // The hand-over reaches the load-save thread through the message loop, so
    // "not busy" only counts once the loop has run for a while.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto start = juce::Time::getMillisecondCounter();
    orvane::test::runMessageLoopUntil ([&]
    {
        block.clear();
        p.processBlock (block, midi);
        // Stops only after at least 200 ms have passed and the processor no longer reports itself
        // busy, so an apply job that has not started yet is not mistaken for a finished one.
        return juce::Time::getMillisecondCounter() - start > 200 && ! p.isBusy();
    }, 5000);
}
} // namespace

TEST (OrvaneEQAPHostState, AFreshInstanceGetsBackEveryHostValueAndBandSetting)
{
    std::unique_ptr<juce::AudioProcessor> sourceHolder (createPluginFilter());
    auto& source = dynamic_cast<OrvaneEQAP&> (*sourceHolder);
    source.prepareToPlay (rate, blockSize);
    settleWhilePlaying (source);

    // These are normalised values (Slope 1 at the top of its range), so the comparison below also
    // uses normalised values.
    findParameter (source, "Post Gain")->setValueNotifyingHost (0.75f);
    findParameter (source, "Slope 1")->setValueNotifyingHost (1.0f);
    findParameter (source, "Freq 3")->setValueNotifyingHost (0.3f);
    // Band index 2 is the third band; band 5 is marked set but not enabled, so the flags
    // round-trip separately.
    source.setBandFilterType (2, 1);
    source.bands[5]->isSet = true;
    source.eqLimiter.threshold = -3.0f;

    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 0u);

    // The target is prepared and settled before the load, so the chunk lands on an already playing
    // processor, as it would in a host.
    std::unique_ptr<juce::AudioProcessor> targetHolder (createPluginFilter());
    auto& target = dynamic_cast<OrvaneEQAP&> (*targetHolder);
    target.prepareToPlay (rate, blockSize);
    settleWhilePlaying (target);

    // This call only hands the chunk over; values are read only after settling.
    target.setStateInformation (chunk.getData(), (int) chunk.getSize());
    settleWhilePlaying (target);

    for (const auto* name : { "Post Gain", "Slope 1", "Freq 3" })
        EXPECT_NEAR (findParameter (target, name)->getValue(), findParameter (source, name)->getValue(), 1.0e-4f) << name;

    // Loading relabels the band parameters for their topology and mode while
    // keeping their real values (the ranges may differ from a fresh instance's).
    for (int band = 0; band < 10; ++band)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR (target.getBandParameter (band, j)->getRealValue(),
                         source.getBandParameter (band, j)->getRealValue(), 1.0e-3f) << band << "/" << j;

    EXPECT_EQ (target.bands[2]->filterMode.load(), 1);
    EXPECT_TRUE (target.bands[5]->isSet.load());
    EXPECT_FLOAT_EQ (target.eqLimiter.threshold.load(), -3.0f);
}

namespace
{
juce::MemoryBlock storedChunk (const char* fileName)
{
    juce::MemoryBlock block;
    juce::File (ORVANE_TEST_DATA_DIR).getChildFile ("host-chunks").getChildFile (fileName).loadFileAsData (block);
    return block;
}

} // namespace

// The damaged file is the good chunk with one bit flipped in a size field, and it has the same
// length of 14,192 bytes.
TEST (OrvaneEQAPHostState, AChunkWithOneDamagedSizeFieldLeavesTheLoadedSoundAsItWas)
{
    const auto good = storedChunk ("chunk-good-freq1-1234.5.bin");
    const auto damaged = storedChunk ("chunk-onebit-416-flat-reset.bin");
    ASSERT_EQ (good.getSize(), 14192u);
    ASSERT_EQ (damaged.getSize(), good.getSize());

    std::unique_ptr<juce::AudioProcessor> holder (createPluginFilter());
    auto& eq = dynamic_cast<OrvaneEQAP&> (*holder);
    eq.prepareToPlay (rate, blockSize);
    settleWhilePlaying (eq);

    eq.setStateInformation (good.getData(), (int) good.getSize());
    settleWhilePlaying (eq);
    ASSERT_NEAR (eq.getBandParameter (0, 0)->getRealValue(), 1234.5f, 0.01f);
    // Band 1 at 1234.5 Hz boosts by about 4.6 dB there, so a load that reset the bands would show
    // up as a gain change.
    const double gainBefore = eq_test::steadyGainDbAt (eq, 1234.5);
    EXPECT_NEAR (gainBefore, 4.6, 0.1);

    juce::MemoryBlock stateBefore;
    eq.getStateInformation (stateBefore);

    eq.setStateInformation (damaged.getData(), (int) damaged.getSize());
    settleWhilePlaying (eq);

    EXPECT_NEAR (eq.getBandParameter (0, 0)->getRealValue(), 1234.5f, 0.01f);
    EXPECT_NEAR (eq_test::steadyGainDbAt (eq, 1234.5), gainBefore, 0.01);

    juce::MemoryBlock stateAfter;
    eq.getStateInformation (stateAfter);
    // The chunks are compared byte for byte, so any field changed by a partial load fails here
    // even if the sound still matches.
    EXPECT_EQ (stateAfter, stateBefore) << "the damaged chunk changed the state";
}
