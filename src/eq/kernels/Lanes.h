#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

/** The arithmetic vocabulary of the filter kernels.

    A kernel's per-sample step is written once, as a template over its sample
    type V, and runs either on plain `float` / `double` (one filter at a time,
    the serial path) or on `Lanes<T, N, Isa>`, N filters side by side in one
    processor vector (the vectorised paths). Everything a step may use is
    defined here for both, with identical rounding: + - * / are IEEE operations
    in either form, and the comparisons, selections and clamps below behave
    alike for every input, NaN included. So a vectorised run gives bit for bit
    the results of the serial one, provided no multiply-add is fused (the
    kernel library is built with -ffp-contract=off).

    `Isa` only tells the instruction sets apart: every translation unit built
    for one instruction set instantiates its own types, so no inline code
    compiled for a wider set is ever shared with baseline code.

    Helpers have internal linkage (static) for the same reason.

    Method: SIMD over independent filter instances (one filter per lane) in
    strict IEEE order, so no reassociation or fused multiply-add changes a
    result. */
/** Every function a per-sample step uses is inlined into it, so that a step
    compiles to one straight run of vector instructions. */
#define KERNEL_INLINE inline __attribute__ ((always_inline))

namespace kernels
{
//==============================================================================
// Scalar forms (the serial path).

static KERNEL_INLINE float select (bool m, float a, float b) noexcept { return m ? a : b; }
static KERNEL_INLINE double select (bool m, double a, double b) noexcept { return m ? a : b; }

/** std::max's rule: (a < b) ? b : a. */
template <typename T>
static KERNEL_INLINE T vmax (T a, T b) noexcept { return select (a < b, b, a); }

/** std::min's rule: (b < a) ? b : a. */
template <typename T>
static KERNEL_INLINE T vmin (T a, T b) noexcept { return select (b < a, b, a); }

/** juce::jlimit's rule: v < lo ? lo : (hi < v ? hi : v); NaN stays NaN. */
template <typename T, typename L>
static KERNEL_INLINE T clampTo (T v, L lo, L hi) noexcept
{
    return select (v < T (lo), T (lo), select (T (hi) < v, T (hi), v));
}

static KERNEL_INLINE float vabs (float x) noexcept { return select (x < 0.0f, -x, x); }
static KERNEL_INLINE double vabs (double x) noexcept { return select (x < 0.0, -x, x); }

/** True for a finite value (false for NaN and the infinities). */
static KERNEL_INLINE bool finiteMask (float x) noexcept { return x - x == 0.0f; }
static KERNEL_INLINE bool finiteMask (double x) noexcept { return x - x == 0.0; }

static KERNEL_INLINE float toFloat (double x) noexcept { return (float) x; }
static KERNEL_INLINE float toFloat (float x) noexcept { return x; }
static KERNEL_INLINE double toDouble (float x) noexcept { return (double) x; }
static KERNEL_INLINE double toDouble (double x) noexcept { return x; }

static KERNEL_INLINE bool anyLane (bool m) noexcept { return m; }

/** 2^k for a whole number k (|k| < 1022) held in a double, as an exact
    double: the exponent field set directly. */
static KERNEL_INLINE double powerOfTwo (double k) noexcept
{
    const auto bits = (std::uint64_t) ((std::int64_t) k + 1023) << 52;
    double result;
    std::memcpy (&result, &bits, sizeof (result));
    return result;
}

//==============================================================================
/** N values of T side by side (one processor vector). */
template <typename T, int N, int Isa>
struct Lanes
{
    using Scalar = T;
    static constexpr int width = N;

    typedef T Raw __attribute__ ((vector_size (sizeof (T) * N)));
    using IntScalar = std::conditional_t<sizeof (T) == 4, std::int32_t, std::int64_t>;
    typedef IntScalar RawMask __attribute__ ((vector_size (sizeof (T) * N)));

    /** All bits set in a lane where a comparison held, none elsewhere. */
    struct Mask
    {
        RawMask m;
        friend KERNEL_INLINE Mask operator& (Mask a, Mask b) noexcept { return { a.m & b.m }; }
        friend KERNEL_INLINE Mask operator| (Mask a, Mask b) noexcept { return { a.m | b.m }; }
        friend KERNEL_INLINE Mask operator! (Mask a) noexcept { return { ~a.m }; }

        /** No lane set. */
        static Mask none() noexcept { return { RawMask {} }; }
    };

    Raw v;

    Lanes() noexcept = default;
    /** Every lane `x`. */
    Lanes (T x) noexcept : v (Raw {} + x) {}

    static Lanes fromRaw (Raw raw) noexcept
    {
        Lanes r;
        r.v = raw;
        return r;
    }

    static Lanes load (const T* p) noexcept
    {
        Lanes r;
        std::memcpy (&r.v, p, sizeof (Raw));
        return r;
    }

    void store (T* p) const noexcept { std::memcpy (p, &v, sizeof (Raw)); }

    T operator[] (int i) const noexcept { return v[i]; }

