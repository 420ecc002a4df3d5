/*
 * Maps the four controls onto the Oberheim cascade settings and recomputes the coefficients at
 * once on every parameter or mode change. After each update, the kernel's per-stage gains are
 * copied into stageGain. The constructor applies the starting mode so that modeMix is filled
 * before first use.
 */
#include "eq/topologies/OberheimFilter.h"

#include <cmath>

OberheimFilter::OberheimFilter() : KernelTopology (TopologyId::oberheim)
{
    setFilterMode (filterMode);
}

OberheimFilter::~OberheimFilter() = default;

void OberheimFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void OberheimFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    kernels::fillOberheimModeMix (mode, modeMix);
    updateCoefficients();
}

void OberheimFilter::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    cutoff = cutoffHz;
    q = value2;
    // value2 is stored both as q and as boost; the class comment documents it as the boost in dB
    // in the gain modes.
    boost = value2;
    // Drive 0..100 % maps to a gain of 1..10, so 50 % gives 5.5. The clamp to 1..20 bounds
    // out-of-range input.
    gainFactor = juce::jlimit (1.0f, 20.0f, value3 * 9.0f / 100.0f + 1.0f);
    // The slope divided by 12 gives the stage count, bounded to 1..maxStages; 48 dB/oct gives 4.
    order = juce::jlimit (1.0f, (float) maxStages, value4 / 12.0f);
    updateCoefficients();
}

void OberheimFilter::updateCoefficients() noexcept
{
    kernels::updateOberheimCoefficients (*this, *this, modeMix);
    for (int i = 0; i < maxStages; ++i)
        stageGain[i] = stageGainA[i];
}

float OberheimFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::oberheimMagnitude (*this, filterMode, hz, rate);
}
