/*
 * Reproduces the software renderer's ARGB-over-ARGB image fill with cheaper inner loops.
 * `drawImageTransformed` gets the renderer's saved state, then either places the image on whole
 * pixels with `Blitter` or hands it to `drawResampled` and `StretchFiller`. Both fillers are
 * driven by the clip's edge table: `setEdgeTableYPos` once per row, then pixel and run callbacks
 * for that row. Any case these paths don't cover returns false before touching the destination, so
 * the caller can draw through `g` itself.
 */
#include "ui/ImageBlit.h"

#include "ui/PixelBlend.h"
#include "ui/SoftwareRendererState.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using EdgeTableRegion = juce::RenderingHelpers::ClipRegions<SavedState>::EdgeTableRegion;

/** The renderer's untransformed ARGB-over-ARGB image filler, with the runs
    it copies (blends whole) done four pixels at a time. */
class Blitter
{
public:
    // `extraAlpha` maps the colour alpha 0..255 to 1..256, so an opaque draw keeps the coverage:
    // (255 x 256) >> 8 = 255. The source's origin sits at (`x`, `y`) in the destination.
    Blitter (const juce::Image::BitmapData& destination, const juce::Image::BitmapData& source, int alpha, int x, int y)
        : dest (destination), src (source), extraAlpha (alpha + 1), xOffset (x), yOffset (y)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        // The clip was narrowed to the image's area, so y - yOffset is a row of the source for
        // every row the edge table visits.
        line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
        sourceLine = reinterpret_cast<const juce::PixelARGB*> (src.getLinePointer (y - yOffset));
    }

    void handleEdgeTablePixel (int x, int alphaLevel) const noexcept
    {
        // Coverage is scaled by the draw's opacity: level 128 at alpha 255 gives (128 x 256) >> 8
        // = 128.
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

        // A level of 254 or more blends whole, without scaling, four pixels at a time.
        if (level >= 0xfe)
        {
            PixelBlend::blendRun (d, d, s, width);
            return;
        }

        // Partial levels take the per-pixel blend with the scaled level.
        for (int i = 0; i < width; ++i)
            d[i].blend (s[i], (juce::uint32) level);
    }

    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    const int extraAlpha, xOffset, yOffset;
    juce::PixelARGB* line = nullptr;
    const juce::PixelARGB* sourceLine = nullptr;
};

/** The renderer's resampling ARGB-over-ARGB image filler at its smooth
    qualities (bilinear), with the same fixed-point stepping along each run
    and the same integer weights; the interior's four-pixel averages run in
    vector registers and runs of full coverage blend four pixels at a time. */
class StretchFiller
{
public:
    StretchFiller (const juce::Image::BitmapData& destination, const juce::Image::BitmapData& source,
                   const juce::AffineTransform& transform, int alpha)
        : dest (destination), src (source), inverse (transform.inverted()), extraAlpha (alpha + 1),
          maxX (source.width - 1), maxY (source.height - 1)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        currentY = y;
        line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
    }

    void handleEdgeTablePixel (int x, int alphaLevel)
    {
        juce::PixelARGB p;
        generate (&p, x, 1);
        line[x].blend (p, (juce::uint32) (alphaLevel * extraAlpha) >> 8);
    }

    void handleEdgeTablePixelFull (int x)
    {
        juce::PixelARGB p;
        generate (&p, x, 1);
        line[x].blend (p, (juce::uint32) extraAlpha);
    }

    void handleEdgeTableLine (int x, int width, int alphaLevel)
    {
        // The scratch run only grows, reaching the widest line seen, and is reused for every later
        // line.
        if ((int) span.size() < width)
            span.resize ((size_t) width);

        generate (span.data(), x, width);
        const int level = (alphaLevel * extraAlpha) >> 8;

        if (level >= 0xfe)
        {
            PixelBlend::blendRun (line + x, line + x, span.data(), width);
            return;
        }

        for (int i = 0; i < width; ++i)
            line[x + i].blend (span[(size_t) i], (juce::uint32) level);
    }

    // With an opaque colour, extraAlpha is 256, so (255 x 256) >> 8 = 255 and the run takes the
    // whole-blend path.
    void handleEdgeTableLineFull (int x, int width) { handleEdgeTableLine (x, width, 255); }

