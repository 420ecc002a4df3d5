// One table over every topology: the ways a band runs its topologies (sample
// by sample, a still block, a vectorised chain of bands on every instruction
// set) give the same samples, and the small-signal sound is the display's.
#include "TopologyHarness.h"

#include "eq/BandChain.h"
#include "eq/CreativeFilter.h"
#include "eq/kernels/Chain.h"
#include "eq/topologies/FilterTopologyFactory.h"
#include "eq/topologies/SaturatedSVF.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace topology_test;

namespace
{
constexpr double rate = 96000.0;

struct Row
{
    int topology;
    Settings settings;  ///< mode, cutoff and the three values
    double referenceHz; ///< where the curve is compared from
    double probeHz;     ///< where it is compared (near the filter's action)
    bool curveIsExact = true; ///< false where the design's display is an approximation
};

// Small-signal settings of every topology. The curve's shape is compared
// (the level at the probe relative to the reference), because several
// topologies carry input scalings or saturator slopes the display leaves out.
// The unified cascade draws its stages with twice their damping, the Korg-35
// without the drive inside its loop, and the chord and formant banks add
// their filters' magnitudes without phase: their curves are not compared.
const Row rows[] = {
    { 0, { 7, 1000.0f, 6.0f, 0.0f, 24.0f }, 100.0, 1000.0 },
    { 1, { 1, 2000.0f, 0.707f, 0.0f, 24.0f }, 200.0, 3000.0 },
    { 2, { 1, 2000.0f, 0.707f, 0.0f, 24.0f }, 200.0, 3000.0 },
    { 3, { 1, 1000.0f, 0.707f, -1.0f, 2.0f }, 100.0, 1500.0, false },
    { 4, { 1, 1000.0f, 0.0f, 0.0f, 12.0f }, 100.0, 1500.0 },
    { 5, { 1, 1000.0f, 0.3f, 0.0f, 12.0f }, 100.0, 1500.0, false },
    { 6, { 7, 1000.0f, 2.0f, 0.75f, 24.0f }, 100.0, 1000.0 },
    { 7, { 1, 1000.0f, 0.707f, 0.0f, 0.0f }, 100.0, 1500.0 },
    { 8, { 3, 1000.0f, 20.0f, 1.0f, 0.0f }, 1250.0, 1000.0, false },
    { 9, { 1, 441.0f, 10.0f, 1.0f, 10.0f }, 441.0, 300.0 },
    { 10, { 1, 2000.0f, 30.0f, 1.0f, 5.0f }, 100.0, 300.0 },
    { 11, { 1, 1000.0f, 0.707f, 0.0f, 24.0f }, 100.0, 1500.0 },
    { 12, { 1, 1000.0f, 0.707f, 0.0f, 24.0f }, 100.0, 1500.0 },
    { 13, { 7, 1000.0f, 6.0f, 0.0f, 24.0f }, 100.0, 1000.0 },
    { 14, { 1, 200.0f, 0.707f, 0.0f, 24.0f }, 50.0, 300.0 },
    { 15, { 1, 1000.0f, 2.0f, 10.0f, 0.0f }, 700.0, 1200.0, false },
    { 16, { 1, 500.0f, 0.707f, 50.0f, 24.0f }, 100.0, 700.0 },
    { 17, { 1, 500.0f, 0.707f, 50.0f, 24.0f }, 100.0, 700.0 },
    { 18, { 7, 1000.0f, 6.0f, 0.0f, 24.0f }, 100.0, 1000.0 },
};

/** A topology of the row's type, its tolerances (where it has any) fixed. */
std::unique_ptr<FilterTopology> makeTopology (int index, int channel)
{
    if (index == 1)
        return std::make_unique<SaturatedSVF> (100 + channel);
    return createFilterTopology (index);
}

std::vector<float> noise (int n, juce::int64 seed, float level)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) n);
    for (auto& x : samples)
        x = level * (random.nextFloat() * 2.0f - 1.0f);
    return samples;
}

bool identical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

