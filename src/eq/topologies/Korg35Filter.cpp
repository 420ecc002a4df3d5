#include "eq/topologies/Korg35Filter.h"

#include <cmath>

namespace
{
constexpr double stateResetLimit = 50.0;
}

Korg35Filter::Korg35Filter() = default;
Korg35Filter::~Korg35Filter() = default;

void Korg35Filter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void Korg35Filter::reset() noexcept
{
    s1 = s2 = 0.0;
}

void Korg35Filter::setParameters (float cutoffHz, float value2, float value3, float) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    updateCoefficients();
    driveGain = juce::jlimit (0.1f, 20.0f, value3 * 3.5f + 0.5f);
    driveNorm = 1.0 / (double) softClip (driveGain);
}

void Korg35Filter::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    g = fastTan ((float) (juce::jlimit (20.0, 0.48 * sampleRate, (double) cutoff) / sampleRate));
    feedbackK = juce::jlimit (0.0, 1.98, 2.0 * (double) resonance);
}

float Korg35Filter::processSample (float x) noexcept
{
    const double gd = g;
    const double K = feedbackK;
    const double u = (double) driveGain * x;

    if (! std::isfinite (s1) || ! std::isfinite (s2) || std::abs (s1) > stateResetLimit || std::abs (s2) > stateResetLimit)
        s1 = s2 = 0.0;

    // The loop solved without delay for small signals (saturator slope 1):
    // y2 (1 + g)^2 = g^2 driveNorm (u - K y2) + g s1 + (1 + g) s2.
    const double onePlusG = 1.0 + gd;
    const double dn = driveNorm;
    const double S = (gd * gd * dn * u + gd * s1 + onePlusG * s2) / (onePlusG * onePlusG + K * dn * gd * gd);
    const double v = (u - K * S) * dn;
    const double a = softClip ((float) v);

    // Two trapezoidal one-pole low-passes.
    const double y1 = (gd * a + s1) / onePlusG;
    s1 = 2.0 * y1 - s1;
    const double y2 = (gd * y1 + s2) / onePlusG;
    s2 = 2.0 * y2 - s2;

    const double out = y2 / (double) driveGain;
    return std::isfinite (out) ? (float) out : 0.0f;
}

float Korg35Filter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double pi = juce::MathConstants<double>::pi;
    const double fc = juce::jlimit (20.0, 0.48 * (double) rate, (double) cutoff);
    const double T = std::tan (pi * fc / rate);
    if (T < 0.001)
        return 1.0f;

    const double W = std::tan (pi * hz / rate) / T;
    const double K = feedbackK;
    const double a = 1.0 - (K + 1.0) * W * W;
    const double den2 = a * a + W * W;
    return den2 < 1.0e-10 ? 1.0f : (float) (1.0 / std::sqrt (den2));
}
