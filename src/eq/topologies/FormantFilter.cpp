/*
 * Wraps the formant kernels in the FilterTopology interface. The object is both its coefficient
 * set and its band state, so each kernel call passes *this twice. setParameters stores the four
 * values and recomputes the coefficients on every call, so they never lag the settings.
 */
#include "eq/topologies/FormantFilter.h"

#include <cmath>

FormantFilter::FormantFilter() = default;
FormantFilter::~FormantFilter() = default;

void FormantFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // The coefficients are recomputed because they depend on the new sampleRate; reset then clears
    // the band-pass states.
    updateCoefficients();
    reset();
}

void FormantFilter::reset() noexcept
{
    // Clears only the two states of each formant; the coefficients and stored settings stay.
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
    kernels::updateFormant (*this, *this);
}

float FormantFilter::processSample (float x) noexcept
{
    return kernels::processFormant (*this, *this, x);
}

void FormantFilter::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = kernels::processFormant (*this, *this, samples[i]);
}

float FormantFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::formantMagnitude (*this, hz, rate);
}
