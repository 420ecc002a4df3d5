#pragma once

#include "eq/kernels/SvfCascade.h"

/** The unified and Oberheim state-variable cascades, double precision:

    - the unified cascade: identical stages in series with a global feedback
      from the last low-pass to the input, solved without delay in closed
      form, the mode mixed stage by stage along an output chain;
    - the Oberheim cascade: stages whose damping path saturates (tanh of the
      band-pass signal, four bracketed Newton steps on a double-accurate tanh),
      an input soft clipper with a drive make-up, Butterworth dampings divided
      by a resonance root.

    Method: Zavalishin TPT/ZDF state-variable stages; the unified cascade's
    global feedback is resolved as one linear zero-delay-feedback equation,
    the Oberheim cascade's saturating damping by bracketed Newton-Raphson. */
namespace kernels
{
/** One Oberheim stage as a lane. */
struct OberheimStage
{
    using Sample = double;
    static constexpr bool roundsBandOutput = true;
    enum Coefficient
    {
        g,
        m,            ///< 1 + g^2
        k,
        kg,           ///< k g
        startScale,   ///< 1 / (k g + 1 + g^2), the linear start
        gainFactor,   ///< drive into the input clipper
        outLow, outDry, outBand, outHigh, ///< the stage mix, make-up included
        weight,
        numCoefficients
    };
    enum StateRegister { s1, s2, numStates };

    /** Solves (1 + g^2) hp + tanh (k (g hp + s1)) + (g s1 + s2) - u = 0 for hp
        from the linear start with exactly four bracketed Newton steps (steps
        clamped to 0.25, bisection when a step leaves the bracket), then the
        states and the stage mix, blended by the weight.

        tanh (v) = (e - 1) / (e + 1) with e = e^(2v), so that F / J takes one
        division: F (e + 1) = (m hp - u + rest) (e + 1) + (e - 1) and
        J (e + 1)^2 = m (e + 1)^2 + 4 e k g. v is held to +-20, where tanh is
        1 in double precision. In three phases (begin, four iterations,
        finish), so that a chain can run many lanes' solves side by side; step
        runs them one after the other. */
    static constexpr int iterations = 4;

    template <typename V>
    struct Solve
    {
        V y, state1, state2, u, rest, hp0, hp, lo, hi;
    };

    template <typename V>
    static KERNEL_INLINE void begin (const V* c, const V* s, V y, Solve<V>& w) noexcept
    {
        w.y = y;
        w.state1 = s[s1];
        w.state2 = s[s2];
        w.u = V (0.75) * toDouble (softClip (toFloat (c[gainFactor] * y)));
        w.rest = c[g] * w.state1 + w.state2;
        w.hp0 = (w.u - w.rest) * c[startScale];
        w.hp = w.hp0;
        w.lo = w.hp0 - V (2);
        w.hi = w.hp0 + V (2);
    }

    template <typename V>
    static KERNEL_INLINE void iterate (const V* c, Solve<V>& w) noexcept
    {
        const V v = clampTo ((w.hp * c[g] + w.state1) * c[k], -20.0, 20.0);
        const V e = expForTanh (V (2) * v);
        const V e1 = e + V (1);
        const V scaledF = (c[m] * w.hp - w.u + w.rest) * e1 + (e - V (1));
        const auto above = scaledF > V (0);
        w.hi = select (above, w.hp, w.hi);
        w.lo = select (above, w.lo, w.hp);
        w.hp -= clampTo (scaledF * e1 / (c[m] * e1 * e1 + V (4) * e * c[kg]), -0.25, 0.25);
        // A step that lands on a bracket end is (close to) the root itself.
        w.hp = select ((w.hp < w.lo) | (w.hp > w.hi), V (0.5) * (w.lo + w.hi), w.hp);
    }

