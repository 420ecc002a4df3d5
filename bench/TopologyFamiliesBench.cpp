// Cost of the ladder, chord/formant, comb, unified/Oberheim and
// Sallen-Key/Korg35/biquad topologies: ns per sample per band at 96 kHz
// stereo (two channel topologies driven through the pair call, as the band
// does), at a typical and a worst setting. The worst setting sweeps the cutoff
// on every sample, as a band does while a knob moves.

#include "eq/topologies/AdvancedComb.h"
#include "eq/topologies/BiquadFilter.h"
#include "eq/topologies/CombResonator.h"
#include "eq/topologies/FormantFilter.h"
#include "eq/topologies/Korg35Filter.h"
#include "eq/topologies/LadderFilter.h"
#include "eq/topologies/ModernLadderFilter.h"
#include "eq/topologies/MultiPeakFilter.h"
#include "eq/topologies/OberheimFilter.h"
#include "eq/topologies/SallenKeyFilter.h"
#include "eq/topologies/UnifiedSVF.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr double benchRate = 96000.0;
constexpr int blockSize = 256;

struct BandSettings
{
    int mode;
    float cutoff, value2, value3, value4;
};

template <typename Topology>
void runBand (benchmark::State& state, BandSettings settings, bool sweep)
{
    Topology channels[2];
    for (auto& t : channels)
    {
        t.prepare ({ benchRate, (juce::uint32) blockSize, 2 });
        t.reset();
        t.setFilterMode (settings.mode);
        t.forceParameterUpdate();
        t.setParameters (settings.cutoff, settings.value2, settings.value3, settings.value4);
    }

    juce::Random random (1234);
    std::vector<float> input ((size_t) blockSize * 2);
    for (auto& x : input)
        x = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;

    // The noise added to each output sample is drawn before timing starts, so
    // that the figure holds the filters' cost and not the generator's.
    std::vector<float> dither ((size_t) blockSize * 2 * 16);
    for (auto& d : dither)
        d = 0.25f * (random.nextFloat() - 0.5f);
    size_t ditherIndex = 0;

    juce::ScopedNoDenormals noDenormals;
    float phase = 0.0f;
    float* left = input.data();
    float* right = input.data() + blockSize;

    // As the band runs a stereo band: both channels get the same settings,
    // then one pair call filters the sample of each channel.
    for (auto _ : state)
    {
        for (int n = 0; n < blockSize; ++n)
        {
            if (sweep)
            {
                phase += 1.0f / (float) (blockSize * 64);
                if (phase > 1.0f)
                    phase -= 1.0f;
                const float cutoff = settings.cutoff * (0.5f + phase);
                for (auto& t : channels)
                    t.setParameters (cutoff, settings.value2, settings.value3, settings.value4);
            }

            float l = left[n], r = right[n];
            channels[0].processSamplePair (channels[1], l, r);
            left[n] = l * 0.5f + dither[ditherIndex++];
            right[n] = r * 0.5f + dither[ditherIndex++];
        }
        if (ditherIndex == dither.size())
            ditherIndex = 0;
        benchmark::DoNotOptimize (input.data());
    }

    // One "item" is one sample of one band (both channels).
    state.SetItemsProcessed (state.iterations() * blockSize);
}

double minimumOf (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
}

// With --benchmark_repetitions the "_min" rows are the figures to compare: the
// fastest run is the one least disturbed by the rest of the machine.
#define TOPOLOGY_BENCH(Class, name, typical, worst)                                                    \
    void name##_typical (benchmark::State& s) { runBand<Class> (s, typical, false); }                  \
    void name##_worst (benchmark::State& s) { runBand<Class> (s, worst, true); }                       \
    BENCHMARK (name##_typical)->ComputeStatistics ("min", minimumOf);                                  \
    BENCHMARK (name##_worst)->ComputeStatistics ("min", minimumOf);

// Settings: { mode, cutoff Hz, value 2, value 3, value 4 } in the band's real units.
TOPOLOGY_BENCH (LadderFilter, VintageLadder, (BandSettings { 1, 1000.0f, 0.707f, 0.0f, 24.0f }),
                (BandSettings { 1, 1000.0f, 10.0f, 100.0f, 48.0f }))
TOPOLOGY_BENCH (ModernLadderFilter, ModernLadder, (BandSettings { 1, 1000.0f, 0.707f, 0.0f, 24.0f }),
                (BandSettings { 1, 1000.0f, 10.0f, 100.0f, 48.0f }))
TOPOLOGY_BENCH (MultiPeakFilter, Chord, (BandSettings { 7, 1000.0f, 0.707f, 1.0f, 5.0f }),
                (BandSettings { 3, 1000.0f, 20.0f, 10.0f, 10.0f }))
TOPOLOGY_BENCH (FormantFilter, Formant, (BandSettings { 1, 1000.0f, 0.707f, 10.0f, 1.5f }),
                (BandSettings { 1, 1000.0f, 10.0f, 100.0f, 3.5f }))
TOPOLOGY_BENCH (CombResonator, Comb, (BandSettings { 1, 440.0f, 1.0f, 50.0f, 100.0f }),
                (BandSettings { 1, 440.0f, 20.0f, 100.0f, 5.0f }))
TOPOLOGY_BENCH (AdvancedComb, Robot, (BandSettings { 1, 1000.0f, 66.0f, 1.0f, 1.0f }),
                (BandSettings { 7, 1000.0f, 100.0f, 24.0f, 10.0f }))
TOPOLOGY_BENCH (UnifiedSVF, Unified, (BandSettings { 1, 1000.0f, 0.707f, 0.0f, 12.0f }),
                (BandSettings { 1, 1000.0f, 2.0f, 100.0f, 96.0f }))
TOPOLOGY_BENCH (OberheimFilter, Oberheim, (BandSettings { 1, 1000.0f, 0.707f, 0.0f, 12.0f }),
                (BandSettings { 1, 1000.0f, 10.0f, 100.0f, 96.0f }))
TOPOLOGY_BENCH (SallenKeyFilter, Dark, (BandSettings { 1, 1000.0f, 0.707f, 0.0f, 50.0f }),
                (BandSettings { 7, 1000.0f, 10.0f, 100.0f, 100.0f }))
TOPOLOGY_BENCH (Korg35Filter, Korg35, (BandSettings { 1, 1000.0f, 0.707f, 0.0f, 12.0f }),
                (BandSettings { 1, 1000.0f, 0.99f, 100.0f, 12.0f }))
TOPOLOGY_BENCH (BiquadFilter, Biquad, (BandSettings { 1, 1000.0f, 0.707f, 0.0f, 12.0f }),
                (BandSettings { 7, 1000.0f, 2.0f, 0.5f, 96.0f }))
} // namespace
