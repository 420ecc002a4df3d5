#pragma once

#include "modulation_editor/AutoModUI.h"
#include "ui/KW_IconComboBox.h"
#include "ui/KW_Slider.h"

#include <array>
#include <memory>

class AudioMod;

/** The audio-rate modulator's editor: source selector with input meter,
    knobs for depth, skew, time, hold and transfer, the attack/release shape
    control and an indicator of the output range above the range switch.
    Keeps a reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class AudioModUI : public AutoModUI
{
public:
    /** The attack/release balance: a click on its caption steps through the
        presets, a sideways drag sets it. */
    class ShapeControl : public juce::Component,
                         public juce::SettableTooltipClient
    {
    public:
        explicit ShapeControl (AudioMod* modulator);

        /** The preset nearest to `shape` (-100..100); ties go to the lower one. */
        static int nearestPreset (float shape) noexcept;
        static juce::String presetName (int preset);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        AudioMod* mod = nullptr;
        bool dragging = false;
        float dragStart = -1.0f;
    };

    /** The source's last block peak. */
    class InputLevelMeter : public juce::Component,
                            public juce::SettableTooltipClient,
                            private juce::Timer
    {
    public:
        explicit InputLevelMeter (AudioMod* modulator);
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        AudioMod* mod = nullptr;
    };

    /** The last block's output minimum and maximum. */
    class OutputRangeIndicator : public juce::Component,
                                 public juce::SettableTooltipClient,
                                 private juce::Timer
    {
    public:
        explicit OutputRangeIndicator (AudioMod* modulator);
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        AudioMod* mod = nullptr;
    };

    explicit AudioModUI (AudioMod* modulatorToEdit);
    ~AudioModUI() override;

    /** The modulator this editor shows. */
    AudioMod* getModulator() const noexcept { return audio; }
    KW_IconComboBox& getSourceSelector() noexcept { return sourceSelector; }
    ShapeControl& getShapeControl() noexcept { return *shapeControl; }
    /** Knobs: depth, range, skew, time, hold, transfer. */
    KW_Slider& getKnob (int index) noexcept { return *knobs[(size_t) juce::jlimit (0, 5, index)]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    AudioMod* audio = nullptr;
    std::array<std::unique_ptr<KW_Slider>, 6> knobs;
    std::unique_ptr<ShapeControl> shapeControl;
    KW_IconComboBox sourceSelector { "Source" };
    std::unique_ptr<InputLevelMeter> inputMeter;
    std::unique_ptr<OutputRangeIndicator> outputRange;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioModUI)
};
