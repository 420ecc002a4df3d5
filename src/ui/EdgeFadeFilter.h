#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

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
        alpha JUCE passes are not applied (the source already has them).

        `source` is the component's own temporary image (JUCE makes it for
        this one paint): an ARGB source is faded in place, and only its rim
        (the pixels the mask does not leave as they are) is touched. An
        underlay and the overlays of the source's size, when set, are laid
        under and over the source first, as the component's first and last
        drawings would have been. */
    void applyEffect (juce::Image& source, juce::Graphics& g, float scaleFactor, float alpha) override;

    /** An ARGB image laid over the component's image before the fade (null
        for none). Lets a component hand its last, full-size layer to the
        filter, which blends it in one pass with the fade instead of the
        renderer's general image fill. Not owned; used only while its size
        equals the source's. */
    void setOverlay (const juce::Image* imageToLayOver) noexcept { overlay = imageToLayOver; }

    /** An ARGB image laid over the component's image and under the overlay
        (null for none): a layer the component keeps drawn between frames
        (a grid, labels) instead of drawing it with each paint. Not owned;
        used only while its size equals the source's. */
    void setInnerOverlay (const juce::Image* imageToLayOver) noexcept { innerOverlay = imageToLayOver; }

    /** An ARGB image laid under the component's image before the fade (null
        for none): the component's first, full-size drawing, handed over
        instead of drawn, for a component that is not opaque (its image
        starts clear). Not owned; used only while its size equals the
        source's. */
    void setUnderlay (const juce::Image* imageToLayUnder) noexcept { underlay = imageToLayUnder; }

    /** Where the component's drawing sits inside the image JUCE hands over:
        shifted right and down by `offset` (device pixels, each in [0, 1)).
        The composite then lands `offset` up and left of the place JUCE
        gives it, which is on whole device pixels when `offset` is the
        fractional part of that place: the renderer copies the image
        instead of resampling it. The mask moves with the drawing, so the
        picture stays where it would be. Zero (the default) for a drawing
        at the image's origin. */
    void setSubpixelOffset (juce::Point<float> offset) noexcept { subpixelOffset = offset; }
    juce::Point<float> getSubpixelOffset() const noexcept { return subpixelOffset; }

    /** The fractional part (each in [0, 1)) of the device pixel the last
        composite's origin fell on, as the software renderer placed it;
        zero before the first, or when the renderer is another or scales or
        turns the image. The component draws its next paint shifted by
        this (setSubpixelOffset) to have it copied onto whole pixels. */
    juce::Point<float> getDeviceFraction() const noexcept { return deviceFraction; }

    /** The fraction of the smaller side that fades (0.03). */
    float fadeFraction = 0.03f;

    /** The 128 x 128 single-channel edge mask source: cleared, then ten
        concentric rounded rectangles in white, opacity ((i + 1)/10)^2,
        rectangle (1.5 i, 1.5 i, 128 - 3 i, 128 - 3 i), corner 24 - i.
        Built on first use, deleted at shutdown. Message thread. */
    static juce::Image getEdgeMaskSource();

    /** The transform of `g` from its coordinates to the device pixels it
        draws on, when `g` is the software renderer's (the one that copies
        or resamples images); nothing for any other. */
    static std::optional<juce::AffineTransform> getDeviceTransform (juce::Graphics& g);

    /** The fade width in pixels for an image of w x h at `fraction`. */
    static int getFadeWidth (int w, int h, float fraction);

    /** The mask last made (single channel, the image's size). */
    const juce::Image& getMask() const noexcept { return mask; }

private:
    /** A run of pixels on one row where the mask is below 255. */
    struct Span { int y, x0, x1; };

    juce::Image mask;
    int maskWidth = 0, maskHeight = 0;
    float maskFraction = 0.0f;
    juce::Point<float> maskOffset, subpixelOffset, deviceFraction;
    /** Where the mask changes pixels: the rim, found once per mask. */
    std::vector<Span> spans;
    const juce::Image* overlay = nullptr;
    const juce::Image* innerOverlay = nullptr;
    const juce::Image* underlay = nullptr;

    void rebuildMask (int w, int h);
    void findSpans();
    /** The per-pixel rule over every rim run of an ARGB image. */
    void fadeSpans (juce::Image& image) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EdgeFadeFilter)
};
