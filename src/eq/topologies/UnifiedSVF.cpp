#include "eq/topologies/UnifiedSVF.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double stateLeak = 0.999999;
constexpr double stateSoftLimit = 1.0e8;

double foldState (double s) noexcept
{
    if (! std::isfinite (s))
        return 0.0;
    return stateSoftLimit * softClip ((float) (s / stateSoftLimit));
}

/** A non-finite state becomes 0; one beyond 1e8 is folded back smoothly. */
inline double limitState (double s) noexcept
{
    return std::abs (s) <= stateSoftLimit ? s : foldState (s);
}
}

UnifiedSVF::UnifiedSVF() = default;
UnifiedSVF::~UnifiedSVF() = default;

void UnifiedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void UnifiedSVF::reset() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        s1[i] = s2[i] = 0.0;
}

void UnifiedSVF::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    cutoff = cutoffHz;

    if (isGainMode (filterMode))
    {
        gainFactor = juce::jlimit (0.1f, 20.0f, (value2 * 48.0f / 10.0f - 24.0f) * 3.5f + 0.5f);
        q = value3;
    }
    else
    {
        q = value2;
        gainFactor = juce::jlimit (0.1f, 20.0f, value3 * 3.5f + 0.5f);
    }

    order = juce::jlimit (1.0f, (float) maxStages, value4);
    updateCoefficients();
}

namespace
{
/** cot of each stage's phase share theta = (2m + 1) pi / n at the chain's
    phase crossings, for n = 0..8 stages (unused entries 0). */
struct CrossingTable
{
    double cot[FilterTopology::maxStages + 1][FilterTopology::maxStages / 2] {};
    int count[FilterTopology::maxStages + 1] {};
    double rootCorrection[FilterTopology::maxStages + 1] {};