    template <typename V>
    static KERNEL_INLINE V finish (const V* c, V* s, const Solve<V>& w) noexcept
    {
        const V hp = select (finiteMask (w.hp), w.hp, w.hp0);
        const V bp = hp * c[g] + w.state1;
        const V lp = bp * c[g] + w.state2;
        s[s1] = (V (2) * bp - w.state1) * V (0.999999);
        s[s2] = (V (2) * lp - w.state2) * V (0.999999);

        const V out = c[outLow] * lp + c[outDry] * w.y + c[outBand] * bp + c[outHigh] * hp;
        return out * c[weight] + (V (1) - c[weight]) * w.y;
    }

    template <typename V>
    static KERNEL_INLINE V step (const V* c, V* s, V y) noexcept
    {
        Solve<V> w;
        begin (c, s, y, w);
        for (int n = 0; n < iterations; ++n)
            iterate (c, w);
        return finish (c, s, w);
    }
};

/** The Oberheim cascade's coefficients, with the names of its design. */
struct OberheimCascade
{
    double sampleRate = 44100.0;
    float cutoff = 1000.0f;
    float q = 0.707f;
    float gainFactor = 1.0f;        ///< Input drive, 1..10.
    float order = 1.0f;             ///< Stage count 1..8, fractional.
    float boost = 0.0f;             ///< dB, gain modes.
    float g = 0.0f;
    float stageK[maxStages] {};
    float stageWeight[maxStages] {};
    float stageGainA[maxStages] {};
    int activeStages = 1;           ///< stages with a weight above 0

    double lane[maxStages][OberheimStage::numCoefficients] {};
};

/** The Oberheim mode mix (mode 7 is lp - 2 bp + hp in every stage). */
void fillOberheimModeMix (int mode, double* mix) noexcept;

/** g, the dampings (Butterworth 2 cos theta over the resonance root of the
    root table, at least 0.04; a rising damping keeps the band-pass energy),
    stage gains, weights (stages that drop out are cleared), and the lanes with
    the mode mix `mix`. */
void updateOberheimCoefficients (OberheimCascade& c, CascadeState<double>& s, const double* mix) noexcept;

/** One sample through the stages with a weight. */
static KERNEL_INLINE double processOberheim (const OberheimCascade& c, CascadeState<double>& s, double y) noexcept
{
    for (int i = 0; i < c.activeStages; ++i)
    {
        double state[OberheimStage::numStates] = { s.s1[i], s.s2[i] };
        y = OberheimStage::step (c.lane[i], state, y);
        s.s1[i] = state[OberheimStage::s1];
        s.s2[i] = state[OberheimStage::s2];
    }
    return y;
}

/** The small-signal magnitude of the Oberheim stages (no drive, saturation or
    stage weights). */
float oberheimMagnitude (const OberheimCascade& c, int mode, float hz, float rate) noexcept;

//==============================================================================
/** The unified cascade's coefficients, with the names of its design. */
struct UnifiedCascade
{
    double sampleRate = 44100.0;
    float cutoff = 1000.0f;
    float q = 0.707f;
    float gainFactor = 1.0f;
    float order = 1.0f;
    float g = 0.0f;
    float k = 0.707f;
    float feedback = 0.0f;

    // Derived on each coefficient update so the sample loop only multiplies.
    float shapeQ = -1.0f, shapeOrder = -1.0f, shapeGain = -1.0f;
    int stageCount = 1;             ///< max (1, ceil (order)), at most 8.
    int wholeStages = 1;            ///< min (stageCount, integer part of order).
    double blend = 0.0;             ///< order - wholeStages.
    double kPlusG = 0.0, invD = 1.0, E = 0.0, g2 = 0.0, invLoopD = 1.0;

