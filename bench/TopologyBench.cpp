// Cost of every topology as the EQ runs it: ten bands of one topology in
// series at 96 kHz (a 48 kHz host, oversampled), stereo, 1024-sample blocks
// (512-frame host blocks), through the same band chain as the EQ's processor.
// Still bands of a chain family run as one vectorised chain; the others, and
// bands whose settings move, run band by band.
//
// "ns_per_band_sample" is the time per stereo sample per band. At 96 kHz, ten
// bands at 5x real time allow 1e9 / (96000 x 5 x 10) = 208 ns.
//
// Arguments: the topology index, the setting (0 typical, 1 worst) and the
// instruction-set path of the chains (0 SSE2, 1 AVX2, 2 AVX-512; skipped where
// the processor lacks it). Run with --benchmark_repetitions=5 and compare the
// "_min" rows: the machine may be shared.
#include "eq/BandChain.h"
#include "eq/CreativeFilter.h"
#include "eq/kernels/Chain.h"
#include "eq/topologies/FilterTopologyFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::modeLowPass;
using kernels::modePeak;

namespace
{
constexpr double rate = 96000.0;
constexpr int blockSize = 1024;
constexpr int numBands = 10;

struct BandSettings
{
    int mode;
    float value2, value3, value4; ///< resonance/boost, third value, slope (or fourth value)
};

/** A typical and the slowest setting of each topology: its most stages and
    its hardest solves, at a resonance whose output stays healthy (a band
    output beyond the guard level would be silenced, and its block processed
    twice). */
BandSettings settingsFor (TopologyId topology, bool worst)
{
    using T = TopologyId;
    const BandSettings typical { modePeak, 6.0f, 25.0f, 24.0f };
    const BandSettings eightStages { modeLowPass, 2.0f, 50.0f, 96.0f };

    if (! worst)
    {
        switch (topology)
        {
            case T::biquad:        return { modePeak, 2.0f, 0.5f, 24.0f };   // Q from the boost, gain amount
            case T::multiPeak:     return { modePeak, 4.0f, 1.0f, 12.0f };   // chord
            case T::combResonator: return { modeLowPass, 10.0f, 1.0f, 5.0f }; // comb
            case T::advancedComb:  return { modeLowPass, 66.0f, 1.0f, 5.0f }; // robot
            case T::formant:       return { modeLowPass, 2.0f, 50.0f, 2.0f }; // formant
            case T::cleanSvf:
            case T::saturatedSvf:
            case T::saturatedStageSvf:
            case T::unifiedSvf:
            case T::oberheim:
            case T::korg35:
            case T::sallenKey:
            case T::ladder:
            case T::modernLadder:
            case T::linearSvf:
            case T::metamorph:
            case T::mirrorSvf:
            case T::skewedMirror:
            case T::morph:         return typical;
        }
        return typical;
    }

    switch (topology)
    {
        case T::unifiedSvf:   return { modeLowPass, 2.0f, 0.5f, 8.0f };     // eight stages
        case T::biquad:       return { modeLowPass, 2.0f, 1.0f, 96.0f };    // eight sections
        case T::ladder:
        case T::modernLadder: return { modeLowPass, 10.0f, 100.0f, 48.0f }; // four poles, top drive
        case T::cleanSvf:
        case T::saturatedSvf:
        case T::saturatedStageSvf:
        case T::oberheim:
        case T::korg35:
        case T::sallenKey:
        case T::multiPeak:
        case T::combResonator:
        case T::advancedComb:
        case T::linearSvf:
        case T::metamorph:
        case T::formant:
        case T::mirrorSvf:
        case T::skewedMirror:
        case T::morph:        return eightStages;
    }
    return eightStages;
}

struct TenBands
{
    std::array<std::unique_ptr<CreativeFilter>, numBands> bands;
    BandChain chain;
    juce::AudioBuffer<float> source { 2, blockSize }, buffer { 2, blockSize };

