#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Fades a component's edges to transparent. Install it as the component's
    effect (`setComponentEffect`); the paced graphs do.

    The fade width is min(int(w x fadeFraction), int(h x fadeFraction), 40)
    pixels; the mask is a nine-patch of the 128 x 128 edge mask source (ten
    concentric rounded rectangles, built once per process) and is rebuilt only
    when the image size or the fraction changes. Message thread. */
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    EdgeFadeFilter();
    ~EdgeFadeFilter() override;

    /** Draws `source` with its edges faded at (0, 0) in `g`; the scale and
        alpha JUCE passes are not applied (the source already has them). */
    void applyEffect (juce::Image& source, juce::Graphics& g, float scaleFactor, float alpha) override;

    /** The fraction of the smaller side that fades (0.03). */
    float fadeFraction = 0.03f;

    /** The 128 x 128 single-channel edge mask source: cleared, then ten
        concentric rounded rectangles in white, opacity ((i + 1)/10)^2,
        rectangle (1.5 i, 1.5 i, 128 - 3 i, 128 - 3 i), corner 24 - i.
        Built on first use, deleted at shutdown. Message thread. */
    static juce::Image getEdgeMaskSource();

    /** The fade width in pixels for an image of w x h at `fraction`. */
    static int getFadeWidth (int w, int h, float fraction);

    /** The mask last made (single channel, the image's size). */
    const juce::Image& getMask() const noexcept { return mask; }

private:
    juce::Image mask;
    int maskWidth = 0, maskHeight = 0;
    float maskFraction = 0.0f;

    void rebuildMask (int w, int h);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EdgeFadeFilter)
};