private:
    /** The renderer's 24.8 fixed-point stepping from one end of a run to
        the other. */
    struct Stepper
    {
        // Spreads the distance over `steps` whole increments, carrying the remainder
        // Bresenham-style. `steps` must not be zero. Example: n1 = 0, n2 = 768, steps = 3 gives
        // step 256 and remainder 0. The adjustment below turns these into step 255, remainder 3,
        // modulo 0. Each next() then adds 255 plus one carried unit, so n goes -128, 128, 384.
        void set (int n1, int n2, int steps) noexcept
        {
            numSteps = steps;
            step = (n2 - n1) / numSteps;
            remainder = modulo = (n2 - n1) % numSteps;
            n = n1 - 128; // half a pixel back: the smooth qualities' offset

            // The remainder is made positive by moving one unit out of `step`, and `next` hands
            // that unit back whenever `modulo` rises above zero. This also covers an exact
            // division.
            if (modulo <= 0)
            {
                modulo += numSteps;
                remainder += numSteps;
                --step;
            }

            modulo -= numSteps;
        }

        void next() noexcept
        {
            modulo += remainder;
            n += step;

            if (modulo > 0)
            {
                modulo -= numSteps;
                ++n;
            }
        }

        int n = 0, numSteps = 1, step = 0, modulo = 0, remainder = 0;
    };

    const juce::uint8* pixelAt (int x, int y) const noexcept { return src.getPixelPointer (x, y); }

    void generate (juce::PixelARGB* out, int x, int numPixels) noexcept
    {
        // Takes the centres of the run's first pixel and of a point `numPixels` further along the
        // same row. Both are mapped back into the source through the inverse and stepped in
        // 1/256ths of a pixel.
        float sx = (float) x + 0.5f, sy = (float) currentY + 0.5f;
        auto x1 = sx, y1 = sy;
        sx += (float) numPixels;
        inverse.transformPoints (x1, y1, sx, sy);

        Stepper xs, ys;
        xs.set ((int) (x1 * 256.0f), (int) (sx * 256.0f), numPixels);
        ys.set ((int) (y1 * 256.0f), (int) (sy * 256.0f), numPixels);

        for (int i = 0; i < numPixels; ++i, xs.next(), ys.next())
        {
            const int hiResX = xs.n, hiResY = ys.n;
            int loResX = hiResX >> 8, loResY = hiResY >> 8;

            // The bounds are checked against maxX and maxY, not the width and height, so the pixel
            // to the right and the one below both exist for the four-pixel average.
            if (juce::isPositiveAndBelow (loResX, maxX))
            {
                if (juce::isPositiveAndBelow (loResY, maxY))
                {
                    out[i] = average4 (pixelAt (loResX, loResY), hiResX & 255, hiResY & 255);
                    continue;
                }

                // The row lies above or below the image. The first or last row is used, blending
                // along x only.
                out[i] =
                    average2 (pixelAt (loResX, loResY < 0 ? 0 : maxY), src.pixelStride, (juce::uint32) (hiResX & 255));
                continue;
            }

            if (juce::isPositiveAndBelow (loResY, maxY))
            {
                // The column lies left or right of the image. The first or last column is used,
                // blending along y only.
                out[i] =
                    average2 (pixelAt (loResX < 0 ? 0 : maxX, loResY), src.lineStride, (juce::uint32) (hiResY & 255));
                continue;
            }

            // Outside on both axes, the nearest corner pixel is copied unblended.
            loResX = juce::jlimit (0, maxX, loResX);
            loResY = juce::jlimit (0, maxY, loResY);
            out[i] = *reinterpret_cast<const juce::PixelARGB*> (pixelAt (loResX, loResY));
        }
    }

    /** The renderer's four-pixel average: each channel is
        (128 x 256 + sum of weight x value) >> 16, the weights being the
        products of the two 8-bit fractions' complements. Here per row first
        (x weights), then across the rows (y weights): the same integer sum. */
    juce::PixelARGB average4 (const juce::uint8* p, int subX, int subY) const noexcept
    {
#if defined(__SSE2__)
        const auto zero = _mm_setzero_si128();
        // Loads two neighbouring pixels (8 bytes) from each row and widens every channel to a
        // 16-bit lane.
        const auto top = _mm_unpacklo_epi8 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)), zero);
        const auto bottom =
            _mm_unpacklo_epi8 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p + src.lineStride)), zero);
        const auto wx = _mm_unpacklo_epi64 (_mm_set1_epi16 ((short) (256 - subX)), _mm_set1_epi16 ((short) subX));
        // Each row: left x (256 - fx) + right x fx, at most 255 x 256, in 16 bits.
        const auto topW = _mm_mullo_epi16 (top, wx);
        const auto bottomW = _mm_mullo_epi16 (bottom, wx);
        const auto rows = _mm_add_epi16 (_mm_unpacklo_epi64 (topW, bottomW), _mm_unpackhi_epi64 (topW, bottomW));
        // rows: top's four channels, then bottom's; times (256 - fy) and fy in 32 bits.
        const auto wy = _mm_unpacklo_epi64 (_mm_set1_epi16 ((short) (256 - subY)), _mm_set1_epi16 ((short) subY));
        const auto lo = _mm_mullo_epi16 (rows, wy);
        // Row sums reach 65280, beyond signed 16-bit range, so the high halves are taken unsigned.
        // Interleaving low and high halves then gives full 32-bit products.
        const auto hi = _mm_mulhi_epu16 (rows, wy);
        const auto topSum = _mm_unpacklo_epi16 (lo, hi);
        const auto bottomSum = _mm_unpackhi_epi16 (lo, hi);
        // Adding 128 x 256 rounds the shift by 16 to nearest.
        auto c = _mm_add_epi32 (_mm_add_epi32 (topSum, bottomSum), _mm_set1_epi32 (256 * 128));
        c = _mm_srli_epi32 (c, 16);
        // Each channel is at most 255 after the shift, so neither saturating pack changes a value.
        // Together they squeeze the channels down to four bytes.
        c = _mm_packs_epi32 (c, c);
        c = _mm_packus_epi16 (c, c);
        // The bytes in memory order: the pixel's own layout, as in an image.
        juce::PixelARGB result;
        const auto packed = _mm_cvtsi128_si32 (c);
        std::memcpy (static_cast<void*> (&result), &packed, sizeof (packed));
        return result;
