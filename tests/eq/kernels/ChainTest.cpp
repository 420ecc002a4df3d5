// The vectorised chain against the serial kernels, on every instruction-set
// path this processor supports.
#include "eq/kernels/Chain.h"
#include "eq/kernels/Families.h"
#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace kernels;
using namespace kernels_test;

namespace
{
/** A clean cascade of `order` stages (in peak mode for order 1) with
    realistic coefficients, as lanes. */
std::vector<std::vector<float>> cleanBandLanes (std::mt19937& random, int mode, float slope, float cutoff, float value2)
{
    CleanCascade c;
    CascadeState<float> s;
    prepareCleanCascade (c, 96000.0);
    double mix[numModeMixWeights];
    fillStandardModeMix (mode, mix);
    c.cutoff = cutoff;
    c.resonance = value2;
    applyCascadeSlope (mode, slope / 12.0f, value2, c.boost, c.peakQ, c.order);
    updateCleanOrder (c, s, mix, std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
    updateCleanDamping (c, s, mode);
    setCleanStageCoefficients (c, cleanCutoffCoefficient (c), (float) mix[mixDry]);

    std::vector<std::vector<float>> lanes;
    for (int i = 0; i < c.activeStages; ++i)
        lanes.emplace_back (c.lane[i], c.lane[i] + CleanStage::numCoefficients);
    return lanes;
}

ChainSetup<float> randomCleanChain (std::mt19937& random, int numBands)
{
    ChainSetup<float> setup;
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };

    for (int b = 0; b < numBands; ++b)
    {
        const int mode = modes[random() % 10];
        const float slope = 12.0f + 84.0f * unit (random);
        const float cutoff = 20.0f * std::pow (1000.0f, unit (random));
        const float value2 = isGainMode (mode) ? -24.0f + 48.0f * unit (random) : 0.1f + 5.0f * unit (random);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto lanes = cleanBandLanes (random, mode, slope, cutoff, value2);
            if (ch == 0)
                setup.bandSizes.push_back ((int) lanes.size());
            for (auto& l : lanes)
                setup.coefficients[ch].push_back (l);
        }
    }

    // Some history in the states.
    std::uniform_real_distribution<float> state (-0.3f, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t lane = 0; lane < setup.coefficients[ch].size(); ++lane)
            setup.states[ch].push_back ({ state (random), state (random) });

    return setup;
}
} // namespace

TEST (Chain, CleanCascadesMatchTheSerialStagesBitForBitOnEveryPath)
{
    std::mt19937 random (2024);

    // Chains short and long (up to ten bands of eight stages), blocks shorter
    // and longer than the chain (so that filling and draining overlap).
    for (int round = 0; round < 40; ++round)
    {
        const int numBands = 1 + (int) (random() % 10);
        const int numSamples = round % 5 == 0 ? 1 + (int) (random() % 12) : 1 + (int) (random() % 700);
        const auto setup = randomCleanChain (random, numBands);
        const auto input = noiseBlock (random, numSamples, 0.5f);

        const auto expected = runSerial<CleanStage> (setup, input);

        for (auto path : supportedPaths())
        {
            const ScopedPath forced (path);
            ChainStorage storage;
            load (storage.singles, setup);
            auto output = input;
            ASSERT_TRUE (runChain (ChainFamily::clean, storage, output.left.data(), output.right.data(), numSamples));
            expectIdentical (output, expected.output, "clean round " + std::to_string (round) + " on " + getChainPathName (path));
            expectStates (storage.singles, expected, "clean round " + std::to_string (round) + " on " + getChainPathName (path));
        }
    }
}

TEST (Chain, AnUnhealthyBandOutputStopsTheRunAndFlagsItsLane)
{
    std::mt19937 random (7);

    for (auto path : supportedPaths())
    {
        const ScopedPath forced (path);

        // Three bands; the first one is driven far beyond the guard level by
        // huge noise, or gets a non-finite sample.
        for (float bad : { 1.0e9f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        {
            auto setup = randomCleanChain (random, 3);
            ChainStorage storage;
            load (storage.singles, setup);
            const auto before = storage.singles;
            auto block = noiseBlock (random, 300, 0.1f);
            for (int i = 150; i < 300; ++i)
                block.left[(size_t) i] = bad * (i % 3 == 0 ? -1.0f : 1.0f);

            EXPECT_FALSE (runChain (ChainFamily::clean, storage, block.left.data(), block.right.data(), 300))
                << getChainPathName (path) << " input " << bad;

            // Every lane's states are as they were: the caller reruns the block.
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < CleanStage::numStates; ++s)
                    for (int lane = 0; lane < storage.singles.numLanes; ++lane)
                        EXPECT_EQ (std::memcmp (&storage.singles.states[ch][s][lane], &before.states[ch][s][lane], sizeof (float)), 0);

            // The first band's output lane is flagged.
            EXPECT_EQ (storage.singles.unhealthy[setup.bandSizes[0] - 1], 1) << getChainPathName (path);
        }
    }
}
