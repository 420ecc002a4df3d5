// The vectorised band chain on its own: a chain of clean stages (the
// "Modern" cascades' kernel) of 2 to 16 stages over 1024-sample stereo
// blocks, on each instruction-set path this machine has. Reports the time
// per stereo sample; short chains show what packing both channels into one
// vector gives.

#include "eq/kernels/Chain.h"
#include "eq/kernels/SvfCascade.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace
{
void BM_ChainCleanStages (benchmark::State& state, int numLanes, kernels::ChainPath path)
{
    using namespace kernels;
    if (! forceChainPath (path))
    {
        state.SkipWithError ("path not supported here");
        return;
    }

    ChainStorage storage;
    auto& lanes = storage.singles;
    std::mt19937 random (5);
    std::uniform_real_distribution<float> small (0.05f, 0.2f);

    // Stable, gentle stages: a low g and a damped state path.
    lanes.clear();
    for (int lane = 0; lane < numLanes; ++lane)
    {
        float c[CleanStage::numCoefficients];
        const float g = small (random);
        const float k = 1.4f;
        const float a1 = 1.0f / (1.0f + g * (k + g));
        const float beta = g * a1, lambda = g * beta, kg = k + g, leak = CleanStage::stateLeak;
        // Low-pass and band-pass outputs of 0.1 each.
        c[CleanStage::kg] = kg;
        c[CleanStage::twoBeta] = 2.0f * beta;
        c[CleanStage::feedbackS1] = kg * (1.0f - leak) + 2.0f * g * leak;
        c[CleanStage::feedbackU] = 2.0f * beta * kg + 2.0f * lambda * leak;
        c[CleanStage::slope] = 1.0f;
        c[CleanStage::stateOut1] = 0.1f - 0.1f * k;
        c[CleanStage::feedbackOut] = 0.1f - (0.1f * lambda + 0.1f * beta);
        const float s[2] = { 0.0f, 0.0f };
        for (int ch = 0; ch < 2; ++ch)
            lanes.setLane (ch, lane, c, CleanStage::numCoefficients, s, 2);
        lanes.bandOutput[lane] = (lane % 4 == 3 || lane == numLanes - 1) ? 1.0f : 0.0f;
    }
    lanes.numLanes = numLanes;

    constexpr int n = 1024;
    std::vector<float> left (n), right (n), sourceLeft (n), sourceRight (n);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    for (int i = 0; i < n; ++i)
    {
        sourceLeft[(size_t) i] = noise (random);
        sourceRight[(size_t) i] = noise (random);
    }

    for (auto _ : state)
    {
        left = sourceLeft;
        right = sourceRight;
        benchmark::DoNotOptimize (runChain (ChainFamily::clean, storage, left.data(), right.data(), n));
        benchmark::ClobberMemory();
    }

    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * n,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel (getChainPathName (path));
    resetChainPath();
}

const bool registered = []
{
    for (int path = 0; path < 3; ++path)
        for (int lanes : { 2, 4, 8, 16 })
            benchmark::RegisterBenchmark (("BM_ChainCleanStages/" + std::to_string (lanes) + "/"
                                           + kernels::getChainPathName ((kernels::ChainPath) path)).c_str(),
                                          [lanes, path] (benchmark::State& st) { BM_ChainCleanStages (st, lanes, (kernels::ChainPath) path); });
    return true;
}();
} // namespace
