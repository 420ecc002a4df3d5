/*
 * Wraps the kernel ladder routines around a variant record that is fixed at construction and
 * passed to every kernel call. The constructor swaps in the slope, drive and shape parameter
 * slots, then fills the mode mix through setFilterMode. setParameters maps its four values to
 * cutoff, resonance or shelf gain, pole count and drive before recomputing coefficients.
 * Processing and the magnitude query read this same object as both coefficients and state.
 */
#include "eq/topologies/LadderFilter.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::fillStandardModeMix;
using kernels::modeLowPass;
using kernels::modePeak;

LadderFilter::LadderFilter() : LadderFilter (kernels::LadderVariant { 9.0f, 3.75, false }) {}

LadderFilter::LadderFilter (const kernels::LadderVariant& v) : variant (v)
{
    auto& set1 = parameterSets[0];
    set1[3] = { "Slope", 12.0f, 48.0f, 12.0f, -1.0f, "dB",
                "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation." };

    auto& set2 = parameterSets[1];
    set2[2] = { "Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Drive\nSaturates the ladder filter stages. Higher values add analog-style warmth and compression." };
    set2[3] = { "Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Shape\nAdjusts the shelving response curve. Higher values create a steeper transition around the cutoff." };

    setFilterMode (filterMode);
}

LadderFilter::~LadderFilter() = default;

void LadderFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void LadderFilter::reset() noexcept
{
    for (auto& state : z)
        state = 0.0;
}

void LadderFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    // Modes 1 to 7 take the standard weights; everything else sounds as mode 1.
    fillStandardModeMix ((mode >= modeLowPass && mode <= modePeak) ? mode : modeLowPass, modeMix);
}

void LadderFilter::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    cutoff = cutoffHz;

    if (isGainMode (filterMode))
    {
        // Converts the boost from dB to linear amplitude: +6 dB gives about 2.0 and 0 dB gives 1.
        shelfGain = std::pow (10.0f, value2 / 20.0f);
        resonance = 0.707f;
        // Maps Shape 0..100 % onto 1..4 poles, so 50 % gives 2.5.
        poles = (value4 / 100.0f) * 3.0f + 1.0f;
    }
    else
    {
        resonance = value2;
        // Divides the slope in dB per octave by 12 to get the pole count: 24 dB gives 2 and 48 dB
        // gives 4.
        poles = value4 / 12.0f;
    }

    // A drive of 0 gives unity gain, and 100 % adds the variant's full drive range.
    driveGain = 1.0f + variant.driveRange * value3 / 100.0f;
    // Runs last, so the kernel sees every field set above.
    updateCoefficients();
}

void LadderFilter::updateCoefficients() noexcept
{
    kernels::updateLadder (*this, variant);
}

double LadderFilter::getFeedbackGain() const noexcept
{
    return kernels::ladderFeedbackGain (*this, variant);
}

float LadderFilter::processSample (float x) noexcept
{
    return kernels::processLadder (*this, variant, *this, filterMode, modeMix, x);
}

void LadderFilter::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = kernels::processLadder (*this, variant, *this, filterMode, modeMix, samples[i]);
}

float LadderFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::ladderMagnitude (*this, variant, filterMode, modeMix, hz, rate);
}
