#pragma once

#include "eq/kernels/KernelMath.h"

/** The state-variable cascade shared by the nine cascade topologies: the
    trapezoidal (zero-delay-feedback) stage they all tick, the state of a
    cascade of up to eight stages, and the clean cascade itself (the linear
    single-precision cascade of the "Modern" family) with its coefficients,
    per-sample step and display magnitude.

    The per-sample steps are templates over the sample type (see Lanes.h): the
    same code filters one stage serially or many stages side by side.

    Method: the topology-preserving-transform (TPT, zero-delay-feedback)
    state-variable filter after Zavalishin: trapezoidal integrators, g =
    tan (pi fc / fs) (bilinear transform with pre-warping), k = 2R; the stages
    of a cascade take Butterworth-distributed Q (pole angles (2i + 1) pi / 4n). */
namespace kernels
{
/** The three outputs of one state-variable stage. */
template <typename V>
struct SvfTap
{
    V hp, bp, lp;
};

/** One trapezoidal state-variable stage on input x with frequency coefficient
    g, kg = k + g and a1 = 1 / (1 + g (k + g)):
    hp = (x - s2 - kg s1) a1, bp = g hp + s1, lp = g bp + s2; then
    s1 = 2 bp - s1 and s2 = (2 lp - s2) leak (a leak of 1 keeps the state). */
template <typename V>
static KERNEL_INLINE SvfTap<V> svfTick (V x, V g, V kg, V a1, V& s1, V& s2, V leak) noexcept
{
    SvfTap<V> t;
    t.hp = (x - s2 - kg * s1) * a1;
    t.bp = g * t.hp + s1;
    t.lp = g * t.bp + s2;
    s1 = V (2) * t.bp - s1;
    s2 = (V (2) * t.lp - s2) * leak;
    return t;
}

/** When a stage's damping k rises, its band-pass state s1 is scaled by
    k_old / k_new, so that the k-scaled band-pass output (unit gain at the
    centre) carries on where it was instead of jumping by k_new / k_old: the
    band-pass energy built up at the lower damping would otherwise come out
    multiplied by the new damping. Only ever scales down; a falling damping
    leaves the state alone (the output then rises as the stage rings up). */
template <typename T>
static KERNEL_INLINE void keepBandPassEnergy (T& s1, T previousK, T newK) noexcept
{
    if (newK > previousK && previousK > T (0))
        s1 *= (previousK / newK) * (previousK / newK);
}

/** Integrator states of a cascade of up to eight stages. */
template <typename T>
struct CascadeState
{
    T s1[maxStages] {};
    T s2[maxStages] {};
};

template <typename T>
static KERNEL_INLINE void clearCascade (CascadeState<T>& s) noexcept
{
    for (int i = 0; i < maxStages; ++i)
        s.s1[i] = s.s2[i] = T (0);
}

//==============================================================================
/** One stage of the clean cascade as a lane: the linear stage in float, its
    output mixed from the three taps and the dry input, and blended with its
    input by the stage weight, y = x + (lowPass lp + dry x + bandPass k bp +
    highPass hp - x) weight.

    The stage is computed in its state-update form, carrying its feedback.
    With the integrator states s1 and s2, w = kg s1 + s2 and u = x - w, the
    taps are hp = a1 u, bp = s1 + beta u and lp = s2 + g s1 + lambda u
    (beta = g a1, lambda = g beta); the integrators move to s1 + 2 beta u and
    (s2 + 2 g s1 + 2 lambda u) leak. The stage keeps s1 and w (in the place
    of s2) and updates w itself:
        w  <- (kg (1 - leak) + 2 g leak) s1 + leak w + (2 beta kg + 2 lambda leak) u
        s1 <- s1 + 2 beta u
        y   = slope x + (k bandPass - k lowPass) weight s1 + cw w
    That is the same filter to float rounding, and each state waits on u for
    one multiply and one add: the states' own recurrence is what bounds a
    chain of stages (see Chain.h). The lane's kg is the one its w was formed
    with: whatever changes kg or s1 outside a step moves w with it (see
    setCleanStageCoefficients, updateCleanDamping), so s2 = w - kg s1 keeps
    its value. */
struct CleanStage
{
    using Sample = float;
    static constexpr bool roundsBandOutput = false;
    static constexpr int iterations = 0;
    enum Coefficient
    {
        kg,          ///< k + g: the share of s1 in w (not used by a step)
        twoBeta,     ///< 2 g a1: u's share of the s1 update
        feedbackS1,  ///< kg (1 - leak) + 2 g leak: s1's share of the w update
        feedbackU,   ///< 2 g a1 kg + 2 g^2 a1 leak: u's share of the w update
        slope,       ///< gain from x to the output
        stateOut1,   ///< weight of s1 in the output
        feedbackOut, ///< weight of w in the output
        numCoefficients
    };
    /** s2 holds the stage's feedback w = kg s1 + s2 (in CascadeState::s2). */
    enum StateRegister { s1, s2, numStates };
    /** The second integrator loses this share of itself each sample, so it
        never holds an offset for ever. */
    static constexpr float stateLeak = 0.999999f;

