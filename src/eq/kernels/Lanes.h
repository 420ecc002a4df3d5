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

    Helpers have internal linkage (static) for the same reason. */
namespace kernels
{
//==============================================================================
// Scalar forms (the serial path).

static inline float select (bool m, float a, float b) noexcept { return m ? a : b; }
static inline double select (bool m, double a, double b) noexcept { return m ? a : b; }

/** std::max's rule: (a < b) ? b : a. */
template <typename T>
static inline T vmax (T a, T b) noexcept { return select (a < b, b, a); }

/** std::min's rule: (b < a) ? b : a. */
template <typename T>
static inline T vmin (T a, T b) noexcept { return select (b < a, b, a); }

/** juce::jlimit's rule: v < lo ? lo : (hi < v ? hi : v); NaN stays NaN. */
template <typename T, typename L>
static inline T clampTo (T v, L lo, L hi) noexcept
{
    return select (v < T (lo), T (lo), select (T (hi) < v, T (hi), v));
}

static inline float vabs (float x) noexcept { return select (x < 0.0f, -x, x); }
static inline double vabs (double x) noexcept { return select (x < 0.0, -x, x); }

/** True for a finite value (false for NaN and the infinities). */
static inline bool finiteMask (float x) noexcept { return x - x == 0.0f; }
static inline bool finiteMask (double x) noexcept { return x - x == 0.0; }

static inline float toFloat (double x) noexcept { return (float) x; }
static inline float toFloat (float x) noexcept { return x; }
static inline double toDouble (float x) noexcept { return (double) x; }
static inline double toDouble (double x) noexcept { return x; }

static inline bool anyLane (bool m) noexcept { return m; }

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
        friend Mask operator& (Mask a, Mask b) noexcept { return { a.m & b.m }; }
        friend Mask operator| (Mask a, Mask b) noexcept { return { a.m | b.m }; }
        friend Mask operator! (Mask a) noexcept { return { ~a.m }; }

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

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return fromRaw (a.v + b.v); }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return fromRaw (a.v - b.v); }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return fromRaw (a.v * b.v); }
    friend Lanes operator/ (Lanes a, Lanes b) noexcept { return fromRaw (a.v / b.v); }
    friend Lanes operator- (Lanes a) noexcept { return fromRaw (-a.v); }
    Lanes& operator+= (Lanes b) noexcept { v += b.v; return *this; }
    Lanes& operator-= (Lanes b) noexcept { v -= b.v; return *this; }
    Lanes& operator*= (Lanes b) noexcept { v *= b.v; return *this; }

    friend Mask operator< (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v < b.v) }; }
    friend Mask operator<= (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v <= b.v) }; }
    friend Mask operator> (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v > b.v) }; }
    friend Mask operator>= (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v >= b.v) }; }
    friend Mask operator== (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v == b.v) }; }
    friend Mask operator!= (Lanes a, Lanes b) noexcept { return { (RawMask) (a.v != b.v) }; }

    friend Lanes select (Mask m, Lanes a, Lanes b) noexcept { return fromRaw (m.m ? a.v : b.v); }
    friend Lanes vabs (Lanes x) noexcept { return select (x < Lanes (T (0)), -x, x); }
    friend Mask finiteMask (Lanes x) noexcept { return (x - x) == Lanes (T (0)); }

    friend bool anyLane (Mask m) noexcept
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
static inline Lanes<float, N, Isa> toFloat (Lanes<double, N, Isa> x) noexcept
{
    return Lanes<float, N, Isa>::fromRaw (__builtin_convertvector (x.v, typename Lanes<float, N, Isa>::Raw));
}

template <int N, int Isa>
static inline Lanes<double, N, Isa> toDouble (Lanes<float, N, Isa> x) noexcept
{
    return Lanes<double, N, Isa>::fromRaw (__builtin_convertvector (x.v, typename Lanes<double, N, Isa>::Raw));
}

template <int N, int Isa>
static inline Lanes<float, N, Isa> toFloat (Lanes<float, N, Isa> x) noexcept { return x; }

template <int N, int Isa>
static inline Lanes<double, N, Isa> toDouble (Lanes<double, N, Isa> x) noexcept { return x; }

namespace detail
{
template <typename L, std::size_t... I>
static inline L shiftUp (L carry, L x, std::index_sequence<I...>) noexcept
{
    constexpr int n = L::width;
    return L::fromRaw (__builtin_shufflevector (carry.v, x.v, (I == 0 ? n - 1 : n + (int) I - 1)...));
}
} // namespace detail

/** Lanes moved up by one: lane i of the result is lane i - 1 of `x`, and lane
    0 is the top lane of `carry`. */
template <typename T, int N, int Isa>
static inline Lanes<T, N, Isa> shiftUp (Lanes<T, N, Isa> carry, Lanes<T, N, Isa> x) noexcept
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
