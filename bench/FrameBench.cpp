#include "../tests/core/PassThroughPlugin.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

// The frame's own cost around a product that does nothing: strips, 2x
// oversampling, MIDI handling, dry copy, mix, load fade and the limiter.
// Stereo, 48 kHz, 512-sample blocks. Items are host samples.
static void BM_FrameOverheadPerSample (benchmark::State& state)
{
    ensureBenchEnvironment();

    auto plugin = createPassThrough (true);
    plugin->loadsDefaultPreset = false;
    const int blockSize = 512;
    plugin->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    fillNoise (buffer, 42);

    // Let the load fade finish so the steady state is measured.
    for (int i = 0; i < 20; ++i)
        plugin->processBlock (buffer, midi);

    for (auto _ : state)
    {
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_FrameOverheadPerSample)->Unit (benchmark::kMicrosecond);
