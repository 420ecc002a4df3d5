#pragma once

#include "modulation_editor/AutoModUI.h"
#include "ui/KW_Slider.h"
#include "ui/SyncRepaintComponent.h"

#include <array>
#include <memory>

class ADSRMod;

/** The envelope's shape with the running envelope's position. Vertical drags
    over a segment bend the attack, decay or release curve or move the sustain
    level. Message thread. */
class ADSR_GenGraph : public SyncRepaintComponent,
                      public juce::ChangeListener
{
public:
    explicit ADSR_GenGraph (ADSRMod* modulator);
    ~ADSR_GenGraph() override;

    /** Segment fractions along x: attack, decay, sustain, release. */
    std::array<float, 4> getFractions() const noexcept { return { fractionA, fractionD, fractionS, fractionR }; }
    float getSustainHeight() const noexcept { return sustainHeight; }
    int getHoveredSegment() const noexcept { return hovered; }
    /** Rebuilds the paths now when they are out of date. */
    void rebuildIfNeeded();

    void paint (juce::Graphics&) override;
    void resized() override { dirty = true; }
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    ADSRMod* mod = nullptr;
    AutoMod::Ptr reference;
    juce::Path shape, display;
    juce::AffineTransform fit;
    bool dirty = true;
    float fractionA = 0, fractionD = 0, fractionS = 0, fractionR = 0;
    float startAttackSlope = 0, startDecaySlope = 0, startSustain = 0, startReleaseSlope = 0;
    float total = 0, sustainHeight = 0, attackMs = 0, decayMs = 0, releaseMs = 0;
    float attackSlope = 0, decaySlope = 0, releaseSlope = 0;
    int hovered = 0, lastHovered = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};

/** The ADSR modulator's editor: the trigger strip ("Hit"), the envelope graph
    and knobs A, D, S, R. Keeps a reference to its modulator until it is
    destroyed; the caller of `AutoMod::createEditor` owns it. Message thread. */
class ADSRModUI : public AutoModUI
{
public:
    /** The input meter with the trigger threshold; dragging sets the threshold. */
    class TriggerLevel : public juce::Slider,
                         private juce::Timer
    {
    public:
        explicit TriggerLevel (ADSRMod* modulator);
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        ADSRMod* mod = nullptr;
    };

    explicit ADSRModUI (ADSRMod* modulatorToEdit);
    ~ADSRModUI() override;

    /** The modulator this editor shows. */
    ADSRMod* getModulator() const noexcept { return adsr; }
    ADSR_GenGraph& getGraph() noexcept { return *graph; }
    TriggerLevel& getTrigger() noexcept { return *trigger; }
    KW_Slider& getKnob (int index) noexcept { return *knobs[(size_t) juce::jlimit (0, 3, index)]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ADSRMod* adsr = nullptr;
    std::unique_ptr<ADSR_GenGraph> graph;
    std::array<std::unique_ptr<KW_Slider>, 4> knobs;
    std::unique_ptr<TriggerLevel> trigger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRModUI)
};
