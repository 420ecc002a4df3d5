// States handed to the built plug-ins through JUCE's VST3 and LV2 hosting:
// they come back whole, sound the same, and what the host itself shows of the
// parameters is what the plug-in holds.

#include "plugin/HostedPlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace hosted;

namespace
{
/** A transport that is stopped (as while a project opens) or running. */
struct Transport : public juce::AudioPlayHead
{
    explicit Transport (bool isPlaying) : playing (isPlaying) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setTimeInSamples (samples);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }

    bool playing;
    juce::int64 samples = 0;
};

std::unique_ptr<OrvaneEQAP> makeEq()
{
    return std::unique_ptr<OrvaneEQAP> (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
}

/** A chunk with every band in use, each in its own mode and topology, and
    every band setting, the post gain and the mix away from their defaults. */
juce::MemoryBlock richChunk()
{
    auto eq = makeEq();
    const int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
    const int topologies[] = { 13, 3, 6, 0, 8, 15, 1, 10, 5, 18 };

    for (int b = 0; b < OrvaneEQAP::numBands; ++b)
    {
        eq->bands[b]->isSet = true;
        eq->bands[b]->isEnabled = true;
        eq->setBandFilterType (b, modes[b]);
        eq->setBandTopology (b, topologies[b], false);

        // Resonance and drive kept moderate: a band that rings on by itself
        // would carry its history into any comparison of sound.
        for (int j = 0; j < 4; ++j)
        {
            const float spread = (float) ((b * 7 + j * 3) % 17) / 16.0f;
            const float top = (j == 1 || j == 2) ? 0.45f : 0.9f;
            eq->getBandParameter (b, j)->setValueInternal (0.1f + spread * (top - 0.1f), true, 0.0);
        }
    }

    eq->getPostGainParameter()->setRealValue (-3.5f);
    eq->getParam (0)->setRealValue (80.0f);

    juce::MemoryBlock chunk;
    eq->getStateInformation (chunk);
    return chunk;
}

/** Every EQ parameter's real value: of an in-process processor, or as the
    host shows it (its own value, turned into text by the plug-in's rules). */
std::vector<float> realValues (juce::AudioProcessor& p, bool asHostShows)
{
    std::vector<float> values;
    for (const auto& name : expectedParameterNames())
    {
        auto* param = findParameter (p, name);
        if (asHostShows)
            values.push_back (param->getText (param->getValue(), 64).getFloatValue());
        else
            values.push_back (dynamic_cast<juce::RangedAudioParameter&> (*param).convertFrom0to1 (param->getValue()));
    }
    return values;
}

/** `numBlocks` blocks of the test signal 34 dB down, so that no limiter ever
    acts (its gain would carry over from whatever came before). */
juce::AudioBuffer<float> renderQuietly (juce::AudioProcessor& processor, int numBlocks)
{
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int k = 0; k < numBlocks; ++k)
    {
        fillBlock (block, k);
        block.applyGain (0.02f);
        midi.clear();
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, k * blockSize, block, c, 0, blockSize);
    }
    return output;
}

bool closeEnough (float a, float b)
{
    return std::abs (a - b) <= 1.0e-3f * juce::jmax (1.0f, std::abs (b));
}

/** The in-process processor with `chunk` applied, prepared. */
std::unique_ptr<OrvaneEQAP> referenceWith (const juce::MemoryBlock& chunk)
{
    auto eq = makeEq();
    eq->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return ! eq->isBusy(); }, 10000));
    eq->prepareToPlay (rate, blockSize);
    settle();
    return eq;
}

class HostedState : public ::testing::TestWithParam<std::tuple<const char*, bool>>
{
};
} // namespace

