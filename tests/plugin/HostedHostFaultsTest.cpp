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

juce::ValueTree chunkNode (const juce::MemoryBlock& chunk)
{
    return juce::ValueTree::readFromData (chunk.getData(), chunk.getSize()).getChildWithName ("OrvaneEQ");
}

/** The plug-in's state node in what the host stores, for either format. */
juce::ValueTree savedNode (const Loaded& l)
{
    return chunkNode (storedPluginChunk (l));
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

    const auto want = loaded ? chunkNode (goodChunk()) : savedNode (l);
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

    expectSameParameterValues (savedNode (l), want, c.label);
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

namespace
{
class HostedRenderer : public ::testing::TestWithParam<const char*>
{
};
} // namespace

// A renderer that hands a state over between two of its blocks, on the thread
// that runs them, in real-time mode and without a message loop, and then
// renders as fast as it can: 7 s of audio take a few milliseconds, far less
// than a load job waiting for the fade would take to look at it.
TEST_P (HostedRenderer, AStateHandedOverBetweenBlocksIsHeardAfterTheLoadFadeHoweverFastItRenders)
{
    auto l = load (GetParam());
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& plugin = *l.instance;
    plugin.prepareToPlay (rate, blockSize);

    // Audio has run for a while and the start-up work is done.
    render (plugin, 40);
    settle();
    render (plugin, 40);

    const auto stored = hostForm (l, goodChunk());
    plugin.setStateInformation (stored.getData(), (int) stored.getSize());

    // The first ten blocks hold the band's glide to its loaded settings.
    constexpr int windows = 66;
    for (int k = 0; k < windows; ++k)
    {
        const auto gain = gainDbAt (plugin, 1234.5, 0, 10);
        if (k > 0)
        {
            ASSERT_NEAR (gain, 4.6, 0.1) << "blocks " << 10 * k << " to " << 10 * k + 9 << " after the load";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedRenderer, ::testing::Values ("VST3", "LV2"));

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

//==============================================================================
namespace
{
double savedRealValue (const Loaded& l, const char* treeName)
{
    return savedNode (l).getChildWithName (treeName).getProperty ("value", -1.0);
}

/** Runs blocks of a steady sine at 1234.5 Hz at a real-time host's pace (a
    block's duration between blocks) without turning the message loop, and
    keeps each block's energy in and out. */
struct PacedSine
{
    juce::int64 sample = 0;
    std::vector<double> in, out;

    void run (juce::AudioProcessor& p, int numBlocks)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int k = 0; k < numBlocks; ++k)
        {
            fillSine (block, 1234.5, sample);
            sample += blockSize;
            in.push_back (energy (block));
            midi.clear();
            p.processBlock (block, midi);
            out.push_back (energy (block));
            juce::Thread::sleep (juce::roundToInt (1000.0 * blockSize / rate));
        }
    }

    static double energy (const juce::AudioBuffer<float>& block)
    {
        double e = 0.0;
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                e += juce::square ((double) block.getSample (c, i));
        return e;
    }

    /** Gain in dB over the `n` blocks from block `first`. */
    double gainDb (size_t first, size_t n) const
    {
        double e = 0.0, f = 0.0;
        for (auto k = first; k < first + n; ++k)
        {
            e += in[k];
            f += out[k];
        }
        return 10.0 * std::log10 (f / e);
    }
};

class HostedLoadWhileRunning : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (HostedLoadWhileRunning, AStateHandedOverWhileAnotherLoadsIsHeardWithoutTheMessageLoop)
{
    if (! orvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto l = load (GetParam());
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& plugin = *l.instance;
    plugin.prepareToPlay (rate, blockSize);
    juce::MemoryBlock own;
    plugin.getStateInformation (own);

    // The plug-in shown in a host's window: from here its own message thread
    // is the host's, which a host opening a project keeps busy.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::Component window;
    window.setBounds (editor->getBounds().withPosition (40, 40));
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    orvane::test::runMessageLoopUntil ([&] { return window.isShowing(); }, 30000);
    window.addAndMakeVisible (*editor);

    // Audio has run for a while, on an audio thread of its own, and the
    // start-up work is done.
    PacedSine sine;
    onAudioThread ([&] { sine.run (plugin, 10); });
    settle();
    onAudioThread ([&] { sine.run (plugin, 10); });

    // Two states in a row, as a host opening a project may hand over: the
    // first one's job holds the state lock while it waits for its fade.
    plugin.setStateInformation (own.getData(), (int) own.getSize());
    juce::Thread::sleep (30);
    const auto stored = hostForm (l, goodChunk());
    plugin.setStateInformation (stored.getData(), (int) stored.getSize());

    // Blocks at a real-time pace, the message loop still, until band 1 of
    // the second state is heard (within the load fade and its wait for the
    // fade-out when all is well, at most 10 s here), then for 1 s more.
    const auto loadedAt = sine.in.size();
    constexpr size_t window5 = 5;
    size_t reached = 0;
    for (int k = 0; k < 940 && reached == 0; ++k)
    {
        onAudioThread ([&] { sine.run (plugin, 1); });
        if (sine.in.size() >= loadedAt + window5
            && std::abs (sine.gainDb (sine.in.size() - window5, window5) - 4.6) < 0.1)
            reached = sine.in.size();
    }
    ASSERT_GT (reached, 0u) << "the state handed over last is never heard; the gain stays at "
                            << sine.gainDb (sine.in.size() - window5, window5) << " dB";
    RecordProperty ("blocksUntilHeard", (int) (reached - loadedAt));

    onAudioThread ([&] { sine.run (plugin, 94); });
    for (auto k = reached; k + window5 <= sine.in.size(); k += window5)
        EXPECT_NEAR (sine.gainDb (k, window5), 4.6, 0.1) << "blocks " << (k - loadedAt) << " after the load";

    closeHostedEditor (plugin, editor, &window);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedLoadWhileRunning, ::testing::Values ("VST3", "LV2"));

//==============================================================================
namespace
{
enum class Order
{
    setThenLoad,
    loadThenSet
};

struct OrderCase
{
    const char* format;
    Order order;
};

void PrintTo (const OrderCase& c, std::ostream* os)
{
    *os << c.format << (c.order == Order::setThenLoad ? ", set then load" : ", load then set");
}

/** "Freq 1" as the host shows it: its own value, in the plug-in's words. */
float shownFreq1 (juce::AudioProcessor& p)
{
    auto* param = findParameter (p, "Freq 1");
    return param->getText (param->getValue(), 64).getFloatValue();
}

class HostedSetAndLoad : public ::testing::TestWithParam<OrderCase>
{
};
} // namespace

TEST_P (HostedSetAndLoad, TheLaterOfAHostSetAndAStateLoadIsHeardAndSaved)
{
    const auto& c = GetParam();
    constexpr float setHz = 3000.0f;

    // What band 1 sounds like with the state's settings and the frequency the
    // host sets: the in-process processor, prepared afresh.
    const auto chunk = goodChunk();
    double expectedDb = 4.6, expectedHz = 1234.5;
    if (c.order == Order::loadThenSet)
    {
        auto ref = reference (&chunk);
        auto& freq = localParameter (*ref, "Freq 1");
        freq.setValueNotifyingHost (freq.convertTo0to1 (setHz));
        settle();
        expectedDb = gainDbAt (*ref, 1234.5, 40, 20);
        expectedHz = setHz;
        ASSERT_GT (std::abs (expectedDb - 4.6), 1.0);
    }

    auto l = load (c.format);
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& plugin = *l.instance;
    plugin.prepareToPlay (rate, blockSize);
    render (plugin, 4);
    settle();

    auto* freq1 = findParameter (plugin, "Freq 1");
    const auto setValue = hostNormalised (l, "Freq 1", setHz);
    const auto stored = hostForm (l, chunk);

    if (c.order == Order::setThenLoad)
    {
        // No block in between: the host hands the value over with the next.
        freq1->setValue (setValue);
        plugin.setStateInformation (stored.getData(), (int) stored.getSize());
    }
    else
    {
        plugin.setStateInformation (stored.getData(), (int) stored.getSize());
        render (plugin, 1);
        freq1->setValue (setValue);
    }

    // Blocks flow and the message loop turns until the sound, the saved state
    // and what the host shows settle where they belong (or time runs out).
    // The blocks come first: an LV2 host hears of a value only with a block.
    orvane::test::runMessageLoopUntil (
        [&]
        {
            const bool heard = std::abs (gainDbAt (plugin, 1234.5, 4, 10) - expectedDb) < 0.1;
            return heard && std::abs (savedRealValue (l, "Freq1") - expectedHz) < 0.5
                   && std::abs (shownFreq1 (plugin) - expectedHz) < 0.5;
        },
        20000);
    settle();
    render (plugin, 1);

    EXPECT_NEAR (gainDbAt (plugin, 1234.5, 20, 20), expectedDb, 0.1);
    EXPECT_NEAR (savedRealValue (l, "Freq1"), expectedHz, 0.5);
    EXPECT_NEAR (shownFreq1 (plugin), expectedHz, 0.5);
}

INSTANTIATE_TEST_SUITE_P (FormatsAndOrders, HostedSetAndLoad,
                          ::testing::Values (OrderCase { "VST3", Order::setThenLoad },
                                             OrderCase { "VST3", Order::loadThenSet },
                                             OrderCase { "LV2", Order::setThenLoad },
                                             OrderCase { "LV2", Order::loadThenSet }),
                          [] (const ::testing::TestParamInfo<OrderCase>& row) {
                              return std::string (row.param.format)
                                     + (row.param.order == Order::setThenLoad ? "_SetThenLoad" : "_LoadThenSet");
                          });
