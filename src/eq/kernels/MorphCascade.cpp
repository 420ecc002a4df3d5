/*
 * Builds the morph mode mixes, the display magnitude of the morphing cascades, and the damping,
 * order and lane updates of the clean morph cascade and the Metamorph cascade. computeMorphWeights
 * produces the mix that setMetamorphCoefficients folds into each stage lane and that
 * morphCascadeMagnitude reads back in the morph modes. The Metamorph updates chain through shared
 * fields: prepareMetamorph fills butterworthQ, updateMetamorphOrder derives stageQ and stageGainA
 * from it, updateMetamorphDamping derives stageR from stageQ, and setMetamorphCoefficients
 * combines stageG, stageR and stageGainA into the lanes.
 */
#include "eq/kernels/MorphCascade.h"

#include <algorithm>
#include <cmath>

namespace kernels
{
void computeMorphWeights (int mode, float morphPosition, double* mix) noexcept
{
    constexpr double halfPi = 1.57079632679489661923;
    const double m = clampTo ((double) morphPosition, 0.0, 1.0);
    const double theta = m * halfPi;
    const double t2 = theta * theta;
    // The truncated series is squared so c is never negative; at m = 1 it leaves c near 8e-7
    // rather than exactly 0.
    const double cosine = 1.0 - t2 / 2.0 + t2 * t2 / 24.0 - t2 * t2 * t2 / 720.0;
    const double c = cosine * cosine;

    // Every weight is cleared first, so each case sets only the weights it uses.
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
        // At m = 0.5, theta = pi/4 and c is about 0.5, so the band-pass weight 4c(1 - c) peaks at
        // 1 while low- and high-pass sit at 0.5.
        case modeMorphLpBpHp:
            mix[mixLowPass] = c;
            mix[mixBandPass] = 4.0 * c * (1.0 - c);
            mix[mixHighPass] = 1.0 - c;
            break;
        case modeMorphLpNotchHp:
            // High-pass at 0, notch at the middle, low-pass at 1.
            mix[mixLowPass] = clampTo (2.0 * m, 0.0, 1.0);
            mix[mixHighPass] = clampTo (2.0 * (1.0 - m), 0.0, 1.0);
            break;
        case modeMorphShelfPeakShelf:
            mix[mixDry] = 1.0;
            // Two linear halves: at m = 0.25 the low shelf and the peak each get 0.5.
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
            // Any unknown mode falls back to a plain low-pass.
            mix[mixLowPass] = 1.0;
            break;
    }
}

float morphCascadeMagnitude (int mode, float hz, float rate, const float* G, const float* R, const float* A,
                             const float* weight, const double* mix, bool kScaledBandPass) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double probe = fastTan (clampTo (hz, 20.0f, 0.499f * rate) / rate);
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
        // t = |1 - W^2 + jkW|, the stage denominator's magnitude.
        const double t = std::sqrt ((k * W) * (k * W) + a * a);
        if (t < 1.0e-10)
            return (float) product;

        const double gain = A[i];
        // Peak with the band-pass as the stage outputs it (k-scaled or plain).
        const double peakPart = k * W + (gain - 1.0) * b * W;
        const double peak = std::sqrt (a * a + peakPart * peakPart) / t;
        const double lowShelf = std::sqrt ((gain - W * W) * (gain - W * W) + (k * W) * (k * W)) / t;
        // |1 - A W^2 + jkW| / t, the high shelf mirrored from the low shelf above.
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
                // Low-pass and high-pass (-W^2) are real and the band-pass imaginary, so their
                // weighted sum is taken as a complex magnitude.
                m = std::sqrt (im * im + re * re) / t;
                break;
            }
            case modeMorphLpNotchHp:
                m = std::abs (mix[mixLowPass] - W * W * mix[mixHighPass]) / t;
                break;
            case modeMorphShelfPeakShelf:
                // Adds the three shapes' weighted magnitudes rather than their complex sum.
                m = peak * mix[mixPeak] + lowShelf * mix[mixLowShelf] + highShelf * mix[mixHighShelf];
                break;
            default:
                m = 1.0 / t;
                break;
        }

        // The weight acts as an exponent: w = 1 gives the full stage, w = 0.5 its square root.
        product *= std::pow (m, w);
    }

    return (float) product;
}

