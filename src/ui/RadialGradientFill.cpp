/*
 * Fills a path with a radial gradient on an ARGB software-rendered image by repeating the
 * renderer's fill steps and its double-precision table indexing. fillPath checks the renderer
 * state and the gradient, builds the clipped edge table and the gradient's lookup table, then
 * hands a RadialFiller to the edge table's iteration. The edge table calls setEdgeTableYPos once
 * per row before that row's pixel and run callbacks, which read the cached row pointer and squared
 * vertical distance. Runs are indexed in chunks, four pixels at a time in single precision, and
 * any doubtful lane is recomputed in double precision.
 */
#include "ui/RadialGradientFill.h"

#include "ui/PixelBlend.h"
#include "ui/SoftwareRendererState.h"

#include <cmath>

namespace
{
using EdgeTableRegion =
    juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::EdgeTableRegion;

/** The renderer's radial gradient filler for an ARGB image, with the same
    arithmetic wherever a pixel's table entry is in doubt. */
class RadialFiller
{
public:
    // lastEntry is the index of the table's final entry, one less than its length; pixels at or
    // beyond the gradient's radius take that entry.
    RadialFiller (const juce::Image::BitmapData& destination, const juce::ColourGradient& gradient,
                  const juce::PixelARGB* lookup, int lastEntry)
        : dest (destination), table (lookup), numEntries (lastEntry), gx1 (gradient.point1.x), gy1 (gradient.point1.y)
    {
        // As the renderer computes them, in the same precision.
        const auto diff = gradient.point1 - gradient.point2;
        // maxDist is the radius squared, and invScale maps a distance to a table index: radius 100
        // and lastEntry 255 give 2.55, so a pixel 40 away takes entry round(102.0) = 102.
        maxDist = diff.x * diff.x + diff.y * diff.y;
        invScale = numEntries / std::sqrt (maxDist);

        // Single-precision copies feed the four-lane path in findEntries; the double-precision
        // originals stay for exactIndex.
        singleGx = (float) gx1;
        singleMaxDist = (float) maxDist;
        singleInvScale = (float) invScale;
        // The single-precision index is within a few 1e-7 of the exact one,
        // relative: anything further than this from a rounding boundary
        // rounds alike.
        roundingMargin = 1.0e-3f + (float) numEntries * 4.0e-6f;
    }

    void setEdgeTableYPos (int y) noexcept
    {
        // Caches the row's pixels and its squared vertical distance; every handler on this row
        // relies on both being set first.
        line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
        dy = y - gy1;
        dy *= dy;
        singleDy = (float) dy;
    }

    void handleEdgeTablePixel (int x, int alphaLevel) const noexcept
    {
        // A partly covered pixel: the table colour blended at the edge table's coverage level.
        line[x].blend (table[exactIndex (x)], (juce::uint32) alphaLevel);
    }

    void handleEdgeTablePixelFull (int x) const noexcept { line[x].blend (table[exactIndex (x)]); }

    void handleEdgeTableLine (int x, int width, int alphaLevel) const noexcept
    {
        // A fully covered run goes to the vectorised blend, which takes no coverage level.
        if (alphaLevel >= 0xff)
        {
            handleEdgeTableLineFull (x, width);
            return;
        }

        forEachChunk (x, width,
                      [this, alphaLevel] (int start, int n, const int* entries) noexcept
                      {
                          for (int i = 0; i < n; ++i)
                              line[start + i].blend (table[entries[i]], (juce::uint32) alphaLevel);
                      });
    }

