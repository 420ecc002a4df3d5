#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws images as the software renderer does, giving exactly its pixels at
    a fraction of its cost, for the full-size layers drawn every frame:
    - an image the renderer only moves by whole pixels: runs of full coverage
      blend four pixels at a time with the renderer's own blend (`PixelBlend`)
      where the renderer blends one pixel after another;
    - an image it resamples (stretched, or moved by a fraction of a pixel) at
      its smooth qualities: the same fixed-point stepping and integer weights,
      with each pixel's four-pixel average in vector registers.

    Message thread (or any thread that owns what `g` draws on). */
namespace ImageBlit
{
/** As `g.drawImageTransformed (image, transform)`, where both `image` and
    what `g` draws on are ARGB and `g` is the software renderer's; returns
    false, drawing nothing, otherwise (or at the renderer's low resampling
    quality, for an image it would resample): the caller then draws through
    `g`. */
bool drawImageTransformed (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform);

/** As `g.drawImageAt (image, x, y)`, on the same terms. */
inline bool drawImageAt (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    return drawImageTransformed (g, image, juce::AffineTransform::translation ((float) x, (float) y));
}

/** As `g.drawImage (image, targetArea, placement)`, on the same terms. */
inline bool drawImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> targetArea,
                       juce::RectanglePlacement placement = juce::RectanglePlacement::stretchToFit)
{
    return ! image.isValid()
           || drawImageTransformed (g, image, placement.getTransformToFit (image.getBounds().toFloat(), targetArea));
}
} // namespace ImageBlit
