// Cost of the state-variable topologies: one band (two channel instances) at
// 96 kHz, 512-sample blocks, driven as the band drives them: per sample the
// settings (on every sample while a ramp runs), then both channels together.
// Items are band samples (one per channel pair), so "ns per item" is ns per
// sample per stereo band. Run with --benchmark_repetitions=5 and compare the
// "_min" rows: the machine may be shared.
#include "eq/topologies/FilterTopologyFactory.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 96000.0;
constexpr int blockSize = 512;

struct BandSetting
{
    int mode;
    float cutoff, value2, value3, slope;
    bool smoothing; ///< setParameters on every sample (a settings ramp), else once per block
    bool rampAll = false; ///< the ramp moves the second and third values too, not just the cutoff
};

void runBand (benchmark::State& state, int index, BandSetting setting)
{
    std::unique_ptr<FilterTopology> channels[2] = { createFilterTopology (index), createFilterTopology (index) };
    for (int c = 0; c < 2; ++c)
    {
        channels[c]->prepare ({ rate, (juce::uint32) blockSize, 2 });
        channels[c]->reset();
        channels[c]->channelPosition = (float) c;
        channels[c]->setFilterMode (setting.mode);
        channels[c]->forceParameterUpdate();
        channels[c]->setParameters (setting.cutoff, setting.value2, setting.value3, setting.slope);
    }

    juce::Random random (1234);
    std::vector<float> left (blockSize), right (blockSize);
    for (int n = 0; n < blockSize; ++n)
    {
        left[(size_t) n] = random.nextFloat() * 2.0f - 1.0f;
        right[(size_t) n] = random.nextFloat() * 2.0f - 1.0f;
    }

    juce::ScopedNoDenormals noDenormals;
    float sweep = 0.0f;
    auto& first = *channels[0];
    auto& second = *channels[1];
    for (auto _ : state)
    {
        // Per-block modulation of the cutoff, +-10 %.
        sweep = sweep > 1.0f ? 0.0f : sweep + 0.05f;
        const float cutoff = setting.cutoff * (0.9f + 0.2f * sweep);

        if (! setting.smoothing)
        {
            first.setParameters (cutoff, setting.value2, setting.value3, setting.slope);
            second.setParameters (cutoff, setting.value2, setting.value3, setting.slope);
        }

        for (int n = 0; n < blockSize; ++n)
        {
            if (setting.smoothing)
            {
                const float rampedCutoff = cutoff + (float) n * 0.01f;
                const float ramp = setting.rampAll ? (float) n * 1.0e-4f : 0.0f;
                const float value2 = setting.value2 - ramp, value3 = setting.value3 - ramp;
                first.setParameters (rampedCutoff, value2, value3, setting.slope);
                second.setParameters (rampedCutoff, value2, value3, setting.slope);
            }

            float l = left[(size_t) n], r = right[(size_t) n];
            first.processSamplePair (second, l, r);
            left[(size_t) n] = l * 0.5f + (random.nextFloat() - 0.5f) * 0.5f;
            right[(size_t) n] = r * 0.5f + (random.nextFloat() - 0.5f) * 0.5f;
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// Typical: peak/low-pass at 24 dB/oct with default-ish values, settings held.
// Worst: 96 dB/oct (eight stages), top drive/resonance, a ramp on every sample.
const BandSetting typicalLowPass { 1, 1000.0f, 0.707f, 25.0f, 24.0f, false };
const BandSetting typicalPeak { 7, 1000.0f, 6.0f, 25.0f, 24.0f, false };
const BandSetting worst { 1, 3000.0f, 10.0f, 100.0f, 96.0f, true };
const BandSetting worstMirrorCentre { 1, 3000.0f, 10.0f, 50.0f, 96.0f, true };
// Every value ramping: the cascades also redo their resonance and stage work per sample.
const BandSetting worstAllRamps { 1, 3000.0f, 10.0f, 100.0f, 96.0f, true, true };
const BandSetting worstMirrorAllRamps { 1, 3000.0f, 10.0f, 50.0f, 96.0f, true, true };

double minimumOf (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
}
} // namespace

#define ORVANE_TOPOLOGY_BENCH(name, index, setting) \
    static void name (benchmark::State& state) { runBand (state, index, setting); } \
    BENCHMARK (name)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", minimumOf);

ORVANE_TOPOLOGY_BENCH (CleanSVF_Typical, 0, typicalLowPass)
ORVANE_TOPOLOGY_BENCH (CleanSVF_Worst, 0, worst)
ORVANE_TOPOLOGY_BENCH (LinearSVF_Typical, 13, typicalPeak)
ORVANE_TOPOLOGY_BENCH (LinearSVF_Worst, 13, worst)
ORVANE_TOPOLOGY_BENCH (SaturatedSVF_Typical, 1, typicalLowPass)
ORVANE_TOPOLOGY_BENCH (SaturatedSVF_Worst, 1, worst)
ORVANE_TOPOLOGY_BENCH (SaturatedSVF_WorstAllRamps, 1, worstAllRamps)
ORVANE_TOPOLOGY_BENCH (SaturatedStageSVF_Typical, 2, typicalLowPass)
ORVANE_TOPOLOGY_BENCH (SaturatedStageSVF_Worst, 2, worst)
ORVANE_TOPOLOGY_BENCH (MetamorphFilter_Typical, 14, typicalLowPass)
ORVANE_TOPOLOGY_BENCH (MetamorphFilter_Worst, 14, worst)
ORVANE_TOPOLOGY_BENCH (MorphFilter_Typical, 18, typicalLowPass)
ORVANE_TOPOLOGY_BENCH (MorphFilter_Worst, 18, worst)
ORVANE_TOPOLOGY_BENCH (MirrorSVF_Typical, 16, typicalLowPass)
ORVANE_TOPOLOGY_BENCH (MirrorSVF_Worst, 16, worstMirrorCentre)
ORVANE_TOPOLOGY_BENCH (MirrorSVF_WorstAllRamps, 16, worstMirrorAllRamps)
ORVANE_TOPOLOGY_BENCH (SkewedMirror_Typical, 17, typicalLowPass)
ORVANE_TOPOLOGY_BENCH (SkewedMirror_Worst, 17, worstMirrorCentre)
ORVANE_TOPOLOGY_BENCH (SkewedMirror_WorstAllRamps, 17, worstMirrorAllRamps)