    void handleEdgeTableLineFull (int x, int width) const noexcept
    {
        forEachChunk (x, width,
                      [this] (int start, int n, const int* entries) noexcept
                      {
                          int i = 0;
#if defined(__SSE2__)
                          // Four table colours are gathered into one vector and blended with four
                          // destination pixels at once; the loads and stores are unaligned because
                          // a run can start at any pixel.
                          for (; i + 4 <= n; i += 4)
                          {
                              auto* d = reinterpret_cast<__m128i*> (line + start + i);
                              const auto above = _mm_setr_epi32 ((int) table[entries[i]].getNativeARGB(),
                                                                 (int) table[entries[i + 1]].getNativeARGB(),
                                                                 (int) table[entries[i + 2]].getNativeARGB(),
                                                                 (int) table[entries[i + 3]].getNativeARGB());
                              _mm_storeu_si128 (d, PixelBlend::blendFour (_mm_loadu_si128 (d), above));
                          }
#endif
                          // The leftover pixels, fewer than four, or every pixel when SSE2 is not
                          // available.
                          for (; i < n; ++i)
                              line[start + i].blend (table[entries[i]]);
                      });
    }

private:
    /** The renderer's own table entry for pixel px of the current line. */
    int exactIndex (int px) const noexcept
    {
        auto x = px - gx1;
        x *= x;
        x += dy;
        // A squared distance at or beyond the radius squared picks the last entry without a root;
        // otherwise the double-precision root times invScale is rounded to nearest.
        return x >= maxDist ? numEntries : juce::roundToInt (std::sqrt (x) * invScale);
    }

    /** Hands `use (start, n, entries)` the table entries of the run, in
        chunks of up to `chunk` pixels. */
    template <class Use>
    void forEachChunk (int x, int width, Use&& use) const noexcept
    {
        // 64 pixels per chunk keep the entries buffer on the stack: a run of 150 pixels from x =
        // 10 is done as 10 to 73, 74 to 137 and 138 to 159, the last of 22 pixels.
        constexpr int chunk = 64;
        alignas (16) int entries[chunk];

        for (int start = x; start < x + width; start += chunk)
        {
            const int n = juce::jmin (chunk, x + width - start);
            findEntries (start, n, entries);
            use (start, n, entries);
        }
    }

    void findEntries (int x, int n, int* entries) const noexcept
    {
        int i = 0;
#if defined(__SSE2__)
        const auto centre = _mm_set1_ps (singleGx);
        const auto rowPart = _mm_set1_ps (singleDy);
        const auto edge = _mm_set1_ps (singleMaxDist);
        const auto edgeMargin = _mm_set1_ps (singleMaxDist * 1.0e-5f);
        const auto scale = _mm_set1_ps (singleInvScale);
        const auto safe = _mm_set1_ps (0.5f - roundingMargin);
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto last = _mm_set1_epi32 (numEntries);

        for (; i + 4 <= n; i += 4)
        {
            // The four pixel columns x+i to x+i+3 as floats, then their squared distance from the
            // centre, the row's part included.
            const auto px = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (x + i), _mm_setr_epi32 (0, 1, 2, 3)));
            auto d = _mm_sub_ps (px, centre);
            d = _mm_add_ps (_mm_mul_ps (d, d), rowPart);

            const auto f = _mm_mul_ps (_mm_sqrt_ps (d), scale);
            const auto rounded = _mm_cvtps_epi32 (f); // nearest, ties to even, as roundToInt
            // fraction is how far f lies from its rounded value, 0 to 0.5; near 0.5 the float and
            // double results could round apart. For f = 12.3 it is 0.3 and the lane is kept; for f
            // = 12.4995 it exceeds 0.5 minus the margin and the lane is not.
            const auto fraction = _mm_and_ps (_mm_sub_ps (f, _mm_cvtepi32_ps (rounded)), magnitude);

            const auto beyond = _mm_cmpge_ps (d, edge);
            // A lane is trusted only away from the edge, its squared distance more than a 1e-5
            // relative margin from the radius squared, and, when inside the edge, away from a
            // rounding boundary; beyond the edge its fraction does not matter.
            const auto clearOfEdge = _mm_cmpgt_ps (_mm_and_ps (_mm_sub_ps (d, edge), magnitude), edgeMargin);
            const auto clearOfBoundary = _mm_or_ps (beyond, _mm_cmplt_ps (fraction, safe));

