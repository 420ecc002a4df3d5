#include "modulation/WaveGenMod.h"
#include "shared/MySharedData.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace
{
constexpr int lfoBlockSize = 512;
constexpr float lfoSampleRate = 48000.0f;

/** JUCE set up once, with the data folders moved into a temporary folder so
    that the shared data object never touches the real ones. */
struct LfoBenchEnvironment
{
    LfoBenchEnvironment()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("orvane-lfo-bench")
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

        // No message loop runs here, so the renderer is started directly.
        manager->startThread (juce::Thread::Priority::normal);
        for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
            manager->requestAlgorithm (shape);
        for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
            while (manager->isDefaultGrid (manager->getTable (WavetableManager::getAlgorithmName (shape)).get()))
                juce::Thread::sleep (5);
    }

    // JUCE stays up until the process ends: shutting it down from a static
    // destructor races JUCE's own statics. Only the temporary folder goes.
    ~LfoBenchEnvironment()
    {
        juceInit.release();
        manager.reset();
        root.deleteRecursively();
    }

    juce::File root;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::shared_ptr<WavetableManager> manager = std::make_shared<WavetableManager>();
};

LfoBenchEnvironment& lfoEnvironment()
{
    static LfoBenchEnvironment env;
    return env;
}

/** One LFO block of 512 samples at 48 kHz, as the processor runs it once per
    modulator slot. Arguments: wave type, sync (0 free-running in Hz, 1 synced
    to the transport in measures), rendered table (1) or the stand-in (0). */
void BM_LfoBlock (benchmark::State& state)
{
    auto& env = lfoEnvironment();
    const int waveType = (int) state.range (0);
    const bool synced = state.range (1) != 0;
    const bool rendered = state.range (2) != 0;

    juce::ReferenceCountedObjectPtr<WaveGenMod> lfo = new WaveGenMod();
    lfo->generator = std::make_shared<WaveGenerator> (rendered ? env.manager : std::make_shared<WavetableManager>());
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
