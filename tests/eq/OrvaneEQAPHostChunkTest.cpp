// Host chunks of the EQ as the built VST3 hands them to a host (JUCE's
// trailer included): a chunk that still decodes but that the EQ could not
// have written is refused whole, and every chunk it writes loads whole.

#include "eq/OrvaneEQAP.h"
#include "eq/SteadyGain.h"
#include "eq/topologies/FilterTopologyFactory.h"
#include "modulation/ModulationFunctions.h"
#include "services/MySharedData.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::MemoryBlock loadChunk (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

const juce::File hostChunks = juce::File (ORVANE_TEST_DATA_DIR).getChildFile ("host-chunks");

/** An EQ as the VST3 build makes it (with a bypass parameter of its own),
    playing. */
std::unique_ptr<OrvaneEQAP> makePlayingEq()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<juce::AudioProcessor> holder (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    std::unique_ptr<OrvaneEQAP> eq (dynamic_cast<OrvaneEQAP*> (holder.release()));
    eq->prepareToPlay (rate, blockSize);
    return eq;
}

/** Plays blocks until whatever the EQ was handed is applied (the apply job
    waits for the load fade, so audio must run). */
void settleWhilePlaying (OrvaneEQAP& eq)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto start = juce::Time::getMillisecondCounter();
    orvane::test::runMessageLoopUntil (
        [&]
        {
            block.clear();
            eq.processBlock (block, midi);
            return juce::Time::getMillisecondCounter() - start > 200 && ! eq.isBusy();
        },
        10000);
}

void deliver (OrvaneEQAP& eq, const juce::MemoryBlock& chunk)
{
    eq.setStateInformation (chunk.getData(), (int) chunk.getSize());
    settleWhilePlaying (eq);
}

juce::MemoryBlock stateOf (OrvaneEQAP& eq)
{
    juce::MemoryBlock block;
    eq.getStateInformation (block);
    return block;
}

juce::ValueTree nodeOf (const juce::MemoryBlock& chunk)
{
    return juce::ValueTree::readFromData (chunk.getData(), chunk.getSize()).getChildWithName ("OrvaneEQ");
}

/** Every property `want` holds, in it and in its children (found by type),
    `got` holds too, numbers within float rounding. */
void expectHolds (const juce::ValueTree& got, const juce::ValueTree& want, const juce::String& path)
{
    ASSERT_TRUE (got.isValid()) << path;

    for (int i = 0; i < want.getNumProperties(); ++i)
    {
        const auto key = want.getPropertyName (i);
        const auto& w = want[key];
        const auto& g = got[key];
        const auto where = path + "." + key.toString();

        if (w.isDouble())
            EXPECT_NEAR ((double) g, (double) w, 1.0e-4 * juce::jmax (1.0, std::abs ((double) w))) << where;
        else
            EXPECT_EQ (g.toString(), w.toString()) << where;
    }

    for (const auto& child : want)
        expectHolds (got.getChildWithName (child.getType()), child, path + "/" + child.getType().toString());
}

/** Delivers each chunk to a fresh EQ, which then holds everything the chunk
    holds. */
void expectEachLoadsWhole (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& chunks)
{
    for (const auto& [what, chunk] : chunks)
    {
        SCOPED_TRACE (what);
        ASSERT_GT (chunk.getSize(), 1000u);

        auto eq = makePlayingEq();
        settleWhilePlaying (*eq);
        deliver (*eq, chunk);

        expectHolds (nodeOf (stateOf (*eq)), nodeOf (chunk), "OrvaneEQ");
    }
}

/** The stored value and current range of band parameter `j` of `band` in a
    chunk. */
struct StoredBandParameter
{
    double value, currentStart, currentEnd;
};

StoredBandParameter storedBandParameter (OrvaneEQAP& eq, const juce::MemoryBlock& chunk, int band, int j)
{
    const auto child = nodeOf (chunk).getChildWithName (eq.getBandParameter (band, j)->getTreeName());
    return { child["value"], child["UnQ_Prop_CurrentRange_min"], child["UnQ_Prop_CurrentRange_max"] };
}
} // namespace

