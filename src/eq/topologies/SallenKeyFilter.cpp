#include "eq/topologies/SallenKeyFilter.h"

#include <cmath>

namespace
{
constexpr double stateResetLimit = 50.0;
}

SallenKeyFilter::SallenKeyFilter()
{
    auto& set1 = parameterSets[0];
    set1[3] = { "Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Saturation\nControls the intensity of the input waveshaper. Higher values produce more aggressive harmonic content." };

    auto& set2 = parameterSets[1];
    set2[1] = cascadeBoostInfo();
    set2[2] = { "Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition." };
    set2[3] = { "Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Saturation\nControls the intensity of the input waveshaper for the shelving filter." };
}

SallenKeyFilter::~SallenKeyFilter() = default;

void SallenKeyFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    reset();
}

void SallenKeyFilter::reset() noexcept
{
    s1 = s2 = 0.0;
}

void SallenKeyFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    fillStandardModeMix ((mode >= modeLowPass && mode <= modePeak) || mode == modeMorphLpBpHp || mode == modeMorphLpNotchHp
                             ? mode : modeLowPass,
                         modeMix);
}

void SallenKeyFilter::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    inputGain = value4 * 9.0f / 100.0f + 1.0f;
    driveGain = juce::jlimit (0.1f, 20.0f, value3 * 9.0f / 100.0f + 1.0f);
    updateCoefficients();
}

void SallenKeyFilter::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const double f = juce::jlimit (20.0, 0.48 * sampleRate, (double) cutoff) / sampleRate;
    g = fastTan ((float) f);
    const double r = juce::jmax ((double) resonance, 0.5);
    feedbackK = juce::jlimit (0.0, 2.95, 3.0 - 1.0 / r);
}

float SallenKeyFilter::processSample (float x) noexcept
{
    const double u = softClip (inputGain * x);

    if (! std::isfinite (s1) || ! std::isfinite (s2) || std::abs (s1) > stateResetLimit || std::abs (s2) > stateResetLimit)
        s1 = s2 = 0.0;

    const double level = std::abs (u);
    envelope += (level - envelope) * (level <= envelope ? 0.001 : 0.05);

    double Kd = juce::jmin (feedbackK, 2.98) + (double) driveGain * envelope * 0.5 * juce::jmin (envelope * 5.0, 1.0);
    const double v = Kd * s2;
    if (v != 0.0)
        Kd = Kd * (double) softClip ((float) v) / v;

    const double gd = g;
    const double g2 = gd * gd;
    const double Kc = juce::jmin (Kd, ((g2 + 1.0) - 0.1) / gd + 3.0);
    const double leak = 1.0 - juce::jmax ((double) resonance - 2.0, 0.0) * 0.00015;

    const double lp = (g2 * u + gd * s1 + (2.0 * gd + 1.0) * s2) / ((3.0 - Kc) * gd + 1.0 + g2);
    const double t = ((Kc + gd) * lp + gd * u + s1) / (2.0 * gd + 1.0);
    const double bp = (t - lp) * (3.0 - Kc);
    const double hp = u - bp - lp;

    s2 = (2.0 * lp - s2) * leak;
    s1 = (2.0 * (t - lp * Kc) - s1) * leak;

    const double A1 = (double) driveGain - 1.0;
    const double y = (A1 * modeMix[mixLowShelf] + modeMix[mixLowPass]) * lp + modeMix[mixDry] * u
                   + (A1 * modeMix[mixPeak] + modeMix[mixBandPass]) * bp
                   + (A1 * modeMix[mixHighShelf] + modeMix[mixHighPass]) * hp;

    return std::isfinite (y) ? (float) y : 0.0f;
}

float SallenKeyFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double pi = juce::MathConstants<double>::pi;
    const double fc = juce::jlimit (20.0, 0.48 * (double) rate, (double) cutoff);
    const double T = std::tan (pi * fc / rate);
    if (T < 0.001)
        return 1.0f;

    const double W = std::tan (pi * hz / rate) / T;
    const double d = 3.0 - feedbackK;
    const double den2 = d * d * W * W + (1.0 - W * W) * (1.0 - W * W);
    if (den2 < 1.0e-10)
        return 1.0f;

    const double den = std::sqrt (den2);

    if (modeMix[mixLowPass] > 0.0 && modeMix[mixHighPass] > 0.0 && modeMix[mixDry] == 0.0)
        return (float) (std::abs (1.0 - W * W) / den);

    const double A1 = (double) driveGain - 1.0;
    const double result = (A1 * modeMix[mixPeak] + modeMix[mixBandPass]) * (W * d / den)
                        + (A1 * modeMix[mixLowShelf] + modeMix[mixLowPass]) / den
                        + modeMix[mixDry]
                        + (A1 * modeMix[mixHighShelf] + modeMix[mixHighPass]) * W * W / den;
    return (float) result;
}
