// Orvane EQ beside LSP's "para_equalizer_x16_stereo" (Debian package
// lsp-plugins-lv2), timed in the same run, block for block, so that both see
// the same machine load. LSP is hosted through lilv with ten bells at slope x2
// (IIR mode, its default filter mode), 48 kHz stereo, 512-frame blocks of
// noise. Orvane EQ runs as a host runs it: in process through processBlock
// (the factory's master processor: 2x oversampled inside), and, where the
// plug-in was built, as the built VST3 hosted through JUCE's VST3 format with
// the same settings handed over as host state.
//
// Each case reports, per host frame (one stereo sample pair):
// - ns_per_frame: Orvane EQ (also the benchmark's own time);
// - lsp_ns_per_frame: LSP with as many bells as the EQ has active bands (none
//   for an EQ without an active band), in the same iterations;
// - ratio: Orvane EQ / LSP, to be read against goal (the most it should be).
// The in-process cases run once per instruction-set path of the band chains
// this machine supports (sse2, avx2, avx512: the label says which). Cases
// with 64-frame blocks also run a second EQ with the same settings at 512
// frames in the same iterations: ratio_to_512 is the per-frame cost at 64
// over that at 512.
//
// Where LSP or lilv is missing the Orvane EQ cases still run and the label
// says why there is no ratio.

#include "BenchSupport.h"
#include "eq/OrvaneEQAP.h"
#include "eq/kernels/Chain.h"
#include "shared/SharedHeader.h"

#include <benchmark/benchmark.h>

#if ORVANE_HAVE_LILV
 #include <lilv/lilv.h>
 #include <lv2/atom/atom.h>
 #include <lv2/buf-size/buf-size.h>
 #include <lv2/core/lv2.h>
 #include <lv2/options/options.h>
 #include <lv2/parameters/parameters.h>
 #include <lv2/urid/urid.h>
#endif

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numLspBells = 10;

/** What the EQ is asked to do in one case. */
enum class Case
{
    modernBands,      // n "Modern" bands, peak, 24 dB/oct; the others off
    defaultInstance,  // the factory's instance as it comes (four bands)
    noBandActive      // every band switched off: the frame and its analysers
};

/** One case: what the EQ does, with how many bands, at which block size, on
    which chain path (-1: the one the run picked). */
struct Setup
{
    Case what = Case::modernBands;
    int activeBands = OrvaneEQAP::numBands;
    int blockFrames = blockSize;
    int path = -1;

    int lspBells() const noexcept
    {
        return what == Case::modernBands ? activeBands : what == Case::noBandActive ? 0 : numLspBells;
    }
};

/** Ten frequencies spread over the spectrum (Hz) and alternating +-4 dB, the
    same for both equalisers. */
struct BandSettings
{
    float frequencyHz[OrvaneEQAP::numBands] {};
    float gainDb[OrvaneEQAP::numBands] {};
};

