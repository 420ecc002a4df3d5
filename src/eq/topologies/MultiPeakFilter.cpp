/*
 * Wraps the chord kernels. setParameters reruns updateChord only when the cutoff or the clamped Q
 * changes, while the drive and peak gain are set on every call. Each sample goes through
 * processChordGliding with the current mode. prepare stores the rate and derives the coefficients
 * before it clears the states.
 */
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

    // The bank is marked silent along with the cleared states.
    sounding = false;
}

void MultiPeakFilter::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    // Q is clamped before the comparison, so two out-of-range values that clamp to the same Q do
    // not trigger a recompute.
    const float newQ = juce::jlimit (0.1f, 20.0f, value2);
    if (cutoffHz != cutoff || newQ != q)
    {
        cutoff = cutoffHz;
        q = newQ;
        updateCoefficients();
    }

    kernels::setChordDrive (*this, value3);
    // value4 0..10 maps linearly to -24..+24 dB and then to a linear gain: 5 gives 0 dB (gain 1),
    // and 10 gives +24 dB (about 15.85).
    peakGain = std::pow (10.0f, ((juce::jlimit (0.0f, 10.0f, value4) / 10.0f) * 48.0f - 24.0f) / 20.0f);
}

void MultiPeakFilter::updateCoefficients() noexcept
{
    kernels::updateChord (*this, *this);
}

float MultiPeakFilter::processSample (float x) noexcept
{
    return kernels::processChordGliding (*this, *this, filterMode, x);
}

void MultiPeakFilter::processBlock (float* samples, int numSamples) noexcept
{
    // This runs the same per-sample path as processSample, in place over the buffer.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = kernels::processChordGliding (*this, *this, filterMode, samples[i]);
}

float MultiPeakFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::chordMagnitude (*this, filterMode, hz, rate);
}
