#pragma once

#include "ui/SyncRepaintComponent.h"

#include <memory>

class SimpleLimiter;

/** The narrow limiter panel at the foot of the EQ editor's side column: a
    power button, a vertical threshold bar (-12..-3 dB) with the live gain
    reduction drawn over it in gold, attack and release knobs (shown once the
    column is wider than 50 px) and the vertical title "Limiter".

    The limiter keeps attack and release in samples; the panel shows them in
    milliseconds at the shared processing rate (samples = ms x rate / 1000).
    The panel writes into the limiter only when the user changes a control;
    showing the panel (or following a preset load) never rewrites what the
    limiter holds, even when it lies outside the panel's ranges.

    Message thread only. The limiter's atomics are read and written without
    locks; the audio thread publishes the applied gain, which is only read
    here for display. */
class LimiterControl : public SyncRepaintComponent,
                       public juce::ChangeListener
{
public:
    /** `limiter` (not owned) must outlive the panel. */
    explicit LimiterControl (SimpleLimiter* limiter);
    ~LimiterControl() override;

    /** Brings the controls in line with the limiter (no writes back), once
        the editor is on screen. */
    void refresh();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics& g) override;
    /** True when the gain reduction shown (or the power) changed since the
        last paint. */
    bool hasNewFrame() override;
    void resized() override;

    /** Proportion of the threshold bar the reduction fills for a linear gain:
        0 without reduction, 1 at 24 dB or more. */
    static float reductionProportion (float gain) noexcept;

    /** Gold, darker for little reduction and turning towards orange. */
    static juce::Colour reductionColour (float proportion) noexcept;

    /** The rectangle the reduction bar fills over a threshold bar. */
    static juce::Rectangle<int> reductionBar (juce::Rectangle<int> thresholdBar, float proportion) noexcept;

    juce::DrawableButton& getPowerButton() noexcept { return powerButton; }
    juce::Slider& getThresholdSlider() noexcept { return thresholdSlider; }
    juce::Slider& getAttackKnob() noexcept { return attackKnob; }
    juce::Slider& getReleaseKnob() noexcept { return releaseKnob; }

private:
    void catchUpWithModel() override { refresh(); }
    bool painted = false;
    /** The reduction the last paint showed; -1 while switched off. */
    float paintedReduction = -1.0f;

    float getRate() const;

    SimpleLimiter* limiter;
    juce::DrawableButton powerButton { "enable", juce::DrawableButton::ImageFitted };
    juce::Slider thresholdSlider { juce::Slider::LinearBarVertical, juce::Slider::NoTextBox };
    juce::Slider attackKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Slider releaseKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControl)
};
