/*
 * Connects the unified cascade kernels to the topology interface. setParameters maps the band
 * values to a gain factor, Q and stage count, then recomputes the coefficients. Processing and
 * magnitude queries are passed on to the kernels.
 */
#include "eq/topologies/UnifiedSVF.h"

UnifiedSVF::UnifiedSVF() = default;
UnifiedSVF::~UnifiedSVF() = default;

void UnifiedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void UnifiedSVF::reset() noexcept
{
    kernels::clearCascade<double> (*this);
    // Also stops any glide in progress, so a prepared cascade starts from its settings as set.
    sounding = false;
    glideSamples = 0;
}

void UnifiedSVF::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    cutoff = cutoffHz;

    if (isGainMode (filterMode))
    {
        // The 0..10 value is mapped onto -24..+24 dB and then scaled. A value of 5 gives 0 dB and
        // a factor of 0.5; a value of 10 gives 84.5, which is clamped to 20.
        gainFactor = juce::jlimit (0.1f, 20.0f, (value2 * 48.0f / 10.0f - 24.0f) * 3.5f + 0.5f);
        q = value3;
    }
    else
    {
        q = value2;
        gainFactor = juce::jlimit (0.1f, 20.0f, value3 * 3.5f + 0.5f);
    }

    // The stage count stays a float, so counts between whole stages are possible.
    order = juce::jlimit (1.0f, (float) maxStages, value4);
    updateCoefficients();
}

void UnifiedSVF::updateCoefficients() noexcept
{
    kernels::updateUnifiedCoefficients (*this, *this);
}

float UnifiedSVF::processSample (float x) noexcept
{
    return kernels::processUnifiedGliding (*this, *this, filterMode, x);
}

void UnifiedSVF::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = kernels::processUnifiedGliding (*this, *this, filterMode, samples[i]);
}

float UnifiedSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::unifiedMagnitude (*this, filterMode, hz, rate);
}
