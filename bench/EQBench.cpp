#include "BenchSupport.h"
#include "eq/OrvaneEQAP.h"

#include <benchmark/benchmark.h>

#include <memory>

// The whole product as a host runs it: createPluginFilter's master processor,
// stereo at 48 kHz (2x oversampled inside), 512-sample blocks, with all ten
// bands in use on "Modern" at 24 dB/oct. Counters:
// - realtime_x: seconds of audio processed per second of CPU (must be >= 50);
// - per_sample_band: time per host sample frame per band.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int modernTopology = 13;

std::unique_ptr<OrvaneEQAP> makeTenModernBands()
{
    std::unique_ptr<OrvaneEQAP> eq (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
    eq->loadsDefaultPreset = false;

    for (int b = 0; b < OrvaneEQAP::numBands; ++b)
    {
        eq->bands[b]->isSet = true;
        eq->bands[b]->isEnabled = true;
        eq->setBandTopology (b, modernTopology, true);
        eq->getBandParameter (b, 0)->setValue (0.1f + 0.08f * (float) b); // spread over the spectrum
        eq->getBandParameter (b, 1)->setRealValue (b % 2 == 0 ? 4.0f : -4.0f); // boost / cut, dB
        eq->getBandParameter (b, 3)->setRealValue (24.0f);
    }

    return eq;
}

void BM_EQTenModernBands24 (benchmark::State& state)
{
    ensureBenchEnvironment();

    auto eq = makeTenModernBands();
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
} // namespace

BENCHMARK (BM_EQTenModernBands24)->Unit (benchmark::kMicrosecond);
