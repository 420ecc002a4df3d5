#pragma once

#include <juce_graphics/juce_graphics.h>

/** Fills a path with a radial gradient, giving exactly the pixels of the
    software renderer's own `Graphics::fillPath` with that gradient, at a
    fraction of its cost.

    The renderer finds each pixel's place in the gradient with a
    double-precision square root, one pixel after another. Here four pixels
    share one single-precision root; where the result could round to another
    entry of the gradient's table (within a safe margin of a rounding
    boundary, or of the gradient's edge), the renderer's own arithmetic
    decides. Runs of full coverage blend four pixels at a time with the
    renderer's blend (`PixelBlend`).

    Message thread (or any thread that owns what `g` draws on). */
namespace RadialGradientFill
{
/** As `g.setGradientFill (gradient); g.fillPath (path);` for a radial
    gradient, under `g`'s clip and transform. Returns false, drawing nothing
    and leaving `g`'s fill as it was, where it cannot match the renderer
    exactly (a linear gradient, a target other than ARGB, a renderer other
    than the software one, a transform that does more than move); the caller
    then fills through `g` as usual. */
bool fillPath (juce::Graphics& g, const juce::Path& path, const juce::ColourGradient& gradient);
} // namespace RadialGradientFill
