#include "eq/OrvaneEQAP.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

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

    findParameter (source, "Post Gain")->setValueNotifyingHost (0.75f);
    findParameter (source, "Slope 1")->setValueNotifyingHost (1.0f);
    findParameter (source, "Freq 3")->setValueNotifyingHost (0.3f);
    source.setBandFilterType (2, 1);
    source.bands[5]->isSet = true;
    source.eqLimiter.threshold = -3.0f;

    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 0u);

    std::unique_ptr<juce::AudioProcessor> targetHolder (createPluginFilter());
    auto& target = dynamic_cast<OrvaneEQAP&> (*targetHolder);
    target.prepareToPlay (rate, blockSize);
    settleWhilePlaying (target);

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