/** Three bands of the row's topology at slightly different cutoffs. */
std::vector<std::unique_ptr<CreativeFilter>> makeBands (const Row& row)
{
    std::vector<std::unique_ptr<CreativeFilter>> bands;
    for (int b = 0; b < 3; ++b)
    {
        auto band = std::make_unique<CreativeFilter>();
        band->setFrequency (row.settings.cutoff * (1.0f + 0.3f * (float) b));
        band->setResonance (row.settings.value2);
        band->setDrive (row.settings.value3);
        band->setOrder (row.settings.value4);
        band->setFilterMode (row.settings.mode);
        band->prepare ({ rate, 512, 2 });
        band->setTopologyIndex (row.topology);
        band->preparePendingTopology (row.topology);
        band->pendingTopologyReady = true;
        bands.push_back (std::move (band));
    }
    return bands;
}
} // namespace

TEST (EveryTopology, StillBlocksAreTheSampleBySampleResult)
{
    for (const auto& row : rows)
    {
        auto perSample = std::make_pair (makeTopology (row.topology, 0), makeTopology (row.topology, 1));
        auto block = std::make_pair (makeTopology (row.topology, 0), makeTopology (row.topology, 1));
        for (auto* t : { perSample.first.get(), block.first.get() })
            configure (*t, rate, row.settings, 0.0f);
        for (auto* t : { perSample.second.get(), block.second.get() })
            configure (*t, rate, row.settings, 1.0f);

        auto left = noise (3000, 1, 0.5f), right = noise (3000, 2, 0.5f);
        auto blockLeft = left, blockRight = right;

        for (size_t i = 0; i < left.size(); ++i)
            perSample.first->processSamplePair (*perSample.second, left[i], right[i]);
        for (int start = 0; start < 3000; start += 500)
            block.first->processBlockPair (*block.second, blockLeft.data() + start, blockRight.data() + start, 500);

        EXPECT_TRUE (identical (left, blockLeft) && identical (right, blockRight)) << "topology " << row.topology;

        // One channel alone.
        auto mono = noise (2000, 3, 0.5f), monoBlock = mono;
        auto single = makeTopology (row.topology, 0), singleBlock = makeTopology (row.topology, 0);
        configure (*single, rate, row.settings);
        configure (*singleBlock, rate, row.settings);
        for (auto& x : mono)
            x = single->processSample (x);
        singleBlock->processBlock (monoBlock.data(), 2000);
        EXPECT_TRUE (identical (mono, monoBlock)) << "topology " << row.topology << " (one channel)";
    }
}

TEST (EveryTopology, BandsInAChainSoundAsBandsOnTheirOwnOnEveryPath)
{
    const juce::ScopedNoDenormals noDenormals;

    for (const auto& row : rows)
        for (auto path : { kernels::ChainPath::sse2, kernels::ChainPath::avx2, kernels::ChainPath::avx512 })
        {
            // Each "Analog" band draws its own component tolerances, so two
            // sets of bands differ; its chain is checked lane by lane in the
            // kernel tests.
            if (row.topology == 1 || ! kernels::forceChainPath (path))
                continue;

            auto alone = makeBands (row);
            auto chained = makeBands (row);
            BandChain chain;
            chain.prepare (512);

            juce::AudioBuffer<float> a (2, 512), b (2, 512);
            juce::Random random (9);
            for (int k = 0; k < 12; ++k)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        a.setSample (c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
                b.makeCopyOf (a);

                juce::dsp::AudioBlock<float> block (a);
                for (auto& band : alone)
                    band->process (juce::dsp::ProcessContextReplacing<float> (block));

                for (auto& band : chained)
                    chain.processStereo (*band, b.getWritePointer (0), b.getWritePointer (1), 512);
                chain.flush (b.getWritePointer (0), b.getWritePointer (1), 512);

                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), 512 * sizeof (float)), 0)
                        << "topology " << row.topology << " on " << kernels::getChainPathName (path) << ", block " << k;
            }
        }

    kernels::resetChainPath();
}

TEST (EveryTopology, SmallSignalsSoundAsTheDisplayShows)
{
    for (const auto& row : rows)
    {
        if (! row.curveIsExact)
            continue;

        auto t = makeTopology (row.topology, 0);
        configure (*t, rate, row.settings);
        auto db = [&] (double hz)
        {
            return std::make_pair (toDb (measureSineGain (*t, hz, rate, 0.001f, 0.5)),
                                   toDb (t->getMagnitudeForFrequency ((float) hz, (float) rate)));
        };
        const auto reference = db (row.referenceHz), probe = db (row.probeHz);
        EXPECT_NEAR (probe.first - reference.first, probe.second - reference.second, 0.3)
            << "topology " << row.topology << " at " << row.probeHz << " Hz from " << row.referenceHz << " Hz";
    }
}
