#include "BenchSupport.h"
#include "eq/CreativeFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::modeLowPass;
using kernels::modePeak;

// One EQ band, "Modern" (index 13) at 24 dB/oct, stereo, 48 kHz, 512-sample
// blocks. Reported as time per block and ns per sample (frame).
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void prepareBand (CreativeFilter& band, int mode)
{
    band.setFrequency (1000.0f);
    band.setResonance (mode == modePeak ? 6.0f : 0.707f);
    band.setDrive (0.0f);
    band.setOrder (24.0f);
    band.setFilterMode (mode);
    band.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
}

/** Time per sample frame (both channels), shown in seconds with an SI
    prefix: "25n" is 25 ns per sample. */
void reportPerSample (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
}

/** Settings held still: the per-sample path with no coefficient updates. */
void BM_BandModernStatic (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    CreativeFilter band;
    prepareBand (band, mode);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillNoise (source, 1234);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        band.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportPerSample (state);
}

/** A new frequency every block, as a modulated or automated band gets it:
    ramps and coefficient updates run all the time. */
void BM_BandModernModulated (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    CreativeFilter band;
    prepareBand (band, mode);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillNoise (source, 1234);
    double phase = 0.0;

    for (auto _ : state)
    {
        phase += 0.05;
        band.setFrequency (1000.0f * std::pow (2.0f, 2.0f * (float) std::sin (phase)));
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        band.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportPerSample (state);
}
} // namespace

// Argument: the filter mode (1 low-pass, 7 peak).
BENCHMARK (BM_BandModernStatic)->Arg (modeLowPass)->Arg (modePeak);
BENCHMARK (BM_BandModernModulated)->Arg (modeLowPass)->Arg (modePeak);
