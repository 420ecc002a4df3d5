#pragma once

#include <juce_graphics/juce_graphics.h>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

/** Premultiplied ARGB pixel runs laid over one another with exactly the
    renderer's own blend (`juce::PixelARGB::blend`: each channel becomes
    min(255, above + (below x (256 - above alpha)) >> 8)), four pixels at a
    time where SSE2 is there. For full-size layers drawn every frame, where
    the renderer's general image fill costs several times more. */
namespace PixelBlend
{
#if defined(__SSE2__)
/** Four pixels of `above` over four of `below`, in 16-bit lanes. */
inline __m128i blendFour (__m128i below, __m128i above) noexcept
{
    const auto zero = _mm_setzero_si128();
    const auto full = _mm_set1_epi16 (256);

    const auto aboveLo = _mm_unpacklo_epi8 (above, zero);
    const auto aboveHi = _mm_unpackhi_epi8 (above, zero);
    const auto belowLo = _mm_unpacklo_epi8 (below, zero);
    const auto belowHi = _mm_unpackhi_epi8 (below, zero);

    // Native ARGB in memory is B, G, R, A: lane 3 of each pixel is alpha.
    const auto keepLo = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (aboveLo, 0xff), 0xff));
    const auto keepHi = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (aboveHi, 0xff), 0xff));

    const auto lo = _mm_add_epi16 (aboveLo, _mm_srli_epi16 (_mm_mullo_epi16 (belowLo, keepLo), 8));
    const auto hi = _mm_add_epi16 (aboveHi, _mm_srli_epi16 (_mm_mullo_epi16 (belowHi, keepHi), 8));

    // Unsigned saturation is the renderer's clamp to 255.
    return _mm_packus_epi16 (lo, hi);
}
#endif

/** out[i] = above[i] laid over below[i], for n pixels; `out` may be either input. */
inline void blendRun (juce::PixelARGB* out, const juce::PixelARGB* below, const juce::PixelARGB* above, int n) noexcept
{
    int i = 0;

#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
    {
        const auto b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (below + i));
        const auto a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (above + i));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), blendFour (b, a));
    }
#endif

    for (; i < n; ++i)
    {
        auto p = below[i];
        p.blend (above[i]);
        out[i] = p;
    }
}

/** out[i] = top[i] over (middle[i] over bottom[i]), for n pixels; `out` may be
    any of the inputs. */
inline void blendRun3 (juce::PixelARGB* out, const juce::PixelARGB* bottom, const juce::PixelARGB* middle,
                       const juce::PixelARGB* top, int n) noexcept
{
    int i = 0;

#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
    {
        const auto b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bottom + i));
        const auto m = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (middle + i));
        const auto t = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (top + i));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), blendFour (blendFour (b, m), t));
    }
#endif

    for (; i < n; ++i)
    {
        auto p = bottom[i];
        p.blend (middle[i]);
        p.blend (top[i]);
        out[i] = p;
    }
}
} // namespace PixelBlend
