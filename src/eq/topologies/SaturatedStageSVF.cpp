#include "eq/topologies/SaturatedStageSVF.h"

#include "eq/topologies/CleanSVF.h"

#include <cmath>

SaturatedStageSVF::SaturatedStageSVF()
{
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
    setFilterMode (filterMode);
    buildButterworthQ (butterworthQ);
    reset();
}

void SaturatedStageSVF::reset() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        s1[i] = s2[i] = dcLevel[i] = 0.0;
}

void SaturatedStageSVF::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    fillStandardModeMix (mode, modeMix);
}

void SaturatedStageSVF::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    driveGain = juce::jlimit (1.0, 20.0, (double) (value3 / 100.0f * 10.0f * inverseActiveStages) + 1.0);
    inverseDrive = 1.0 / driveGain;
    saturationBias = driveGain * 0.5;
    biasOffset = (double) softClip ((float) saturationBias);

    if (updateCounter == 0)
    {
        const float s = slope / 12.0f;
        if (isGainMode (filterMode))
        {
            boost = value2;
            if (filterMode == modePeak)
                peakQ = peakQForSlope (s);
        }
        else
        {
            boost = 0.0f;
        }
        order = cascadeOrderForSlope (filterMode, s);
        updateOrder();
    }

    updateCoefficients();

    if (++updateCounter >= updateInterval)
        updateCounter = 0;
}

void SaturatedStageSVF::updateOrder() noexcept
{
    const auto cascade = makeFractionalCascade (order);
    activeStages = cascade.activeStages;
    fillFractionalStages (cascade, butterworthQ, stageWeight, stageQ);
    halveInactiveStates (s1, s2, activeStages);
    inverseOrder = 1.0f / cascade.order;
    inverseActiveStages = 1.0f / (float) juce::jmax (activeStages, 1);

    const float a = std::pow (10.0f, boost * 0.05f * inverseOrder);
    for (auto& value : stageA)
        value = a;
}

void SaturatedStageSVF::updateCoefficients() noexcept
{
    const float f = juce::jlimit (20.0f, maxCutoff, cutoff) * inverseSampleRate;
    const float g = fastTan (f);
    const bool gainMode = isGainMode (filterMode);
    // 2.4 * resonance + 3.0103 dB in total, shared by the stages.
    const float q = gainMode ? 1.0f : std::pow (10.0f, ((resonance * 0.1f * 24.0f) / 20.0f + 0.150515f) * inverseOrder);
    const bool peak = filterMode == modePeak;
    const float peakBase = peak ? peakQ * peakWidthFactor (boost) : 0.0f;

    for (int i = 0; i < maxStages; ++i)
    {
        const float base = peak ? peakBase : q * stageQ[i];
        stageG[i] = g;
        stageR[i] = juce::jmax (0.5f / juce::jmax (base, 1.0e-6f), 0.01f);
    }
}

void SaturatedStageSVF::forceParameterUpdate() noexcept
{
    updateCounter = 0;
}

float SaturatedStageSVF::processSample (float input) noexcept
{
    const double dry = modeMix[mixDry];
    const double drive = driveGain;
    const double bias = saturationBias;
    double y = input;

    for (int i = 0; i < activeStages; ++i)
    {
        const double g = stageG[i];
        const double k = 2.0 * (double) stageR[i];
        const double kg = k + g;
        const double shelfBoost = (double) stageA[i] - 1.0;
        const double w = stageWeight[i];

        const double hp = (y - s2[i] - kg * s1[i]) / (kg * g + 1.0);
        const double bp = hp * g + s1[i];
        const double lp = bp * g + s2[i];
        s1[i] = 2.0 * bp - s1[i];
        s2[i] = 2.0 * lp - s2[i];

        const double mix = (shelfBoost * modeMix[mixLowShelf] + modeMix[mixLowPass]) * lp + dry * y
                           + (shelfBoost * modeMix[mixPeak] + modeMix[mixBandPass]) * bp * k
                           + (shelfBoost * modeMix[mixHighShelf] + modeMix[mixHighPass]) * hp;

        const double sat = (double) softClip ((float) (mix * drive + bias)) - biasOffset;
        dcLevel[i] = dcLevel[i] * 0.9995 + sat * 0.0005;
        y = (sat - dcLevel[i]) * w + (1.0 - w) * y;
    }

    if (std::isfinite (y))
        return (float) (y * inverseDrive);

    reset();
    return 0.0f;
}

float SaturatedStageSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return CleanSVF::cascadeMagnitude (filterMode, hz, rate, stageG, stageR, stageA, stageWeight);
}
