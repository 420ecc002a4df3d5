#pragma once

#include "eq/kernels/Constants.h"
#include "eq/kernels/Lanes.h"

#include <array>

/** Functions, tables and conventions shared by the filter kernels: the
    approximations of tan and tanh the filters use, the soft clipper, the
    Butterworth and root tables, the fractional stage cascade, the slope rules
    and the standard mode mix. Plain C++; nothing here allocates after the
    one-time tables are built.

    Methods: the tan of the bilinear transform's pre-warping by a rational
    approximation, a rational soft clipper (odd, unity slope at zero),
    Butterworth pole-angle Q tables, and a fractional stage count blended
    between the two nearest whole cascades. */
namespace kernels
{
constexpr int maxStages = 8;

/** Filter modes as the band stores them. 8 is never offered and behaves as
    each topology's default; 5, 6, 7 and 11 are the gain modes. */
enum FilterModeId
{
    modeLowPass = 1,
    modeHighPass = 2,
    modeBandPass = 3,
    modeNotch = 4,
    modeLowShelf = 5,
    modeHighShelf = 6,
    modePeak = 7,
    modeMorphLpBpHp = 9,
    modeMorphLpNotchHp = 10,
    modeMorphShelfPeakShelf = 11
};

/** Slots of a mode mix (seven weights), in order. */
enum ModeMixIndex
{
    mixDry = 0,
    mixLowPass,
    mixBandPass,
    mixHighPass,
    mixLowShelf,
    mixPeak,
    mixHighShelf,
    numModeMixWeights
};

/** True for the gain modes 5, 6, 7 and 11. */
constexpr bool isGainMode (int mode) noexcept
{
    return mode == modeLowShelf || mode == modeHighShelf || mode == modePeak || mode == modeMorphShelfPeakShelf;
}

//==============================================================================
/** tan (pi w) approximation for a normalised frequency w = f / fs (w < 0.5).
    Callers clamp the cutoff first. */
static KERNEL_INLINE float fastTan (float w) noexcept
{
    const float w2 = w * w;
    return piF * w * (1.0f - 0.721125f * w2) / (1.0f - 4.0f * w2);
}

/** `from` moved towards `to` (both positive) by at most the factor
    `maxRatio` (>= 1); exactly `to` once it is within that factor. For
    settings that glide at a bounded pace in octaves or dB. */
static KERNEL_INLINE float approachByRatio (float from, float to, double maxRatio) noexcept
{
    if (to > from)
        return (double) to <= from * maxRatio ? to : (float) (from * maxRatio);
    return (double) to >= from / maxRatio ? to : (float) (from / maxRatio);
}

/** Beyond this the soft clipper's output is below 1e-9 (silence), and y^4
    would leave the float range: softClip holds its argument here, so that a
    huge finite input gives that silence instead of inf / inf. */
constexpr float softClipArgumentLimit = 1.0e9f;

/** Rational soft clipper y (y^2 + 27) / (y^4 + 9 y^2 + 27), in float.
    Peaks at about 0.8387 near y = 1.49 and then falls back like 1/y; finite
    for every finite y (see softClipArgumentLimit). */
static KERNEL_INLINE float softClip (float y) noexcept
{
    y = clampTo (y, -softClipArgumentLimit, softClipArgumentLimit);
    const float y2 = y * y;
    return y * (y2 + 27.0f) / (y2 * y2 + 9.0f * y2 + 27.0f);
}

template <int N, int Isa>
static KERNEL_INLINE Lanes<float, N, Isa> softClip (Lanes<float, N, Isa> y) noexcept
{
    using V = Lanes<float, N, Isa>;
    y = clampTo (y, -softClipArgumentLimit, softClipArgumentLimit);
    const V y2 = y * y;
    return y * (y2 + V (27.0f)) / (y2 * y2 + V (9.0f) * y2 + V (27.0f));
}

/** Where tanh is 1 in float precision: the rational tanh below clamps its
    argument to +-this. */
constexpr double tanhClampLimit = 7.90531110763549805;

/** tanh (x) ~ p / q, an odd 13th over an even 6th degree rational whose error
    stays below 1e-7 over the whole line once x is clamped to +-tanhClampLimit
    (float accuracy). Numerator and denominator are returned separately so that
    a Newton step on it needs one division. Evaluated in Estrin's scheme, whose
    dependency chain is half as long as Horner's. */
template <typename V>
static KERNEL_INLINE void tanhRational (V x, V& p, V& q) noexcept
{
    const V x2 = x * x;
    const V x4 = x2 * x2;
    const V x8 = x4 * x4;

    const V p01 = V (4.89352455891786e-03) + V (6.37261928875436e-04) * x2;
    const V p23 = V (1.48572235717979e-05) + V (5.12229709037114e-08) * x2;
    const V p45 = V (-8.60467152213735e-11) + V (2.00018790482477e-13) * x2;
    const V p6 = V (-2.76076847742355e-16);
    p = x * ((p01 + x4 * p23) + x8 * (p45 + x4 * p6));

    const V q01 = V (4.89352518554385e-03) + V (2.26843463243900e-03) * x2;
    const V q23 = V (1.18534705686654e-04) + V (1.19825839466702e-06) * x2;
    q = q01 + x4 * q23;
}

/** e^x for |x| <= 40, to a few units in the last place of a double: x is
    split into k ln 2 + r with |r| <= ln 2 / 2 (k rounded to nearest, ln 2 in
    two parts so that k ln 2 is exact), e^r comes from its series to the 11th
    power (truncation below 6e-15) in Estrin's scheme, and 2^k is set in the
    exponent field. Plain multiply-adds and one integer shift, alike on every
    path. */
template <typename V>
static KERNEL_INLINE V expForTanh (V x) noexcept
{
    constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52
    const V k = (x * V (1.4426950408889634074) + V (roundingShift)) - V (roundingShift);
    const V r = (x - k * V (0.693147180369123816490)) - k * V (1.90821492927058770002e-10);

    const V r2 = r * r;
    const V r4 = r2 * r2;
    const V r8 = r4 * r4;

    const V p01 = V (1.0) + r;
    const V p23 = V (1.0 / 2.0) + V (1.0 / 6.0) * r;
    const V p45 = V (1.0 / 24.0) + V (1.0 / 120.0) * r;
    const V p67 = V (1.0 / 720.0) + V (1.0 / 5040.0) * r;
    const V p89 = V (1.0 / 40320.0) + V (1.0 / 362880.0) * r;
    const V p1011 = V (1.0 / 3628800.0) + V (1.0 / 39916800.0) * r;

    const V q0 = p01 + p23 * r2;
    const V q1 = p45 + p67 * r2;
    const V q2 = p89 + p1011 * r2;
    const V p = (q0 + q1 * r4) + q2 * r8;

    return p * powerOfTwo (k);
}

//==============================================================================
/** Stage Q table of Butterworth cascades: row n (1..8) holds the Q of each of
    its n second-order stages; row 0 is zero. */
using ButterworthQTable = float[9][maxStages];

/** Fills `table` (row n, stage i: 1 / (2 cos((2i + 1) pi / (4n)))). */
void buildButterworthQ (ButterworthQTable& table) noexcept;

/** 8 rows x 256 columns: row r, column j = (0.1 + 19.9 j / 255)^(1 / (r + 1)).
    Built once per process on first use (thread-safe); read-only afterwards. */
using RootTable = std::array<std::array<float, 256>, 8>;
const RootTable& getRootTable();

/** (row + 1)-th root of v (0.1..20) from the root table. `columnScale` maps
    v - 0.1 onto 0..1 (0.05025 or 1 / 19.9, as each topology states). */
float lookupRoot (float v, int row, float columnScale) noexcept;

/** A fractional stage count: the cascades run `ceiling` stages with the last
    one blended by `fraction`. */
struct FractionalCascade
{
    float order = 1.0f;   ///< Stage order, clamped to 0.001..8.
    int whole = 1;        ///< Integer part of the order.
    int ceiling = 2;      ///< min(whole + 1, 8).
    float fraction = 0.0f;
    int activeStages = 1; ///< Stages processed.
};

/** Splits `order` into whole and fractional parts. The order is clamped to
    0.001..8, so that a slope beyond the table never indexes past its last row. */
FractionalCascade makeFractionalCascade (float order) noexcept;

/** Stage weights clamp(order - i, 0, 1) and stage Q interpolated between the
    Butterworth rows `whole` and `ceiling`. */
void fillFractionalStages (const FractionalCascade& cascade, const ButterworthQTable& butterworthQ,
                           float* stageWeight, float* stageQ) noexcept;

/** Halves the integrator states of every stage at or above `activeStages`. */
template <typename T>
static KERNEL_INLINE void halveInactiveStates (T* s1, T* s2, int activeStages) noexcept
{
    for (int i = activeStages > 0 ? activeStages : 0; i < maxStages; ++i)
    {
        s1[i] *= T (0.5);
        s2[i] *= T (0.5);
    }
}

/** Stage order of the state-variable cascades for s = slope / 12: s in modes
    1-4 and 8-10 (and any other); (1 - s / 8) * 7 + 1 in modes 5, 6, 11; 1 in mode 7. */
float cascadeOrderForSlope (int mode, float s) noexcept;

/** Peak Q of mode 7 for s = slope / 12: 0.707 at s = 1, 10.0 at s = 8. */
float peakQForSlope (float s) noexcept;

/** The slope work of the state-variable cascades for s = slope / 12: `boost`
    becomes `value2` in the gain modes and 0 elsewhere, `peakQ` follows s in
    mode 7 only (other modes leave it as it is) and `order` follows
    cascadeOrderForSlope. */
template <typename BoostType>
static KERNEL_INLINE void applyCascadeSlope (int mode, float s, float value2, BoostType& boost, float& peakQ, float& order) noexcept
{
    if (isGainMode (mode))
    {
        boost = (BoostType) value2;
        if (mode == modePeak)
            peakQ = peakQForSlope (s);
    }
    else
    {
        boost = BoostType (0);
    }

    order = cascadeOrderForSlope (mode, s);
}

/** Width factor m of the mode-7 peak: 10^(|boost| / 40) for a boost,
    its inverse for a cut, 1 at 0 dB. */
float peakWidthFactor (float boostDb) noexcept;

/** Writes the standard mode-mix weights of `mode` (modes 10 as 4, 8 and
    unknown as 1) into `mix` (numModeMixWeights entries). */
void fillStandardModeMix (int mode, double* mix) noexcept;
} // namespace kernels
