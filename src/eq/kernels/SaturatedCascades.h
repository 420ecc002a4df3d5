#pragma once

#include "eq/kernels/SvfCascade.h"

/** The two saturating state-variable cascades, double precision:

    - "Analog": each stage's feedback path runs through a tanh solved with
      four Newton steps on a float-accurate rational tanh, soft-limited
      states, per-stage cutoff tolerances;
    - "Warm": linear stages whose mixed outputs pass through a biased float
      soft clipper with a slow DC tracker, the drive shared over the stages.

    Coefficients, per-sample steps (as lanes, see Lanes.h and Chain.h) and
    the shared order and damping work.

    Method: Zavalishin TPT/ZDF state-variable stages with a saturating
    feedback path, the implicit nonlinear equation solved per sample by
    Newton-Raphson; "Warm" is the linear TPT cascade followed by waveshaping. */
namespace kernels
{
/** One "Analog" stage as a lane. */
struct AnalogStage
{
    using Sample = double;
    static constexpr bool roundsBandOutput = true;
    enum Coefficient
    {
        g,          ///< frequency coefficient times the stage's tolerance
        k,          ///< 2 R
        kg,         ///< k + g
        drive,      ///< gain in front of the tanh
        inverseDrive,
        lowPass,    ///< (A - 1) lowShelf + lowPass
        bandPass,   ///< (A - 1) peak + bandPass (times k at the output)
        highPass,
        dry,
        weight,
        numCoefficients
    };
    enum StateRegister { s1, s2, numStates };

    /** Solves v = g tanh ((y - s2 - kg v) drive) / drive + s1 for the
        band-pass value v with exactly four Newton steps from v = s1 (each step
        clamped to 0.5), or takes the saturated tanh when |u| > 6; then the
        soft-limited states and the stage mix, blended by the weight. In three
        phases (begin, four iterations, finish), so that a chain can run many
        lanes' solves side by side; step runs them one after the other. */
    static constexpr int iterations = 4;

    template <typename V>
    struct Solve
    {
        V y, state1, state2, input, v;
    };

    template <typename V>
    static KERNEL_INLINE void begin (const V* /* coefficients */, const V* s, V y, Solve<V>& w) noexcept
    {
        w.y = y;
        w.state1 = s[s1];
        w.state2 = s[s2];
        w.input = y - w.state2;
        w.v = w.state1;
    }

    template <typename V>
    static KERNEL_INLINE void iterate (const V* c, Solve<V>& w) noexcept
    {
        // With t = p / q the step F / J needs one division: everything is
        // scaled by q^2.
        const V z = clampTo ((w.input - c[kg] * w.v) * c[drive], -tanhClampLimit, tanhClampLimit);
        V p, q;
        tanhRational (z, p, q);
        const V q2 = q * q;
        const V d2 = vmax (q2 - p * p, V (0.001) * q2);
        const V residual = (p * (c[inverseDrive] * c[g]) + (w.state1 - w.v) * q) * q;
        const V jacobian = -q2 - d2 * c[kg] * c[g];
        w.v -= clampTo (residual / jacobian, -0.5, 0.5);
    }

