#include "BenchSupport.h"
#include "core/ChannelStrip.h"
#include "core/SimpleLimiter.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
constexpr int blockSize = 512;
constexpr int numChannels = 2;

/** Random stereo block with occasional peaks above full scale, fixed seed. */
juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::Random rng (2024);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * (rng.nextFloat() < 0.05f ? 2.5f : 0.6f));
    return buffer;
}

void processLoop (benchmark::State& state, const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    const auto input = makeInput();
    juce::AudioBuffer<float> work (numChannels, blockSize);

    // The fresh copy of the input (a 4 KB memcpy) is timed too; pausing the
    // timer per block would cost more than the copy.
    for (auto _ : state)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (work.getWritePointer (ch), input.getReadPointer (ch), blockSize);

        process (work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // Items are stereo sample frames, so the report gives the time per sample.
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

static void BM_SimpleLimiter (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    SimpleLimiter limiter;
    limiter.setThreshold (-6.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);
    processLoop (state, [&] (auto& buffer) { limiter.process (buffer); });
}
BENCHMARK (BM_SimpleLimiter);

static void BM_ChannelStrip (benchmark::State& state)
{
    ensureBenchEnvironment();
    juce::ScopedNoDenormals noDenormals;
    ChannelStrip strip ("out");
    strip.prepare (48000.0, blockSize);
    strip.volume.setValueInternal (strip.volume.getNormalisableRange().convertTo0to1 (-3.0f), false, 0.0);
    strip.pan.setValueInternal (0.7f, false, 0.0);
    strip.getRmsLevel (-1);   // meters running, as with an editor open
    processLoop (state, [&] (auto& buffer) { strip.process (buffer); });
}
BENCHMARK (BM_ChannelStrip);
