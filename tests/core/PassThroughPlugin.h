#pragma once

#include "core/InternalPlugin.h"

#include <atomic>
#include <functional>
#include <memory>

/** A minimal product on the frame for tests and benchmarks: its processing
    multiplies the work buffer by `wetGain` (1 = pass-through), and it carries
    one parameter of its own ("Gain") so that the host list is not empty. */
class PassThroughPlugin : public InternalPlugin
{
public:
    explicit PassThroughPlugin (const BusesProperties& buses = stereoBuses())
        : InternalPlugin (buses)
    {
        productNumber = 77;
        params.add (&gainParam);
    }

    ~PassThroughPlugin() override { params.clear(); }

    static BusesProperties stereoBuses()
    {
        return BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
    }

    const juce::String getName() const override { return "PassThrough"; }

    void prepareAudio (double sampleRate, int maximumBlockSize) override
    {
        preparedRate = sampleRate;
        preparedBlockSize = maximumBlockSize;
        ++prepareCount;
    }

    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        processCount.fetch_add (1);
        lastWorkSamples = buffer.getNumSamples();
        if (duringProcess)
            duringProcess();
        const float g = wetGain.load();
        if (g != 1.0f)
            buffer.applyGain (g);
        if (clearMidiInProcess.load())
            midi.clear();
    }

    juce::Component* createMainComponent() override
    {
        auto* c = new juce::Component();
        c->setSize (320, 200);
        return c;
    }

    bool isLoading() override { return forceLoading.load() || InternalPlugin::isLoading(); }
    bool isHostBitwigStudio() const override { return false; }

    MidiParam gainParam { "Gain", juce::NormalisableRange<float> (0.0f, 1.0f) };

    std::atomic<float> wetGain { 1.0f };
    std::atomic<bool> forceLoading { false };
    std::atomic<bool> clearMidiInProcess { false };
    std::atomic<int> processCount { 0 };
    /** Called from each processAudio, when set (before the first block). */
    std::function<void()> duringProcess;
    int lastWorkSamples = 0;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    int prepareCount = 0;
};

/** Made as the product factory does: constructed, set as master, registered. */
inline std::unique_ptr<PassThroughPlugin> createPassThrough (bool master = true)
{
    auto p = std::make_unique<PassThroughPlugin>();
    if (master)
        p->setAsMasterProcessor (true);
    p->initialiseParameters();
    return p;
}
