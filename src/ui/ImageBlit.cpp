#include "ui/ImageBlit.h"

#include "ui/PixelBlend.h"
#include "ui/SoftwareRendererState.h"

#include <cmath>

namespace
{
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using EdgeTableRegion = juce::RenderingHelpers::ClipRegions<SavedState>::EdgeTableRegion;

/** The renderer's untransformed ARGB-over-ARGB image filler, with the runs
    it copies (blends whole) done four pixels at a time. */
class Blitter
{
public:
    Blitter (const juce::Image::BitmapData& destination, const juce::Image::BitmapData& source, int alpha, int x, int y)
        : dest (destination), src (source), extraAlpha (alpha + 1), xOffset (x), yOffset (y)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
        sourceLine = reinterpret_cast<const juce::PixelARGB*> (src.getLinePointer (y - yOffset));
    }

    void handleEdgeTablePixel (int x, int alphaLevel) const noexcept
    {
        line[x].blend (sourceLine[x - xOffset], (juce::uint32) ((alphaLevel * extraAlpha) >> 8));
    }

    void handleEdgeTablePixelFull (int x) const noexcept
    {
        line[x].blend (sourceLine[x - xOffset], (juce::uint32) extraAlpha);
    }

    void handleEdgeTableLine (int x, int width, int alphaLevel) const noexcept
    {
        run (x, width, (alphaLevel * extraAlpha) >> 8);
    }

    void handleEdgeTableLineFull (int x, int width) const noexcept { run (x, width, extraAlpha); }

private:
    void run (int x, int width, int level) const noexcept
    {
        auto* d = line + x;
        const auto* s = sourceLine + (x - xOffset);

        if (level >= 0xfe)
        {
            PixelBlend::blendRun (d, d, s, width);
            return;
        }

        for (int i = 0; i < width; ++i)
            d[i].blend (s[i], (juce::uint32) level);
    }

    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    const int extraAlpha, xOffset, yOffset;
    juce::PixelARGB* line = nullptr;
    const juce::PixelARGB* sourceLine = nullptr;
};

bool isOnlyTranslationAllowingError (const juce::AffineTransform& t, float tolerance) noexcept
{
    return std::abs (t.mat01) < tolerance && std::abs (t.mat10) < tolerance && std::abs (t.mat00 - 1.0f) < tolerance
           && std::abs (t.mat11 - 1.0f) < tolerance;
}
} // namespace

bool ImageBlit::drawImageTransformed (juce::Graphics& g, const juce::Image& image,
                                      const juce::AffineTransform& transform)
{
    auto* state = getSoftwareRendererState (g);
    if (state == nullptr || ! image.isValid() || image.getFormat() != juce::Image::ARGB
        || state->image.getFormat() != juce::Image::ARGB)
        return false;

    // Nothing to draw, as the renderer would find.
    if (state->clip == nullptr || state->fillType.colour.isTransparent())
        return true;

    // The renderer's own test for a plain blit, and its rounding of the place.
    const auto t = state->transform.getTransformWith (transform);
    if (! isOnlyTranslationAllowingError (t, 0.002f))
        return false;

    auto tx = (int) (t.getTranslationX() * 256.0f);
    auto ty = (int) (t.getTranslationY() * 256.0f);
    if (state->interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
        return false;

    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;

    const auto area =
        juce::Rectangle<int> (tx, ty, image.getWidth(), image.getHeight()).getIntersection (state->getMaximumBounds());
    if (area.isEmpty())
        return true;

    // The clip applied to the image's area, as the renderer applies it.
    const auto clipped = state->clip->applyClipTo (*new EdgeTableRegion (area));
    if (clipped == nullptr)
        return true;

    auto* region = dynamic_cast<EdgeTableRegion*> (clipped.get());
    if (region == nullptr)
        return false;

    const juce::Image::BitmapData destData (state->image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData srcData (image, juce::Image::BitmapData::readOnly);
    if (destData.pixelStride != 4 || srcData.pixelStride != 4)
        return false;

    Blitter blitter (destData, srcData, state->fillType.colour.getAlpha(), tx, ty);
    region->edgeTable.iterate (blitter);
    return true;
}
