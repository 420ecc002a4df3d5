#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

/** A component that, before it paints, takes its parent's colours and sets a
    slightly turned, more saturated and darker copy of them on itself
    (`shiftColours`). Nested panels thereby drift from the seed colour step by
    step: n levels down the hue is turned by n x 0.02, saturation multiplied
    by 1.01^n and brightness by 0.95^n. Stock widgets inside follow through the
    style sheet's inherited colour look-ups.

    Also the common gate of timer-driven refreshes (`isReadyToRepaint`).
    Message thread. */
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    /** Re-derives this component's colours from its parent's present ones.
        Nothing without a parent, and nothing when the colours already derive
        from them (a single comparison of the seed colour). Every subclass's
        paint calls it first. */
    void shiftColours();

    /** True only when the component sits in a native window, JUCE's
        approximate millisecond counter is above 500, the editor that holds
        it is showing (see UiSession) and the component is not empty. Timers
        and render loops skip their work otherwise; a component that was
        refused catches up with its model once its editor shows again. */
    bool isReadyToRepaint();

    /** Brings the component up to date (`catchUpWithModel`) when a refresh
        was refused since the last catch-up and it is ready now. Called for
        every widget of an editor that has just come on screen. */
    void catchUpIfRefreshSkipped();

    /** One level's shift of `c`: hue + 0.02, saturation x 1.01 (capped at 1),
        brightness x 0.95. */
    juce::Colour shift (juce::Colour c) const;

protected:
    /** Redoes the refresh that follows the model (parameter, processor,
        preset) after one was skipped while the editor was not on screen.
        Nothing by default: components that only paint what they read need
        no catch-up. */
    virtual void catchUpWithModel() {}

    float hueShift = 0.02f;
    float saturationFactor = 1.01f;
    float brightnessFactor = 0.95f;
    std::shared_ptr<MySharedData> sharedData;

private:
    bool refreshRefused = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
