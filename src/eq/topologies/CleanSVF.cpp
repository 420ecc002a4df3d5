#include "eq/topologies/CleanSVF.h"

#include <cmath>

CleanSVF::CleanSVF()
{
    parameterSets[0][2] = { "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                            "Spread\nStereo filter spread. Higher values create a wider stereo image by offsetting the cutoff between left and right channels." };
    parameterSets[0][3] = cascadeSlopeInfo();
    parameterSets[1][1] = cascadeBoostInfo();
    parameterSets[1][2] = { "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread\nStereo filter spread for the shelving filter." };
}

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    maxCutoff = 0.49f * sampleRate;
    inverseSampleRate = 1.0f / sampleRate;
    setFilterMode (filterMode);
    buildButterworthQ (butterworthQ);
    reset();
}

void CleanSVF::reset() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        s1[i] = s2[i] = 0.0f;
}

inline float CleanSVF::processStage (int i, float x, float dry) noexcept
{
    const float g = stageG[i];
    const float hp = (x - s2[i] - stageKG[i] * s1[i]) * stageA1[i];
    const float bp = g * hp + s1[i];
    const float lp = g * bp + s2[i];
    s1[i] = 2.0f * bp - s1[i];
    s2[i] = (2.0f * lp - s2[i]) * 0.999999f; // slight leak on the second integrator only

    const float y = lp * stageLowPassMix[i] + dry * x + bp * stageKBandPassMix[i] + hp * stageHighPassMix[i];
    return x + (y - x) * stageWeight[i];
}

float CleanSVF::processSample (float x) noexcept
{
    const float dry = (float) modeMix[mixDry];

    for (int i = 0; i < activeStages; ++i)
        x = processStage (i, x, dry);

    return x;
}

void CleanSVF::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processSamplePair (partner, left, right);
        return;
    }

    // The two channels' chains are independent: interleaving them stage by
    // stage lets the processor overlap their latencies. Each channel does
    // exactly the arithmetic of processSample.
    auto& other = static_cast<CleanSVF&> (partner);
    const float dryL = (float) modeMix[mixDry];
    const float dryR = (float) other.modeMix[mixDry];
    const int common = juce::jmin (activeStages, other.activeStages);
    float l = left, r = right;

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

    left = l;
    right = r;
}

void CleanSVF::applySlopeSettings (float value2, float value3, float slope) noexcept
{
    const float s = slope * 0.0833333f;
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

    updateCoefficients();
}

void CleanSVF::updateOrder() noexcept
{
    const auto cascade = makeFractionalCascade (order);
    activeStages = cascade.activeStages;
    fillFractionalStages (cascade, butterworthQ, stageWeight, stageQ);
    halveInactiveStates (s1, s2, activeStages);
    inverseOrder = 1.0f / cascade.order;

    // First channel lowered, second raised, by up to half an octave each.
    cutoffScale = std::exp2 ((2.0f * channelPosition - 1.0f) * spread * 0.5f);

    const float a = std::pow (10.0f, boost * 0.05f * inverseOrder);
    const float shelfBoost = a - 1.0f;

    for (int i = 0; i < maxStages; ++i)
    {
        stageA[i] = a;
        stageLowPassMix[i] = (float) (shelfBoost * modeMix[mixLowShelf] + modeMix[mixLowPass]);
        stageHighPassMix[i] = (float) (shelfBoost * modeMix[mixHighShelf] + modeMix[mixHighPass]);
        stageBandPassMix[i] = (float) (shelfBoost * modeMix[mixPeak] + modeMix[mixBandPass]);
    }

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
    // Plain loops over all eight stages, which the compiler turns into vector code.
    for (int i = 0; i < maxStages; ++i)
    {
        stageG[i] = g;
        stageKG[i] = stageK[i] + g;
        stageA1[i] = 1.0f / (stageKG[i] * g + 1.0f);
    }
}

void CleanSVF::updateCoefficients() noexcept
{
    const float f = juce::jlimit (20.0f, maxCutoff, cutoff * cutoffScale) * inverseSampleRate;
    const float g = fastTan (f);

    if (dampingChanged())
    {
        // Total resonance gain of 2.7 * resonance - 3 dB, plus 3.0103 dB
        // (log10 sqrt 2), shared equally by the stages.
        const bool gainMode = isGainMode (filterMode);
        const float q = gainMode ? 1.0f
                                 : std::pow (10.0f, ((resonance * 0.1f * 27.0f - 3.0f) / 20.0f + 0.150515f) * inverseOrder);
        const bool peak = filterMode == modePeak;
        const float peakBase = peak ? peakQ * peakWidthFactor (boost) : 0.0f;

        for (int i = 0; i < maxStages; ++i)
        {
            const float base = peak ? peakBase : q * stageQ[i];
            // A zero or negative Q (from values outside the ranges) would give an
            // infinite damping; the 0.01 floor keeps k >= 0.02 at the other end.
            stageR[i] = juce::jmax (0.5f / juce::jmax (base, 1.0e-6f), 0.01f);
            stageK[i] = 2.0f * stageR[i];
            stageKBandPassMix[i] = stageK[i] * stageBandPassMix[i];
        }
    }

    setStageCoefficients (g);
}

void CleanSVF::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    fillStandardModeMix (mode, modeMix);
    dampingValid = false; // the resonance law depends on the mode
}

float CleanSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return cascadeMagnitude (filterMode, hz, rate, stageG, stageR, stageA, stageWeight);
}

float CleanSVF::cascadeMagnitude (int mode, float hz, float rate, const float* G, const float* R,
                                  const float* A, const float* weight) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    if (mode < modeLowPass || mode > modePeak)
        return 1.0f;

    // The probe frequency goes through the exact tangent so that the curve is
    // the response the stages produce (their g comes from fastTan).
    const double probe = std::tan (juce::MathConstants<double>::pi * juce::jlimit (20.0, 0.499 * rate, (double) hz) / rate);
    double product = 1.0;

    for (int i = 0; i < maxStages; ++i)
    {
        const double w = weight[i];
        if (w < 0.001)
            continue;

        const double W = probe / (double) G[i];
        const double k = 2.0 * (double) R[i];
        const double a = 1.0 - W * W;
        const double b = k * W;
        const double d2 = a * a + b * b;
        if (std::sqrt (d2) < 1.0e-10)
            return (float) product;

        double m = 1.0;
        if (mode <= modeNotch)
        {
            double re = 0.0, mag2 = 0.0;
            switch (mode)
            {
                case modeLowPass:  re = a / d2;          mag2 = 1.0 / d2;           break;
                case modeHighPass: re = -W * W * a / d2; mag2 = W * W * W * W / d2; break;
                case modeBandPass: re = b * b / d2;      mag2 = b * b / d2;         break;
                default:           re = a * a / d2;      mag2 = a * a / d2;         break;
            }
            m = std::sqrt (juce::jmax (0.0, (1.0 - w) * (1.0 - w) + 2.0 * w * (1.0 - w) * re + w * w * mag2));
        }
        else
        {
            const double ap = 1.0 + w * ((double) A[i] - 1.0);
            const double d = std::sqrt (d2);
            if (mode == modeLowShelf)
                m = std::sqrt ((ap - W * W) * (ap - W * W) + b * b) / d;
            else if (mode == modeHighShelf)
                m = std::sqrt ((1.0 - ap * W * W) * (1.0 - ap * W * W) + b * b) / d;
            else
                m = std::sqrt ((ap * b) * (ap * b) + a * a) / d;
        }

        product *= m;
    }

    return (float) product;
}