std::unique_ptr<OrvaneEQAP> makeEq (const Setup& setup, BandSettings& settings)
{
    std::unique_ptr<OrvaneEQAP> eq (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
    eq->loadsDefaultPreset = false;

    for (int b = 0; b < OrvaneEQAP::numBands; ++b)
    {
        if (setup.what == Case::modernBands && b < setup.activeBands)
        {
            constexpr int modernTopology = 13;
            eq->bands[b]->isSet = true;
            eq->bands[b]->isEnabled = true;
            eq->setBandTopology (b, modernTopology, true);
            eq->getBandParameter (b, 0)->setValue (0.1f + 0.08f * (float) b);
            eq->getBandParameter (b, 1)->setRealValue (b % 2 == 0 ? 4.0f : -4.0f);
            eq->getBandParameter (b, 3)->setRealValue (24.0f);
        }
        else if (setup.what != Case::defaultInstance)
        {
            eq->bands[b]->isEnabled = false;
        }

        settings.frequencyHz[b] = spectrumRange.convertFrom0to1 (0.1f + 0.08f * (float) b);
        settings.gainDb[b] = b % 2 == 0 ? 4.0f : -4.0f;
    }

    return eq;
}

#if ORVANE_HAVE_LILV
/** LSP's stereo sixteen-band parametric equaliser, hosted through lilv. */
class LspEqualiser
{
public:
    static constexpr const char* uri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

    LspEqualiser (const BandSettings& settings, int numBells)
    {
        world = lilv_world_new();
        lilv_world_load_all (world);

        LilvNode* pluginUri = lilv_new_uri (world, uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
        lilv_node_free (pluginUri);

        if (plugin == nullptr)
        {
            problem = "LSP para_equalizer_x16_stereo is not installed (Debian package lsp-plugins-lv2): no ratio";
            return;
        }

        makeFeatures();
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

        if (instance == nullptr)
        {
            problem = "LSP para_equalizer_x16_stereo could not be instantiated: no ratio";
            return;
        }

        connectPorts();

        setControl ("enabled", 1.0f);
        setControl ("mode", 0.0f); // IIR
        for (int b = 0; b < numLspBells; ++b)
        {
            const auto n = std::to_string (b);
            setControl ("ft_" + n, b < numBells ? 1.0f : 0.0f);  // bell, or off
            setControl ("s_" + n, 1.0f);   // slope x2
            setControl ("f_" + n, settings.frequencyHz[b]);
            setControl ("g_" + n, std::pow (10.0f, settings.gainDb[b] / 20.0f));
            setControl ("q_" + n, 0.707f);
        }

        lilv_instance_activate (instance);
        active = true;
    }

    ~LspEqualiser()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }

        lilv_world_free (world);
    }

    bool isReady() const noexcept { return instance != nullptr; }
    const std::string& getProblem() const noexcept { return problem; }

    /** Input channels the next run reads. */
    float* input (int channel) noexcept { return audioIn[(size_t) channel].data(); }
    const float* output (int channel) const noexcept { return audioOut[(size_t) channel].data(); }

    /** One block of `frames` (at most blockSize) frames from the start of
        the input channels. */
    void run (int frames) noexcept
    {
        // An output sequence offers its whole capacity again before every run.
        for (auto& sequence : atomOut)
        {
            sequence->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
            sequence->atom.type = chunkUrid;
        }

        lilv_instance_run (instance, (uint32_t) frames);
    }

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* text)
    {
        auto& uris = *static_cast<std::vector<std::string>*> (handle);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == text)
                return (LV2_URID) (i + 1);
        uris.emplace_back (text);
        return (LV2_URID) uris.size();
    }

    static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& uris = *static_cast<std::vector<std::string>*> (handle);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID urid (const char* text) { return mapUri (&uris, text); }

    void makeFeatures()
    {
        uridMap = { &uris, mapUri };
        uridUnmap = { &uris, unmapUri };

        options = {
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_PARAMETERS__sampleRate), sizeof (float), urid (LV2_ATOM__Float), &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };

        chunkUrid = urid (LV2_ATOM__Chunk);
        sequenceUrid = urid (LV2_ATOM__Sequence);

        featureList = { { LV2_URID__map, &uridMap },
                        { LV2_URID__unmap, &uridUnmap },
                        { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr } };

        for (auto& f : featureList)
            features.push_back (&f);
        features.push_back (nullptr);
    }

    void connectPorts()
    {
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());

        controls.assign (numPorts, 0.0f);
        audioIn.assign (2, std::vector<float> ((size_t) blockSize, 0.0f));
        audioOut.assign (2, std::vector<float> ((size_t) blockSize, 0.0f));
        atomStorage.reserve (4);

        int inputs = 0, outputs = 0;

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                auto& channel = isInput ? audioIn[(size_t) (inputs++ % 2)] : audioOut[(size_t) (outputs++ % 2)];
                lilv_instance_connect_port (instance, i, channel.data());
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                atomStorage.emplace_back (atomCapacity / sizeof (uint64_t), 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomStorage.back().data());
                sequence->atom.type = sequenceUrid;
                sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
                if (! isInput)
                    atomOut.push_back (sequence);
                lilv_instance_connect_port (instance, i, sequence);
            }
            else
            {
                if (lilv_port_is_a (plugin, port, controlClass) && std::isfinite (defaults[i]))
                    controls[i] = defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }

        for (auto* node : { audioClass, controlClass, inputClass, atomClass })
            lilv_node_free (node);
    }

    void setControl (const std::string& symbol, float value)
    {
        LilvNode* name = lilv_new_string (world, symbol.c_str());
        if (const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, name))
            controls[lilv_port_get_index (plugin, port)] = value;
        else
            std::fprintf (stderr, "LSP port \"%s\" not found\n", symbol.c_str());
        lilv_node_free (name);
    }

    static constexpr size_t atomCapacity = 8192;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::string problem;

    std::vector<std::string> uris;
    LV2_URID_Map uridMap {};
    LV2_URID_Unmap uridUnmap {};
    LV2_URID chunkUrid = 0, sequenceUrid = 0;
    int32_t minBlock = 1, maxBlock = blockSize;
    float rate = (float) sampleRate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;

    std::vector<float> controls;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<std::vector<uint64_t>> atomStorage;
    std::vector<LV2_Atom_Sequence*> atomOut;
};
#else
/** Stand-in where the benchmarks were built without lilv. */
class LspEqualiser
{
public:
    LspEqualiser (const BandSettings&, int) {}
    bool isReady() const noexcept { return false; }
    const std::string& getProblem() const noexcept { return problem; }
    float* input (int) noexcept { return nullptr; }
    void run (int) noexcept {}

private:
    std::string problem { "built without lilv (Debian package liblilv-dev): no LSP ratio" };
};
#endif