TEST (OrvaneEQAPHostChunk, AChunkThatStillDecodesButTheEqCouldNotHaveWrittenIsRefusedWhole)
{
    // One bit flipped in the stored chunk (offsets into the 14,192 bytes the
    // host stores); each still decodes with JUCE's own reader.
    const struct
    {
        size_t byte;
        int bit;
        juce::uint8 original;
        const char* what;
    } cases[] = {
        { 914, 3, 46, "the state node's child count: 38 children load, the rest are left over" },
        { 1701, 3, '1', "\"Freq1\" becomes \"Freq9\": band 9's frequency twice, band 1's missing" },
        { 2737, 0, '2', "\"Freq2\" becomes \"Freq3\"" },
        { 4809, 0, '4', "\"Freq4\" becomes \"Freq5\"" },
        { 12253, 0, 0x40, "the input Volume's skew: 2.95 becomes 193,434" },
        { 12253, 3, 0x40, "the input Volume's skew: 2.95 becomes 1e39" },
        { 13292, 0, 0x40, "the output Volume's skew: 2.95 becomes 193,434" },
        { 13292, 3, 0x40, "the output Volume's skew: 2.95 becomes 1e39" },
        { 875, 7, 0x18, "the limiter's threshold: -6 dB becomes -1536 dB, silencing the output" },
        { 876, 7, 0xc0, "the limiter's threshold: -6 dB becomes +6 dB" },
        { 894, 7, 0x40, "the limiter's attack: 100 samples becomes -100" },
        { 911, 7, 0xc3, "the limiter's release: 10,000 samples becomes 39" },
        { 912, 0, 0x40, "the limiter's release: 10,000 samples becomes 6.5e8" },
        { 1359, 7, 0xf0, "Mix's skew: 1 becomes 1/256" },
        { 5048, 7, 0xb3, "band 4's frequency: 4940 Hz becomes 19.3 Hz, below its 20 Hz" },
        { 12252, 7, 0x07, "the input Volume's skew: 2.95 becomes 756" },
        { 12509, 7, 0xf0, "the input Pan's skew: 1 becomes 1/256, its middle hard right" },
        { 13548, 7, 0xf0, "the output Pan's skew: 1 becomes 1/256" },
        { 1422, 6, 0x40, "Mix: 100 % becomes 5.6e-307, a double no float equals, read as 0 %" },
        { 2036, 6, 0x40, "band 1's Res current range: its end 24 becomes 1.3e-307, taking the value to 0" },
    };

    const auto good = loadChunk (hostChunks.getChildFile ("chunk-good-freq1-1234.5.bin"));
    ASSERT_EQ (good.getSize(), 14192u);

    auto eq = makePlayingEq();
    settleWhilePlaying (*eq);
    deliver (*eq, good);

    // Band 1 at 1234.5 Hz, +4.6 dB there: a sound a half-loaded state loses.
    ASSERT_NEAR (eq->getBandParameter (0, 0)->getRealValue(), 1234.5f, 0.01f);
    const auto gainBefore = eq_test::steadyGainDbAt (*eq, 1234.5);
    ASSERT_NEAR (gainBefore, 4.6, 0.1);
    const auto stateBefore = stateOf (*eq);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (static_cast<const juce::uint8*> (good.getData())[c.byte], c.original) << "the fixture moved";

        auto damaged = good;
        static_cast<juce::uint8*> (damaged.getData())[c.byte] ^= (juce::uint8) (1 << c.bit);
        ASSERT_TRUE (juce::ValueTree::readFromData (damaged.getData(), damaged.getSize()).isValid());

        deliver (*eq, damaged);

        EXPECT_EQ (stateOf (*eq), stateBefore) << "the state before stays, exactly";
        EXPECT_NEAR (eq->getBandParameter (0, 0)->getRealValue(), 1234.5f, 0.01f);
        EXPECT_NEAR (eq_test::steadyGainDbAt (*eq, 1234.5), gainBefore, 0.01);
    }
}