    friend KERNEL_INLINE Lanes operator+ (Lanes a, Lanes b) noexcept { return fromRaw (a.v + b.v); }
    friend KERNEL_INLINE Lanes operator- (Lanes a, Lanes b) noexcept { return fromRaw (a.v - b.v); }
    friend KERNEL_INLINE Lanes operator* (Lanes a, Lanes b) noexcept { return fromRaw (a.v * b.v); }
    friend KERNEL_INLINE Lanes operator/ (Lanes a, Lanes b) noexcept { return fromRaw (a.v / b.v); }
    friend KERNEL_INLINE Lanes operator- (Lanes a) noexcept { return fromRaw (-a.v); }
    Lanes& operator+= (Lanes b) noexcept { v += b.v; return *this; }
    Lanes& operator-= (Lanes b) noexcept { v -= b.v; return *this; }
    Lanes& operator*= (Lanes b) noexcept { v *= b.v; return *this; }

    friend KERNEL_INLINE Mask operator< (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v < b.v) }; }
    friend KERNEL_INLINE Mask operator<= (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v <= b.v) }; }
    friend KERNEL_INLINE Mask operator> (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v > b.v) }; }
    friend KERNEL_INLINE Mask operator>= (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v >= b.v) }; }
    friend KERNEL_INLINE Mask operator== (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v == b.v) }; }
    friend KERNEL_INLINE Mask operator!= (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v != b.v) }; }

    friend KERNEL_INLINE Lanes select (Mask m, Lanes a, Lanes b) noexcept { return fromRaw (m.m ? a.v : b.v); }
    friend KERNEL_INLINE Lanes vabs (Lanes x) noexcept { return select (x < Lanes (T (0)), -x, x); }
    friend KERNEL_INLINE Mask finiteMask (Lanes x) noexcept { return (x - x) == Lanes (T (0)); }

    /** 2^k per lane for whole numbers k (|k| < 1022) of a double lane type. */
    friend KERNEL_INLINE Lanes powerOfTwo (Lanes k) noexcept
    {
        static_assert (sizeof (T) == 8, "doubles only");
        // k + 1.5 * 2^52 holds k in its low mantissa bits; take them out and
        // move them into the exponent field with the bias added.
        constexpr T roundingShift = (T) 6755399441055744.0;
        const Raw shifted = k.v + roundingShift;
        const Raw shift = Raw {} + roundingShift;
        RawMask bits, shiftBits;
        std::memcpy (&bits, &shifted, sizeof (bits));
        std::memcpy (&shiftBits, &shift, sizeof (bits));
        bits = (bits - shiftBits + (IntScalar) 1023) << 52;
        Lanes r;
        std::memcpy (&r.v, &bits, sizeof (bits));
        return r;
    }

    friend KERNEL_INLINE bool anyLane (Mask m) noexcept
    {
        IntScalar any = 0;
        for (int i = 0; i < N; ++i)
            any |= m.m[i];
        return any != 0;
    }
};

/** The float lanes of the same count as double lanes `V` (for the float
    saturators inside double kernels), and back. */
template <int N, int Isa>
static KERNEL_INLINE Lanes<float, N, Isa> toFloat (Lanes<double, N, Isa> x) noexcept
{
    return Lanes<float, N, Isa>::fromRaw (__builtin_convertvector (x.v, typename Lanes<float, N, Isa>::Raw));
}

template <int N, int Isa>
static KERNEL_INLINE Lanes<double, N, Isa> toDouble (Lanes<float, N, Isa> x) noexcept
{
    return Lanes<double, N, Isa>::fromRaw (__builtin_convertvector (x.v, typename Lanes<double, N, Isa>::Raw));
}

template <int N, int Isa>
static KERNEL_INLINE Lanes<float, N, Isa> toFloat (Lanes<float, N, Isa> x) noexcept { return x; }

template <int N, int Isa>
static KERNEL_INLINE Lanes<double, N, Isa> toDouble (Lanes<double, N, Isa> x) noexcept { return x; }

namespace detail
{
template <typename L, std::size_t... I>
static KERNEL_INLINE L shiftUp (L carry, L x, std::index_sequence<I...>) noexcept
{
    constexpr int n = L::width;
    return L::fromRaw (__builtin_shufflevector (carry.v, x.v, (I == 0 ? n - 1 : n + (int) I - 1)...));
}
} // namespace detail

/** Lanes moved up by one: lane i of the result is lane i - 1 of `x`, and lane
    0 is the top lane of `carry`. */
template <typename T, int N, int Isa>
static KERNEL_INLINE Lanes<T, N, Isa> shiftUp (Lanes<T, N, Isa> carry, Lanes<T, N, Isa> x) noexcept
{
    return detail::shiftUp (carry, x, std::make_index_sequence<(std::size_t) N> {});
}

//==============================================================================
/** The float type of a sample type with the same number of lanes. */
template <typename V>
using FloatOf = decltype (toFloat (std::declval<V>()));

/** The mask type of a sample type (bool for the scalar forms). */
template <typename V>
using MaskOf = decltype (std::declval<V>() < std::declval<V>());
} // namespace kernels