#else
        // The same integer sum, done pixel by pixel. The four weights add to 65536; at subX = subY
        // = 128 each weight is 16384.
        juce::uint32 c[4] = { 256 * 128, 256 * 128, 256 * 128, 256 * 128 };
        const juce::uint8* corner[4] = { p, p + src.pixelStride, p + src.pixelStride + src.lineStride,
                                         p + src.lineStride };
        const juce::uint32 weight[4] = { (juce::uint32) ((256 - subX) * (256 - subY)),
                                         (juce::uint32) (subX * (256 - subY)), (juce::uint32) (subX * subY),
                                         (juce::uint32) ((256 - subX) * subY) };
        for (int k = 0; k < 4; ++k)
            for (int ch = 0; ch < 4; ++ch)
                c[ch] += weight[k] * corner[k][ch];
        juce::PixelARGB result;
        result.setARGB (
            (juce::uint8) (c[juce::PixelARGB::indexA] >> 16), (juce::uint8) (c[juce::PixelARGB::indexR] >> 16),
            (juce::uint8) (c[juce::PixelARGB::indexG] >> 16), (juce::uint8) (c[juce::PixelARGB::indexB] >> 16));
        return result;
#endif
    }

    /** The renderer's two-pixel average along one edge. */
    static juce::PixelARGB average2 (const juce::uint8* p, int stride, juce::uint32 sub) noexcept
    {
        // The weights (256 - sub) and sub add to 256. The 128 rounds the shift by 8.
        juce::uint32 c[4] = { 128, 128, 128, 128 };
        for (int ch = 0; ch < 4; ++ch)
            c[ch] += (256 - sub) * p[ch] + sub * p[stride + ch];

        juce::PixelARGB result;
        result.setARGB (
            (juce::uint8) (c[juce::PixelARGB::indexA] >> 8), (juce::uint8) (c[juce::PixelARGB::indexR] >> 8),
            (juce::uint8) (c[juce::PixelARGB::indexG] >> 8), (juce::uint8) (c[juce::PixelARGB::indexB] >> 8));
        return result;
    }

    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    const juce::AffineTransform inverse;
    const int extraAlpha, maxX, maxY;
    int currentY = 0;
    juce::PixelARGB* line = nullptr;
    std::vector<juce::PixelARGB> span;
};

