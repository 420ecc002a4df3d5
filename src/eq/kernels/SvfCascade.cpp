/*
 * Sets up the float "Clean" state-variable cascade and gives an analytic magnitude for one
 * cascade. prepareCleanCascade stores constants derived from the rate and builds the Butterworth Q
 * table. updateCleanOrder sets the fractional stages, the per-channel cutoff spread, the stage
 * gain and the output mixes. updateCleanDamping then needs updateCleanOrder's inverseOrder and
 * band-pass mix. setCleanStageCoefficients needs the stageK it writes, and it turns g and these
 * values into each CleanStage lane. cascadeMagnitude multiplies the magnitudes of each weighted
 * stage at one frequency.
 */
#include "eq/kernels/SvfCascade.h"

#include <algorithm>
#include <cmath>

namespace kernels
{
void prepareCleanCascade (CleanCascade& c, double sampleRate) noexcept
{
    c.sampleRate = (float) sampleRate;
    // The cutoff ceiling is held at 0.49 of the rate.
    c.maxCutoff = 0.49f * c.sampleRate;
    c.inverseSampleRate = 1.0f / c.sampleRate;
    buildButterworthQ (c.butterworthQ);
}

void updateCleanOrder (CleanCascade& c, CascadeState<float>& s, const double* modeMix, float channelPosition) noexcept
{
    const auto cascade = makeFractionalCascade (c.order);
    c.activeStages = cascade.activeStages;
    fillFractionalStages (cascade, c.butterworthQ, c.stageWeight, c.stageQ);
    halveInactiveStates (s.s1, s.s2, c.activeStages);
    c.inverseOrder = 1.0f / cascade.order;

    // First channel lowered, second raised, by up to half an octave each.
    c.cutoffScale = std::exp2 ((2.0f * channelPosition - 1.0f) * c.spread * 0.5f);

    // Each stage takes an equal dB share of the boost.
    const float a = std::pow (10.0f, c.boost * 0.05f * c.inverseOrder);
    const float shelfBoost = a - 1.0f;

    for (int i = 0; i < maxStages; ++i)
    {
        c.stageA[i] = a;
        c.stageLowPassMix[i] = (float) (shelfBoost * modeMix[mixLowShelf] + modeMix[mixLowPass]);
        c.stageHighPassMix[i] = (float) (shelfBoost * modeMix[mixHighShelf] + modeMix[mixHighPass]);
        c.stageBandPassMix[i] = (float) (shelfBoost * modeMix[mixPeak] + modeMix[mixBandPass]);
    }
}

void updateCleanDamping (CleanCascade& c, CascadeState<float>& s, int mode) noexcept
{
    const bool gainMode = isGainMode (mode);
    // At resonance 0 the total is -3 + 3.0103 dB, so each stage's Q factor is about 1.0.
    const float q = gainMode ? 1.0f
                             : std::pow (10.0f, ((c.resonance * 0.1f * 27.0f - 3.0f) / 20.0f + 0.150515f) * c.inverseOrder);
    const bool peak = mode == modePeak;
    const float peakBase = peak ? c.peakQ * peakWidthFactor (c.boost) : 0.0f;

    for (int i = 0; i < maxStages; ++i)
    {
        const float base = peak ? peakBase : q * c.stageQ[i];
        // A zero or negative Q (from values outside the ranges) would give an
        // infinite damping; the 0.01 floor keeps k >= 0.02 at the other end.
        c.stageR[i] = std::max (0.5f / std::max (base, 1.0e-6f), 0.01f);
        // The old k and s1 are kept because both continuity adjustments need the values from
        // before the change.
        const float previousK = c.stageK[i];
        const float previousS1 = s.s1[i];
        c.stageK[i] = 2.0f * c.stageR[i];
        keepBandPassEnergy (s.s1[i], previousK, c.stageK[i]);
        keepCleanFeedback (c, s, i, previousS1);
        // Uses stageBandPassMix from updateCleanOrder, so that update must already have run.
        c.stageKBandPassMix[i] = c.stageK[i] * c.stageBandPassMix[i];
    }
}

void setCleanLanesToPassThrough (CleanCascade& c) noexcept
{
    for (auto& lane : c.lane)
    {
        for (auto& value : lane)
            value = 0.0f;
        // Zeroing kg means the next setCleanStageCoefficients sees every stage's kg as changed and
        // shifts s2 by the full new kg times s1.
        lane[CleanStage::slope] = 1.0f;
    }
}

float cleanCutoffCoefficient (const CleanCascade& c) noexcept
{
    // The channel-spread scale is applied before clamping, so the ceiling still holds.
    const float f = clampTo (c.cutoff * c.cutoffScale, 20.0f, c.maxCutoff) * c.inverseSampleRate;
    return fastTan (f);
}

void setCleanStageCoefficients (CleanCascade& c, CascadeState<float>& s, float g, float dry) noexcept
{
    // Plain loops over all eight stages, which the compiler turns into vector code.
    for (int i = 0; i < maxStages; ++i)
    {
        c.stageG[i] = g;
        c.stageKG[i] = c.stageK[i] + g;
        c.stageA1[i] = 1.0f / (c.stageKG[i] * g + 1.0f);
    }

    // The feedback w = kg s1 + s2 follows a new kg (s2 stays).
    for (int i = 0; i < maxStages; ++i)
        if (c.stageKG[i] != c.lane[i][CleanStage::kg])
            s.s2[i] += (c.stageKG[i] - c.lane[i][CleanStage::kg]) * s.s1[i];

    constexpr float leak = CleanStage::stateLeak;

    for (int i = 0; i < maxStages; ++i)
    {
        // The stage around its input (see CleanStage): hp = a1 u,
        // bp = s1 + beta u, lp = s2 + g s1 + lambda u with u = x - w.
        const float a1 = c.stageA1[i];
        const float beta = g * a1;
        const float lambda = g * beta;
        const float kg = c.stageKG[i];
        const float w = c.stageWeight[i];
        const float lowOut = w * c.stageLowPassMix[i];
        const float bandOut = w * c.stageKBandPassMix[i];
        const float highOut = w * c.stageHighPassMix[i];
        // Direct gain from the stage input u to the mixed output through every path plus dry.
        const float gainFromInput = c.stageLowPassMix[i] * lambda + dry + c.stageKBandPassMix[i] * beta
                                  + c.stageHighPassMix[i] * a1;

        // lp's share of the output, lowOut (s2 + g s1), is lowOut (w - k s1).
        auto* lane = c.lane[i];
        lane[CleanStage::kg] = kg;
        lane[CleanStage::twoBeta] = 2.0f * beta;
        lane[CleanStage::feedbackS1] = kg * (1.0f - leak) + 2.0f * g * leak;
        lane[CleanStage::feedbackU] = 2.0f * beta * kg + 2.0f * lambda * leak;
        // A weight of 0 gives slope 1, so a stage faded out passes its input.
        lane[CleanStage::slope] = 1.0f + (gainFromInput - 1.0f) * w;
        lane[CleanStage::stateOut1] = bandOut - lowOut * c.stageK[i];
        lane[CleanStage::feedbackOut] = lowOut - (lowOut * lambda + bandOut * beta + highOut * a1);
    }
}

float cascadeMagnitude (int mode, float hz, float rate, const float* G, const float* R, const float* A,
                        const float* weight) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    // Modes outside the low-pass to peak range report unity.
    if (mode < modeLowPass || mode > modePeak)
        return 1.0f;

    // The probe frequency is held between 20 Hz and just under Nyquist so the tangent stays
    // finite.
    const double probe = std::tan (pi * clampTo ((double) hz, 20.0, 0.499 * rate) / rate);
    double product = 1.0;

    for (int i = 0; i < maxStages; ++i)
    {
        const double w = weight[i];
        // Stages weighted below 0.001 are left out of the product.
        if (w < 0.001)
            continue;

        const double W = probe / (double) G[i];
        const double k = 2.0 * (double) R[i];
        const double a = 1.0 - W * W;
        const double b = k * W;
        const double d2 = a * a + b * b;
        // On a near-zero denominator the product of the earlier stages is returned.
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
            // Magnitude of (1 - w) + w H from its real part and squared magnitude: |(1 - w) + w
            // H|² = (1 - w)² + 2w (1 - w) Re H + w² |H|².
            m = std::sqrt (std::max (0.0, (1.0 - w) * (1.0 - w) + 2.0 * w * (1.0 - w) * re + w * w * mag2));
        }
        else
        {
            // The stage's gain is blended toward 1 by its weight: a weight of 0 gives ap = 1 and a
            // flat stage.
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
} // namespace kernels
