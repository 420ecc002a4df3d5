#include "eq/topologies/FormantFilter.h"

#include <cmath>

const float FormantFilter::vowelHz[numVowels][numFormants] {
    { 700.0f, 1200.0f, 2600.0f, 3800.0f },
    { 270.0f, 2300.0f, 3000.0f, 3800.0f },
    { 400.0f, 2000.0f, 2600.0f, 3800.0f },
    { 450.0f, 800.0f, 2600.0f, 3800.0f },
    { 300.0f, 870.0f, 2600.0f, 3800.0f },
};

const float FormantFilter::vowelGain[numVowels][numFormants] {
    { 1.0f, 0.8f, 0.6f, 0.4f },
    { 1.0f, 0.9f, 0.5f, 0.3f },
    { 1.0f, 0.8f, 0.6f, 0.4f },
    { 1.0f, 0.7f, 0.5f, 0.3f },
    { 1.0f, 0.7f, 0.5f, 0.3f },
};

namespace
{
// Output gain limits. The floor keeps a band that was switched here with its
// drive at 0 % audible instead of silencing everything after it.
constexpr float minOutputGain = 0.1f;
constexpr float maxOutputGain = 10.0f;
}

FormantFilter::FormantFilter() = default;
FormantFilter::~FormantFilter() = default;

void FormantFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    updateCoefficients();
    reset();
}

void FormantFilter::reset() noexcept
{
    for (int j = 0; j < numFormants; ++j)
        s1[j] = s2[j] = 0.0;
}

void FormantFilter::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    drive = value3;
    vowel = value4;
    updateCoefficients();
}

void FormantFilter::updateCoefficients() noexcept
{
    const float v = juce::jlimit (0.0f, 4.0f, vowel);
    const int e = (int) v;
    const int e1 = juce::jmin (e + 1, numVowels - 1);
    const float frac = v - (float) e;
    const float scale = juce::jlimit (0.1f, 4.0f, cutoff / 1000.0f);
    const float k = resonance <= 0.01f ? 100.0f : juce::jmax (1.0f / resonance, 0.01f);

    for (int j = 0; j < numFormants; ++j)
    {
        formantHz[j] = ((1.0f - frac) * vowelHz[e][j] + frac * vowelHz[e1][j]) * scale;
        formantGain[j] = (1.0f - frac) * vowelGain[e][j] + frac * vowelGain[e1][j];

        if (sampleRate > 0.0)
        {
            const double f = juce::jlimit (20.0, 0.48 * sampleRate, (double) formantHz[j]);
            formantG[j] = juce::jmin (fastTan ((float) (f / sampleRate)), 0.97f);
            formantK[j] = k;
        }
    }

    outputGain = juce::jlimit (minOutputGain, maxOutputGain, drive * 10.0f);
}

float FormantFilter::processSample (float x) noexcept
{
    constexpr double leak = (double) 0.999999f;
    const double in = x;
    double y = 0.0;

    for (int j = 0; j < numFormants; ++j)
    {
        const double g = formantG[j], k = formantK[j];
        const double hp = (in - s2[j] - (g + k) * s1[j]) / ((g + k) * g + 1.0);
        const double bp = hp * g + s1[j];
        const double lp = bp * g + s2[j];
        s1[j] = 2.0 * bp - s1[j];
        s2[j] = (2.0 * lp - s2[j]) * leak;

        if (! std::isfinite (s1[j])) s1[j] = 0.0;
        if (! std::isfinite (s2[j])) s2[j] = 0.0;

        const double term = k * (double) formantGain[j] * bp;
        y += (j % 2 == 0) ? term : -term;
    }

    y *= (double) outputGain * 0.25;
    return std::isfinite (y) ? (float) y : 0.0f;
}

float FormantFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double pi = juce::MathConstants<double>::pi;
    const double fs = rate;
    const double tanHz = std::tan (pi * hz / fs);
    double sum = 0.0;

    for (int j = 0; j < numFormants; ++j)
    {
        const double fc = juce::jlimit (20.0, 0.48 * fs, (double) formantHz[j]);
        const double T = std::tan (pi * fc / fs);
        if (T < 0.001)
            continue;

        const double W = tanHz / T;
        const double k = formantK[j];
        const double l = std::sqrt ((1.0 - W * W) * (1.0 - W * W) + (W * k) * (W * k));
        if (l < 1.0e-10)
            continue;

        const double term = (W * k / l) * formantGain[j];
        sum += (j % 2 == 0) ? term : -term;
    }

    return (float) (std::abs (sum) * outputGain * 0.25);
}