    CrossingTable()
    {
        for (int n = 1; n <= FilterTopology::maxStages; ++n)
        {
            for (int m = 0; (2 * m + 1) < n; ++m)
            {
                const double theta = juce::MathConstants<double>::pi * (2.0 * m + 1.0) / n;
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
}

double UnifiedSVF::getPeakLoopGain (double kk, int n) noexcept
{
    if (n < 2)
        return 1.0;

    const auto& table = getCrossingTable();
    n = juce::jmin (n, (int) maxStages);
    double smallestMagSquared = std::numeric_limits<double>::max();

    // Each stage contributes -theta at the frequencies where the chain's phase
    // is -(2m + 1) * 180 degrees, theta = (2m + 1) * 180 / n; solve the stage's
    // phase equation tan(theta) (1 - W^2) = k W for W; there |H|^2 is 1 / that.
    for (int m = 0; m < table.count[n]; ++m)
    {
        const double c = table.cot[n][m];
        const double W = 0.5 * (-kk * c + std::sqrt (kk * kk * c * c + 4.0));
        const double magSquared = (1.0 - W * W) * (1.0 - W * W) + kk * kk * W * W;
        smallestMagSquared = juce::jmin (smallestMagSquared, magSquared);
    }

    // |H|^n = (1 / magSquared)^(n / 2), by multiplication.
    double peak = 1.0;
    for (int i = 0; i < n / 2; ++i)
        peak /= smallestMagSquared;
    if (n % 2 != 0)
        peak /= std::sqrt (smallestMagSquared);
    return peak;
}

void UnifiedSVF::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const double f = juce::jlimit (20.0, 0.48 * sampleRate, (double) cutoff) / sampleRate;
    g = juce::jmin (fastTan ((float) f), 0.97f);

    // The damping and the feedback bound follow Q, slope and drive; a moving
    // cutoff leaves them alone.
    if (q != shapeQ || order != shapeOrder || gainFactor != shapeGain)
    {
        shapeQ = q;
        shapeOrder = order;
        shapeGain = gainFactor;

        double R = q > 0.01f ? 1.0 / (2.0 * q) : 1.0;
        R = juce::jmax (R, 0.05);
        const int n = juce::jmax (1, (int) std::ceil (order));
        const double c = getCrossingTable().rootCorrection[juce::jmin (n, (int) maxStages)];
        const double qRatio = q / 0.707;
        k = (float) juce::jmax (((1.0 / (qRatio * qRatio + 1.0)) * (c - 1.0) + 1.0) * R, 0.05);

        const double gf = gainFactor;
        double fb = juce::jmin (1.0 - 1.0 / (gf * gf + 1.0), 0.995);
        fb = juce::jmin (fb, loopGainMargin / getPeakLoopGain (k, n));
        feedback = (float) fb;

        stageCount = juce::jlimit (1, (int) maxStages, n);
        wholeStages = juce::jmin (stageCount, (int) order);
        blend = (double) order - wholeStages;
    }

    const double gd = g, kd = k;
    g2 = gd * gd;
    kPlusG = kd + gd;
    const double D = 1.0 + gd * kd + g2;
    invD = 1.0 / D;
    E = g2 * invD;

    double En1 = 1.0;
    for (int i = 1; i < stageCount; ++i)
        En1 *= E;
    invLoopD = 1.0 / (D + (double) feedback * g2 * En1);
}

namespace
{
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
}

float UnifiedSVF::processSample (float xf) noexcept
{
    const double x = xf;
    const int n = stageCount;

    switch (filterMode)
    {
        case modeHighPass:  return processStages<modeHighPass> (x, n);
        case modeBandPass:  return processStages<modeBandPass> (x, n);
        case modeNotch:     return processStages<modeNotch> (x, n);
        case modeLowShelf:  return processStages<modeLowShelf> (x, n);
        case modeHighShelf: return processStages<modeHighShelf> (x, n);
        case modePeak:      return processStages<modePeak> (x, n);
        default:            return processStages<modeLowPass> (x, n);
    }
}

template <int Mode>
float UnifiedSVF::processStages (double x, int n) noexcept
{
    // Each stage is a trapezoidal state-variable filter with damping k:
    // hp = (in - (k + g) s1 - s2) / (1 + g k + g^2), bp = g hp + s1, lp = g bp + s2.
    const double gd = g, fb = feedback, gainLess1 = (double) gainFactor - 1.0;
    double hp[maxStages];

    if (n == 1)
    {
        hp[0] = (x - s2[0] - kPlusG * s1[0]) * invD;
    }
    else
    {
        // Part of each stage's high-pass that does not depend on the chain input:
        // c_i = (L_i - s2_i - (k + g) s1_i) / D with L_i the input-free share of stage
        // i - 1's low-pass. The last stage's low-pass is then
        // y = g^2 (E^(n-1) hp_0 + sum_{i>=1} E^(n-1-i) c_i) + g s1_(n-1) + s2_(n-1),
        // and hp_0 = (x - fb y - s2_0 - (k + g) s1_0) / D closes the loop exactly.
        double c[maxStages];
        double tail = 0.0;
        for (int i = 1; i < n; ++i)
        {
            c[i] = (gd * s1[i - 1] + s2[i - 1] - s2[i] - kPlusG * s1[i]) * invD;
            tail = tail * E + c[i];
        }

        const double last = gd * s1[n - 1] + s2[n - 1];
        hp[0] = (x - fb * (g2 * tail + last) - s2[0] - kPlusG * s1[0]) * invLoopD;

        for (int i = 1; i < n; ++i)
            hp[i] = E * hp[i - 1] + c[i];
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

    const int m = wholeStages;
    const double y = (1.0 - blend) * out[m] + blend * out[juce::jmin (n, m + 1)];
    return std::isfinite (y) ? (float) y : 0.0f;
}

float UnifiedSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double pi = juce::MathConstants<double>::pi;
    const double fc = juce::jlimit (20.0, 0.48 * (double) rate, (double) cutoff);
    const double T = std::tan (pi * fc / rate);
    const int mode = filterMode;

    if (T < 0.001)
        return (mode == modeHighPass || mode == modeHighShelf) ? 0.0f : 1.0f;

    const double W = std::tan (pi * hz / rate) / T;
    const double kk = 2.0 * k;
    const double t = std::sqrt ((kk * W) * (kk * W) + (1.0 - W * W) * (1.0 - W * W));
    if (t < 1.0e-10)
        return 1.0f;

    const double G = gainFactor;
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

    const int fl = (int) order;
    const int ce = juce::jmin (fl, (int) maxStages) + 1;
    const double frac = (double) order - fl;
    double result = std::pow (M, ce) * frac + std::pow (M, fl) * (1.0 - frac);

    if (feedback > 0.0f && M > 1.0)
    {
        const double denominator = 1.0 - (M - 1.0) * feedback;
        result *= denominator <= 0.01 ? 100.0 : juce::jmin (1.0 / denominator, 100.0);
    }

    return std::isfinite (result) ? (float) result : 0.0f;
}
