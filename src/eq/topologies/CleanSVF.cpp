/*
 * Connects the clean cascade to the topology interface, with the kernel functions working on this
 * object's CleanCascade and CascadeState bases. setParameters stores cutoff and resonance on every
 * call, runs the slope, spread and boost work only when throttledUpdateDue allows it, and then
 * recomputes the coefficients. updateCoefficients redoes the damping only when the resonance
 * changed or dampingValid was cleared, which updateOrder and setFilterMode both do.
 */
#include "eq/topologies/CleanSVF.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::applyCascadeSlope;
using kernels::fillStandardModeMix;
using kernels::mixDry;

CleanSVF::CleanSVF() : CleanSVF (TopologyId::cleanSvf)
{
}

CleanSVF::CleanSVF (TopologyId kind) : KernelTopology (kind)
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
    // Refills the mode mix and invalidates the damping, so the next update recomputes it for the
    // new sample rate.
    setFilterMode (filterMode);
    reset();
}

void CleanSVF::applySlopeSettings (float value2, float value3, float slope) noexcept
{
    // Turns dB per octave into a stage count at 12 dB per stage: 24 dB/oct gives 2.0 and 18 dB/oct
    // gives 1.5.
    const float s = slope * 0.0833333f;
    // Percent to a fraction: 50 % gives 0.5.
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

    // Runs on every call, so cutoff and resonance follow at once, even when the slope work is
    // skipped.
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
    kernels::setCleanStageCoefficients (*this, *this, g, (float) modeMix[mixDry]);
}

void CleanSVF::updateCoefficients() noexcept
{
    const float g = kernels::cleanCutoffCoefficient (*this);

    // Comes before setStageCoefficients because the stage coefficients follow from g and the
    // damping together.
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
    kernels::setCleanStageCoefficients (*this, *this, stageG[0], (float) modeMix[mixDry]);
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
