#include "BenchSupport.h"
#include "core/InternalPlugin.h"
#include "modulation/MetaMod.h"
#include "modulation/ModulationFunctions.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int hostBlockSize = 512;

/** A product that does nothing, with eight parameters of its own to modulate. */
class ModBenchPlugin : public InternalPlugin
{
public:
    ModBenchPlugin()
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < 8; ++i)
            params.add (targets.add (new MidiParam ("Target " + juce::String (i), { 0.0f, 1.0f })));
    }

    ~ModBenchPlugin() override { params.clear(); }

    const juce::String getName() const override { return "ModBench"; }
    void prepareAudio (double, int) override {}
    void processAudio (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createMainComponent() override { return nullptr; }
    bool isHostBitwigStudio() const override { return false; }

    juce::OwnedArray<MidiParam> targets;
};

std::unique_ptr<ModBenchPlugin> makePlugin (bool withModulators)
{
    ensureBenchEnvironment();

    auto p = std::make_unique<ModBenchPlugin>();
    p->setAsMasterProcessor (true);
    p->initialiseParameters();
    p->prepareToPlay (48000.0, hostBlockSize);   // oversampled by 2: 1024-sample work blocks

    if (withModulators)
    {
        // Eight active modulators (five kinds and three meta knobs), each
        // linked to four parameters.
        juce::Array<AutoMod::Ptr> mods;
        for (int type : { (int) lfoMod, (int) envFollowerMod, (int) adsrMod, (int) sequencerMod, (int) curveMod })
            mods.add (p->addMod (type));
        for (int k = 0; k < 3; ++k)
        {
            auto knob = p->addMetaMod();
            static_cast<MetaMod&> (*knob).meta.setRealValue (20.0f * (float) (k + 1));
            mods.add (knob);
        }

        for (int m = 0; m < mods.size(); ++m)
            for (int t = 0; t < 4; ++t)
                toggleModLink (p->targets[(m + t) % 8], mods[m], false);
    }

    return p;
}

void runModulationBench (benchmark::State& state, bool withModulators)
{
    auto p = makePlugin (withModulators);

    juce::AudioBuffer<float> buffer (2, hostBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (77);

    // The start-up load job, the hand-over and the load fade settle first.
    for (int k = 0; k < 2000 && p->isLoading(); ++k)
    {
        p->processBlock (buffer, midi);
        juce::Thread::sleep (1);
    }
    for (int k = 0; k < 20; ++k)
        p->processBlock (buffer, midi);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hostBlockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (withModulators ? "8 modulators x 4 links" : "blank slot only");
}
} // namespace

/** The frame's block cost with only the blank slot: the baseline. */
static void BM_ProcessBlock_NoModulators (benchmark::State& state) { runModulationBench (state, false); }
BENCHMARK (BM_ProcessBlock_NoModulators);

/** The same block with eight active modulators each linked to four parameters;
    the difference to the baseline is the modulation cost per block. */
static void BM_ProcessBlock_EightModulators (benchmark::State& state) { runModulationBench (state, true); }
BENCHMARK (BM_ProcessBlock_EightModulators);
