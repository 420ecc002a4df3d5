#include "eq/topologies/MorphFilter.h"

#include <cmath>

MorphFilter::MorphFilter()
{
    // The clean cascade's sets, with the morph in place of the spread.
    parameterSets[0][2] = { "Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                            "Morph\nBlends between filter modes. Low values lean toward LP, middle toward BP, high values toward HP." };
    parameterSets[1][2] = { "Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                            "Morph\nBlends between shelving modes. Low values lean toward LS, middle toward Peak, high values toward HS." };
}

void MorphFilter::computeMorphWeights (int mode, float morphPosition, double* mix) noexcept
{
    const double m = juce::jlimit (0.0, 1.0, (double) morphPosition);
    const double theta = m * juce::MathConstants<double>::halfPi;
    const double t2 = theta * theta;
    const double cosine = 1.0 - t2 / 2.0 + t2 * t2 / 24.0 - t2 * t2 * t2 / 720.0;
    const double c = cosine * cosine;

    for (int i = 0; i < numModeMixWeights; ++i)
        mix[i] = 0.0;

    switch (mode)
    {
        case modeHighPass:  mix[mixHighPass] = 1.0; break;
        case modeBandPass:  mix[mixBandPass] = 1.0; break;
        case modeNotch:     mix[mixLowPass] = 1.0; mix[mixHighPass] = 1.0; break;
        case modeLowShelf:  mix[mixDry] = 1.0; mix[mixLowShelf] = 1.0; break;
        case modeHighShelf: mix[mixDry] = 1.0; mix[mixHighShelf] = 1.0; break;
        case modePeak:      mix[mixDry] = 1.0; mix[mixPeak] = 1.0; break;
        case modeMorphLpBpHp:
            mix[mixLowPass] = c;
            mix[mixBandPass] = 4.0 * c * (1.0 - c);
            mix[mixHighPass] = 1.0 - c;
            break;
        case modeMorphLpNotchHp:
            // High-pass at 0, notch at the middle, low-pass at 1.
            mix[mixLowPass] = juce::jlimit (0.0, 1.0, 2.0 * m);
            mix[mixHighPass] = juce::jlimit (0.0, 1.0, 2.0 * (1.0 - m));
            break;
        case modeMorphShelfPeakShelf:
            mix[mixDry] = 1.0;
            if (m < 0.5)
            {
                mix[mixLowShelf] = 1.0 - 2.0 * m;
                mix[mixPeak] = 2.0 * m;
            }
            else
            {
                mix[mixPeak] = 1.0 - 2.0 * (m - 0.5);
                mix[mixHighShelf] = 2.0 * (m - 0.5);
            }
            break;
        default:
            mix[mixLowPass] = 1.0;
            break;
    }
}

void MorphFilter::updateMorphWeights() noexcept
{
    computeMorphWeights (filterMode, morph, modeMix);
}

void MorphFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    updateMorphWeights();
    refreshDryWeight();
    dampingValid = false; // the resonance law depends on the mode
}

void MorphFilter::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    morph = value3 * 0.01f;
    cutoff = cutoffHz;

    if (isGainMode (filterMode))
    {
        resonance = value3 * 10.0f;
        boost = value2;
    }
    else
    {
        boost = 0.0f;
        resonance = value2;
    }

    order = slope * 0.0833333f;
    updateMorphWeights();

    if (throttledUpdateDue())
        updateOrder();

    updateCoefficients();
}

void MorphFilter::updateCoefficients() noexcept
{
    const float f = juce::jlimit (20.0f, maxCutoff, cutoff) * inverseSampleRate;
    const float g = fastTan (f);

    if (dampingChanged())
    {
        const float r = resonance * 0.1f;

        if (isGainMode (filterMode))
        {
            // Mode 7 included: no separate peak Q here.
            const float damping = juce::jmax (0.707f - r * 0.4f, 0.3f);
            for (auto& value : stageR)
                value = damping;
        }
        else
        {
            const float q = std::pow (10.0f, ((r * 24.0f) / 20.0f + 0.150515f) * inverseOrder);
            for (int i = 0; i < maxStages; ++i)
                stageR[i] = juce::jmax (0.5f / juce::jmax (q * stageQ[i], 1.0e-6f), 0.05f);
        }

        for (int i = 0; i < maxStages; ++i)
        {
            stageK[i] = 2.0f * stageR[i];
            stageKBandPassMix[i] = stageK[i] * stageBandPassMix[i];
        }
    }

    setStageCoefficients (g);
}

float MorphFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return morphCascadeMagnitude (filterMode, hz, rate, stageG, stageR, stageA, stageWeight, modeMix, true);
}

float MorphFilter::morphCascadeMagnitude (int mode, float hz, float rate, const float* G, const float* R,
                                          const float* A, const float* weight, const double* mix,
                                          bool kScaledBandPass) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double probe = fastTan (juce::jlimit (20.0f, 0.499f * rate, hz) / rate);
    double product = 1.0;

    for (int i = 0; i < maxStages; ++i)
    {
        const double w = weight[i];
        if (w < 0.001)
            continue;

        const double W = probe / (double) G[i];
        const double k = 2.0 * (double) R[i];
        const double b = kScaledBandPass ? k : 1.0;
        const double a = 1.0 - W * W;
        const double t = std::sqrt ((k * W) * (k * W) + a * a);
        if (t < 1.0e-10)
            return (float) product;

        const double gain = A[i];
        // Peak with the band-pass as the stage outputs it (k-scaled or plain).
        const double peakPart = k * W + (gain - 1.0) * b * W;
        const double peak = std::sqrt (a * a + peakPart * peakPart) / t;
        const double lowShelf = std::sqrt ((gain - W * W) * (gain - W * W) + (k * W) * (k * W)) / t;
        const double highShelf = std::sqrt ((1.0 - gain * W * W) * (1.0 - gain * W * W) + (k * W) * (k * W)) / t;

        double m;
        switch (mode)
        {
            case modeHighPass:  m = W * W / t; break;
            case modeBandPass:  m = b * W / t; break;
            case modeNotch:     m = std::abs (a) / t; break;
            case modeLowShelf:  m = lowShelf; break;
            case modeHighShelf: m = highShelf; break;
            case modePeak:      m = peak; break;
            case modeMorphLpBpHp:
            {
                const double re = mix[mixLowPass] - W * W * mix[mixHighPass];
                const double im = b * W * mix[mixBandPass];
                m = std::sqrt (im * im + re * re) / t;
                break;
            }
            case modeMorphLpNotchHp:
                m = std::abs (mix[mixLowPass] - W * W * mix[mixHighPass]) / t;
                break;
            case modeMorphShelfPeakShelf:
                m = peak * mix[mixPeak] + lowShelf * mix[mixLowShelf] + highShelf * mix[mixHighShelf];
                break;
            default:
                m = 1.0 / t;
                break;
        }

        product *= std::pow (m, w);
    }

    return (float) product;
}
