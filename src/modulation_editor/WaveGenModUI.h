#pragma once

#include "modulation_editor/AutoModUI.h"
#include "modulation_editor/WaveformComboBox.h"
#include "ui/KW_Slider.h"
#include "ui/XY_Graph.h"

#include <array>
#include <memory>

class WaveGenMod;
class WaveGenerator;

/** A live picture of an LFO's wave around its current phase, drawn from the
    generator the modulator plays. Dragging sets "Freq" (left-right) and "Amp"
    (up-down); a wave-shape selector fades in at the top right while the mouse
    is over it. Message thread. */
class WaveGeneratorGraph : public XY_Graph,
                           public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator);
    ~WaveGeneratorGraph() override;

    void setParams (MidiParam* x, MidiParam* y) { setXParam (x); setYParam (y); }

    WaveformComboBox& getSelector() noexcept { return selector; }
    const juce::Array<float>& getPoints() const noexcept { return points; }
    const juce::Path& getLastPath() const noexcept { return lastPath; }

    void renderGraph() override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    std::shared_ptr<WaveGenerator> generator;
    WaveformComboBox selector { "wave" };
    juce::ComponentAnimator animator;
    juce::Array<float> points;
    juce::Path lastPath;
    bool updating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};

/** The LFO's editor: the wave graph over knobs for frequency, amplitude,
    skew and phase and switches for sync and range. Keeps a reference to its
    modulator until it is destroyed; the caller of `AutoMod::createEditor`
    owns it. Message thread. */
class WaveGenModUI : public AutoModUI
{
public:
    explicit WaveGenModUI (WaveGenMod* modulatorToEdit);
    ~WaveGenModUI() override;

    /** The modulator this editor shows. */
    WaveGenMod* getModulator() const noexcept { return lfo; }
    WaveGeneratorGraph& getGraph() noexcept { return *graph; }
    KW_Slider& getKnob (int index) noexcept { return *knobs[(size_t) juce::jlimit (0, 5, index)]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    WaveGenMod* lfo = nullptr;
    std::array<std::unique_ptr<KW_Slider>, 6> knobs;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenModUI)
};