using Clock = std::chrono::steady_clock;

/** Something that processes blocks as a host drives it. */
struct Processor
{
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> process;
    std::unique_ptr<juce::AudioProcessor> owned;
    std::unique_ptr<juce::AudioPluginFormat> format;   // outlives the instance it made
    std::string problem;

    ~Processor()
    {
        owned.reset();
        format.reset();
    }
};

void makeInProcess (Processor& processor, const Setup& setup, BandSettings& settings)
{
    auto eq = makeEq (setup, settings);
    eq->prepareToPlay (sampleRate, setup.blockFrames);
    auto* raw = eq.get();
    processor.owned = std::move (eq);
    processor.process = [raw] (auto& buffer, auto& midi) { raw->processBlock (buffer, midi); };
}

#ifdef ORVANE_VST3_LIBRARY_DIR
/** The built VST3, given the settings of an in-process instance as host
    state, prepared, and past the state's load fade. */
void makeHostedVst3 (Processor& processor, const Setup& setup, BandSettings& settings)
{
    juce::MemoryBlock state;
    {
        auto eq = makeEq (setup, settings);
        eq->getStateInformation (state);
    }

    const auto bundle = juce::File (ORVANE_VST3_LIBRARY_DIR).getParentDirectory().getParentDirectory();
    auto format = std::make_unique<juce::VST3PluginFormat>();
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format->findAllTypesForFile (descriptions, bundle.getFullPathName());

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (! descriptions.isEmpty())
        instance = format->createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        processor.problem = ("the built VST3 could not be loaded from " + bundle.getFullPathName() + ": " + error).toStdString();
        return;
    }

    // A hosted VST3's state is JUCE's wrapper of the component's own state.
    juce::XmlElement wrapped ("VST3PluginState");
    wrapped.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (wrapped, hostState);

    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
    instance->prepareToPlay (sampleRate, blockSize);

    // The state is applied on the plug-in's own thread, with message-thread
    // steps, while blocks run.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until)
    {
        fillNoise (block, 7);
        instance->processBlock (block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    auto* raw = instance.get();
    processor.owned = std::move (instance);
    processor.format = std::move (format);
    processor.process = [raw] (auto& buffer, auto& events) { raw->processBlock (buffer, events); };
}
#endif

enum class Host { inProcess, vst3 };

/** Restores the chain path a case forced. */
struct ForcedPath
{
    bool forced = false;
    ~ForcedPath()
    {
        if (forced)
            kernels::resetChainPath();
    }
};

void BM_OrvaneVersusLsp (benchmark::State& state, Setup setup, Host host, double goal)
{
    ensureBenchEnvironment();

    ForcedPath forcedPath;
    if (setup.path >= 0)
    {
        const auto path = (kernels::ChainPath) setup.path;
        if (! kernels::forceChainPath (path))
        {
            state.SkipWithError ((std::string (kernels::getChainPathName (path)) + " is not supported here").c_str());
            return;
        }
        forcedPath.forced = true;
    }

    BandSettings settings;
    Processor eq, peer;

    if (host == Host::inProcess)
    {
        makeInProcess (eq, setup, settings);
        if (setup.blockFrames < blockSize)
        {
            auto whole = setup;
            whole.blockFrames = blockSize;
            makeInProcess (peer, whole, settings);
        }
    }
    else
    {
#ifdef ORVANE_VST3_LIBRARY_DIR
        makeHostedVst3 (eq, setup, settings);
#else
        eq.problem = "the plug-in was not built (ORVANE_BUILD_PLUGIN): no hosted VST3";
#endif
    }

    if (! eq.process)
    {
        state.SkipWithError (eq.problem.c_str());
        return;
    }

    const int frames = setup.blockFrames;
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize), peerBuffer (2, blockSize);
    fillNoise (source, 42);
    juce::MidiBuffer midi;

    LspEqualiser lsp (settings, setup.lspBells());

    // One round is 512 frames, in blocks of `frames`.
    const auto runEq = [&] (Processor& p, juce::AudioBuffer<float>& target, int blockFrames)
    {
        target.makeCopyOf (source, true);
        for (int start = 0; start < blockSize; start += blockFrames)
        {
            juce::AudioBuffer<float> block (target.getArrayOfWritePointers(), 2, start, blockFrames);
            p.process (block, midi);
        }
    };
    const auto runLsp = [&]
    {
        for (int start = 0; start < blockSize; start += frames)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::copy (source.getReadPointer (ch) + start, source.getReadPointer (ch) + start + frames, lsp.input (ch));
            lsp.run (frames);
        }
    };

    // Past the load fade, topology swaps and settings ramps; LSP past its
    // own start-up.
    for (int i = 0; i < 50; ++i)
    {
        runEq (eq, buffer, frames);
        if (peer.process)
            runEq (peer, peerBuffer, blockSize);
        if (lsp.isReady())
            runLsp();
    }

    double orvaneSeconds = 0.0, lspSeconds = 0.0, peerSeconds = 0.0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        runEq (eq, buffer, frames);
        const auto middle = Clock::now();
        if (lsp.isReady())
            runLsp();
        const auto end = Clock::now();
        if (peer.process)
            runEq (peer, peerBuffer, blockSize);
        const auto last = Clock::now();

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::DoNotOptimize (peerBuffer.getReadPointer (0));

        const double ours = std::chrono::duration<double> (middle - start).count();
        orvaneSeconds += ours;
        lspSeconds += std::chrono::duration<double> (end - middle).count();
        peerSeconds += std::chrono::duration<double> (last - end).count();
        state.SetIterationTime (ours);
    }

    const double totalFrames = (double) state.iterations() * blockSize;
    state.counters["ns_per_frame"] = orvaneSeconds * 1e9 / totalFrames;

    if (peer.process && peerSeconds > 0.0)
        state.counters["ratio_to_512"] = orvaneSeconds / peerSeconds;

    std::string label = host == Host::inProcess ? kernels::getChainPathName (kernels::getChainPath()) : "hosted VST3";

    if (lsp.isReady() && lspSeconds > 0.0)
    {
        state.counters["lsp_ns_per_frame"] = lspSeconds * 1e9 / totalFrames;
        state.counters["ratio"] = orvaneSeconds / lspSeconds;
        state.counters["goal"] = goal;
    }
    else
    {
        static bool told = false;
        if (! told)
            std::fprintf (stderr, "%s\n", lsp.getProblem().c_str());
        told = true;
        label += "; " + lsp.getProblem();
    }

    state.SetLabel (label);
}