    template <typename V>
    static KERNEL_INLINE V step (const V* c, V* s, V x) noexcept
    {
        const V w = s[s2];
        const V u = x - w;
        const V offset = c[stateOut1] * s[s1] + c[feedbackOut] * w;
        s[s2] = c[feedbackU] * u + (c[feedbackS1] * s[s1] + V (stateLeak) * w);
        s[s1] = s[s1] + c[twoBeta] * u;
        return c[slope] * x + offset;
    }
};

/** The clean cascade's coefficients: settings, the fractional-cascade shape of
    the order work and the per-stage values derived from them. Names follow the
    design of the "Modern" cascade. */
struct CleanCascade
{
    float cutoffScale = 1.0f;       ///< Cutoff factor of the stereo spread.
    float stageQ[maxStages] { 0.707f };
    float stageBandPassMix[maxStages] {}; ///< Band-pass weight before scaling by k.
    float inverseOrder = 1.0f;
    int activeStages = 1;
    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    float maxCutoff = 0.49f * 44100.0f;
    ButterworthQTable butterworthQ {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float order = 1.0f;
    float spread = 0.0f;            ///< 0..1
    float boost = 0.0f;             ///< dB, gain modes
    float peakQ = 0.707f;

    float stageWeight[maxStages] {};
    float stageG[maxStages] {};
    float stageA[maxStages] { 1.0f };
    float stageR[maxStages] { 0.707f };
    float stageKG[maxStages] {};
    float stageA1[maxStages] { 1.0f };
    float stageLowPassMix[maxStages] {};
    float stageKBandPassMix[maxStages] {};
    float stageHighPassMix[maxStages] {};
    float stageK[maxStages] { 2.0f * 0.707f }; ///< 2 stageR

    /** The stages as lanes of CleanStage, filled by setCleanStageCoefficients. */
    float lane[maxStages][CleanStage::numCoefficients] {};
};

/** Sets the rate-dependent limits (maxCutoff 0.49 x rate) and rebuilds the
    Butterworth table. */
void prepareCleanCascade (CleanCascade& c, double sampleRate) noexcept;

/** The order work: the fractional cascade of `c.order` (active stages, weights,
    stage Q, halving of inactive states), 1 / order, the spread factor of
    `channelPosition` (0 lowers, 1 raises the cutoff by up to half an octave at
    full spread), the stage gain A = 10^(boost / (20 order)) and the per-stage
    mixes from `modeMix`. */
void updateCleanOrder (CleanCascade& c, CascadeState<float>& s, const double* modeMix, float channelPosition) noexcept;

/** Per-stage damping from the resonance law of the clean cascade: a total
    resonance gain of 2.7 x resonance - 3 dB plus 3.0103 dB (log10 sqrt 2 =
    0.150515) shared equally by the stages, none in the gain modes; mode 7
    takes the peak Q times the width factor of the boost. The damping never
    falls below 0.01. Fills stageR, stageK and stageKBandPassMix; a stage
    whose damping rises keeps its band-pass energy (keepBandPassEnergy). */
void updateCleanDamping (CleanCascade& c, CascadeState<float>& s, int mode) noexcept;

/** Writes every stage's g and the values derived from g and stageK (k + g,
    1 / (1 + g (k + g))), and the lane coefficients with the dry weight `dry`.
    A stage whose kg changes moves its feedback in `s` with it. */
void setCleanStageCoefficients (CleanCascade& c, CascadeState<float>& s, float g, float dry) noexcept;

/** After s1 of stage `i` was changed from `previousS1` with the second
    integrator kept: its feedback follows (exactly nothing when s1 is unchanged). */
static KERNEL_INLINE void keepCleanFeedback (const CleanCascade& c, CascadeState<float>& s, int i, float previousS1) noexcept
{
    if (s.s1[i] != previousS1)
        s.s2[i] += c.lane[i][CleanStage::kg] * (s.s1[i] - previousS1);
}

/** Makes every lane pass its input unchanged (the cascade before its first
    order update, all stage weights 0), with kg 0: for clear states only. */
void setCleanLanesToPassThrough (CleanCascade& c) noexcept;

/** g of the current cutoff (times the spread factor), clamped to 20..maxCutoff. */
float cleanCutoffCoefficient (const CleanCascade& c) noexcept;

/** Filters one sample through the active stages. */
static KERNEL_INLINE float processCleanCascade (const CleanCascade& c, CascadeState<float>& s, float x) noexcept
{
    for (int i = 0; i < c.activeStages; ++i)
    {
        float state[CleanStage::numStates] = { s.s1[i], s.s2[i] };
        x = CleanStage::step (c.lane[i], state, x);
        s.s1[i] = state[CleanStage::s1];
        s.s2[i] = state[CleanStage::s2];
    }
    return x;
}

/** Display magnitude of a cascade of state-variable stages: per stage the
    coefficient G, damping R (k = 2R), gain A and weight w. Modes 1-4 blend
    each stage response with its input by w, modes 5-7 spread the gain,
    other modes are drawn flat. The probe goes through the exact tangent, so
    that the curve is the response the stages produce. */
float cascadeMagnitude (int mode, float hz, float rate, const float* G, const float* R, const float* A,
                        const float* weight) noexcept;
} // namespace kernels
