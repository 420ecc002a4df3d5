#include "eq/topologies/MetamorphFilter.h"

#include "eq/topologies/MorphFilter.h"
#include "shared/SharedHeader.h"

#include <cmath>

MetamorphFilter::MetamorphFilter()
{
    getMelTable(); // built here, off the audio thread
}

const std::array<float, 256>& MetamorphFilter::getMelTable()
{
    static const std::array<float, 256> table = []
    {
        std::array<float, 256> t {};
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = convertSpectrumNormalized_Mel (20.0f, 20000.0f, 20.0f + 19980.0f * (float) i / 255.0f);
        return t;
    }();
    return table;
}

float MetamorphFilter::morphForCutoff (float cutoffHz) noexcept
{
    const auto& mel = getMelTable();
    const float t = juce::jlimit (0.0f, 1.0f, (cutoffHz - 20.0f) / 19980.0f) * 255.0f;
    const int i = (int) t;
    const float p = mel[(size_t) i] + (mel[(size_t) juce::jmin (i + 1, 255)] - mel[(size_t) i]) * (t - (float) i);
    return juce::jlimit (0.0f, 1.0f, (p - 0.25f) * 2.0f);
}

void MetamorphFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    buildButterworthQ (butterworthQ);
    reset();
}

void MetamorphFilter::reset() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        s1[i] = s2[i] = 0.0;
}

void MetamorphFilter::updateMorphWeights() noexcept
{
    MorphFilter::computeMorphWeights (filterMode, morph, modeMix);
}

void MetamorphFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    updateMorphWeights();
    dampingValid = false; // the resonance law depends on the mode
}

void MetamorphFilter::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    morph = morphForCutoff (cutoffHz);
    order = slope / 12.0f;

    if (isGainMode (filterMode))
    {
        driveAmount = 0.0f;
        gainValue = value2;
        resonance = value3 * 10.0f;
    }
    else
    {
        gainValue = value3 / 100.0f;
        driveAmount = juce::jlimit (0.0f, 1.0f, value3 / 100.0f);
        driveGain = driveAmount * 3.0f + 1.0f;
        driveNorm = 1.0f / softClip (driveGain);
    }

    updateMorphWeights();

    if (throttledUpdateDue())
        updateOrder();

    updateCoefficients();
}

void MetamorphFilter::updateOrder() noexcept
{
    const auto cascade = makeFractionalCascade (order);
    activeStages = cascade.activeStages;
    fillFractionalStages (cascade, butterworthQ, stageWeight, stageQ);
    halveInactiveStates (s1, s2, activeStages);
    inverseOrder = 1.0f / cascade.order;

    const float a = std::pow (10.0f, gainValue / (cascade.order * 20.0f));
    for (auto& value : stageGain)
        value = a;

    dampingValid = false; // stage Q and order have changed
}

void MetamorphFilter::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const auto f = (float) (juce::jlimit (20.0, 0.49 * sampleRate, (double) cutoff) / sampleRate);
    const float g = fastTan (f);

    // Exact comparison: any change of the resonance, NaN included, recomputes.
    if (! dampingValid || resonance != dampingResonance)
    {
        dampingValid = true;
        dampingResonance = resonance;
        const float r = resonance / 10.0f;

        if (isGainMode (filterMode))
        {
            const float damping = juce::jmax (0.707f - r * 0.4f, 0.3f);
            for (auto& value : stageDamping)
                value = damping;
        }
        else
        {
            const float q = std::pow (10.0f, ((r * 24.0f) / 20.0f + 0.150515f) * inverseOrder);
            for (int i = 0; i < maxStages; ++i)
                stageDamping[i] = juce::jmax (0.5f / juce::jmax (q * stageQ[i], 1.0e-6f), 0.05f);
        }
    }

    for (int i = 0; i < maxStages; ++i)
    {
        stageCoefficient[i] = g;
        stageKG[i] = 2.0f * stageDamping[i] + g;
        stageA1[i] = 1.0f / (stageKG[i] * g + 1.0f);
    }
}

inline double MetamorphFilter::driveInput (float input) const noexcept
{
    double x = input;

    if (driveAmount > 0.001f)
        x += ((double) (softClip ((float) (driveGain * x)) * driveNorm) - x) * driveAmount;

    return x;
}

inline double MetamorphFilter::processStage (int i, double x, double dry) noexcept
{
    const double g = stageCoefficient[i];
    const double shelfBoost = (double) stageGain[i] - 1.0;
    const double w = stageWeight[i];

    const double hp = (x - s2[i] - (double) stageKG[i] * s1[i]) * (double) stageA1[i];
    const double bp = hp * g + s1[i];
    const double lp = bp * g + s2[i];
    s1[i] = 2.0 * bp - s1[i];
    s2[i] = (2.0 * lp - s2[i]) * 0.999999;

    // The band-pass output is used as it is, not scaled by k.
    const double y = (shelfBoost * modeMix[mixLowShelf] + modeMix[mixLowPass]) * lp + dry * x
                     + (shelfBoost * modeMix[mixPeak] + modeMix[mixBandPass]) * bp
                     + (shelfBoost * modeMix[mixHighShelf] + modeMix[mixHighPass]) * hp;
    return y * w + (1.0 - w) * x;
}

inline float MetamorphFilter::finish (double x) noexcept
{
    if (std::isfinite (x))
        return (float) x;

    reset();
    return 0.0f;
}

float MetamorphFilter::processSample (float input) noexcept
{
    double x = driveInput (input);
    const double dry = modeMix[mixDry];

    for (int i = 0; i < activeStages; ++i)
        x = processStage (i, x, dry);

    return finish (x);
}

void MetamorphFilter::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processSamplePair (partner, left, right);
        return;
    }

    // Independent chains, interleaved stage by stage so that their latencies
    // overlap; each channel does exactly the arithmetic of processSample.
    auto& other = static_cast<MetamorphFilter&> (partner);
    double l = driveInput (left);
    double r = other.driveInput (right);
    const double dryL = modeMix[mixDry];
    const double dryR = other.modeMix[mixDry];
    const int common = juce::jmin (activeStages, other.activeStages);

    int i = 0;
    for (; i < common; ++i)
    {
        l = processStage (i, l, dryL);
        r = other.processStage (i, r, dryR);
    }
    for (int j = i; j < activeStages; ++j)
        l = processStage (j, l, dryL);
    for (int j = i; j < other.activeStages; ++j)
        r = other.processStage (j, r, dryR);

    left = finish (l);
    right = other.finish (r);
}

float MetamorphFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return MorphFilter::morphCascadeMagnitude (filterMode, hz, rate, stageCoefficient, stageDamping, stageGain,
                                               stageWeight, modeMix, false);
}
