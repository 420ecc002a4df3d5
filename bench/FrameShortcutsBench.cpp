// The frame's shortcuts beside the straightforward paths they replace, in the
// same run. Each pair reports ns per stereo sample; `speedup` (on the shortcut
// row) is reference time / shortcut time, measured block for block.
//
// - limiter, idle under its threshold (the framework's settings: 0 dB, attack
//   44.1, release 4410) against the per-sample algorithm with a logarithm for
//   every sample;
// - 2x oversampling up and down (per host sample), both channels together
//   against JUCE's juce::dsp::Oversampling, channel after channel.

#include "../tests/core/ReferenceLimiter.h"
#include "core/HalfBandOversampler.h"
#include "core/SimpleLimiter.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int blockSize = 1024;   // a 512-sample host block, oversampled

using Clock = std::chrono::steady_clock;

juce::AudioBuffer<float> makeNoise (float amplitude)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random rng (2024);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * amplitude);
    return buffer;
}

/** Runs `shortcut` and `reference` on fresh copies of `input`, alternating,
    and reports both per stereo sample of the input. */
template <typename Shortcut, typename Reference>
void comparePaths (benchmark::State& state, const juce::AudioBuffer<float>& input, Shortcut&& shortcut,
                   Reference&& reference)
{
    juce::ScopedNoDenormals noDenormals;
    juce::AudioBuffer<float> a (2, input.getNumSamples()), b (2, input.getNumSamples());
    double shortcutSeconds = 0.0, referenceSeconds = 0.0;

    for (auto _ : state)
    {
        a.makeCopyOf (input, true);
        b.makeCopyOf (input, true);

        const auto t0 = Clock::now();
        shortcut (a);
        const auto t1 = Clock::now();
        reference (b);
        const auto t2 = Clock::now();

        benchmark::DoNotOptimize (a.getReadPointer (0));
        benchmark::DoNotOptimize (b.getReadPointer (0));

        const double s = std::chrono::duration<double> (t1 - t0).count();
        shortcutSeconds += s;
        referenceSeconds += std::chrono::duration<double> (t2 - t1).count();
        state.SetIterationTime (s);
    }

    const double samples = (double) state.iterations() * input.getNumSamples();
    state.counters["ns_per_sample"] = shortcutSeconds * 1e9 / samples;
    state.counters["reference_ns_per_sample"] = referenceSeconds * 1e9 / samples;
    state.counters["speedup"] = referenceSeconds / shortcutSeconds;
}

void BM_LimiterIdleVersusPerSample (benchmark::State& state)
{
    SimpleLimiter limiter;
    limiter.setThreshold (0.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);

    ReferenceLimiter reference;
    reference.threshold = 0.0f;
    reference.attack = 44.1f;
    reference.holdSamples = 22;
    reference.release = 4410.0f;

    comparePaths (state, makeNoise (0.25f), [&] (auto& buffer) { limiter.process (buffer); },
                  [&] (auto& buffer) { reference.process (buffer); });
}

void BM_OversamplerStereoVersusJuce (benchmark::State& state)
{
    constexpr int hostBlock = blockSize / 2;
    HalfBandOversampler ours (2, hostBlock);
    juce::dsp::Oversampling<float> juceOversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                    true, false);
    juceOversampler.initProcessing (hostBlock);

    juce::AudioBuffer<float> input (2, hostBlock);
    input.copyFrom (0, 0, makeNoise (0.25f), 0, 0, hostBlock);
    input.copyFrom (1, 0, makeNoise (0.25f), 1, 0, hostBlock);

    comparePaths (
        state, input,
        [&] (auto& buffer)
        {
            ours.processUp (buffer.getArrayOfReadPointers(), hostBlock);
            ours.processDown (buffer.getArrayOfWritePointers(), hostBlock);
        },
        [&] (auto& buffer)
        {
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) hostBlock);
            juceOversampler.processSamplesUp (block);
            juceOversampler.processSamplesDown (block);
        });
}
} // namespace

BENCHMARK (BM_LimiterIdleVersusPerSample)->UseManualTime();
BENCHMARK (BM_OversamplerStereoVersusJuce)->UseManualTime();