TEST_P (HostedState, AStateComesBackWholeSoundsTheSameAndTheHostShowsIt)
{
    const juce::String format = std::get<0> (GetParam());
    const bool transportRunning = std::get<1> (GetParam());

    const auto chunk = richChunk();
    auto reference = referenceWith (chunk);
    const auto want = realValues (*reference, false);

    auto l = load (format);
    ASSERT_NE (l.instance, nullptr) << l.error;
    Transport transport (transportRunning);
    l.instance->setPlayHead (&transport);
    l.instance->prepareToPlay (rate, blockSize);
    settle();

    // A fresh instance, handed the state as its host stores it, with blocks
    // flowing, until what the host shows is the state (or time runs out).
    const auto stored = hostForm (l, chunk);
    l.instance->setStateInformation (stored.getData(), (int) stored.getSize());

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int k = 0;
    orvane::test::runMessageLoopUntil ([&]
    {
        fillBlock (block, k++);
        transport.samples += blockSize;
        l.instance->processBlock (block, midi);
        const auto shown = realValues (*l.instance, true);
        for (size_t i = 0; i < want.size(); ++i)
            if (! closeEnough (shown[i], want[i]))
                return false;
        return true;
    }, 30000);
    settle();

    const auto names = expectedParameterNames();
    const auto shown = realValues (*l.instance, true);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE (closeEnough (shown[i], want[i])) << names[(int) i] << ": host shows " << shown[i] << ", state holds " << want[i];

    // What the plug-in holds is heard: from the same start (both prepared
    // afresh) it sounds as the in-process processor with the same state.
    for (auto* p : { static_cast<juce::AudioProcessor*> (l.instance.get()), static_cast<juce::AudioProcessor*> (reference.get()) })
    {
        p->releaseResources();
        p->prepareToPlay (rate, blockSize);
    }
    settle();

    const auto heard = renderQuietly (*l.instance, 40);
    const auto expected = renderQuietly (*reference, 40);
    EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 1.0e-4f);
    EXPECT_LT (differenceLevelDb (heard, expected, 10), -100.0f);

    l.instance->setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (FormatsAndTransport, HostedState,
                          ::testing::Combine (::testing::Values ("VST3", "LV2"), ::testing::Bool()),
                          [] (const ::testing::TestParamInfo<std::tuple<const char*, bool>>& row)
                          {
                              return std::string (std::get<0> (row.param)) + (std::get<1> (row.param) ? "_Running" : "_Stopped");
                          });

namespace
{
float shownFrequency1 (juce::AudioProcessor& p)
{
    auto* param = findParameter (p, "Freq 1");
    return param->getText (param->getValue(), 64).getFloatValue();
}

class HostedDamagedChunk : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (HostedDamagedChunk, LeavesTheLoadedBandAndItsSoundAsTheyWere)
{
    auto l = load (GetParam());
    ASSERT_NE (l.instance, nullptr) << l.error;
    l.instance->prepareToPlay (rate, blockSize);
    settle();

    const auto good = storedChunk ("chunk-good-freq1-1234.5.bin");
    ASSERT_EQ (good.getSize(), 14192u);

    // One bit flipped: each still decodes, none is what the plug-in writes.
    const auto flipped = [&good] (size_t byte, int bit)
    {
        auto chunk = good;
        static_cast<juce::uint8*> (chunk.getData())[byte] ^= (juce::uint8) (1 << bit);
        return chunk;
    };

    const std::pair<const char*, juce::MemoryBlock> damagedChunks[] = {
        { "a size field", storedChunk ("chunk-onebit-416-flat-reset.bin") },
        { "the node's child count, leaving eight children over", flipped (914, 3) },
        { "Freq1 renamed Freq9", flipped (1701, 3) },
        { "the input Volume's skew", flipped (12253, 0) },
        { "the limiter's threshold, -6 dB become -1536 dB", flipped (875, 7) },
        { "the limiter's release, 10,000 samples become 6.5e8", flipped (912, 0) },
        { "band 4's frequency, 4940 Hz become 19.3 Hz", flipped (5048, 7) },
        { "the input Pan's skew, 1 become 1/256", flipped (12509, 7) },
        { "the output Pan's skew, 1 become 1/256", flipped (13548, 7) },
    };

