/*
 * Connects the "Robot" comb to the kernel library, passing this object as both the comb loop and
 * the kernel's data. The constructor fills the two parameter sets and the mode mix. setParameters
 * hands its four values to kernels::setAdvancedComb and retunes the delay to the pitch that call
 * returns. Processing and the display read the same modeMix, so a mode change reaches both at
 * once.
 */
#include "eq/topologies/AdvancedComb.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::fillStandardModeMix;
using kernels::modeLowPass;
using kernels::modePeak;

AdvancedComb::AdvancedComb()
{
    auto& set1 = parameterSets[0];
    set1[1] = { "Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%",
                "Tone\nControls the tonal character of the comb filter. Higher values brighten the metallic resonance." };
    set1[2] = { "Shape", 0.01f, 10.0f, 1.0f, 2.0f, "",
                "Shape\nAdjusts the feedback structure of the comb. Higher values create more complex, ring-modulated textures." };
    set1[3] = { "Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "",
                "Tuning\nFine-tunes the pitch of the comb resonators. Useful for dialing in specific harmonic relationships." };

    auto& set2 = parameterSets[1];
    set2[1] = { "Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%",
                "Tone\nControls the tonal character of the comb filter in shelf mode." };
    set2[2] = cascadeBoostInfo();
    set2[3] = { "Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "", "Tuning\nFine-tunes the pitch of the comb resonators." };

    // Fills modeMix before any sample runs, because processing and the display both read it.
    setFilterMode (filterMode);
}

AdvancedComb::~AdvancedComb() = default;

void AdvancedComb::reset() noexcept
{
    CombLoop::reset();
    // s1 and s2 are the loop filter's states; clearing them with the delay line leaves no earlier
    // ringing in the loop.
    s1 = s2 = 0.0;
}

void AdvancedComb::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    // filterMode keeps the requested mode for setAdvancedComb, but any mode outside
    // modeLowPass..modePeak mixes as low-pass.
    fillStandardModeMix ((mode >= modeLowPass && mode <= modePeak) ? mode : modeLowPass, modeMix);
}

void AdvancedComb::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    // reset() is virtual, so a pitch jump reported by tuneCombLoop also clears s1 and s2 here.
    setTargetPitch (kernels::setAdvancedComb (*this, *this, filterMode, cutoffHz, value2, value3, value4));
    // Runs after the kernel call, so it copies the gain that call left.
    stageGain[0] = gain;
}

float AdvancedComb::processSample (float x) noexcept
{
    return kernels::processAdvancedComb (*this, *this, modeMix, x);
}

void AdvancedComb::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = kernels::processAdvancedComb (*this, *this, modeMix, samples[i]);
}

float AdvancedComb::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::advancedCombMagnitude (*this, *this, modeMix, hz, rate);
}
