#include "eq/topologies/OberheimFilter.h"

#include <cmath>

OberheimFilter::OberheimFilter()
{
    setFilterMode (filterMode);
}

OberheimFilter::~OberheimFilter() = default;

void OberheimFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void OberheimFilter::reset() noexcept
{
    kernels::clearCascade<double> (*this);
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
    boost = value2;
    gainFactor = juce::jlimit (1.0f, 20.0f, value3 * 9.0f / 100.0f + 1.0f);
    order = juce::jlimit (1.0f, (float) maxStages, value4 / 12.0f);
    updateCoefficients();
}

void OberheimFilter::updateCoefficients() noexcept
{
    kernels::updateOberheimCoefficients (*this, *this, modeMix);
    for (int i = 0; i < maxStages; ++i)
        stageGain[i] = stageGainA[i];
}

float OberheimFilter::processSample (float x) noexcept
{
    return finish (kernels::processOberheim (*this, *this, x));
}

void OberheimFilter::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processSamplePair (partner, left, right);
        return;
    }

    // Independent chains of serial solves: their latencies overlap. Each
    // channel does exactly the arithmetic of processSample.
    auto& other = static_cast<OberheimFilter&> (partner);
    const double l = kernels::processOberheim (*this, *this, left);
    const double r = kernels::processOberheim (other, other, right);
    left = finish (l);
    right = finish (r);
}

void OberheimFilter::processBlockPair (FilterTopology& partner, float* left, float* right, int numSamples) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processBlockPair (partner, left, right, numSamples);
        return;
    }

    auto& other = static_cast<OberheimFilter&> (partner);
    for (int i = 0; i < numSamples; ++i)
    {
        const double l = kernels::processOberheim (*this, *this, left[i]);
        const double r = kernels::processOberheim (other, other, right[i]);
        left[i] = finish (l);
        right[i] = finish (r);
    }
}

float OberheimFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::oberheimMagnitude (*this, filterMode, hz, rate);
}

//==============================================================================
kernels::ChainFamily OberheimFilter::getChainFamily() const noexcept
{
    return kernels::ChainFamily::oberheim;
}

int OberheimFilter::writeChainLanes (kernels::ChainStorage& chain, int channel, int firstLane) const noexcept
{
    return kernels::writeTwoStateLanes<kernels::OberheimStage> (chain.doubles, channel, firstLane, activeStages, lane, s1, s2);
}

void OberheimFilter::readChainLanes (const kernels::ChainStorage& chain, int channel, int firstLane) noexcept
{
    kernels::readTwoStateLanes<kernels::OberheimStage> (chain.doubles, channel, firstLane, activeStages, s1, s2);
}
