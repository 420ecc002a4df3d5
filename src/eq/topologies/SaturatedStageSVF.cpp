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
    dampingValid = false; // the resonance law and the mixes depend on the mode
    updateStageTerms();
}

void SaturatedStageSVF::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    driveGain = juce::jlimit (1.0, 20.0, (double) (value3 / 100.0f * 10.0f * inverseActiveStages) + 1.0);
    inverseDrive = 1.0 / driveGain;
    saturationBias = driveGain * 0.5;
    biasOffset = (double) softClip ((float) saturationBias);

    if (throttledUpdateDue())
    {
        applyCascadeSlope (filterMode, slope / 12.0f, value2, boost, peakQ, order);
        updateOrder();
    }

    updateCoefficients();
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

    dampingValid = false; // stage Q and order have changed
    updateStageTerms();
}

void SaturatedStageSVF::updateCoefficients() noexcept
{
    const float f = juce::jlimit (20.0f, maxCutoff, cutoff) * inverseSampleRate;
    const float g = fastTan (f);

    // Exact comparison: any change of the resonance, NaN included, recomputes.
    if (! dampingValid || resonance != dampingResonance)
    {
        dampingValid = true;
        dampingResonance = resonance;

        const bool gainMode = isGainMode (filterMode);
        // 2.4 * resonance + 3.0103 dB in total, shared by the stages.
        const float q = gainMode ? 1.0f : std::pow (10.0f, ((resonance * 0.1f * 24.0f) / 20.0f + 0.150515f) * inverseOrder);
        const bool peak = filterMode == modePeak;
        const float peakBase = peak ? peakQ * peakWidthFactor (boost) : 0.0f;

        for (int i = 0; i < maxStages; ++i)
        {
            const float base = peak ? peakBase : q * stageQ[i];
            stageR[i] = juce::jmax (0.5f / juce::jmax (base, 1.0e-6f), 0.01f);
        }
    }

    for (auto& value : stageG)
        value = g;

    updateStageTerms();
}

void SaturatedStageSVF::updateStageTerms() noexcept
{
    for (int i = 0; i < maxStages; ++i)
    {
        const double g = stageG[i];
        const double k = 2.0 * (double) stageR[i];
        const double shelfBoost = (double) stageA[i] - 1.0;
        stageKd[i] = k;
        stageKGd[i] = k + g;
        stageInverseDenominator[i] = 1.0 / ((k + g) * g + 1.0);
        stageLowMix[i] = shelfBoost * modeMix[mixLowShelf] + modeMix[mixLowPass];
        stageBandMix[i] = shelfBoost * modeMix[mixPeak] + modeMix[mixBandPass];
        stageHighMix[i] = shelfBoost * modeMix[mixHighShelf] + modeMix[mixHighPass];
    }
}

inline double SaturatedStageSVF::processStage (int i, double y) noexcept
{
    const double g = stageG[i];
    const double k = stageKd[i];
    const double kg = stageKGd[i];
    const double w = stageWeight[i];

    // Multiplying by the stored reciprocal differs from the division by at
    // most a rounding step of double precision, far below the float output.
    const double hp = (y - s2[i] - kg * s1[i]) * stageInverseDenominator[i];
    const double bp = hp * g + s1[i];
    const double lp = bp * g + s2[i];
    s1[i] = 2.0 * bp - s1[i];
    s2[i] = 2.0 * lp - s2[i];

    const double mix = stageLowMix[i] * lp + modeMix[mixDry] * y + stageBandMix[i] * bp * k + stageHighMix[i] * hp;

    const double sat = (double) softClip ((float) (mix * driveGain + saturationBias)) - biasOffset;
    dcLevel[i] = dcLevel[i] * 0.9995 + sat * 0.0005;
    return (sat - dcLevel[i]) * w + (1.0 - w) * y;
}

inline float SaturatedStageSVF::finish (double y) noexcept
{
    if (std::isfinite (y))
        return (float) (y * inverseDrive);

    reset();
    return 0.0f;
}

float SaturatedStageSVF::processSample (float input) noexcept
{
    double y = input;

    for (int i = 0; i < activeStages; ++i)
        y = processStage (i, y);

    return finish (y);
}

void SaturatedStageSVF::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processSamplePair (partner, left, right);
        return;
    }

    // Independent chains, interleaved stage by stage so that their latencies
    // overlap; each channel does exactly the arithmetic of processSample.
    auto& other = static_cast<SaturatedStageSVF&> (partner);
    double l = left, r = right;
    const int common = juce::jmin (activeStages, other.activeStages);

    int i = 0;
    for (; i < common; ++i)
    {
        l = processStage (i, l);
        r = other.processStage (i, r);
    }
    for (int j = i; j < activeStages; ++j)
        l = processStage (j, l);
    for (int j = i; j < other.activeStages; ++j)
        r = other.processStage (j, r);

    left = finish (l);
    right = other.finish (r);
}

float SaturatedStageSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return CleanSVF::cascadeMagnitude (filterMode, hz, rate, stageG, stageR, stageA, stageWeight);
}
