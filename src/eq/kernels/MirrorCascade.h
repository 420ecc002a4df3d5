#pragma once

#include "eq/kernels/SvfCascade.h"

/** The mirror cascades: two state-variable cascades on the same signal, A at
    the cutoff and B at the cutoff mirrored about a centre on the normalised
    frequency scale, stage by stage summed ("Mirror") or crossfaded by the
    cutoff's position ("SkewedMirror"). Double precision.

    Method: Zavalishin TPT/ZDF state-variable stages (see SvfCascade.h), the
    second cutoff mirrored on the pre-warped (bilinear) frequency scale. */
namespace kernels
{
/** One mirror stage as a lane: both cascades' stages on the same input, their
    mixes combined as (scaleA mA + scaleB mB - notch x) wet + dry x, blended
    with the input by the stage weight, y w + (1 - w) x. All eight stages run,
    an inactive one with weight 0. */
struct MirrorStage
{
    using Sample = double;
    static constexpr bool roundsBandOutput = true;
    static constexpr int iterations = 0;
    enum Coefficient
    {
        gA, kgA, a1A,           ///< cascade A: g, k + g, 1 / (g (g + k) + 1)
        gB, kgB, a1B,           ///< cascade B
        lowA, bandA, highA,     ///< cascade A's mix (band-pass k-scaled)
        lowB, bandB, highB,     ///< cascade B's mix
        scaleA, scaleB,         ///< 1 and 1 (sum) or the skew weights
        notch,                  ///< n of the notch modes (0 otherwise)
        wet,
        dry,
        weight,
        numCoefficients
    };
    enum StateRegister { s1A, s2A, s1B, s2B, numStates };

    template <typename V>
    static KERNEL_INLINE V step (const V* c, V* s, V x) noexcept
    {
        const auto a = svfTick (x, c[gA], c[kgA], c[a1A], s[s1A], s[s2A], V (0.999999));
        const auto b = svfTick (x, c[gB], c[kgB], c[a1B], s[s1B], s[s2B], V (0.999999));
        const V mA = c[lowA] * a.lp + c[bandA] * a.bp + c[highA] * a.hp;
        const V mB = c[lowB] * b.lp + c[bandB] * b.bp + c[highB] * b.hp;
        const V y = (c[scaleA] * mA + c[scaleB] * mB - c[notch] * x) * c[wet] + x * c[dry];
        return y * c[weight] + (V (1) - c[weight]) * x;
    }
};

/** States of a mirror cascade. */
struct MirrorState
{
    double s1A[maxStages] {}, s2A[maxStages] {}, s1B[maxStages] {}, s2B[maxStages] {};
};

/** What the mirror stages are made of: per stage damping R, gain A and
    weight; the two frequency coefficients; the mode mixes of both cascades;
    the output gains. */
struct MirrorShape
{
    float damping[maxStages] {};
    float gain[maxStages] {};
    float weight[maxStages] {};
    float gA = 0.0f, gB = 0.0f;
    float wetGain = 1.0f;
    double dryGain = 0.0;
    float skewA = 1.0f, skewB = 0.0f;
    bool skewed = false;     ///< crossfade (SkewedMirror) instead of the sum
    bool notchMode = false;  ///< modes 4 and 10 of the sum
};

/** The lanes of all eight stages from `shape` and the mixes. */
void setMirrorLanes (double (&lanes)[maxStages][MirrorStage::numCoefficients], const MirrorShape& shape,
                     const double* mixA, const double* mixB) noexcept;

/** One sample through all eight stages. */
static KERNEL_INLINE double processMirror (const double (&lanes)[maxStages][MirrorStage::numCoefficients], MirrorState& s,
                                    double x) noexcept
{
    for (int i = 0; i < maxStages; ++i)
    {
        double state[MirrorStage::numStates] = { s.s1A[i], s.s2A[i], s.s1B[i], s.s2B[i] };
        x = MirrorStage::step (lanes[i], state, x);
        s.s1A[i] = state[MirrorStage::s1A];
        s.s2A[i] = state[MirrorStage::s2A];
        s.s1B[i] = state[MirrorStage::s1B];
        s.s2B[i] = state[MirrorStage::s2B];
    }
    return x;
}

/** The exact linear response of the stages at `hz` for a display at `rate`. */
float mirrorMagnitude (const MirrorShape& shape, const double* mixA, const double* mixB, float hz, float rate) noexcept;
} // namespace kernels
