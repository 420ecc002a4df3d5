#include "eq/kernels/UnifiedOberheim.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace kernels
{
namespace
{
constexpr double stateLeak = 0.999999;
constexpr float rootColumnScale = 1.0f / 19.9f;
} // namespace

void fillOberheimModeMix (int mode, double* mix) noexcept
{
    fillStandardModeMix (mode, mix);

    // Mode 7 mixes lp + hp - 2 bp in every stage instead of a peak on the input.
    if (mode == modePeak)
    {
        mix[mixDry] = mix[mixPeak] = 0.0;
        mix[mixLowPass] = 1.0;
        mix[mixBandPass] = -2.0;
        mix[mixHighPass] = 1.0;
    }
}

void updateOberheimCoefficients (OberheimCascade& c, CascadeState<double>& s, const double* mix) noexcept
{
    if (c.sampleRate <= 0.0)
        return;

    const double f = clampTo ((double) c.cutoff, 20.0, 0.48 * c.sampleRate) / c.sampleRate;
    c.g = std::min (fastTan ((float) f), 0.97f);

    const float rg = std::pow (10.0f, clampTo (c.q, 0.0f, 10.0f) / 10.0f * 24.0f * 0.05f);
    const float A = std::pow (10.0f, c.boost / (c.order * 20.0f));

    // A whole order n runs n stages with the Butterworth dampings of n stages
    // over the n-th root of the resonance gain. Between two whole orders the
    // dampings move from the lower design to the upper one as the next stage
    // fades in, so that the response follows the slope without a step; the
    // stage that only the upper design has takes its damping.
    const int whole = std::clamp ((int) c.order, 1, maxStages);
    const int upper = std::min (whole + 1, maxStages);
    const double fraction = clampTo ((double) c.order - whole, 0.0, 1.0);
    const double lowerRoot = lookupRoot (rg / 0.70710677f, whole - 1, rootColumnScale);
    const double upperRoot = lookupRoot (rg / 0.70710677f, upper - 1, rootColumnScale);

    const auto butterworthDamping = [] (int stage, int stages, double root)
    {
        const double theta = (2.0 * stage + 1.0) * pi / (4.0 * stages);
        const double t2 = theta * theta;
        const double cs = 1.0 - t2 / 2.0 + t2 * t2 / 24.0 - t2 * t2 * t2 / 720.0;
        return std::max (2.0 * cs / root, 0.04);
    };

    for (int i = 0; i < maxStages; ++i)
    {
        c.stageGainA[i] = A;
        const double upperK = butterworthDamping (i, upper, upperRoot);
        const double k = (i < whole && fraction < 1.0)
                             ? (fraction > 0.0 ? (1.0 - fraction) * butterworthDamping (i, whole, lowerRoot) + fraction * upperK
                                               : butterworthDamping (i, whole, lowerRoot))
                             : upperK;
        const float previousK = c.stageK[i];
        c.stageK[i] = (float) k;
        keepBandPassEnergy (s.s1[i], (double) previousK, (double) c.stageK[i]);
        c.stageWeight[i] = clampTo (c.order - (float) i, 0.0f, 1.0f);
    }

    // Stages with weight 0 pass their input unchanged and stay at rest, so
    // that they fade in from silence when the slope brings them in.
    c.activeStages = 0;
    for (int i = 0; i < maxStages; ++i)
    {
        if (c.stageWeight[i] > 0.0f)
            c.activeStages = i + 1;
        else
            s.s1[i] = s.s2[i] = 0.0;
    }

    const double gd = c.g;
    const double A1 = (double) A - 1.0;
    const double makeUp = ((double) c.gainFactor - 1.0) * 0.15 + 1.0;

    for (int i = 0; i < maxStages; ++i)
    {
        const double k = c.stageK[i];
        auto* lane = c.lane[i];
        lane[OberheimStage::g] = gd;
        lane[OberheimStage::m] = 1.0 + gd * gd;
        lane[OberheimStage::k] = k;
        lane[OberheimStage::kg] = k * gd;
        lane[OberheimStage::startScale] = 1.0 / (k * gd + 1.0 + gd * gd);
        lane[OberheimStage::gainFactor] = c.gainFactor;
        lane[OberheimStage::outLow] = makeUp * (A1 * mix[mixLowShelf] + mix[mixLowPass]);
        lane[OberheimStage::outDry] = makeUp * mix[mixDry];
        lane[OberheimStage::outBand] = makeUp * (A1 * mix[mixPeak] + mix[mixBandPass]);
        lane[OberheimStage::outHigh] = makeUp * (A1 * mix[mixHighShelf] + mix[mixHighPass]);
        lane[OberheimStage::weight] = c.stageWeight[i];
    }
}

float oberheimMagnitude (const OberheimCascade& c, int mode, float hz, float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    using Complex = std::complex<double>;
    const double fc = clampTo ((double) c.cutoff, 20.0, 0.48 * (double) rate);
    const double T = std::tan (pi * fc / rate);
    if (T < 0.001)
        return 1.0f;

    const double W = std::tan (pi * hz / rate) / T;
    const int n = std::min ((int) std::ceil (c.order), maxStages);
    double result = 1.0;

    // A stage blends its output with its input by its weight, so the stage
    // that fades in between two whole orders shows as much as is heard.

    for (int i = 0; i < n; ++i)
    {
        const Complex D (1.0 - W * W, c.stageK[i] * W);
        if (std::norm (D) < 1.0e-10)
            continue;

        const Complex lp = 1.0 / D;
        const Complex hp = -W * W / D;
        const Complex bp = Complex (0.0, W) / D;
        const double A = c.stageGainA[i];
        Complex v;

        switch (mode)
        {
            case modeHighPass:  v = hp; break;
            case modeBandPass:  v = bp; break;
            case modeNotch:     v = lp + hp; break;
            case modePeak:      v = lp + hp - 2.0 * bp; break;
            case modeLowShelf:  v = 1.0 + (A - 1.0) * lp; break;
            case modeHighShelf: v = 1.0 + (A - 1.0) * hp; break;
            default:            v = lp; break;
        }

        const double weight = c.stageWeight[i];
        result *= std::abs (weight * v + (1.0 - weight));
    }

    return std::isfinite (result) ? (float) result : 0.0f;
}

//==============================================================================
namespace
{
constexpr double stateSoftLimit = 1.0e8;

/** A non-finite state becomes 0; one beyond 1e8 is folded back smoothly. */
inline double limitState (double s) noexcept
{
    if (std::abs (s) <= stateSoftLimit)
        return s;
    if (! std::isfinite (s))
        return 0.0;
    return stateSoftLimit * softClip ((float) (s / stateSoftLimit));
}

/** cot of each stage's phase share theta = (2m + 1) pi / n at the chain's
    phase crossings, for n = 0..8 stages (unused entries 0). */
struct CrossingTable
{
    double cot[maxStages + 1][maxStages / 2] {};
    int count[maxStages + 1] {};
    double rootCorrection[maxStages + 1] {};

    CrossingTable()
    {
        for (int n = 1; n <= maxStages; ++n)
        {
            for (int m = 0; (2 * m + 1) < n; ++m)
            {
                const double theta = pi * (2.0 * m + 1.0) / n;
                cot[n][m] = std::cos (theta) / std::sin (theta);
                count[n] = m + 1;
            }
            rootCorrection[n] = n == 1 ? 1.0 : 1.0 / std::sqrt (std::pow (2.0, 1.0 / n) - 1.0);
        }
    }
};

const CrossingTable& getCrossingTable()
{
    static const CrossingTable table;
    return table;
}

/** The filter mode's output from a stage's input and its three outputs. */
template <int Mode>
inline double unifiedMix (double in, double hp, double bp, double lp, double gainLess1) noexcept
{
    switch (Mode)
    {
        case modeHighPass:  return hp;
        case modeBandPass:  return bp;
        case modeNotch:     return lp + hp;
        case modeLowShelf:  return in + gainLess1 * lp;
        case modeHighShelf: return in + gainLess1 * hp;
        case modePeak:      return in + gainLess1 * bp;
        default:            return lp;
    }
}

template <int Mode>
float processStages (const UnifiedCascade& c, CascadeState<double>& st, double x) noexcept
{
    // Each stage is a trapezoidal state-variable filter with damping k:
    // hp = (in - (k + g) s1 - s2) / (1 + g k + g^2), bp = g hp + s1, lp = g bp + s2.
    double* s1 = st.s1;
    double* s2 = st.s2;
    const int n = c.stageCount;
    const double gd = c.g, fb = c.runFeedback, gainLess1 = (double) c.runGain - 1.0;
    double hp[maxStages];

    if (n == 1)
    {
        hp[0] = (x - s2[0] - c.kPlusG * s1[0]) * c.invD;
    }
    else
    {
        // Part of each stage's high-pass that does not depend on the chain input:
        // c_i = (L_i - s2_i - (k + g) s1_i) / D with L_i the input-free share of stage
        // i - 1's low-pass. The last stage's low-pass is then
        // y = g^2 (E^(n-1) hp_0 + sum_{i>=1} E^(n-1-i) c_i) + g s1_(n-1) + s2_(n-1),
        // and hp_0 = (x - fb y - s2_0 - (k + g) s1_0) / D closes the loop exactly.
        double cs[maxStages];
        double tail = 0.0;
        for (int i = 1; i < n; ++i)
        {
            cs[i] = (gd * s1[i - 1] + s2[i - 1] - s2[i] - c.kPlusG * s1[i]) * c.invD;
            tail = tail * c.E + cs[i];
        }

        const double last = gd * s1[n - 1] + s2[n - 1];
        hp[0] = (x - fb * (c.g2 * tail + last) - s2[0] - c.kPlusG * s1[0]) * c.invLoopD;

        for (int i = 1; i < n; ++i)
            hp[i] = c.E * hp[i - 1] + cs[i];
    }

    double out[maxStages + 1];
    out[0] = x;

    for (int i = 0; i < n; ++i)
    {
        const double bp = gd * hp[i] + s1[i];
        s1[i] = limitState (2.0 * bp - s1[i]);
        const double lp = gd * bp + s2[i];
        s2[i] = limitState ((2.0 * lp - s2[i]) * stateLeak);
        out[i + 1] = unifiedMix<Mode> (out[i], hp[i], bp, lp, gainLess1);
    }

    for (int i = n; i < maxStages; ++i)
        s1[i] = s2[i] = 0.0;

    const int m = c.wholeStages;
    const double y = (1.0 - c.blend) * out[m] + c.blend * out[std::min (n, m + 1)];
    return std::isfinite (y) ? (float) y : 0.0f;
}
} // namespace

double unifiedPeakLoopGain (double kk, int n) noexcept
{
    if (n < 2)
        return 1.0;

    const auto& table = getCrossingTable();
    n = std::min (n, maxStages);
    double smallestMagSquared = std::numeric_limits<double>::max();

    // Each stage contributes -theta at the frequencies where the chain's phase
    // is -(2m + 1) * 180 degrees, theta = (2m + 1) * 180 / n; solve the stage's
    // phase equation tan(theta) (1 - W^2) = k W for W; there |H|^2 is 1 / that.
    for (int m = 0; m < table.count[n]; ++m)
    {
        const double c = table.cot[n][m];
        const double W = 0.5 * (-kk * c + std::sqrt (kk * kk * c * c + 4.0));
        const double magSquared = (1.0 - W * W) * (1.0 - W * W) + kk * kk * W * W;
        smallestMagSquared = std::min (smallestMagSquared, magSquared);
    }

    // |H|^n = (1 / magSquared)^(n / 2), by multiplication.
    double peak = 1.0;
    for (int i = 0; i < n / 2; ++i)
        peak /= smallestMagSquared;
    if (n % 2 != 0)
        peak /= std::sqrt (smallestMagSquared);
    return peak;
}

double unifiedFeedback (double gain, double k, int n) noexcept
{
    const double fb = std::min (1.0 - 1.0 / (gain * gain + 1.0), 0.995);
    return std::min (fb, unifiedLoopGainMargin / unifiedPeakLoopGain (k, n));
}

namespace
{
/** The running values after a change of the settings or a glide step: at
    rest they take the settings; sounding, each moves towards its setting at
    its pace over the samples run since they last moved (one at least, the
    sample that follows), the damping up and the gain factor down at once. */
void followUnifiedSettings (UnifiedCascade& c, CascadeState<double>& s) noexcept
{
    const double seconds = (double) std::max (c.glideSamples, 1) / c.sampleRate;
    c.glideSamples = 0;
    const float previousK = c.runK;

    if (c.sounding)
    {
        if (c.runCutoff != c.cutoff)
            c.runCutoff = approachByRatio (c.runCutoff, c.cutoff, std::exp2 (unifiedCutoffOctavesPerSecond * seconds));
        if (c.k >= c.runK)
            c.runK = c.k;
        else
            c.runK = approachByRatio (c.runK, c.k, std::pow (10.0, unifiedDampingFallDbPerSecond * seconds / 20.0));
        if (c.gainFactor <= c.runGain)
            c.runGain = c.gainFactor;
        else
            c.runGain = approachByRatio (c.runGain, c.gainFactor, std::pow (10.0, unifiedGainRiseDbPerSecond * seconds / 20.0));
    }
    else
    {
        c.runCutoff = c.cutoff;
        c.runK = c.k;
        c.runGain = c.gainFactor;
    }

    for (auto& state : s.s1)
        keepBandPassEnergy (state, (double) previousK, (double) c.runK);

    const double f = clampTo ((double) c.runCutoff, 20.0, 0.48 * c.sampleRate) / c.sampleRate;
    c.g = std::min (fastTan ((float) f), 0.97f);

    const bool settled = c.runK == c.k && c.runGain == c.gainFactor;
    c.runFeedback = settled ? c.feedback : (float) unifiedFeedback (c.runGain, c.runK, c.stageCount);
    c.gliding = ! settled || c.runCutoff != c.cutoff;
}

/** The loop terms of g, the running damping and the running feedback. */
void updateUnifiedLoop (UnifiedCascade& c) noexcept
{
    const double gd = c.g, kd = c.runK;
    c.g2 = gd * gd;
    c.kPlusG = kd + gd;
    const double D = 1.0 + gd * kd + c.g2;
    c.invD = 1.0 / D;
    c.E = c.g2 * c.invD;

    double En1 = 1.0;
    for (int i = 1; i < c.stageCount; ++i)
        En1 *= c.E;
    c.invLoopD = 1.0 / (D + (double) c.runFeedback * c.g2 * En1);
}
} // namespace

void updateUnifiedCoefficients (UnifiedCascade& c, CascadeState<double>& s) noexcept
{
    if (c.sampleRate <= 0.0)
        return;

    // The damping and the feedback bound follow Q, slope and drive; a moving
    // cutoff leaves them alone.
    if (c.q != c.shapeQ || c.order != c.shapeOrder || c.gainFactor != c.shapeGain)
    {
        c.shapeQ = c.q;
        c.shapeOrder = c.order;
        c.shapeGain = c.gainFactor;

        double R = c.q > 0.01f ? 1.0 / (2.0 * c.q) : 1.0;
        R = std::max (R, 0.05);
        const int n = std::max (1, (int) std::ceil (c.order));
        const double correction = getCrossingTable().rootCorrection[std::min (n, maxStages)];
        const double qRatio = c.q / 0.707;
        // Identical stages stack their resonance: n stages of damping k peak
        // near 1 / k^n, so the damping keeps that below unifiedMaxResonance.
        const double stackedFloor = std::pow (unifiedMaxResonance, -1.0 / n);
        c.k = (float) std::max ({ ((1.0 / (qRatio * qRatio + 1.0)) * (correction - 1.0) + 1.0) * R, 0.05, stackedFloor });
        c.feedback = (float) unifiedFeedback (c.gainFactor, c.k, n);

        c.stageCount = std::clamp (n, 1, maxStages);
        c.wholeStages = std::min (c.stageCount, (int) c.order);
        c.blend = (double) c.order - c.wholeStages;
    }

    followUnifiedSettings (c, s);
    updateUnifiedLoop (c);
}

void glideUnified (UnifiedCascade& c, CascadeState<double>& s) noexcept
{
    followUnifiedSettings (c, s);
    updateUnifiedLoop (c);
}

float processUnified (const UnifiedCascade& c, CascadeState<double>& s, int mode, double x) noexcept
{
    switch (mode)
    {
        case modeHighPass:  return processStages<modeHighPass> (c, s, x);
        case modeBandPass:  return processStages<modeBandPass> (c, s, x);
        case modeNotch:     return processStages<modeNotch> (c, s, x);
        case modeLowShelf:  return processStages<modeLowShelf> (c, s, x);
        case modeHighShelf: return processStages<modeHighShelf> (c, s, x);
        case modePeak:      return processStages<modePeak> (c, s, x);
        default:            return processStages<modeLowPass> (c, s, x);
    }
}

float unifiedMagnitude (const UnifiedCascade& c, int mode, float hz, float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double fc = clampTo ((double) c.cutoff, 20.0, 0.48 * (double) rate);
    const double T = std::tan (pi * fc / rate);

    if (T < 0.001)
        return (mode == modeHighPass || mode == modeHighShelf) ? 0.0f : 1.0f;

    const double W = std::tan (pi * hz / rate) / T;
    const double kk = 2.0 * c.k;
    const double t = std::sqrt ((kk * W) * (kk * W) + (1.0 - W * W) * (1.0 - W * W));
    if (t < 1.0e-10)
        return 1.0f;

    const double G = c.gainFactor;
    double M;
    switch (mode)
    {
        case modeLowPass:   M = 1.0 / t; break;
        case modeHighPass:  M = W * W / t; break;
        case modeBandPass:  M = W / t; break;
        case modeNotch:     M = std::abs (1.0 - W * W) / t; break;
        case modeLowShelf:  M = std::sqrt ((G - W * W) * (G - W * W) + (kk * W) * (kk * W)) / t; break;
        case modeHighShelf: M = std::sqrt ((1.0 - G * W * W) * (1.0 - G * W * W) + (kk * W) * (kk * W)) / t; break;
        case modePeak:      M = std::sqrt ((G * G - 1.0) * (kk * W / t) * (kk * W / t) + 1.0); break;
        default:            M = 1.0; break;
    }

    const int fl = (int) c.order;
    const int ce = std::min (fl, maxStages) + 1;
    const double frac = (double) c.order - fl;
    double result = std::pow (M, ce) * frac + std::pow (M, fl) * (1.0 - frac);

    if (c.feedback > 0.0f && M > 1.0)
    {
        const double denominator = 1.0 - (M - 1.0) * c.feedback;
        result *= denominator <= 0.01 ? 100.0 : std::min (1.0 / denominator, 100.0);
    }

    return std::isfinite (result) ? (float) result : 0.0f;
}
} // namespace kernels
