#include "eq/topologies/CleanSVF.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::applyCascadeSlope;
using kernels::fillStandardModeMix;
using kernels::mixDry;

namespace
{
/** Both channels' stages side by side: the chains are independent, so
    interleaving them stage by stage lets the processor overlap their
    latencies. Each channel does exactly the arithmetic of its own cascade. */
inline void processCleanPair (const kernels::CleanCascade& a, kernels::CascadeState<float>& sa,
                              const kernels::CleanCascade& b, kernels::CascadeState<float>& sb,
                              float& left, float& right) noexcept
{
    using Stage = kernels::CleanStage;
    const int common = juce::jmin (a.activeStages, b.activeStages);
    float l = left, r = right;

    int i = 0;
    for (; i < common; ++i)
    {
        float stateL[Stage::numStates] = { sa.s1[i], sa.s2[i] };
        float stateR[Stage::numStates] = { sb.s1[i], sb.s2[i] };
        l = Stage::step (a.lane[i], stateL, l);
        r = Stage::step (b.lane[i], stateR, r);
        sa.s1[i] = stateL[Stage::s1];
        sa.s2[i] = stateL[Stage::s2];
        sb.s1[i] = stateR[Stage::s1];
        sb.s2[i] = stateR[Stage::s2];
    }

    for (int j = i; j < a.activeStages; ++j)
    {
        float state[Stage::numStates] = { sa.s1[j], sa.s2[j] };
        l = Stage::step (a.lane[j], state, l);
        sa.s1[j] = state[Stage::s1];
        sa.s2[j] = state[Stage::s2];
    }

    for (int j = i; j < b.activeStages; ++j)
    {
        float state[Stage::numStates] = { sb.s1[j], sb.s2[j] };
        r = Stage::step (b.lane[j], state, r);
        sb.s1[j] = state[Stage::s1];
        sb.s2[j] = state[Stage::s2];
    }

    left = l;
    right = r;
}
} // namespace

CleanSVF::CleanSVF()
{
    kernels::setCleanLanesToPassThrough (*this);

    parameterSets[0][2] = { "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                            "Spread\nStereo filter spread. Higher values create a wider stereo image by offsetting the cutoff between left and right channels." };
    parameterSets[0][3] = cascadeSlopeInfo();
    parameterSets[1][1] = cascadeBoostInfo();
    parameterSets[1][2] = { "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread\nStereo filter spread for the shelving filter." };
}

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    kernels::prepareCleanCascade (*this, spec.sampleRate);
    setFilterMode (filterMode);
    reset();
}

void CleanSVF::reset() noexcept
{
    kernels::clearCascade<float> (*this);
}

float CleanSVF::processSample (float x) noexcept
{
    return kernels::processCleanCascade (*this, *this, x);
}

void CleanSVF::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processSamplePair (partner, left, right);
        return;
    }

    auto& other = static_cast<CleanSVF&> (partner);
    processCleanPair (*this, *this, other, other, left, right);
}

void CleanSVF::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = kernels::processCleanCascade (*this, *this, samples[i]);
}

void CleanSVF::processBlockPair (FilterTopology& partner, float* left, float* right, int numSamples) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processBlockPair (partner, left, right, numSamples);
        return;
    }

    auto& other = static_cast<CleanSVF&> (partner);
    for (int i = 0; i < numSamples; ++i)
        processCleanPair (*this, *this, other, other, left[i], right[i]);
}

void CleanSVF::applySlopeSettings (float value2, float value3, float slope) noexcept
{
    const float s = slope * 0.0833333f;
    spread = value3 * 0.01f;
    applyCascadeSlope (filterMode, s, value2, boost, peakQ, order);
    updateOrder();
}

void CleanSVF::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;

    if (throttledUpdateDue())
        applySlopeSettings (value2, value3, slope);

    updateCoefficients();
}

void CleanSVF::updateOrder() noexcept
{
    kernels::updateCleanOrder (*this, *this, modeMix, channelPosition);

    // Stage Q, boost and band-pass mixes have changed.
    dampingValid = false;
}

bool CleanSVF::dampingChanged() noexcept
{
    // Exact comparison: any change at all, NaN included, recomputes.
    if (dampingValid && resonance == dampingResonance)
        return false;

    dampingValid = true;
    dampingResonance = resonance;
    return true;
}

void CleanSVF::setStageCoefficients (float g) noexcept
{
    kernels::setCleanStageCoefficients (*this, g, (float) modeMix[mixDry]);
}

void CleanSVF::updateCoefficients() noexcept
{
    const float g = kernels::cleanCutoffCoefficient (*this);

    if (dampingChanged())
        kernels::updateCleanDamping (*this, *this, filterMode);

    setStageCoefficients (g);
}

void CleanSVF::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    fillStandardModeMix (mode, modeMix);
    refreshDryWeight();
    dampingValid = false; // the resonance law depends on the mode
}

void CleanSVF::refreshDryWeight() noexcept
{
    // The dry weight follows the mode at once; the stage mixes wait for the
    // order work.
    kernels::setCleanStageCoefficients (*this, stageG[0], (float) modeMix[mixDry]);
}

float CleanSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return cascadeMagnitude (filterMode, hz, rate, stageG, stageR, stageA, stageWeight);
}

float CleanSVF::cascadeMagnitude (int mode, float hz, float rate, const float* G, const float* R,
                                  const float* A, const float* weight) noexcept
{
    return kernels::cascadeMagnitude (mode, hz, rate, G, R, A, weight);
}

//==============================================================================
kernels::ChainFamily CleanSVF::getChainFamily() const noexcept
{
    return kernels::ChainFamily::clean;
}

int CleanSVF::writeChainLanes (kernels::ChainStorage& chain, int channel, int firstLane) const noexcept
{
    using Stage = kernels::CleanStage;
    if (firstLane + activeStages > kernels::maxChainLanes)
        return 0;

    for (int i = 0; i < activeStages; ++i)
    {
        const float state[Stage::numStates] = { s1[i], s2[i] };
        chain.singles.setLane (channel, firstLane + i, lane[i], Stage::numCoefficients, state, Stage::numStates);
    }

    return activeStages;
}

void CleanSVF::readChainLanes (const kernels::ChainStorage& chain, int channel, int firstLane) noexcept
{
    using Stage = kernels::CleanStage;
    for (int i = 0; i < activeStages; ++i)
    {
        float state[Stage::numStates];
        chain.singles.getLaneStates (channel, firstLane + i, state, Stage::numStates);
        s1[i] = state[Stage::s1];
        s2[i] = state[Stage::s2];
    }
}
