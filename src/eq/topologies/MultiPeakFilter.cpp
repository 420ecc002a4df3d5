#include "eq/topologies/MultiPeakFilter.h"

#include <cmath>

MultiPeakFilter::MultiPeakFilter() = default;
MultiPeakFilter::~MultiPeakFilter() = default;

void MultiPeakFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    updateCoefficients();
    reset();
}

void MultiPeakFilter::reset() noexcept
{
    for (int i = 0; i < numTones; ++i)
        s1[i] = s2[i] = 0.0;
}

void MultiPeakFilter::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    const float newQ = juce::jlimit (0.1f, 20.0f, value2);
    if (cutoffHz != cutoff || newQ != q)
    {
        cutoff = cutoffHz;
        q = newQ;
        updateCoefficients();
    }

    drive = juce::jlimit (0.1f, 10.0f, value3);
    peakGain = std::pow (10.0f, ((juce::jlimit (0.0f, 10.0f, value4) / 10.0f) * 48.0f - 24.0f) / 20.0f);
}

void MultiPeakFilter::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const double top = 0.48 * sampleRate;
    const double f0 = juce::jlimit (20.0, top, (double) cutoff);
    toneK = 1.0f / juce::jlimit (0.1f, 20.0f, q);

    for (int i = 0; i < numTones; ++i)
    {
        toneG[i] = fastTan ((float) (juce::jlimit (20.0, top, f0 * chordRatios[i]) / sampleRate));
    }
}

float MultiPeakFilter::processSample (float x) noexcept
{
    constexpr double leak = (double) 0.999999f;
    const double u = softClip (x * drive);
    const double k = toneK;
    double sum = 0.0;

    for (int i = 0; i < numTones; ++i)
    {
        const double g = toneG[i];
        const double hp = (u - s2[i] - (g + k) * s1[i]) / (g * (g + k) + 1.0);
        const double bp = hp * g + s1[i];
        const double lp = bp * g + s2[i];
        s1[i] = (2.0 * bp - s1[i]) * leak;
        s2[i] = (2.0 * lp - s2[i]) * leak;

        switch (filterMode)
        {
            case modeHighPass: sum += hp; break;
            case modeBandPass:
            case modePeak:     sum += k * bp; break;
            default:           sum += lp; break;
        }
    }

    const double y = filterMode == modePeak ? ((double) peakGain - 1.0) * sum + x
                                            : 0.25 * sum;
    const double out = y * drive;
    return std::isfinite (out) ? (float) out : 0.0f;
}

float MultiPeakFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double pi = juce::MathConstants<double>::pi;
    const double fs = rate;
    const double tanHz = std::tan (pi * hz / fs);
    const double k = 1.0 / juce::jlimit (0.1f, 20.0f, q);
    double sum = 0.0;

    for (int i = 0; i < numTones; ++i)
    {
        const double fc = juce::jlimit (20.0, 0.48 * fs, (double) cutoff * chordRatios[i]);
        const double T = std::tan (pi * fc / fs);
        if (T < 0.001)
            continue;

        const double W = tanHz / T;
        const double l = std::sqrt ((W * k) * (W * k) + (1.0 - W * W) * (1.0 - W * W));
        if (l < 1.0e-10)
            continue;

        switch (filterMode)
        {
            case modeHighPass: sum += W * W / l; break;
            case modeBandPass:
            case modePeak:     sum += W * k / l; break;
            case modeNotch:    sum += std::abs (1.0 - W * W) / l; break;
            default:           sum += 1.0 / l; break;
        }
    }

    const double result = filterMode == modePeak ? std::abs (((double) peakGain - 1.0) * sum + 1.0) * drive
                                                 : 0.25 * sum * drive;
    return (float) result;
}