// Only the linear part is compared with identity; the translation may be anything.
bool isOnlyTranslationAllowingError (const juce::AffineTransform& t, float tolerance) noexcept
{
    return std::abs (t.mat01) < tolerance && std::abs (t.mat10) < tolerance && std::abs (t.mat00 - 1.0f) < tolerance
           && std::abs (t.mat11 - 1.0f) < tolerance;
}

/** The renderer's resampling draw of `image` through `t` (a transform that
    does more than move it by whole pixels): the clip narrowed to the image's
    outline, then the smooth filler. */
bool drawResampled (SavedState& state, const juce::Image& image, const juce::AffineTransform& t)
{
    // At low quality the renderer would take another filler, so false leaves the drawing to `g`.
    if (state.interpolationQuality == juce::Graphics::lowResamplingQuality)
        return false;

    // A singular transform collapses the image to a line or point: nothing is drawn, and that
    // still counts as done.
    if (t.isSingularity())
        return true;

    juce::Path outline;
    outline.addRectangle (image.getBounds());
    // The image's outline goes through `t`, so the clip keeps only the pixels the stretched image
    // covers.
    const auto clipped = state.clip->clone()->clipToPath (outline, t);
    if (clipped == nullptr)
        return true;

    auto* region = dynamic_cast<EdgeTableRegion*> (clipped.get());
    // For any other clip kind the function returns false, so `g` draws the image itself.
    if (region == nullptr)
        return false;

    const juce::Image::BitmapData destData (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData srcData (image, juce::Image::BitmapData::readOnly);
    // Both fillers read and write 4-byte pixels only.
    if (destData.pixelStride != 4 || srcData.pixelStride != 4)
        return false;

    StretchFiller filler (destData, srcData, t, state.fillType.colour.getAlpha());
    region->edgeTable.iterate (filler);
    return true;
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
        return drawResampled (*state, image, t);

    // The translation in 1/256ths of a pixel, truncated.
    auto tx = (int) (t.getTranslationX() * 256.0f);
    auto ty = (int) (t.getTranslationY() * 256.0f);
    // Outside low quality, a fraction with any of its top three bits set is resampled. At 10.1, tx
    // = 2585 and 2585 & 255 = 25 has none of them, so the image is blitted. At 10.2, tx = 2611 and
    // 2611 & 255 = 51 has one, so the image is resampled.
    if (state->interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
        return drawResampled (*state, image, t);

    // Rounds to the nearest whole pixel: (2585 + 128) >> 8 = 10.
    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;

    const auto area =
        juce::Rectangle<int> (tx, ty, image.getWidth(), image.getHeight()).getIntersection (state->getMaximumBounds());
    // An image wholly outside the drawable bounds needs no drawing.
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

    // The fill colour's alpha is the draw's opacity.
    Blitter blitter (destData, srcData, state->fillType.colour.getAlpha(), tx, ty);
    region->edgeTable.iterate (blitter);
    return true;
}
