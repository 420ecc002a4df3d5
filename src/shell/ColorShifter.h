#pragma once

#include "ui/ColorShiftingComponent.h"

/** The 150 x 150 colour panel of the menu item "Colors": three sliders for
    the seed colour's hue (0..1), saturation (0.1..0.66) and brightness
    (0.05..0.95). Every slider move and every drag anywhere in the panel sets
    the seed of the panel's style sheet and recolours the whole editor at
    once. Once the pointer has reached the panel, the panel closes (its
    parent removes and deletes it) as soon as the pointer is over neither it
    nor its children, checked every 100 ms. Until then it waits for the
    pointer, wherever the panel opened; it also closes when it loses the
    keyboard focus (a click elsewhere).

    Created with `new` and added to a parent, which it leaves by itself.
    Message thread only. */
class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     private juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    /** The colour of the three sliders (alpha 1). */
    juce::Colour getColour() const;

    /** Sets the seed colour of the panel's style sheet from the sliders and
        recolours the editor. */
    void applyColour();

    /** One timer tick: closes the panel when the pointer has left it (the
        last enter or exit event of the panel or a child was an exit). Before
        the pointer has first been over the panel, nothing happens. */
    void checkPointer();

    /** Whether the pointer has been over the panel since it opened. */
    bool hasPointerArrived() const noexcept { return pointerSeen; }

    juce::Slider& getHueSlider() noexcept { return colourSlider; }
    juce::Slider& getSaturationSlider() noexcept { return saturationSlider; }
    juce::Slider& getBrightnessSlider() noexcept { return brightnessSlider; }

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

private:
    void timerCallback() override { checkPointer(); }
    void close();
    void closeUnlessFocused();

    juce::Slider colourSlider, saturationSlider, brightnessSlider;

    // Where the pointer is, from the panel's own enter and exit events (its
    // children's included). Until the first one arrives the panel stays:
    // it opens away from the pointer, which has to be given time to get there.
    bool pointerInside = false;
    bool pointerSeen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
