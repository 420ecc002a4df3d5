/*
 * Configures the single Sallen-Key section. The constructor relabels controls in both parameter
 * sets. setFilterMode limits modeMix to the modes the section renders. setParameters turns
 * percentages into gains and recomputes the coefficients on every call. Processing and the
 * magnitude query both go through the kernels with the same modeMix.
 */
#include "eq/topologies/SallenKeyFilter.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::fillStandardModeMix;
using kernels::modeLowPass;
using kernels::modeMorphLpBpHp;
using kernels::modeMorphLpNotchHp;
using kernels::modePeak;

SallenKeyFilter::SallenKeyFilter()
{
    // Set 0 changes only its fourth control, to saturation. Set 1 gets the cascade boost, a shape
    // and a saturation control.
    auto& set1 = parameterSets[0];
    set1[3] = { "Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Saturation\nControls the intensity of the input waveshaper. Higher values produce more aggressive harmonic content." };

    auto& set2 = parameterSets[1];
    set2[1] = cascadeBoostInfo();
    set2[2] = { "Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition." };
    set2[3] = { "Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Saturation\nControls the intensity of the input waveshaper for the shelving filter." };
}

SallenKeyFilter::~SallenKeyFilter() = default;

void SallenKeyFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // The mode is reapplied here so that modeMix is filled whenever prepare runs.
    setFilterMode (filterMode);
    reset();
}

void SallenKeyFilter::reset() noexcept
{
    s1 = s2 = 0.0;
}

void SallenKeyFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    // Modes from low-pass through peak and the two named morph modes keep their own mix; every
    // other mode falls back to the low-pass mix.
    fillStandardModeMix ((mode >= modeLowPass && mode <= modePeak) || mode == modeMorphLpBpHp || mode == modeMorphLpNotchHp
                             ? mode : modeLowPass,
                         modeMix);
}

void SallenKeyFilter::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    // value4 0..100 % gives an input gain of 1..10, so 50 gives 5.5. It is not clamped here.
    inputGain = value4 * 9.0f / 100.0f + 1.0f;
    // Drive 0..100 % gives 1..10. The 0.1..20 clamp acts only for inputs below about -10 % or
    // above about 211 %.
    driveGain = juce::jlimit (0.1f, 20.0f, value3 * 9.0f / 100.0f + 1.0f);
    updateCoefficients();
}

void SallenKeyFilter::updateCoefficients() noexcept
{
    kernels::updateSallenKey (*this);
}

float SallenKeyFilter::processSample (float x) noexcept
{
    return kernels::processSallenKey (*this, *this, modeMix, x);
}

void SallenKeyFilter::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = kernels::processSallenKey (*this, *this, modeMix, samples[i]);
}

float SallenKeyFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::sallenKeyMagnitude (*this, modeMix, hz, rate);
}