/** The goal of a case on a path: at most LSP's cost with the same bells on
    the wide paths, half as much again on SSE2; the frame alone at most twice
    LSP's empty instance. */
double goalFor (const Setup& setup)
{
    if (setup.what == Case::noBandActive)
        return 2.0;
    if (setup.what == Case::defaultInstance)
        return 2.0;
    return setup.path == (int) kernels::ChainPath::sse2 ? 1.5 : 1.0;
}

void registerCases()
{
    const auto add = [] (const std::string& name, Setup setup, Host host)
    {
        benchmark::RegisterBenchmark (("BM_OrvaneVersusLsp/" + name).c_str(),
                                      [setup, host] (benchmark::State& st) { BM_OrvaneVersusLsp (st, setup, host, goalFor (setup)); })
            ->UseManualTime()
            ->Unit (benchmark::kMicrosecond);
    };

    for (int path = 0; path < 3; ++path)
    {
        const std::string suffix = std::string ("/") + kernels::getChainPathName ((kernels::ChainPath) path);
        for (int n : { 1, 2, 5, 10 })
        {
            add ("ModernBands" + std::to_string (n) + suffix, Setup { Case::modernBands, n, blockSize, path }, Host::inProcess);
            add ("ModernBands" + std::to_string (n) + "Block64" + suffix, Setup { Case::modernBands, n, 64, path }, Host::inProcess);
        }
        add ("NoBandActive" + suffix, Setup { Case::noBandActive, 0, blockSize, path }, Host::inProcess);
        add ("NoBandActiveBlock64" + suffix, Setup { Case::noBandActive, 0, 64, path }, Host::inProcess);
        add ("DefaultInstance" + suffix, Setup { Case::defaultInstance, 4, blockSize, path }, Host::inProcess);
    }

    add ("Vst3TenModernBands24", Setup { Case::modernBands, OrvaneEQAP::numBands, blockSize, -1 }, Host::vst3);
    add ("Vst3DefaultInstance", Setup { Case::defaultInstance, 4, blockSize, -1 }, Host::vst3);
    add ("Vst3NoBandActive", Setup { Case::noBandActive, 0, blockSize, -1 }, Host::vst3);
}

const bool registered = (registerCases(), true);
} // namespace
