#pragma once

#include "modulation_editor/AutoModUI.h"
#include "ui/KW_Slider.h"
#include "ui/SyncRepaintComponent.h"

#include <array>
#include <memory>

class SeqMod;

/** The step sequencer's editor: the sequence graph, on which steps are
    drawn with the mouse, over knobs for the sequence settings. Keeps a
    reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class SeqModUI : public AutoModUI
{
public:
    /** The sequence over one cycle; pressing or dragging draws step values. */
    class ModGraph : public SyncRepaintComponent,
                     private juce::Timer
    {
    public:
        explicit ModGraph (SeqMod* modulator);
        ~ModGraph() override;

        void mouseDown (const juce::MouseEvent& e) override { draw (e); }
        void mouseDrag (const juce::MouseEvent& e) override { draw (e); }
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void draw (const juce::MouseEvent& e);
        void timerCallback() override { repaint(); }
        SeqMod* mod = nullptr;
    };

    explicit SeqModUI (SeqMod* modulatorToEdit);
    ~SeqModUI() override;

    /** The modulator this editor shows. */
    SeqMod* getModulator() const noexcept { return seq; }
    ModGraph& getGraph() noexcept { return *graph; }
    /** Knobs: length, steps, anchor, amount, shape, skew, sync, range. */
    KW_Slider& getKnob (int index) noexcept { return *knobs[(size_t) juce::jlimit (0, 7, index)]; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SeqMod* seq = nullptr;
    std::array<std::unique_ptr<KW_Slider>, 8> knobs;
    std::unique_ptr<ModGraph> graph;
    juce::TextButton clearButton { "X" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqModUI)
};