TEST (OrvaneEQAPHostChunk, EveryChunkTheEqWritesLoadsWhole)
{
    // What a user sets: bands moved, a mode and a topology changed, a range
    // narrowed in the parameter editor, the strips, the limiter, modulators
    // with a link.
    auto source = makePlayingEq();
    settleWhilePlaying (*source);
    source->getBandParameter (0, 0)->setRealValue (2500.0f);
    source->getBandParameter (2, 1)->setRealValue (3.0f);
    source->setBandFilterType (1, 1);
    source->setBandTopology (3, 2, false);
    source->bands[6]->isSet = true;
    source->bands[6]->isEnabled = true;
    {
        auto* freq = source->getBandParameter (4, 0);
        const auto max = freq->getMaxRange();
        freq->setCurrentRange (max.convertFrom0to1 (0.2f), max.convertFrom0to1 (0.8f));
    }
    source->inputStrip.volume.setRealValue (-6.0f);
    source->outputStrip.pan.setRealValue (30.0f);
    source->eqLimiter.threshold = -3.0f;
    source->setNumMods (3);
    source->setModType (1, lfoMod);
    {
        const juce::ScopedLock sl (source->modulators.getLock());
        toggleModLink (source->getBandParameter (0, 0), source->modulators[1], false);
    }
    settleWhilePlaying (*source);
    const auto fresh = stateOf (*source);

    // As the VST3 build stores it: the wrapper's trailer after the tree.
    juce::MemoryBlock freshAsVst3 (fresh);
    {
        juce::MemoryOutputStream trailer (freshAsVst3, true);
        trailer.writeInt64 (0);
        trailer.writeInt64 (0);
        trailer << "JUCEPrivateData";
    }

    const juce::File storedByEarlierBuilds =
        juce::File (ORVANE_TEST_DATA_DIR).getChildFile ("../../fuzz/corpus/HostChunkFuzz");

    const struct
    {
        juce::String what;
        juce::MemoryBlock chunk;
    } chunks[] = {
        { "the stored chunk", loadChunk (hostChunks.getChildFile ("chunk-good-freq1-1234.5.bin")) },
        { "eq-state-0", loadChunk (storedByEarlierBuilds.getChildFile ("eq-state-0")) },
        { "eq-state-1", loadChunk (storedByEarlierBuilds.getChildFile ("eq-state-1")) },
        { "eq-state-2", loadChunk (storedByEarlierBuilds.getChildFile ("eq-state-2")) },
        { "a fresh chunk", fresh },
        { "a fresh chunk with the VST3 wrapper's trailer", freshAsVst3 },
    };

    std::vector<std::pair<juce::String, juce::MemoryBlock>> all;
    for (const auto& c : chunks)
        all.emplace_back (c.what, c.chunk);
    expectEachLoadsWhole (all);
}

