// What hosts do that the plug-in must take as they mean it: setting a
// parameter back to the value it read after a state load, and rendering
// without ever turning a message loop (offline renderers, render farms).

#include "plugin/HostedPlugins.h"

#include <gtest/gtest.h>

#include <thread>

using namespace hosted;

namespace
{
juce::MemoryBlock goodChunk()
{
    return storedChunk ("chunk-good-freq1-1234.5.bin");
}

/** The plug-in's state node inside what the VST3 host stores. */
juce::ValueTree storedNode (juce::AudioProcessor& hosted)
{
    juce::MemoryBlock stored;
    hosted.getStateInformation (stored);
    auto xml = juce::AudioProcessor::getXmlFromBinary (stored.getData(), (int) stored.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock component;
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    return juce::ValueTree::readFromData (component.getData(), component.getSize()).getChildWithName ("OrvaneEQ");
}

juce::ValueTree chunkNode (const juce::MemoryBlock& chunk)
{
    return juce::ValueTree::readFromData (chunk.getData(), chunk.getSize()).getChildWithName ("OrvaneEQ");
}

/** Every stored parameter value of `want` is in `got`. */
void expectSameParameterValues (const juce::ValueTree& got, const juce::ValueTree& want, const juce::String& label)
{
    ASSERT_TRUE (got.isValid()) << label;
    ASSERT_TRUE (want.isValid()) << label;
    int compared = 0;
    for (const auto& child : want)
    {
        if (! child.hasProperty ("value"))
            continue;
        const auto other = got.getChildWithName (child.getType());
        ASSERT_TRUE (other.isValid()) << label << ": " << child.getType().toString();
        const double w = child.getProperty ("value"), g = other.getProperty ("value");
        EXPECT_NEAR (g, w, 1.0e-5 * juce::jmax (1.0, std::abs (w))) << label << ": " << child.getType().toString();
        ++compared;
    }
    EXPECT_GE (compared, numEqParameters) << label;
}

/** Runs `work` on a thread of its own, standing in for the host's audio
    thread, while the message loop stays still. */
void onAudioThread (const std::function<void()>& work)
{
    std::thread audio (work);
    audio.join();
}

/** Renders, without turning the message loop, until band 1 of the fixture
    is heard (the load-save thread applies the state by itself), or a
    generous time has passed. */
bool soundsLoadedWithoutMessageLoop (juce::AudioProcessor& p)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() - start < 30000)
        if (std::abs (gainDbAt (p, 1234.5, 0, 10) - 4.6) < 0.1)
            return true;
    return false;
}

enum class SetOn { messageThread, audioThread };
enum class Start { fresh, afterLoad, afterLoadMessageLoopStill };

struct SetBackCase
{
    const char* label;
    SetOn setOn;
    Start start;
};

class HostedSetBack : public ::testing::TestWithParam<SetBackCase>
{
};
} // namespace