    TenBands (int topology, const BandSettings& s)
    {
        chain.prepare (blockSize);
        for (int b = 0; b < numBands; ++b)
        {
            auto& band = bands[(size_t) b];
            band = std::make_unique<CreativeFilter>();
            band->setFrequency (100.0f * std::pow (100.0f, (float) b / (numBands - 1))); // 100 Hz .. 10 kHz
            band->setResonance (s.value2);
            band->setDrive (s.value3);
            band->setOrder (s.value4);
            band->setFilterMode (s.mode);
            band->prepare ({ rate, (juce::uint32) blockSize, 2 });
            band->setTopologyIndex (topology);
            band->preparePendingTopology (topology);
            band->pendingTopologyReady = true;
        }

        juce::Random random (1234);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                source.setSample (c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));

        // Past the swap, the crossfade and the first full update.
        for (int k = 0; k < 8; ++k)
            process();
    }

    void process() noexcept
    {
        buffer.makeCopyOf (source, true);
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        for (auto& band : bands)
            chain.processStereo (*band, left, right, blockSize);
        chain.flush (left, right, blockSize);
    }
};

void BM_TenBandsOfTopology (benchmark::State& state)
{
    const int topology = (int) state.range (0);
    const bool worst = state.range (1) != 0;
    const auto path = (kernels::ChainPath) state.range (2);

    if (! kernels::forceChainPath (path))
    {
        state.SkipWithError ("instruction set not available here");
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    TenBands bands (topology, settingsFor (toTopologyId (topology), worst));

    for (auto _ : state)
    {
        bands.process();
        benchmark::DoNotOptimize (bands.buffer.getReadPointer (0));
    }

    kernels::resetChainPath();
    state.counters["ns_per_band_sample"] = benchmark::Counter ((double) blockSize * numBands,
                                                               benchmark::Counter::kIsIterationInvariantRate
                                                                   | benchmark::Counter::kInvert);
}

/** One band whose cutoff moves every block (the per-sample path), for
    comparison: a ramp runs all the time. */
void BM_OneMovingBandOfTopology (benchmark::State& state)
{
    const int topology = (int) state.range (0);
    const bool worst = state.range (1) != 0;
    const auto s = settingsFor (toTopologyId (topology), worst);

    const juce::ScopedNoDenormals noDenormals;
    CreativeFilter band;
    band.setResonance (s.value2);
    band.setDrive (s.value3);
    band.setOrder (s.value4);
    band.setFilterMode (s.mode);
    band.prepare ({ rate, (juce::uint32) blockSize, 2 });
    band.setTopologyIndex (topology);
    band.preparePendingTopology (topology);
    band.pendingTopologyReady = true;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (99);
    double phase = 0.0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));

        phase += 0.05;
        band.setFrequency (1000.0f * std::pow (2.0f, 2.0f * (float) std::sin (phase)));
        juce::dsp::AudioBlock<float> block (buffer);
        band.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["ns_per_band_sample"] = benchmark::Counter ((double) blockSize,
                                                               benchmark::Counter::kIsIterationInvariantRate
                                                                   | benchmark::Counter::kInvert);
}

double minimumOf (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
}

void everyTopology (benchmark::internal::Benchmark* b)
{
    for (int topology = 0; topology < numFilterTopologies; ++topology)
        for (int worst : { 0, 1 })
            for (int path : { 0, 1, 2 })
                b->Args ({ topology, worst, path });
}

void everyTopologyOnce (benchmark::internal::Benchmark* b)
{
    for (int topology = 0; topology < numFilterTopologies; ++topology)
        for (int worst : { 0, 1 })
            b->Args ({ topology, worst });
}
} // namespace

BENCHMARK (BM_TenBandsOfTopology)->Apply (everyTopology)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", minimumOf);
BENCHMARK (BM_OneMovingBandOfTopology)->Apply (everyTopologyOnce)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", minimumOf);