    template <typename V>
    static KERNEL_INLINE V finish (const V* c, V* s, const Solve<V>& w) noexcept
    {
        const V u = (w.input - c[kg] * w.state1) * c[drive];
        const V saturated = w.state1 + select (u > V (0), V (1), V (-1)) * c[inverseDrive] * c[g];
        V v = select (vabs (u) <= V (6), w.v, saturated);
        v = select (finiteMask (v), v, w.state1);

        const V bp = v;
        const V lp = bp * c[g] + w.state2;
        const V hp = w.y - w.state2 - c[kg] * bp;

        constexpr double third = (double) 0.333333f;
        s[s1] = V (3) * toDouble (softClip (toFloat ((V (2) * bp - w.state1) * V (third)))) * V (0.999999);
        s[s2] = V (3) * toDouble (softClip (toFloat ((V (2) * lp - w.state2) * V (third)))) * V (0.999999);

        const V out = c[dry] * w.y + c[lowPass] * lp + c[bandPass] * c[k] * bp + c[highPass] * hp;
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

/** The "Analog" cascade's coefficients, with the names of its design. */
struct AnalogCascade
{
    double sampleRate = 44100.0;
    ButterworthQTable butterworthQ {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float order = 1.0f;
    double boost = 0.0;
    float peakQ = 0.707f;
    double driveGain = 1.0;
    double inverseDrive = 1.0;
    float detune[maxStages] {};
    float stageQ[maxStages] { 0.707f };
    int activeStages = 1;
    float stageA[maxStages] { 1.0f };
    float stageWeight[maxStages] {};
    float stageG[maxStages] {};     ///< g times the tolerance
    float stageR[maxStages] {};     ///< damping
    float stageGainA[maxStages] {}; ///< linear gain

    double lane[maxStages][AnalogStage::numCoefficients] {};
};

/** The order work of "Analog": fractional cascade, stage gain from the boost,
    and (outside the gain modes) the resonance distributed with the root table:
    r = 10^((3 resonance - 3) / 20), each stage Q times r^(1 / (row + 1)). */
void updateAnalogOrder (AnalogCascade& c, CascadeState<double>& s, int mode) noexcept;

/** Per-stage g (cutoff coefficient times tolerance), damping (when
    `dampingDue`: Butterworth or peak Q; a rising damping keeps the band-pass
    energy), gain, and the lane coefficients with the mode mix `mix`. */
void updateAnalogCoefficients (AnalogCascade& c, CascadeState<double>& s, int mode, const double* mix,
                               bool dampingDue) noexcept;

/** One sample through the active stages. */
static KERNEL_INLINE double processAnalog (const AnalogCascade& c, CascadeState<double>& s, double y) noexcept
{
    for (int i = 0; i < c.activeStages; ++i)
    {
        double state[AnalogStage::numStates] = { s.s1[i], s.s2[i] };
        y = AnalogStage::step (c.lane[i], state, y);
        s.s1[i] = state[AnalogStage::s1];
        s.s2[i] = state[AnalogStage::s2];
    }
    return y;
}

//==============================================================================
/** One "Warm" stage as a lane: linear stage, mix, biased soft clipper, DC
    tracker, blend; the band's last stage also scales by 1 / drive. */
struct WarmStage
{
    using Sample = double;
    static constexpr bool roundsBandOutput = true;
    static constexpr int iterations = 0;
    enum Coefficient
    {
        g,
        k,
        kg,
        a1,           ///< 1 / ((k + g) g + 1)
        lowPass,
        bandPass,     ///< (times k at the output)
        highPass,
        dry,
        weight,
        driveGain,
        bias,
        biasOffset,
        outputScale,  ///< 1 / drive on the last stage, 1 elsewhere
        numCoefficients
    };
    enum StateRegister { s1, s2, dc, numStates };

    template <typename V>
    static KERNEL_INLINE V step (const V* c, V* s, V y) noexcept
    {
        const auto t = svfTick (y, c[g], c[kg], c[a1], s[s1], s[s2], V (1));
        const V mix = c[lowPass] * t.lp + c[dry] * y + c[bandPass] * t.bp * c[k] + c[highPass] * t.hp;
        const V sat = toDouble (softClip (toFloat (mix * c[driveGain] + c[bias]))) - c[biasOffset];
        s[dc] = s[dc] * V (0.9995) + sat * V (0.0005);
        return ((sat - s[dc]) * c[weight] + (V (1) - c[weight]) * y) * c[outputScale];
    }
};

/** The "Warm" cascade's coefficients, with the names of its design. */
struct WarmCascade
{
    float stageQ[maxStages] { 0.707f };
    float inverseOrder = 1.0f;
    int activeStages = 1;
    double sampleRate = 44100.0;
    float inverseSampleRate = 1.0f / 44100.0f;
    float maxCutoff = 0.49f * 44100.0f;
    ButterworthQTable butterworthQ {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float order = 1.0f;
    float inverseActiveStages = 1.0f;
    double driveGain = 1.0;
    double inverseDrive = 1.0;
    double saturationBias = 0.05;
    double biasOffset = 0.0;
    float boost = 0.0f;
    float peakQ = 0.707f;
    float stageWeight[maxStages] {};
    float stageG[maxStages] {};
    float stageA[maxStages] { 1.0f };
    float stageR[maxStages] { 0.707f };

    double lane[maxStages][WarmStage::numCoefficients] {};
};

/** States of "Warm": the cascade's and each stage's DC tracker. */
struct WarmState : CascadeState<double>
{
    double dcLevel[maxStages] {};
};

/** The order work of "Warm": fractional cascade, 1 / order, the drive's share
    1 / active stages and the stage gain. */
void updateWarmOrder (WarmCascade& c, WarmState& s) noexcept;

/** The damping of "Warm" (a total resonance of 2.4 resonance + 3.0103 dB
    shared by the stages outside the gain modes, the peak Q in mode 7, at least
    0.01); a rising damping keeps the band-pass energy. */
void updateWarmDamping (WarmCascade& c, WarmState& s, int mode) noexcept;

/** Per-stage g and the lane coefficients from the stage values, the drive and
    the mode mix `mix`. */
void setWarmCoefficients (WarmCascade& c, float g, const double* mix) noexcept;

/** One sample through the active stages, the drive's make-up included (but
    neither the float rounding nor the non-finite rule of the output). */
static KERNEL_INLINE double processWarm (const WarmCascade& c, WarmState& s, double y) noexcept
{
    for (int i = 0; i < c.activeStages; ++i)
    {
        double state[WarmStage::numStates] = { s.s1[i], s.s2[i], s.dcLevel[i] };
        y = WarmStage::step (c.lane[i], state, y);
        s.s1[i] = state[WarmStage::s1];
        s.s2[i] = state[WarmStage::s2];
        s.dcLevel[i] = state[WarmStage::dc];
    }
    return y;
}
} // namespace kernels
