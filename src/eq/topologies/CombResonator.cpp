/*
 * Holds the comb resonator topology and its shared base, CombLoop. CombLoop owns the delay line
 * and the DC blocker, prepares them through the kernel at the sample rate, and retunes them with
 * setTargetPitch, which clears the loop on a pitch jump. CombResonator treats its cutoff as that
 * pitch and passes its other three values to kernels::setCombResonator. Both processing paths run
 * the same per-sample kernel.
 */
#include "eq/topologies/CombResonator.h"

CombResonator::CombResonator()
{
    auto& set1 = parameterSets[0];
    set1[0] = { "Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz",
                "Cutoff Frequency\nDetermines the fundamental pitch of the comb resonator." };
    set1[1] = { "Res", 0.1f, 20.0f, 1.0f, 2.0f, "",
                "Resonance\nControls the feedback amount of the comb filter. Higher values create longer, more pronounced ringing." };
    set1[2] = { "Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Drive\nAdds saturation to the comb feedback path. Higher values warm up the resonance." };
    set1[3] = { "Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%",
                "Brightness\nFilters the high-frequency content of the comb feedback. Lower values darken the resonance." };

    auto& set2 = parameterSets[1];
    // The second set reuses the cutoff entry, so the pitch control is the same in both sets.
    set2[0] = set1[0];
    set2[1] = cascadeBoostInfo();
    set2[2] = { "Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Shape\nAdjusts the contour of the shelving curve." };
    set2[3] = { "Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%",
                "Brightness\nFilters the high-frequency content of the comb feedback." };
}

CombResonator::~CombResonator() = default;

//==============================================================================
void CombLoop::prepare (const juce::dsp::ProcessSpec& spec)
{
    kernels::prepareCombLoop (*this, spec.sampleRate);
    // Clears the loop after preparing, so no samples from the previous rate stay in the delay
    // line.
    reset();
}

void CombLoop::reset() noexcept
{
    // Clears only the loop's own memory; subclasses add their filter states, such as dampingState
    // or s1 and s2.
    delayLine.reset();
    dcBlocker.reset();
}

// Left empty because the comb kernels set their values directly inside setParameters.
void CombLoop::updateCoefficients() noexcept {}

void CombLoop::setTargetPitch (float hz) noexcept
{
    // Silence the loop at once on a jump: the DC blocker's memory would
    // otherwise replay the old ringing as a burst.
    if (kernels::tuneCombLoop (*this, hz))
        reset();
}

//==============================================================================
void CombResonator::reset() noexcept
{
    CombLoop::reset();
    // Cleared together with the loop, so a reset or a pitch jump leaves no filtered echo behind.
    dampingState = 0.0f;
}

void CombResonator::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    // The cutoff serves as the comb's pitch and is set before the other three values.
    setTargetPitch (cutoffHz);
    kernels::setCombResonator (*this, *this, value2, value3, value4);
}

float CombResonator::processSample (float x) noexcept
{
    return kernels::processCombResonator (*this, *this, x);
}

void CombResonator::processBlock (float* samples, int numSamples) noexcept
{
    // Processes the block in place, sample by sample, with no block-level work added.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = kernels::processCombResonator (*this, *this, samples[i]);
}

float CombResonator::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::combResonatorMagnitude (*this, *this, hz, rate);
}