            // All four lanes must pass; one doubtful lane sends the whole group to exactIndex.
            if (_mm_movemask_ps (_mm_and_ps (clearOfEdge, clearOfBoundary)) == 0xf)
            {
                const auto outside = _mm_castps_si128 (beyond);
                // A bitwise select: lanes beyond the edge take the last entry, the others their
                // rounded index.
                const auto chosen = _mm_or_si128 (_mm_and_si128 (outside, last), _mm_andnot_si128 (outside, rounded));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (entries + i), chosen);
            }
            else
            {
                for (int k = 0; k < 4; ++k)
                    entries[i + k] = exactIndex (x + i + k);
            }
        }
#endif
        for (; i < n; ++i)
            entries[i] = exactIndex (x + i);
    }

    const juce::Image::BitmapData& dest;
    juce::PixelARGB* line = nullptr;
    const juce::PixelARGB* const table;
    const int numEntries;
    const double gx1, gy1;
    double maxDist = 0.0, invScale = 0.0, dy = 0.0;
    float singleGx = 0.0f, singleMaxDist = 0.0f, singleInvScale = 0.0f, singleDy = 0.0f, roundingMargin = 0.0f;
};
} // namespace

bool RadialGradientFill::fillPath (juce::Graphics& g, const juce::Path& path, const juce::ColourGradient& gradient)
{
    auto* state = getSoftwareRendererState (g);
    // Returns false, drawing nothing, for anything this path cannot match: no software renderer, a
    // linear gradient, fewer than two colours, or a target that is not ARGB.
    if (state == nullptr || ! gradient.isRadial || gradient.getNumColours() < 2
        || state->image.getFormat() != juce::Image::ARGB)
        return false;

    // With no clip nothing can be drawn, so the fill counts as done.
    if (state->clip == nullptr)
        return true;

    // The renderer's steps for a gradient fill of a path, in its order and
    // arithmetic: the path's edge table over the clip's bounds, narrowed to
    // the clip; the gradient's points moved by the transform and half a
    // pixel; its lookup table; and one filler over the table.
    const auto trans = state->transform.getTransformWith ({});
    const auto toGradient = trans.translated (-0.5f, -0.5f);
    // Only a pure translation keeps the gradient's circle at the same shape and scale; anything
    // else goes back to the caller.
    if (! toGradient.isOnlyTranslation())
        return false;

    const auto clipBounds = state->clip->getClipBounds();
    // A path lying wholly outside the clip draws nothing and counts as done.
    if (! path.getBoundsTransformed (trans).getSmallestIntegerContainer().intersects (clipBounds))
        return true;

    // The clip combined with the path's edge table; null when nothing is left to fill.
    const auto shape = state->clip->applyClipTo (*new EdgeTableRegion (clipBounds, path, trans));
    if (shape == nullptr)
        return true;

    auto* region = dynamic_cast<EdgeTableRegion*> (shape.get());
    // The filler walks only an edge table, so any other region kind is left to the caller.
    if (region == nullptr)
        return false;

    auto moved = gradient;
    moved.multiplyOpacity (1.0f);
    moved.point1.applyTransform (toGradient);
    moved.point2.applyTransform (toGradient);

    juce::HeapBlock<juce::PixelARGB> lookup;
    // Built with an identity transform; the returned count is the number of table entries, and the
    // filler receives the last index.
    const int numLookupEntries = moved.createLookupTable ({}, lookup);

    const juce::Image::BitmapData data (state->image, juce::Image::BitmapData::readWrite);
    // The filler treats each row as packed 4-byte PixelARGB values, so any other stride is
    // refused.
    if (data.pixelStride != 4)
        return false;

    RadialFiller filler (data, moved, lookup, numLookupEntries - 1);
    // The edge table calls setEdgeTableYPos for each row, then the pixel and line handlers for
    // that row's covered spans.
    region->edgeTable.iterate (filler);
    return true;
}
