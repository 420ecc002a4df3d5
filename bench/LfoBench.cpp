#include "BenchSupport.h"
#include "modulation/WaveGenMod.h"
#include "services/MySharedData.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int lfoBlockSize = 512;
constexpr float lfoSampleRate = 48000.0f;

/** One manager with every shape rendered, shared by all runs. Built after
    the environment, so it is gone again before the temporary folder goes. */
const std::shared_ptr<WavetableManager>& renderedManager()
{
    static const auto manager = []
    {
        ensureBenchEnvironment();
        std::vector<int> shapes;
        for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
            shapes.push_back (shape);
        return makeRenderedManager (shapes);
    }();
    return manager;
}

/** One LFO block of 512 samples at 48 kHz, as the processor runs it once per
    modulator slot. Arguments: wave type, sync (0 free-running in Hz, 1 synced
    to the transport in measures), rendered table (1) or the stand-in (0). */
void BM_LfoBlock (benchmark::State& state)
{
    const auto& manager = renderedManager();
    const int waveType = (int) state.range (0);
    const bool synced = state.range (1) != 0;
    const bool rendered = state.range (2) != 0;

    juce::ReferenceCountedObjectPtr<WaveGenMod> lfo = new WaveGenMod();
    lfo->generator = std::make_shared<WaveGenerator> (rendered ? manager : std::make_shared<WavetableManager>());
    lfo->generator->waveType = waveType;
    lfo->skew.setRealValue (30.0f);
    lfo->phase.setRealValue (45.0f);
    if (synced)
    {
        lfo->sync.setRealValue (1.0f);
        lfo->freq.setQIndex (3);
        lfo->freq.setRealValue (0.25f);
    }
    else
    {
        lfo->freq.setRealValue (3.0f);
    }

    auto shared = lfo->sharedData;
    const float savedRate = shared->processingSampleRate.load();
    shared->processingSampleRate = lfoSampleRate;

    AutoMod::ModState::Ptr modState = new AutoMod::ModState();
    lfo->addModState (modState);
    modState->numSamples = lfoBlockSize;

    for (auto _ : state)
    {
        shared->playHead.advance (lfoBlockSize, lfoSampleRate);
        lfo->process (modState);
        benchmark::DoNotOptimize (modState->output.getRawDataPointer());
        benchmark::ClobberMemory();

        // Keep the display queue from filling up, as the editor would.
        float drained[AutoMod::displayQueueSize];
        lfo->displayQueue->read (drained, AutoMod::displayQueueSize);
    }

    shared->processingSampleRate = savedRate;

    state.SetItemsProcessed (state.iterations() * lfoBlockSize);
    state.SetLabel ((juce::String ("type ") + juce::String (waveType) + (synced ? " synced" : " free")
                     + (rendered ? " table" : " stand-in")).toStdString());
}
BENCHMARK (BM_LfoBlock)
    ->Args ({ 0, 0, 1 })
    ->Args ({ 4, 0, 1 })
    ->Args ({ 4, 1, 1 })
    ->Args ({ 4, 0, 0 })
    ->Unit (benchmark::kMicrosecond);
} // namespace
