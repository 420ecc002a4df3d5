#include "BenchSupport.h"
#include "modulation/MinBlepGenerator.h"
#include "modulation/MinBlepTables.h"
#include "modulation/WaveGenerator.h"
#include "modulation/WavetableManager.h"

#include <benchmark/benchmark.h>

namespace
{
// Rendering one shape: 65 skew frames x 11 levels of 2048 samples (715 forward
// and 715 inverse FFTs), as the render thread does it.
void BM_RenderShape (benchmark::State& state)
{
    const int shape = (int) state.range (0);
    for (auto _ : state)
    {
        WavetableGrid grid;
        const bool complete = WavetableManager::renderShape (grid, shape, [] { return false; });
        benchmark::DoNotOptimize (complete);
        benchmark::DoNotOptimize (grid.data.data());
    }
    state.SetLabel (WavetableManager::getAlgorithmName (shape).toStdString());
}
BENCHMARK (BM_RenderShape)->DenseRange (0, WavetableManager::numShapes - 1)->Unit (benchmark::kMillisecond);

// All six shapes back to back: what the editor's shape selector asks for.
void BM_RenderAllShapes (benchmark::State& state)
{
    for (auto _ : state)
    {
        for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
        {
            WavetableGrid grid;
            benchmark::DoNotOptimize (WavetableManager::renderShape (grid, shape, [] { return false; }));
        }
    }
}
BENCHMARK (BM_RenderAllShapes)->Unit (benchmark::kMillisecond)->Iterations (3);

// The eleven minBLEP level tables, built once per process on the first preview.
void BM_BuildMinBlepLevels (benchmark::State& state)
{
    const float cutoffs[] = { 0.9f, 0.45f, 0.225f, 0.112f, 0.056f, 0.028f, 0.014f, 0.007f, 0.0035f, 0.00175f, 0.000875f };
    for (auto _ : state)
    {
        for (float cutoff : cutoffs)
        {
            MinBlepGenerator generator;
            generator.oversampling = 4.0f;
            generator.setCutoff (cutoff);
            benchmark::DoNotOptimize (generator.result.getReadPointer (0));
        }
    }
}
BENCHMARK (BM_BuildMinBlepLevels)->Unit (benchmark::kMicrosecond);

/** A generator over its own manager with the square and saw tables rendered. */
struct RenderedSquare
{
    RenderedSquare()
    {
        generator.waveType = 4;
        generator.skew = 0.3f;
        table = generator.getWavetable();
    }

    std::shared_ptr<WavetableManager> manager = makeRenderedManager ({ 4, 2 });
    WaveGenerator generator { manager };
    std::shared_ptr<WavetableGrid> table;
};

// The LFO's per-block work: one table fetch, then one lookup per sample.
void BM_GeneratorBlock (benchmark::State& state)
{
    RenderedSquare fixture;
    const int blockSize = (int) state.range (0);
    const float increment = juce::MathConstants<float>::twoPi * 2.0f / 48000.0f;
    float phase = 0.0f;

    for (auto _ : state)
    {
        fixture.generator.setPhaseIncrement (increment);
        fixture.generator.updateWavetable();
        const auto table = fixture.generator.getWavetable();
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
        {
            sum += fixture.generator.getSampleFromTable (table.get(), phase, 1.0f);
            phase += increment;
            if (phase >= juce::MathConstants<float>::twoPi)
                phase -= juce::MathConstants<float>::twoPi;
        }
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_GeneratorBlock)->Arg (64)->Arg (512)->Arg (2048);

// A shape preview as the editor's selector draws it.
void BM_RenderPreview (benchmark::State& state)
{
    RenderedSquare fixture;
    buildMinBlepTables();
    fixture.generator.setToneOffset (7.0f);
    juce::AudioBuffer<float> buffer (1, 256);
    for (auto _ : state)
    {
        fixture.generator.renderPreview (buffer, 256, 2);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_RenderPreview)->Unit (benchmark::kMicrosecond);
} // namespace
