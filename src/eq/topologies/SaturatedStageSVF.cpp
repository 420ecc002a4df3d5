/*
 * Implements the warm stage filter's settings path. setParameters turns the drive into a clamped
 * gain and a saturator bias on every call. It reruns the slope and order work only when the
 * throttle says so, then calls updateCoefficients. That method recomputes the damping only when
 * dampingValid is false or the resonance differs from dampingResonance; setFilterMode and
 * updateOrder clear the flag. prepare must run first, because it sets the sample-rate values used
 * here.
 */
#include "eq/topologies/SaturatedStageSVF.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::applyCascadeSlope;
using kernels::buildButterworthQ;
using kernels::fastTan;
using kernels::fillStandardModeMix;
using kernels::softClip;

SaturatedStageSVF::SaturatedStageSVF() : KernelTopology (TopologyId::saturatedStageSvf)
{
    // Gives biasOffset a value before the first setParameters call replaces it.
    biasOffset = (double) softClip (0.05f);

    parameterSets[0][2] = { "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%",
                            "Drive\nAdds analog-style saturation to each filter stage. Higher values deliver progressively warmer, grittier tone." };
    parameterSets[0][3] = cascadeSlopeInfo();
    parameterSets[1][1] = cascadeBoostInfo();
    parameterSets[1][2] = { "Drive", 0.0f, 100.0f, 20.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter." };
}

void SaturatedStageSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    inverseSampleRate = (float) (1.0 / sampleRate);
    maxCutoff = (float) (0.49 * sampleRate);
    // Rebuilds the mode mix for the new rate and marks the damping stale.
    setFilterMode (filterMode);
    buildButterworthQ (butterworthQ);
    reset();
}

void SaturatedStageSVF::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    fillStandardModeMix (mode, modeMix);
    dampingValid = false; // the resonance law and the mixes depend on the mode
    // Reapplies the current first-stage coefficient with the new mix, so the mode is heard before
    // the next coefficient update.
    kernels::setWarmCoefficients (*this, stageG[0], modeMix);
}

void SaturatedStageSVF::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    // With inverseActiveStages at 0.25, a drive of 50 % gives 0.5 * 10 * 0.25 + 1 = 2.25, and the
    // bias is 1.125.
    driveGain = juce::jlimit (1.0, 20.0, (double) (value3 / 100.0f * 10.0f * inverseActiveStages) + 1.0);
    inverseDrive = 1.0 / driveGain;
    saturationBias = driveGain * 0.5;
    biasOffset = (double) softClip ((float) saturationBias);

    if (throttledUpdateDue())
    {
        // The slope is passed in units of 12 dB/oct, so 24 dB/oct becomes 2.
        applyCascadeSlope (filterMode, slope / 12.0f, value2, boost, peakQ, order);
        updateOrder();
    }

    updateCoefficients();
}

void SaturatedStageSVF::updateOrder() noexcept
{
    kernels::updateWarmOrder (*this, *this);
    dampingValid = false; // stage Q and order have changed
    kernels::setWarmCoefficients (*this, stageG[0], modeMix);
}

void SaturatedStageSVF::updateCoefficients() noexcept
{
    // The clamp keeps the cutoff between 20 Hz and 0.49 times the rate; 1000 Hz at 48000 Hz gives
    // f ≈ 0.0208.
    const float f = juce::jlimit (20.0f, maxCutoff, cutoff) * inverseSampleRate;
    const float g = fastTan (f);

    // Exact comparison: any change of the resonance, NaN included, recomputes.
    if (! dampingValid || resonance != dampingResonance)
    {
        dampingValid = true;
        dampingResonance = resonance;
        kernels::updateWarmDamping (*this, *this, filterMode);
    }

    kernels::setWarmCoefficients (*this, g, modeMix);
}

float SaturatedStageSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::cascadeMagnitude (filterMode, hz, rate, stageG, stageR, stageA, stageWeight);
}