TEST (OrvaneEQAPHostChunk, AValueTheHostSetBeyondARangeNarrowedInTheParameterEditorLoadsWhole)
{
    // The EQ stores the host's view of a value, which the host's automation
    // sets anywhere in the whole range while the sound keeps to the narrowed
    // one: a chunk holding a value outside its current range is one the EQ
    // writes. The first two are, byte for byte, the stored chunk with a bit
    // of band 1's current range flipped (the tree, without the trailer).
    std::vector<std::pair<juce::String, juce::MemoryBlock>> chunks;
    const auto good = loadChunk (hostChunks.getChildFile ("chunk-good-freq1-1234.5.bin"));

    const struct
    {
        size_t flippedByte;
        float start, end;
    } narrowedFreq1[] = { { 1740, 5120.0f, 20000.0f }, { 1777, 20.0f, 78.125f } };

    for (const auto& n : narrowedFreq1)
    {
        auto eq = makePlayingEq();
        settleWhilePlaying (*eq);
        deliver (*eq, good);

        // The user narrows the range, the host's automation sets the value
        // it had before (1234.5 Hz), the sound takes the nearer end.
        auto* freq = eq->getBandParameter (0, 0);
        const auto hostValue = freq->getValue();
        freq->setCurrentRange (n.start, n.end);
        freq->setValue (hostValue);
        settleWhilePlaying (*eq);
        ASSERT_NEAR (freq->getRealValue(), n.start > 1234.5f ? n.start : n.end, 0.1f);

        auto flipped = good;
        static_cast<juce::uint8*> (flipped.getData())[n.flippedByte] ^= 0x80;
        const auto chunk = stateOf (*eq);
        ASSERT_EQ (chunk, juce::MemoryBlock (flipped.getData(), chunk.getSize()));
        chunks.emplace_back ("Freq 1 narrowed to " + juce::String (n.start) + ".." + juce::String (n.end)
                                 + " Hz, the host at 1234.5 Hz",
                             chunk);
    }
    {
        // Inverted, a parameter stores its host view mirrored.
        auto eq = makePlayingEq();
        settleWhilePlaying (*eq);
        auto* freq = eq->getBandParameter (1, 0);
        freq->setCurrentRange (200.0f, 800.0f);
        freq->setRealValue (500.0f);
        freq->setInverted (true);
        settleWhilePlaying (*eq);

        const auto chunk = stateOf (*eq);
        const auto stored = storedBandParameter (*eq, chunk, 1, 0);
        ASSERT_FALSE (stored.value >= stored.currentStart && stored.value <= stored.currentEnd) << stored.value;
        chunks.emplace_back ("Freq 2 narrowed to 200..800 Hz and inverted", chunk);
    }

    // Every topology, each band's second parameter (which topologies
    // relabel) narrowed with the host beyond it, in a mode of each kind.
    const int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
    for (int firstTopology = 0; firstTopology < numFilterTopologies; firstTopology += OrvaneEQAP::numBands)
    {
        auto eq = makePlayingEq();
        settleWhilePlaying (*eq);

        for (int b = 0; b < OrvaneEQAP::numBands; ++b)
        {
            eq->bands[b]->isSet = true;
            eq->bands[b]->isEnabled = true;
            eq->setBandFilterType (b, modes[(b + firstTopology) % OrvaneEQAP::numBands]);
            eq->setBandTopology (b, juce::jmin (firstTopology + b, numFilterTopologies - 1), false);

            auto* second = eq->getBandParameter (b, 1);
            const auto max = second->getMaxRange();
            second->setCurrentRange (max.convertFrom0to1 (0.3f), max.convertFrom0to1 (0.6f));
            second->setValue (0.95f);
        }
        settleWhilePlaying (*eq);

        const auto chunk = stateOf (*eq);
        const auto stored = storedBandParameter (*eq, chunk, 0, 1);
        ASSERT_GT (stored.value, stored.currentEnd);
        chunks.emplace_back ("topologies from " + juce::String (firstTopology), chunk);
    }

    expectEachLoadsWhole (chunks);
}

TEST (OrvaneEQAPHostChunk, ModulatorsOfEveryKindAndTheLimiterAtItsPanelsEndsLoadWhole)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> chunks;
    {
        auto eq = makePlayingEq();
        settleWhilePlaying (*eq);

        const int kinds[] = { lfoMod, envFollowerMod, adsrMod, sequencerMod, curveMod, audioRateMod };
        eq->setNumMods ((int) std::size (kinds));
        for (int i = 0; i < (int) std::size (kinds); ++i)
        {
            eq->setModType (i, kinds[i]);
            const juce::ScopedLock sl (eq->modulators.getLock());
            toggleModLink (eq->getBandParameter (i, i % 4), eq->modulators[i], false);
        }
        settleWhilePlaying (*eq);
        chunks.emplace_back ("a modulator of each kind, each linked", stateOf (*eq));
    }

    // The limiter panel's times turn into samples at the processing rate: a
    // host that moves from 48 kHz to 768 kHz keeps the EQ oversampled by 2.
    for (const bool longest : { false, true })
    {
        auto eq = makePlayingEq();
        settleWhilePlaying (*eq);
        eq->prepareToPlay (longest ? 768000.0 : rate, blockSize);

        const auto samplesPerMs = getSharedData()->getSampleRate() / 1000.0;
        eq->eqLimiter.setThreshold (longest ? SimpleLimiter::panelMaxThresholdDb : SimpleLimiter::panelMinThresholdDb);
        eq->eqLimiter.setAttack (
            (float) ((longest ? SimpleLimiter::panelMaxAttackMs : SimpleLimiter::panelMinAttackMs) * samplesPerMs));
        eq->eqLimiter.setRelease (
            (float) ((longest ? SimpleLimiter::panelMaxReleaseMs : SimpleLimiter::panelMinReleaseMs) * samplesPerMs));

        if (longest)
        {
            ASSERT_EQ (samplesPerMs, 1536.0);
        }

        chunks.emplace_back (longest ? "the limiter's longest times at 768 kHz"
                                     : "the limiter's shortest times at 48 kHz",
                             stateOf (*eq));
    }

    expectEachLoadsWhole (chunks);
}
