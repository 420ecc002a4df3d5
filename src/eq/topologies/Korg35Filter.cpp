/*
 * Wraps the kernel library's Korg-35 routines as a filter topology. The object is its own
 * coefficient block and state block, and it passes itself to every kernel call. setParameters
 * stores the cutoff, resonance and drive, then refreshes the coefficients. prepare stores the rate
 * and clears both state values.
 */
#include "eq/topologies/Korg35Filter.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::softClip;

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
    // Drive is a linear map clamped to 0.1..20. For example, value3 = 0 gives 0.5, value3 = 1
    // gives 4.0, and anything above about 5.57 sits at 20.
    driveGain = juce::jlimit (0.1f, 20.0f, value3 * 3.5f + 0.5f);
    // Holds the reciprocal of the clipper's output at the drive gain. It must follow the driveGain
    // assignment because it reads driveGain.
    driveNorm = 1.0 / (double) softClip (driveGain);
}

void Korg35Filter::updateCoefficients() noexcept
{
    kernels::updateKorg35 (*this);
}

float Korg35Filter::processSample (float x) noexcept
{
    return kernels::processKorg35 (*this, *this, x);
}

void Korg35Filter::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = kernels::processKorg35 (*this, *this, samples[i]);
}

float Korg35Filter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::korg35Magnitude (*this, hz, rate);
}
