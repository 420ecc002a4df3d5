#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "shell/AP_Layout.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "plugin/HostedPlugins.h"

using namespace hosted;

namespace
{
class PluginHost : public ::testing::TestWithParam<const char*>
{
protected:
    Loaded load() const
    {
        return hosted::load (GetParam());
    }
};

void checkIdentityAndParameters (const Loaded& l)
{
    ASSERT_EQ (l.descriptions.size(), 1);
    const auto& d = *l.descriptions[0];
    EXPECT_EQ (d.name, "Orvane EQ");
    EXPECT_EQ (d.manufacturerName, "Keldwright Software");
    EXPECT_FALSE (d.isInstrument);

    ASSERT_NE (l.instance, nullptr) << l.error;
    const auto& params = l.instance->getParameters();
    ASSERT_GE (params.size(), numEqParameters);

    const auto expected = expectedParameterNames();

    if (l.format->getName() == "VST3")
    {
        // In the processor's order; the host may append its own bypass.
        for (int i = 0; i < numEqParameters; ++i)
            EXPECT_EQ (params[i]->getName (100), expected[i]) << i;
        return;
    }

    // JUCE's LV2 host lists parameters by their URIs (and adds its bypass
    // control): every one is there, once.
    for (const auto& name : expected)
    {
        int count = 0;
        for (auto* p : params)
            count += p->getName (100) == name ? 1 : 0;
        EXPECT_EQ (count, 1) << name;
    }
}
} // namespace

TEST_P (PluginHost, ScannedInstantiatedWithTheParametersInOrder)
{
    auto l = load();
    checkIdentityAndParameters (l);
}

TEST_P (PluginHost, AudioMatchesTheInProcessProcessor)
{
    auto l = load();
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto local = makeInProcess();

    syncParameters (l, *local);
    l.instance->prepareToPlay (rate, blockSize);
    local->prepareToPlay (rate, blockSize);
    settle();

    const auto hosted = render (*l.instance, 40);
    const auto reference = render (*local, 40);

    EXPECT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.05f);
    EXPECT_LT (maxDifferenceFrom (hosted, reference, 10), 1.0e-5f);

    // The four default peak bands are at work: the EQ is not a pass-through.
    juce::AudioBuffer<float> dry (2, blockSize);
    fillBlock (dry, 39);
    juce::AudioBuffer<float> last (2, blockSize);
    for (int c = 0; c < 2; ++c)
        last.copyFrom (c, 0, hosted, c, 39 * blockSize, blockSize);
    EXPECT_GT (maxDifference (last, dry), 1.0e-3f);
}

TEST_P (PluginHost, HostAutomationReachesTheBands)
{
    auto l = load();
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto local = makeInProcess();

    // The same edits by host automation on both sides: band 1 moved and at its
    // lowest "Res", band 3 at its steepest slope, a post-gain drop.
    syncParameters (l, *local);
    setOnBoth (l, *local, "Post Gain", -6.0f);
    setOnBoth (l, *local, "Freq 1", 1200.0f);
    setOnBoth (l, *local, "Res 1", 0.1f);
    setOnBoth (l, *local, "Slope 3", 96.0f);
    setOnBoth (l, *local, "Freq 3", 4500.0f);

    l.instance->prepareToPlay (rate, blockSize);
    local->prepareToPlay (rate, blockSize);
    settle();

    const auto hosted = render (*l.instance, 30);
    const auto reference = render (*local, 30);
    EXPECT_LT (maxDifferenceFrom (hosted, reference, 10), 1.0e-5f);

    // And they changed the sound: -6 dB post gain and the moved bands.
    juce::AudioBuffer<float> plain (2, 30 * blockSize);
    {
        auto untouched = makeInProcess();
        untouched->prepareToPlay (rate, blockSize);
        settle();
        plain = render (*untouched, 30);
    }
    EXPECT_GT (maxDifferenceFrom (hosted, plain, 10), 1.0e-2f);
}

