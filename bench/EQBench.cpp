#include "BenchSupport.h"
#include "eq/OrvaneEQAP.h"
#include "eq/kernels/Chain.h"

#include <benchmark/benchmark.h>

#include <memory>

// The whole product as a host runs it: createPluginFilter's master processor,
// stereo at 48 kHz (2x oversampled inside), 512-sample blocks. Instances:
// - 0: all ten bands in use on "Modern", peak, +-4 dB, 24 dB/oct;
// - 1: the default instance (its default bands);
// - 2: no band active (every band switched off).
// The second argument is the instruction-set path of the band chains (0 SSE2,
// 1 AVX2, 2 AVX-512; skipped where the processor lacks it). Counters:
// - realtime_x: seconds of audio processed per second of CPU;
// - per_sample_band: time per host sample frame per band (of ten).
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int modernTopology = 13;

std::unique_ptr<OrvaneEQAP> makeInstance (int kind)
{
    std::unique_ptr<OrvaneEQAP> eq (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
    eq->loadsDefaultPreset = false;

    for (int b = 0; b < OrvaneEQAP::numBands && kind != 1; ++b)
    {
        eq->bands[b]->isSet = kind == 0;
        eq->bands[b]->isEnabled = kind == 0;
        if (kind != 0)
            continue;

        eq->setBandTopology (b, modernTopology, true);
        eq->getBandParameter (b, 0)->setValue (0.1f + 0.08f * (float) b); // spread over the spectrum
        eq->getBandParameter (b, 1)->setRealValue (b % 2 == 0 ? 4.0f : -4.0f); // boost / cut, dB
        eq->getBandParameter (b, 3)->setRealValue (24.0f);
    }

    return eq;
}

void runInstance (benchmark::State& state, int kind)
{
    ensureBenchEnvironment();

    auto eq = makeInstance (kind);
    eq->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillNoise (source, 42);

    juce::MidiBuffer midi;

    // Past the load fade, the topology swaps and the settings ramps.
    for (int i = 0; i < 50; ++i)
    {
        buffer.makeCopyOf (source, true);
        eq->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        eq->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_sample_band"] = benchmark::Counter ((double) blockSize * OrvaneEQAP::numBands,
                                                            benchmark::Counter::kIsIterationInvariantRate
                                                                | benchmark::Counter::kInvert);
}

void BM_EQInstance (benchmark::State& state)
{
    if (! kernels::forceChainPath ((kernels::ChainPath) state.range (1)))
    {
        state.SkipWithError ("instruction set not available here");
        return;
    }

    runInstance (state, (int) state.range (0));
    kernels::resetChainPath();
}

/** Ten "Modern" bands on the path the processor picks for itself. */
void BM_EQTenModernBands24 (benchmark::State& state)
{
    runInstance (state, 0);
}
} // namespace

BENCHMARK (BM_EQTenModernBands24)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EQInstance)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);