TEST_P (HostedSetBack, EveryParameterSetBackToTheValueTheHostReadReachesTheStateAndTheSound)
{
    const auto& c = GetParam();
    auto l = loadVst3();
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& plugin = *l.instance;
    plugin.prepareToPlay (rate, blockSize);
    render (plugin, 4);

    const bool loaded = c.start != Start::fresh;
    if (loaded)
    {
        // Audio runs, so the state goes to the load-save thread behind a fade.
        const auto stored = hostForm (l, goodChunk());
        plugin.setStateInformation (stored.getData(), (int) stored.getSize());

        if (c.start == Start::afterLoad)
        {
            // The host is told the loaded values on the message thread.
            ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&]
            {
                render (plugin, 1);
                auto* freq = findParameter (plugin, "Freq 1");
                return std::abs (freq->getText (freq->getValue(), 64).getFloatValue() - 1234.5f) < 0.05f
                       && std::abs (gainDbAt (plugin, 1234.5, 2, 10) - 4.6) < 0.1;
            }, 30000));
            orvane::test::runMessageLoopUntil ([] { return false; }, 100);
        }
        else
        {
            ASSERT_TRUE (soundsLoadedWithoutMessageLoop (plugin));
        }
    }

    const auto want = loaded ? chunkNode (goodChunk()) : storedNode (plugin);
    const auto gainBefore = gainDbAt (plugin, 1234.5, 2, 10);

    // Each parameter: away to an end of its range, a block, back to exactly
    // what the host read, a block.
    for (const auto& name : expectedParameterNames())
    {
        auto* param = findParameter (plugin, name);
        ASSERT_NE (param, nullptr) << name;
        const float read = param->getValue();
        const float away = read >= 0.5f ? 0.0f : 1.0f;

        const auto setAndRun = [&] (float value)
        {
            param->setValue (value);
            render (plugin, 1);
        };

        if (c.setOn == SetOn::audioThread)
        {
            onAudioThread ([&] { setAndRun (away); });
            onAudioThread ([&] { setAndRun (read); });
        }
        else
        {
            setAndRun (away);
            setAndRun (read);
        }

        EXPECT_EQ (param->getValue(), read) << name;
    }

    expectSameParameterValues (storedNode (plugin), want, c.label);
    EXPECT_NEAR (gainDbAt (plugin, 1234.5, 10, 10), gainBefore, 0.05) << c.label;
    if (loaded)
    {
        EXPECT_NEAR (gainBefore, 4.6, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P (ThreadsAndStarts, HostedSetBack,
                          ::testing::Values (SetBackCase { "message thread, fresh", SetOn::messageThread, Start::fresh },
                                             SetBackCase { "audio thread, fresh", SetOn::audioThread, Start::fresh },
                                             SetBackCase { "message thread, after a load", SetOn::messageThread, Start::afterLoad },
                                             SetBackCase { "audio thread, after a load", SetOn::audioThread, Start::afterLoad },
                                             SetBackCase { "audio thread, after a load, message loop still", SetOn::audioThread,
                                                           Start::afterLoadMessageLoopStill }),
                          [] (const ::testing::TestParamInfo<SetBackCase>& row)
                          {
                              return juce::String (row.param.label).retainCharacters ("abcdefghijklmnopqrstuvwxyz ")
                                  .replaceCharacter (' ', '_').toStdString();
                          });

//==============================================================================
namespace
{
/** The test signal itself, as a plug-in that passes it dry gives it back. */
juce::AudioBuffer<float> drySignal (int numBlocks)
{
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    for (int k = 0; k < numBlocks; ++k)
    {
        fillBlock (block, k);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, k * blockSize, block, c, 0, blockSize);
    }
    return output;
}

/** The in-process processor, fresh or with `chunk` applied, prepared afresh. */
std::unique_ptr<juce::AudioProcessor> reference (const juce::MemoryBlock* chunk)
{
    auto p = makeInProcess();
    if (chunk != nullptr)
        p->setStateInformation (chunk->getData(), (int) chunk->getSize());
    p->prepareToPlay (rate, blockSize);
    settle();
    p->releaseResources();
    p->prepareToPlay (rate, blockSize);
    return p;
}

// Blocks the load fade (50 ms) takes at 48 kHz, with one to spare.
constexpr int fadeBlocks = 6;
constexpr int renderedBlocks = 24;
} // namespace

TEST (HostedOffline, AVst3GivenAChunkSoundsProcessedFromTheFirstBlockAfterTheLoadFade)
{
    const auto chunk = goodChunk();
    auto expected = render (*reference (&chunk), renderedBlocks);

    for (const bool offline : { true, false })
    {
        SCOPED_TRACE (offline ? "offline" : "real time, before the first block");
        auto l = loadVst3();
        ASSERT_NE (l.instance, nullptr) << l.error;
        l.instance->setNonRealtime (offline);
        l.instance->prepareToPlay (rate, blockSize);

        const auto stored = hostForm (l, chunk);
        l.instance->setStateInformation (stored.getData(), (int) stored.getSize());

        // No message loop from here on.
        const auto heard = render (*l.instance, renderedBlocks);
        EXPECT_LT (differenceLevelDb (heard, expected, fadeBlocks), -80.0f);
        EXPECT_GT (differenceLevelDb (drySignal (renderedBlocks), expected, fadeBlocks), -40.0f);
    }
}

TEST (HostedOffline, AVst3GivenAChunkWhileAudioRunsSoundsProcessedWithoutTheMessageLoop)
{
    auto l = loadVst3();
    ASSERT_NE (l.instance, nullptr) << l.error;
    l.instance->prepareToPlay (rate, blockSize);
    render (*l.instance, 4);

    const auto stored = hostForm (l, goodChunk());
    l.instance->setStateInformation (stored.getData(), (int) stored.getSize());

    // The load-save thread fades out, applies and fades back in by itself.
    EXPECT_TRUE (soundsLoadedWithoutMessageLoop (*l.instance));
}

TEST (HostedOffline, AnLv2SoundsProcessedFromTheFirstBlockAfterTheLoadFadeFreshAndReprepared)
{
    auto expected = render (*reference (nullptr), renderedBlocks);
    ASSERT_GT (differenceLevelDb (drySignal (renderedBlocks), expected, fadeBlocks), -40.0f);

    auto l = loadLv2();
    ASSERT_NE (l.instance, nullptr) << l.error;
    l.instance->setNonRealtime (true);

    for (const char* when : { "fresh", "re-prepared", "re-prepared again" })
    {
        SCOPED_TRACE (when);
        // JUCE's LV2 host makes a new instance of the plug-in on every prepare
        // and hands it the state of the one before.
        l.instance->prepareToPlay (rate, blockSize);
        const auto heard = render (*l.instance, renderedBlocks);
        EXPECT_LT (differenceLevelDb (heard, expected, fadeBlocks), -80.0f);
        l.instance->releaseResources();
    }
}