    // The settings the sample loop runs on. While the cascade sounds they
    // follow cutoff, k and gainFactor at a bounded pace (see the glide
    // constants below): the cutoff in octaves, a falling damping and a rising
    // gain factor in dB; a rising damping and a falling gain factor, which
    // only make it quieter, follow at once. At rest (after a reset, before the
    // first sample) they take the settings at once. g is the running
    // cutoff's.
    float runCutoff = 1000.0f;
    float runK = 0.707f;
    float runGain = 1.0f;
    float runFeedback = 0.0f;       ///< unifiedFeedback of runGain and runK
    bool sounding = false;          ///< a sample ran since the last reset
    bool gliding = false;           ///< a running value is still short of its setting
    int glideSamples = 0;           ///< samples run while gliding since the running values last moved
};

/** Largest resonance gain (about +60 dB) the unified cascade's stages may
    build up together. */
constexpr double unifiedMaxResonance = 1000.0;

/** Share of unity loop gain the unified cascade's global feedback may use. */
constexpr double unifiedLoopGainMargin = 0.5;

/** Largest gain of the stage chain H^n (H = 1 / (s^2 + k s + 1)) at the
    frequencies where its phase is an odd multiple of 180 degrees; the global
    feedback must stay below its inverse. 1 for n < 2. */
double unifiedPeakLoopGain (double k, int n) noexcept;

/** The global feedback of the unified cascade for gain factor `gain`,
    damping `k` and `n` stages: 1 - 1 / (gain^2 + 1), at most 0.995 and at
    most unifiedLoopGainMargin over the chain's peak loop gain. */
double unifiedFeedback (double gain, double k, int n) noexcept;

/** The unified cascade's glides: its resonance (eight stages of damping k
    inside a global loop, a gain factor per stage) reaches +60 dB, and its
    settings map onto small parts of the band's ranges (the whole gain factor
    within 1.2 dB of boost or 6 % of drive, most of the damping within the
    lowest tenth of the Q range, most octaves of the cutoff within the first
    tenth of a linear frequency ramp), so the band's own ramps would move it
    from quiet to loud within a millisecond, faster than a limiter without
    look-ahead follows. The running values move at most this fast:
    - the cutoff 1 octave per millisecond (the ten octaves of the range in
      10 ms, evenly in pitch: a resonance that sweeps up builds up within
      the last few octaves, where it passes the most noise);
    - a falling damping and a rising gain factor 1 dB per millisecond each
      (the stages together 8 dB per millisecond). */
constexpr double unifiedCutoffOctavesPerSecond = 1000.0;
constexpr double unifiedDampingFallDbPerSecond = 1000.0;
constexpr double unifiedGainRiseDbPerSecond = 1000.0;

/** Samples a glide runs between two updates of the running values. */
constexpr int unifiedGlideStep = 32;

/** g, k, the bounded feedback (the settings' own values, which the display
    shows), the running values and the loop terms. When the running damping
    rises the stages keep their band-pass energy. */
void updateUnifiedCoefficients (UnifiedCascade& c, CascadeState<double>& s) noexcept;

/** Moves the running values on by the samples run since they last moved,
    and the loop terms with them. */
void glideUnified (UnifiedCascade& c, CascadeState<double>& s) noexcept;

/** One sample through the unified cascade in `mode`: the closed-form loop,
    the stage outputs mixed along the chain, blended between whole stage
    counts; states beyond 1e8 fold back, non-finite ones clear. Returns the
    float result, 0 when not finite. */
float processUnified (const UnifiedCascade& c, CascadeState<double>& s, int mode, double x) noexcept;

/** processUnified, with the glide step due on this sample first; marks the
    cascade as sounding. */
static KERNEL_INLINE float processUnifiedGliding (UnifiedCascade& c, CascadeState<double>& s, int mode, double x) noexcept
{
    if (c.gliding && ++c.glideSamples >= unifiedGlideStep)
        glideUnified (c, s);

    c.sounding = true;
    return processUnified (c, s, mode, x);
}

/** The unified cascade's display magnitude. */
float unifiedMagnitude (const UnifiedCascade& c, int mode, float hz, float rate) noexcept;
} // namespace kernels