    const auto storedGood = hostForm (l, good);
    l.instance->setStateInformation (storedGood.getData(), (int) storedGood.getSize());

    // Blocks flow until the band is heard where the chunk puts it (the state
    // is applied behind a short fade) and the host shows it there. The blocks
    // come first: an LV2 host hears of a loaded value only with a block's output.
    orvane::test::runMessageLoopUntil ([&]
    {
        const bool heard = std::abs (gainDbAt (*l.instance, 1234.5, 4, 20) - 4.6) < 0.1;
        return heard && std::abs (shownFrequency1 (*l.instance) - 1234.5f) < 0.05f;
    }, 30000);

    ASSERT_NEAR (shownFrequency1 (*l.instance), 1234.5f, 0.05f);
    const double gainBefore = gainDbAt (*l.instance, 1234.5, 40, 20);
    EXPECT_NEAR (gainBefore, 4.6, 0.1);

    juce::MemoryBlock stateBefore;
    l.instance->getStateInformation (stateBefore);

    for (const auto& [what, damaged] : damagedChunks)
    {
        SCOPED_TRACE (what);
        const auto storedDamaged = hostForm (l, damaged);
        l.instance->setStateInformation (storedDamaged.getData(), (int) storedDamaged.getSize());

        // What the plug-in would save at once: a handed-over state is saved as
        // soon as it is taken, so an unchanged state means it was refused.
        juce::MemoryBlock stateAfter;
        l.instance->getStateInformation (stateAfter);
        EXPECT_EQ (stateAfter, stateBefore);

        settle();
        EXPECT_NEAR (shownFrequency1 (*l.instance), 1234.5f, 0.05f);
        EXPECT_NEAR (gainDbAt (*l.instance, 1234.5, 40, 20), gainBefore, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedDamagedChunk, ::testing::Values ("VST3", "LV2"));

namespace
{
/** What a validator sets: the parameters a host may automate, but bypass. */
juce::Array<juce::AudioProcessorParameter*> automatableParameters (juce::AudioProcessor& instance)
{
    juce::Array<juce::AudioProcessorParameter*> params;
    for (auto* p : instance.getParameters())
        if (p->isAutomatable() && p != instance.getBypassParameter())
            params.add (p);
    return params;
}

class HostedValidatorState : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (HostedValidatorState, EveryParameterTheHostSetComesBackAsSoonAsTheStateIsHandedBack)
{
    // What a plug-in validator does: random values, take the state, other
    // random values, hand the state back, and read at once what the host shows
    // through its own parameter list.
    for (int seed : { 1, 2, 3, 7, 42, 99, 1234, 4321, 31337, 65535 })
    {
        auto l = load (GetParam());
        ASSERT_NE (l.instance, nullptr) << l.error;
        juce::Random random (seed);

        const auto params = automatableParameters (*l.instance);
        ASSERT_GE (params.size(), 42);

        for (auto* p : params)
            p->setValue (random.nextFloat());

        std::vector<float> taken;
        for (auto* p : params)
            taken.push_back (p->getValue());

        juce::MemoryBlock state;
        l.instance->getStateInformation (state);

        for (auto* p : params)
            p->setValue (random.nextFloat());

        l.instance->setStateInformation (state.getData(), (int) state.getSize());

        for (int i = 0; i < params.size(); ++i)
            EXPECT_NEAR (params[i]->getValue(), taken[(size_t) i], 0.1f)
                << params[i]->getName (64) << " not restored, seed " << seed;

        // And it stays so once the state has been applied.
        orvane::test::runMessageLoopUntil ([] { return false; }, 700);
        for (int i = 0; i < params.size(); ++i)
            EXPECT_NEAR (params[i]->getValue(), taken[(size_t) i], 0.1f)
                << params[i]->getName (64) << " after the state was applied, seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedValidatorState, ::testing::Values ("VST3"));

namespace
{
/** A host's audio thread: blocks of silence, one every few milliseconds,
    until it goes. */
struct RunningAudio
{
    explicit RunningAudio (juce::AudioProcessor& p)
        : thread ([this, &p]
          {
              juce::AudioBuffer<float> block (2, blockSize);
              juce::MidiBuffer midi;
              while (! stop.load())
              {
                  block.clear();
                  midi.clear();
                  p.processBlock (block, midi);
                  blocks.fetch_add (1);
                  std::this_thread::sleep_for (std::chrono::milliseconds (3));
              }
          })
    {
    }

    ~RunningAudio()
    {
        stop.store (true);
        thread.join();
    }

    /** Runs the message loop until `count` more blocks have run. */
    bool waitForBlocks (int count)
    {
        const auto target = blocks.load() + count;
        return orvane::test::runMessageLoopUntil ([&] { return blocks.load() >= target; }, 20000);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};
} // namespace

namespace
{
/** Every EQ value a state taken from the LV2 host holds, as an instance of
    the plug-in given its chunk holds them. */
std::vector<float> valuesOfState (const juce::MemoryBlock& lv2State)
{
    auto reference = makeInProcess();
    const auto chunk = pluginChunkIn (lv2State);
    reference->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (
        orvane::test::runMessageLoopUntil ([&] { return ! dynamic_cast<OrvaneEQAP&> (*reference).isBusy(); }, 20000));
    return realValues (*reference, false);
}

/** The values the host shows other than `expected`, each with what it shows. */
juce::String valuesShownOtherThan (juce::AudioProcessor& hosted, const std::vector<float>& expected)
{
    const auto shown = realValues (hosted, true);
    juce::StringArray off;
    for (size_t i = 0; i < shown.size(); ++i)
        if (! closeEnough (shown[i], expected[i]))
            off.add (expectedParameterNames()[(int) i] + " shows " + juce::String (shown[i]) + " for "
                     + juce::String (expected[i]));
    return off.joinIntoString (", ");
}
} // namespace

TEST (HostedLv2ValidatorState, WithAudioRunningEveryValueTheHostShowsEndsAtTheStateHandedBack)
{
    // The validator's sequence through JUCE's LV2 hosting, which hands values
    // over in its blocks and hears of the plug-in's only there: random
    // values, take the state, other random values, hand the state back. With
    // blocks running, the host's own writes meet what the plug-in tells it as
    // the state goes in; every value the host shows ends at the state's.
    for (int seed : { 1, 2, 3, 7, 42, 99, 1234, 4321 })
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        auto l = load ("LV2");
        ASSERT_NE (l.instance, nullptr) << l.error;
        l.instance->prepareToPlay (rate, blockSize);
        juce::Random random (seed);

        const auto params = automatableParameters (*l.instance);
        ASSERT_GE (params.size(), 42);

        RunningAudio audio (*l.instance);

        for (auto* p : params)
            p->setValue (random.nextFloat());
        ASSERT_TRUE (audio.waitForBlocks (10));
        juce::MemoryBlock state;
        l.instance->getStateInformation (state);

        for (auto* p : params)
            p->setValue (random.nextFloat());
        l.instance->setStateInformation (state.getData(), (int) state.getSize());

        const auto expected = valuesOfState (state);
        orvane::test::runMessageLoopUntil ([&] { return valuesShownOtherThan (*l.instance, expected).isEmpty(); },
                                           10000);
        EXPECT_EQ (valuesShownOtherThan (*l.instance, expected), "");
        EXPECT_EQ (storedPluginChunk (l), pluginChunkIn (state));
    }
}

TEST (HostedLv2ValidatorState, WithNoBlockBetweenTheHostsWritesAndTheLoadEveryValueTheHostShowsEndsAtTheState)
{
    // The same sequence as a validator runs it on one thread: the host's
    // second values are still only in its own copy when it hands the state
    // back (it hands values over in its blocks), then the message loop, a few
    // blocks and the message loop again. The load is newer than those writes:
    // every value the host shows ends at the state's.
    const struct
    {
        const char* name;
        int blocksBeforeSetting, blocksBeforeTaking;
    } rows[] = {
        { "no block before the state is taken", 2, 0 },
        { "the first values handed over before the state is taken", 2, 2 },
        { "no block ever before the load", 0, 0 },
    };

    for (const auto& row : rows)
    {
        for (int seed = 1; seed <= 12; ++seed)
        {
            SCOPED_TRACE (juce::String (row.name) + ", seed " + juce::String (seed));
            auto l = load ("LV2");
            ASSERT_NE (l.instance, nullptr) << l.error;
            l.instance->prepareToPlay (rate, blockSize);
            renderQuietly (*l.instance, row.blocksBeforeSetting);
            juce::Random random (seed);

            const auto params = automatableParameters (*l.instance);
            ASSERT_GE (params.size(), 42);

            for (auto* p : params)
                p->setValue (random.nextFloat());
            renderQuietly (*l.instance, row.blocksBeforeTaking);
            orvane::test::runMessageLoopUntil ([] { return false; }, 20);
            juce::MemoryBlock state;
            l.instance->getStateInformation (state);

            for (auto* p : params)
                p->setValue (random.nextFloat());
            l.instance->setStateInformation (state.getData(), (int) state.getSize());

            orvane::test::runMessageLoopUntil ([] { return false; }, 20);
            renderQuietly (*l.instance, 4);
            orvane::test::runMessageLoopUntil ([] { return false; }, 300);

            // The host hears of the plug-in's values only in its blocks: those
            // four carry the state's, however long the state takes to go in.
            EXPECT_EQ (valuesShownOtherThan (*l.instance, valuesOfState (state)), "");
            EXPECT_EQ (storedPluginChunk (l), pluginChunkIn (state));
        }
    }
}

TEST (HostedVst3State, AChunkWithADamagedTrailerIsRefusedOrReadAndNeverCrashes)
{
    auto l = loadVst3();
    ASSERT_NE (l.instance, nullptr) << l.error;
    l.instance->prepareToPlay (rate, blockSize);
    findParameter (*l.instance, "Post Gain")->setValue (0.25f);
    settle();

    // The component state as the wrapper wrote it: the plug-in's chunk, then
    // JUCE's trailer ending in an 8-byte size and "JUCEPrivateData".
    juce::MemoryBlock stored;
    l.instance->getStateInformation (stored);
    auto xml = juce::AudioProcessor::getXmlFromBinary (stored.getData(), (int) stored.getSize());
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
    const auto magic = juce::String ("JUCEPrivateData");
    ASSERT_GT (component.getSize(), (size_t) magic.length() + 8);
    ASSERT_EQ (juce::String::fromUTF8 ((const char*) component.getData() + component.getSize() - (size_t) magic.length(), magic.length()), magic);
    const size_t sizeField = component.getSize() - (size_t) magic.length() - 8;

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // One flipped bit in each byte of the size field, upper bytes included.
    for (int bit = 0; bit < 64; bit += 3)
    {
        auto damaged = component;
        static_cast<juce::uint8*> (damaged.getData())[sizeField + (size_t) (bit / 8)] ^= (juce::uint8) (1 << (bit % 8));

        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (damaged.toBase64Encoding());
        juce::MemoryBlock handedOver;
        juce::AudioProcessor::copyXmlToBinary (state, handedOver);
        l.instance->setStateInformation (handedOver.getData(), (int) handedOver.getSize());

        orvane::test::runMessageLoopUntil ([&]
        {
            fillBlock (block, 0);
            l.instance->processBlock (block, midi);
            return false;
        }, 30);
    }

    // Still there, still working, and the state was never replaced by garbage.
    settle();
    EXPECT_NEAR (findParameter (*l.instance, "Post Gain")->getValue(), 0.25f, 1.0e-4f);
    const auto out = render (*l.instance, 5);
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.01f);
}
