// A band given one block of huge (finite) input sounds, from the next block
// on, as a band that starts from rest; and the Oberheim cascade's response
// follows its slope without a step.
#include "TopologyHarness.h"

#include "eq/CreativeFilter.h"
#include "eq/topologies/FilterTopologyFactory.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <tuple>

namespace
{
constexpr double bandRate = 96000.0; // the EQ's rate for a 48 kHz host (oversampled)
constexpr int blockSize = 1024;

/** A band of `topology` in `mode` at 1234.5 Hz with the topology's defaults. */
struct Band
{
    CreativeFilter band;
    juce::AudioBuffer<float> buffer { 2, blockSize };

    Band (int topology, int mode)
    {
        band.setFilterMode (mode);
        band.prepare ({ bandRate, (juce::uint32) blockSize, 2 });
        band.setTopologyIndex (topology);
        band.preparePendingTopology (topology);
        band.pendingTopologyReady = true;
        band.setFrequency (1234.5f);
        band.setResonance (CreativeFilter::getParameterInfoFor (1, topology, mode).defaultValue);
        band.setDrive (CreativeFilter::getParameterInfoFor (2, topology, mode).defaultValue);
        band.setOrder (CreativeFilter::getParameterInfoFor (3, topology, mode).defaultValue);
        band.snapSmoothersToTargets();
    }

    /** Noise at -20 dBFS from `seed` (or +-`huge`, the sign at random); returns the output RMS. */
    double block (unsigned seed, float huge = 0.0f)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = noise (random);
                buffer.setSample (c, i, huge > 0.0f ? (x > 0.0f ? huge : -huge) : x);
            }

        juce::dsp::AudioBlock<float> audio (buffer);
        band.process (juce::dsp::ProcessContextReplacing<float> (audio));

        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                sum += juce::square ((double) buffer.getSample (c, i));
        return std::sqrt (sum / (2.0 * blockSize));
    }
};

class BandHugeInput : public ::testing::TestWithParam<std::tuple<int, int, float>>
{
};
} // namespace

/** The band that took the huge block goes on as a fresh band given the same
    normal input from the block after it: never silent for good, whatever
    the topology saturates, overflows or holds. */
TEST_P (BandHugeInput, TheNextBlocksSoundAsFromRest)
{
    const auto [topology, mode, level] = GetParam();
    Band hit (topology, mode), fresh (topology, mode);

    for (unsigned k = 0; k < 8; ++k)
        hit.block (k);
    hit.block (8, level);

    // The fresh band's swap to its topology fades over silence first.
    fresh.buffer.clear();
    juce::dsp::AudioBlock<float> silence (fresh.buffer);
    fresh.band.process (juce::dsp::ProcessContextReplacing<float> (silence));

    for (unsigned k = 9; k < 13; ++k)
    {
        const double heard = hit.block (k), fromRest = fresh.block (k);
        ASSERT_TRUE (std::isfinite (heard)) << "block " << k;
        // The "Analog" cascade detunes each instance at random by up to 1.5 %.
        EXPECT_NEAR (topology_test::toDb (heard + 1.0e-12), topology_test::toDb (fromRest + 1.0e-12), 1.0) << "block " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryTopologyTypeAndLevel, BandHugeInput,
                          ::testing::Combine (::testing::Range (0, numFilterTopologies),
                                              ::testing::Values (1, 2, 3, 4, 5, 6, 7, 9, 10, 11),
                                              ::testing::Values (1.0e10f, 1.0e15f, 1.0e30f, FLT_MAX)));

//==============================================================================
namespace
{
/** `topology` in `mode`, Freq 1234.5 Hz, the other values at their defaults. */
std::unique_ptr<FilterTopology> topologyAt (TopologyId id, int mode, float slope)
{
    auto topology = createFilterTopology (id);
    topology_test::Settings settings;
    settings.mode = mode;
    settings.cutoff = 1234.5f;
    settings.value2 = topology->getParameterInfoForMode (mode, 1).defaultValue;
    settings.value3 = topology->getParameterInfoForMode (mode, 2).defaultValue;
    settings.value4 = slope;
    topology_test::configure (*topology, bandRate, settings);
    return topology;
}

/** The shown magnitude at `hz` with the slope moved to `slope` (the same
    instance: "Analog" detunes each one at random). */
float magnitudeAtSlope (FilterTopology& topology, int mode, float slope, float hz)
{
    topology.forceParameterUpdate();
    topology.setParameters (1234.5f, topology.getParameterInfoForMode (mode, 1).defaultValue,
                            topology.getParameterInfoForMode (mode, 2).defaultValue, slope);
    return topology.getMagnitudeForFrequency (hz, (float) bandRate);
}

class SlopeContinuity : public ::testing::TestWithParam<std::tuple<TopologyId, int>>
{
};
} // namespace

/** At every whole stage count (and at the ends), the shown gain just above
    and just below the slope agrees with the gain at it: the fading-in stage
    moves the dampings gradually. */
TEST_P (SlopeContinuity, TheResponseHasNoStepAtWholeStageCounts)
{
    const auto [id, mode] = GetParam();
    auto topology = topologyAt (id, mode, 12.0f);

    for (float slope = 12.0f; slope <= 96.0f; slope += 12.0f)
        for (float hz : { 500.0f, 1234.5f, 3000.0f })
        {
            // Within 0.15 dB (a step was 2.3 dB), or 0.002 where the response
            // lies below -20 dB (near a notch a decibel moves by a lot).
            const float shown = magnitudeAtSlope (*topology, mode, slope, hz);
            const float tolerance = 0.018f * juce::jmax (shown, 0.1f);
            for (float moved : { juce::jmax (12.0f, slope - 0.01f), juce::jmin (96.0f, slope + 0.01f) })
                EXPECT_NEAR (magnitudeAtSlope (*topology, mode, moved, hz), shown, tolerance)
                    << "slope " << slope << " -> " << moved << ", " << hz << " Hz";
        }
}

INSTANTIATE_TEST_SUITE_P (SteppedCascades, SlopeContinuity,
                          ::testing::Combine (::testing::Values (TopologyId::saturatedSvf, TopologyId::oberheim),
                                              ::testing::Values (1, 2, 3, 4, 5, 6, 7, 9, 10, 11)));

/** As heard: the Oberheim low-pass at its centre frequency, between 12 and
    12.00008 dB/oct. */
TEST (OberheimSlope, TheHeardGainHasNoStepAboveTwelveDecibelsPerOctave)
{
    auto at12 = topologyAt (TopologyId::oberheim, 1, 12.0f), above12 = topologyAt (TopologyId::oberheim, 1, 12.00008f);
    const double heard = topology_test::measureSineGain (*at12, 1234.5, bandRate);
    EXPECT_NEAR (topology_test::toDb (topology_test::measureSineGain (*above12, 1234.5, bandRate)), topology_test::toDb (heard), 0.05);
}
