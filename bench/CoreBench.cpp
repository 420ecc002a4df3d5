#include "core/ChannelStrip.h"
#include "core/SimpleLimiter.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>
#include <memory>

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

/** JUCE set up once, with the data folders moved into a temporary folder so
    that the shared data object never touches the real ones. */
struct BenchEnvironment
{
    BenchEnvironment()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("orvane-bench")
                   .getNonexistentChildFile ("run", {}, false);
        for (auto [name, sub] : { std::pair { "HOME", "home" },
                                  std::pair { "XDG_CONFIG_HOME", "home/.config" },
                                  std::pair { "XDG_DESKTOP_DIR", "home/Desktop" },
                                  std::pair { "ORVANE_USER_DATA_ROOT", "user-data" },
                                  std::pair { "ORVANE_COMMON_DATA_ROOT", "common-data" } })
        {
            const auto dir = root.getChildFile (sub);
            dir.createDirectory();
            ::setenv (name, dir.getFullPathName().toRawUTF8(), 1);
        }
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    // JUCE stays up until the process ends: shutting it down from a static
    // destructor races JUCE's own statics. Only the temporary folder goes.
    ~BenchEnvironment()
    {
        juceInit.release();
        root.deleteRecursively();
    }

    juce::File root;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

BenchEnvironment& environment()
{
    static BenchEnvironment env;
    return env;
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
    environment();
    juce::ScopedNoDenormals noDenormals;
    ChannelStrip strip ("out");
    strip.prepare (48000.0, blockSize);
    strip.volume.setValueInternal (strip.volume.getNormalisableRange().convertTo0to1 (-3.0f), false, 0.0);
    strip.pan.setValueInternal (0.7f, false, 0.0);
    strip.getRmsLevel (-1);   // meters running, as with an editor open
    processLoop (state, [&] (auto& buffer) { strip.process (buffer); });
}
BENCHMARK (BM_ChannelStrip);