void updateMorphDamping (CleanCascade& c, CascadeState<float>& s, int mode) noexcept
{
    const float r = c.resonance * 0.1f;
    float previousK[maxStages];
    // The old k values let keepBandPassEnergy rescale s1 from the previous damping to the new.
    std::copy (std::begin (c.stageK), std::end (c.stageK), previousK);

    // Example: resonance 10 gives r = 1 and damping 0.307; resonance 11 and above hits the 0.3
    // floor.
    if (isGainMode (mode))
    {
        // Mode 7 included: no separate peak Q here.
        const float damping = std::max (0.707f - r * 0.4f, 0.3f);
        for (auto& value : c.stageR)
            value = damping;
    }
    else
    {
        // The exponent is divided by the order, so q^order = 10^(1.2 r + 0.150515) over the whole
        // cascade; the 1e-6 floor keeps 0.5 / (q stageQ) finite.
        const float q = std::pow (10.0f, ((r * 24.0f) / 20.0f + 0.150515f) * c.inverseOrder);
        for (int i = 0; i < maxStages; ++i)
            c.stageR[i] = std::max (0.5f / std::max (q * c.stageQ[i], 1.0e-6f), 0.05f);
    }

    for (int i = 0; i < maxStages; ++i)
    {
        c.stageK[i] = 2.0f * c.stageR[i];
        c.stageKBandPassMix[i] = c.stageK[i] * c.stageBandPassMix[i];
        // s1 is taken before the energy rescale so keepCleanFeedback can compare the old state
        // with the rescaled one.
        const float previousS1 = s.s1[i];
        keepBandPassEnergy (s.s1[i], previousK[i], c.stageK[i]);
        keepCleanFeedback (c, s, i, previousS1);
    }
}

//==============================================================================
void prepareMetamorph (MetamorphCascade& c, double sampleRate) noexcept
{
    c.sampleRate = sampleRate;
    buildButterworthQ (c.butterworthQ);
}

void updateMetamorphOrder (MetamorphCascade& c, CascadeState<double>& s) noexcept
{
    const auto cascade = makeFractionalCascade (c.order);
    c.activeStages = cascade.activeStages;
    fillFractionalStages (cascade, c.butterworthQ, c.stageWeight, c.stageQ);
    halveInactiveStates (s.s1, s.s2, c.activeStages);
    c.inverseOrder = 1.0f / cascade.order;

    // Splits gainValue dB evenly: 12 dB at order 4 gives 3 dB per stage, A about 1.413, written to
    // all eight stages.
    const float a = std::pow (10.0f, c.gainValue / (cascade.order * 20.0f));
    for (auto& value : c.stageGainA)
        value = a;
}

void updateMetamorphDamping (MetamorphCascade& c, CascadeState<double>& s, int mode) noexcept
{
    const float r = c.resonance / 10.0f;
    float previousR[maxStages];
    std::copy (std::begin (c.stageR), std::end (c.stageR), previousR);

    if (isGainMode (mode))
    {
        const float damping = std::max (0.707f - r * 0.4f, 0.3f);
        for (auto& value : c.stageR)
            value = damping;
    }
    else
    {
        const float q = std::pow (10.0f, ((r * 24.0f) / 20.0f + 0.150515f) * c.inverseOrder);
        for (int i = 0; i < maxStages; ++i)
            c.stageR[i] = std::max (0.5f / std::max (q * c.stageQ[i], 1.0e-6f), 0.05f);
    }

    // Only s1 is rescaled here; the damping values are widened to double to match the double
    // state.
    for (int i = 0; i < maxStages; ++i)
        keepBandPassEnergy (s.s1[i], (double) previousR[i], (double) c.stageR[i]);
}

void setMetamorphCoefficients (MetamorphCascade& c, const double* mix) noexcept
{
    for (int i = 0; i < maxStages; ++i)
    {
        const float g = c.stageG[i];
        // k = 2R, so kg is k + g and a1 is 1 / (g (k + g) + 1), kept in float.
        c.stageKG[i] = 2.0f * c.stageR[i] + g;
        c.stageA1[i] = 1.0f / (c.stageKG[i] * g + 1.0f);

        const double shelfBoost = (double) c.stageGainA[i] - 1.0;
        auto* lane = c.lane[i];
        // Only the first stage drives, so each sample passes the saturator once.
        lane[MetamorphStage::driveAmount] = i == 0 ? (double) c.driveAmount : 0.0;
        lane[MetamorphStage::driveGain] = c.driveGain;
        lane[MetamorphStage::driveNorm] = c.driveNorm;
        lane[MetamorphStage::g] = g;
        lane[MetamorphStage::kg] = c.stageKG[i];
        lane[MetamorphStage::a1] = c.stageA1[i];
        lane[MetamorphStage::lowPass] = shelfBoost * mix[mixLowShelf] + mix[mixLowPass];
        // Unlike setMirrorLanes, the band-pass weight is not multiplied by k, matching
        // kScaledBandPass = false in the display.
        lane[MetamorphStage::bandPass] = shelfBoost * mix[mixPeak] + mix[mixBandPass];
        lane[MetamorphStage::highPass] = shelfBoost * mix[mixHighShelf] + mix[mixHighPass];
        // The gain modes get their dry path only from mixDry, which computeMorphWeights sets to 1
        // for them.
        lane[MetamorphStage::dry] = mix[mixDry];
        lane[MetamorphStage::weight] = c.stageWeight[i];
    }
}
} // namespace kernels
