/*
 * Builds the saturated cascade. Each instance draws its detune factors from a seed. setParameters
 * converts the drive, runs the throttled slope and order work, and then updates the coefficients
 * on every call. updateCoefficients recomputes the damping only when a mode or order change has
 * marked it stale, and copies the results into the stage arrays that the magnitude query reads.
 */
#include "eq/topologies/SaturatedSVF.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::applyCascadeSlope;
using kernels::buildButterworthQ;
using kernels::fillStandardModeMix;
using kernels::modeLowPass;
using kernels::modePeak;

// Default construction seeds the tolerances at random, so two instances differ; the seeded
// constructor gives repeatable detune factors.
SaturatedSVF::SaturatedSVF() : SaturatedSVF (juce::Random().nextInt64())
{
}

SaturatedSVF::SaturatedSVF (juce::int64 toleranceSeed) : KernelTopology (TopologyId::saturatedSvf)
{
    parameterSets[0][2] = { "Drive", 0.0f, 100.0f, 25.0f, 50.0f, "%",
                            "Drive\nAdds analog-style saturation with randomized component tolerances for a rich, organic character." };
    parameterSets[0][3] = cascadeSlopeInfo();
    parameterSets[1][1] = cascadeBoostInfo();
    parameterSets[1][2] = { "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter." };

    juce::Random random (toleranceSeed);
    // nextFloat in [0, 1) maps to [-1, 1), so each factor lies in 0.985..1.015; a draw of 0.5
    // gives exactly 1.
    for (auto& factor : detune)
        factor = 1.0f + 0.015f * (2.0f * random.nextFloat() - 1.0f);
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    // The Butterworth Q table is rebuilt on prepare, after the mode mix and before the states are
    // cleared.
    buildButterworthQ (butterworthQ);
    reset();
}

void SaturatedSVF::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    // Modes outside low-pass..peak use the low-pass mix. Clearing dampingValid forces a damping
    // recompute on the next coefficient update.
    fillStandardModeMix ((mode >= modeLowPass && mode <= modePeak) ? mode : modeLowPass, modeMix);
    dampingValid = false;
}

void SaturatedSVF::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    // Drive 0..100 % gives 1..11, clamped to 1..20: 25 % gives 3.5, with an inverse of about
    // 0.286. Both are refreshed on every call.
    driveGain = juce::jlimit (1.0, 20.0, (double) value3 / 100.0 * 10.0 + 1.0);
    inverseDrive = 1.0 / driveGain;

    if (throttledUpdateDue())
    {
        // applyCascadeSlope receives the mode, the slope in stages (24 dB/oct gives 2) and value2,
        // along with boost, peakQ and order. This happens only on throttled calls, so these lag
        // behind the other settings.
        applyCascadeSlope (filterMode, slope / 12.0f, value2, boost, peakQ, order);
        updateOrder();
    }

    updateCoefficients();
}

void SaturatedSVF::updateOrder() noexcept
{
    // The order work invalidates the damping, so the next updateCoefficients recomputes it.
    kernels::updateAnalogOrder (*this, *this, filterMode);
    dampingValid = false;
}

void SaturatedSVF::updateCoefficients() noexcept
{
    // The stale flag is read and cleared before the kernel call, so the damping is computed once
    // per invalidation.
    const bool dampingDue = ! dampingValid;
    dampingValid = true;
    kernels::updateAnalogCoefficients (*this, *this, filterMode, modeMix, dampingDue);

    // The copy runs after every update, so getMagnitudeForFrequency sees exactly the values the
    // kernel just derived.
    for (int i = 0; i < maxStages; ++i)
    {
        stageCoefficient[i] = stageG[i];
        stageDamping[i] = stageR[i];
        stageGain[i] = stageGainA[i];
    }
}

float SaturatedSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::cascadeMagnitude (filterMode, hz, rate, stageCoefficient, stageDamping, stageGain, stageWeight);
}
