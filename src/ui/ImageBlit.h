#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws an image that the software renderer would only move (not scale or
    resample), giving exactly its pixels at a fraction of its cost: runs of
    full coverage blend four pixels at a time with the renderer's own blend
    (`PixelBlend`) where the renderer blends one pixel after another. For
    full-size layers drawn every frame.

    Message thread (or any thread that owns what `g` draws on). */
namespace ImageBlit
{
/** As `g.drawImageTransformed (image, transform)`, where that only moves
    `image` by whole pixels and both `image` and what `g` draws on are ARGB;
    returns false, drawing nothing, otherwise (the caller then draws through
    `g`). */
bool drawImageTransformed (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform);

/** As `g.drawImageAt (image, x, y)`, on the same terms. */
inline bool drawImageAt (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    return drawImageTransformed (g, image, juce::AffineTransform::translation ((float) x, (float) y));
}
} // namespace ImageBlit