TEST_P (PluginHost, StateGoesBackAndForth)
{
    auto source = load();
    ASSERT_NE (source.instance, nullptr) << source.error;
    findParameter (*source.instance, "Post Gain")->setValueNotifyingHost (0.75f);
    findParameter (*source.instance, "Slope 1")->setValueNotifyingHost (1.0f);

    // Hosts deliver parameter changes with the next block.
    {
        source.instance->prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        fillBlock (block, 0);
        source.instance->processBlock (block, midi);
    }

    juce::MemoryBlock chunk;
    source.instance->getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 0u);
    auto target = load();
    ASSERT_NE (target.instance, nullptr) << target.error;
    target.instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
    target.instance->prepareToPlay (rate, blockSize);

    // The state is applied on the processor's own thread while blocks run.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    orvane::test::runMessageLoopUntil ([&]
    {
        fillBlock (block, 0);
        target.instance->processBlock (block, midi);
        return false;
    }, 1500);

    // The restored state is heard: the target sounds like the source (post
    // gain +6 dB, steepest slope on band 1) and not like a fresh instance.
    auto fresh = load();
    ASSERT_NE (fresh.instance, nullptr) << fresh.error;
    fresh.instance->prepareToPlay (rate, blockSize);
    settle();
    const auto heardSource = render (*source.instance, 30);
    const auto heardTarget = render (*target.instance, 30);
    const auto heardFresh = render (*fresh.instance, 30);
    const auto rmsDb = [] (const juce::AudioBuffer<float>& b)
    {
        return juce::Decibels::gainToDecibels (b.getRMSLevel (0, 10 * blockSize, 20 * blockSize));
    };
    EXPECT_NEAR (rmsDb (heardTarget), rmsDb (heardSource), 0.1f);
    // Through JUCE's LV2 host the source's own change made before its first
    // block is not heard, so there only the match above is checked.
    if (juce::String (GetParam()) == "VST3")
    {
        EXPECT_GT (std::abs (rmsDb (heardFresh) - rmsDb (heardSource)), 1.0f);
    }

    // Damaged chunks are refused quietly; the processor keeps working.
    const char garbage[] = "\x01\xff\xfe not a tree \x00\x7f";
    target.instance->setStateInformation (garbage, (int) sizeof (garbage));
    target.instance->setStateInformation (chunk.getData(), (int) chunk.getSize() / 2);
    settle();

    const auto out = render (*target.instance, 10);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.01f);
}

TEST_P (PluginHost, BadInputNeverComesOutNonFinite)
{
    auto l = load();
    ASSERT_NE (l.instance, nullptr) << l.error;

    // Every parameter at one end of its range (automation can put it there).
    const auto names = expectedParameterNames();
    for (int i = 0; i < names.size(); ++i)
        findParameter (*l.instance, names[i])->setValueNotifyingHost (i % 2 == 0 ? 1.0f : 0.0f);

    l.instance->prepareToPlay (rate, blockSize);
    settle();

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;

    for (int k = 0; k < 60; ++k)
    {
        fillBlock (block, k);
        if (k % 10 == 4)
        {
            block.setSample (0, 9, std::numeric_limits<float>::quiet_NaN());
            block.setSample (1, 300, std::numeric_limits<float>::infinity());
            block.setSample (1, 301, -std::numeric_limits<float>::infinity());
        }

        l.instance->processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                ASSERT_TRUE (std::isfinite (block.getSample (c, i))) << "block " << k;
                peak = juce::jmax (peak, std::abs (block.getSample (c, i)));
            }
    }

    EXPECT_LT (peak, 100.0f);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::Values ("VST3", "LV2"),
                          [] (const ::testing::TestParamInfo<const char*>& param) { return std::string (param.param); });

TEST (PluginEditor, TheHostedVst3OpensTheFramedProductEditor)
{
    // The plug-in binary registers its own user interface when it is loaded;
    // without it a host would get JUCE's generic parameter editor instead.
    if (! orvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto hosted = loadVst3();
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    ASSERT_TRUE (hosted.instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (hosted.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // The product component with the frame's 4 px margins, under the header.
    EXPECT_EQ (editor->getWidth(), OrvaneEditor::defaultWidth + 8);
    EXPECT_EQ (editor->getHeight(), AP_Layout::headerHeight + OrvaneEditor::defaultHeight + 4 + 4);

    closeHostedEditor (*hosted.instance, editor, nullptr);
}
