#include "eq/OrvaneEQAP.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numEqParameters = 42;

juce::File vst3Bundle()
{
    // The library lies in "<bundle>/Contents/<architecture>".
    return juce::File (ORVANE_VST3_LIBRARY_DIR).getParentDirectory().getParentDirectory();
}

juce::File lv2Bundle()
{
    return juce::File (ORVANE_LV2_BUNDLE_DIR);
}

/** Lets posted start-up work (settings, default preset) finish, as a host's
    idle message loop would. */
void settle()
{
    orvane::test::runMessageLoopUntil ([] { return false; }, 300);
}

juce::StringArray expectedParameterNames()
{
    juce::StringArray names { "Mix", "Post Gain" };
    for (int n = 1; n <= 10; ++n)
        for (auto* stem : { "Freq ", "Res ", "Drive ", "Slope " })
            names.add (stem + juce::String (n));
    return names;
}

/** Stereo test signal for block `k`: a few tones and some fixed-seed noise. */
void fillBlock (juce::AudioBuffer<float>& buffer, int k)
{
    juce::Random random (1000 + k);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = (double) (k * buffer.getNumSamples() + i) / rate;
            const double tone = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 220.0 : 1250.0) * t)
                                + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * t);
            buffer.setSample (c, i, (float) tone + 0.02f * (random.nextFloat() - 0.5f));
        }
}

/** Renders `numBlocks` blocks of the test signal through `processor`. */
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, int numBlocks)
{
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int k = 0; k < numBlocks; ++k)
    {
        fillBlock (block, k);
        midi.clear();
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, k * blockSize, block, c, 0, blockSize);
    }
    return output;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

std::unique_ptr<juce::AudioProcessor> makeInProcess()
{
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

struct Loaded
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

/** The hosted parameter named `name` (hosts may order and extend the list). */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

/** The host-side normalised value of a real value, as the hosted plug-in
    itself converts it (a VST3 plug-in through its own mapping; JUCE's LV2
    host linearly between the ranges the plug-in declares). */
float hostNormalised (const Loaded& hosted, const juce::String& name, float real)
{
    return findParameter (*hosted.instance, name)->getValueForText (juce::String (real, 6));
}

juce::RangedAudioParameter& localParameter (juce::AudioProcessor& local, const juce::String& name)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (findParameter (local, name));
}

/** Sets the parameter `name` to a real value on both processors. */
void setOnBoth (const Loaded& hosted, juce::AudioProcessor& local, const juce::String& name, float real)
{
    auto& to = localParameter (local, name);
    findParameter (*hosted.instance, name)->setValueNotifyingHost (hostNormalised (hosted, name, real));
    to.setValueNotifyingHost (to.convertTo0to1 (real));
}

/** Puts every parameter of both processors at the in-process one's current
    real value, so host and plug-in agree whatever defaults the host assumed. */
void syncParameters (const Loaded& hosted, juce::AudioProcessor& local)
{
    for (const auto& name : expectedParameterNames())
    {
        auto& p = localParameter (local, name);
        setOnBoth (hosted, local, name, p.convertFrom0to1 (p.getValue()));
    }
}

/** Largest difference from block `firstBlock` on (load fade and ramps settled). */
float maxDifferenceFrom (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int firstBlock)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = firstBlock * blockSize; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

Loaded loadVst3()
{
    Loaded l;
    l.format = std::make_unique<juce::VST3PluginFormat>();
    l.format->findAllTypesForFile (l.descriptions, vst3Bundle().getFullPathName());
    if (! l.descriptions.isEmpty())
        l.instance = l.format->createInstanceFromDescription (*l.descriptions[0], rate, blockSize, l.error);
    return l;
}

Loaded loadLv2()
{
    Loaded l;
    l.format = std::make_unique<juce::LV2PluginFormat>();
    const auto uris = l.format->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()),
                                                       true, false);
    if (uris.contains (ORVANE_LV2_URI))
        l.format->findAllTypesForFile (l.descriptions, ORVANE_LV2_URI);
    if (! l.descriptions.isEmpty())
        l.instance = l.format->createInstanceFromDescription (*l.descriptions[0], rate, blockSize, l.error);
    return l;
}

class PluginHost : public ::testing::TestWithParam<const char*>
{
protected:
    Loaded load() const
    {
        return juce::String (GetParam()) == "VST3" ? loadVst3() : loadLv2();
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
