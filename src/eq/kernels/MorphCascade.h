#pragma once

#include "eq/kernels/SvfCascade.h"

/** The morphing cascades: the morph law that turns a mode and a morph
    position into mode-mix weights, the morph cascade's damping law (on the
    clean cascade), and the double-precision cascade whose morph follows its
    cutoff ("Metamorph") with its drive stage, per-sample step and display
    magnitude.

    Method: Zavalishin TPT/ZDF state-variable stages whose low-, band- and
    high-pass outputs are mixed (multimode state-variable filter), the mix
    weights interpolated along the morph position. */
namespace kernels
{
/** The morph law: fills the seven mode-mix weights of `mode` at morph
    position `morph` (0..1, clamped). The squared cosine comes from its series
    to the sixth power. */
void computeMorphWeights (int mode, float morph, double* mix) noexcept;

/** Display magnitude of the morphing cascades: per stage G, R (k = 2R), gain
    A and weight w; each stage magnitude raised to the power w. The band-pass
    output is k-scaled when `kScaledBandPass` (the morph cascade) and plain
    otherwise (Metamorph). */
float morphCascadeMagnitude (int mode, float hz, float rate, const float* G, const float* R, const float* A,
                             const float* weight, const double* mix, bool kScaledBandPass) noexcept;

/** The morph cascade's damping, on the clean cascade: in the gain modes every
    stage gets max(0.707 - 0.4 r, 0.3) (r = resonance / 10), elsewhere a total
    resonance gain of 2.4 r... per stage, 0.5 / (q stageQ), at least 0.05.
    Fills stageR, stageK and stageKBandPassMix; a rising damping keeps the
    band-pass energy. */
void updateMorphDamping (CleanCascade& c, CascadeState<float>& s, int mode) noexcept;

//==============================================================================
/** One stage of the Metamorph cascade as a lane (double): the drive stage in
    front (only the band's first stage has a drive amount), the linear stage,
    its output mixed from the taps with a plain (not k-scaled) band-pass, and
    blended with its input as y w + (1 - w) x. */
struct MetamorphStage
{
    using Sample = double;
    static constexpr bool roundsBandOutput = true;
    static constexpr int iterations = 0;
    enum Coefficient
    {
        driveAmount,  ///< 0..1, 0 on all but the first stage
        driveGain,    ///< float value
        driveNorm,    ///< float value
        g,
        kg,           ///< float value of k + g
        a1,           ///< float value of 1 / (1 + g (k + g))
        lowPass,
        bandPass,
        highPass,
        dry,
        weight,
        numCoefficients
    };
    enum StateRegister { s1, s2, numStates };

    template <typename V>
    static KERNEL_INLINE V step (const V* c, V* s, V x) noexcept
    {
        // The drive stage is skipped below 0.001 (the drive's float saturator
        // works on the float value of driveGain x).
        const auto driven = softClip (toFloat (c[driveGain] * x)) * toFloat (c[driveNorm]);
        x = select (c[driveAmount] > V (0.001), x + (toDouble (driven) - x) * c[driveAmount], x);

        const auto t = svfTick (x, c[g], c[kg], c[a1], s[s1], s[s2], V (0.999999));
        const V y = c[lowPass] * t.lp + c[dry] * x + c[bandPass] * t.bp + c[highPass] * t.hp;
        return y * c[weight] + (V (1) - c[weight]) * x;
    }
};

/** The Metamorph cascade's coefficients, with the names of its design. */
struct MetamorphCascade
{
    float stageQ[maxStages] { 0.707f };
    float inverseOrder = 1.0f;
    int activeStages = 1;
    float stageKG[maxStages] {};
    float stageA1[maxStages] { 1.0f };
    double sampleRate = 44100.0;
    ButterworthQTable butterworthQ {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float gainValue = 0.0f;
    float order = 1.0f;
    float morph = 0.0f;
    float stageWeight[maxStages] {};
    float driveAmount = 0.0f;
    float driveGain = 1.0f;
    float driveNorm = 1.0f;
    float stageG[maxStages] {};      ///< frequency coefficient per stage
    float stageR[maxStages] {};      ///< damping per stage
    float stageGainA[maxStages] {};  ///< linear gain per stage

    double lane[maxStages][MetamorphStage::numCoefficients] {};
};

/** Stores the rate and rebuilds the Butterworth table. */
void prepareMetamorph (MetamorphCascade& c, double sampleRate) noexcept;

/** The order work: the fractional cascade, 1 / order and the stage gain
    10^(gainValue / (20 order)). */
void updateMetamorphOrder (MetamorphCascade& c, CascadeState<double>& s) noexcept;

/** Damping of the Metamorph cascade (`resonance` is 0..100 in its units):
    gain modes max(0.707 - 0.4 r, 0.3), elsewhere 0.5 / (q stageQ) with a total
    of 2.4 r... shared by the stages, at least 0.05 (r = resonance / 10). A
    rising damping keeps the band-pass energy. */
void updateMetamorphDamping (MetamorphCascade& c, CascadeState<double>& s, int mode) noexcept;

/** Per-stage g, k + g and 1 / (1 + g (k + g)), and the lane coefficients with
    the mode mix `mix`. */
void setMetamorphCoefficients (MetamorphCascade& c, const double* mix) noexcept;

/** One sample through the active stages (drive stage first); non-finite
    results are the caller's to handle. */
static KERNEL_INLINE double processMetamorph (const MetamorphCascade& c, CascadeState<double>& s, float input) noexcept
{
    double x = input;
    for (int i = 0; i < c.activeStages; ++i)
    {
        double state[MetamorphStage::numStates] = { s.s1[i], s.s2[i] };
        x = MetamorphStage::step (c.lane[i], state, x);
        s.s1[i] = state[MetamorphStage::s1];
        s.s2[i] = state[MetamorphStage::s2];
    }
    return x;
}
} // namespace kernels
