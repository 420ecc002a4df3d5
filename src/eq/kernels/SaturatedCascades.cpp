/*
 * Sets up the coefficients of the "Analog" and "Warm" saturating cascades. Order updates build the
 * fractional cascade, halve inactive stages' states and share the boost among stages. Damping
 * updates turn each stage Q into a damping R, and keepBandPassEnergy rescales s1 when R changes.
 * The coefficient functions then fill one lane array per stage for the per-sample steps. For
 * Analog, updateAnalogOrder sets stageQ and stageA, and updateAnalogCoefficients copies them into
 * stageR and stageGainA only when dampingDue is set. For Warm, updateWarmOrder sets the
 * inverseOrder that updateWarmDamping uses, and setWarmCoefficients reads stageR and stageA.
 */
#include "eq/kernels/SaturatedCascades.h"

#include <algorithm>
#include <cmath>

namespace kernels
{
void updateAnalogOrder (AnalogCascade& c, CascadeState<double>& s, int mode) noexcept
{
    const auto cascade = makeFractionalCascade (c.order);
    c.activeStages = cascade.activeStages;
    fillFractionalStages (cascade, c.butterworthQ, c.stageWeight, c.stageQ);
    halveInactiveStates (s.s1, s.s2, c.activeStages);

    // Per-stage gain that splits the boost evenly in dB: 12 dB at order 4 gives 3 dB, about 1.413
    // per stage.
    const auto a = (float) std::pow (10.0, c.boost / ((double) cascade.order * 20.0));
    for (auto& value : c.stageA)
        value = a;

    if (! isGainMode (mode))
    {
        // 3 * resonance - 3 dB in total, shared out by the root of the stage count.
        const float r = std::pow (10.0f, (c.resonance * 0.1f * 30.0f - 3.0f) * 0.05f);
        // Between two whole stage counts the root moves from one's to the
        // other's as the next stage fades in, so the slope has no step.
        const float lower = lookupRoot (r, std::clamp (cascade.whole - 1, 0, 7), 0.05025f);
        const float upper = lookupRoot (r, std::clamp (cascade.ceiling - 1, 0, 7), 0.05025f);
        // With no fractional part, only the whole stage count's root is used.
        const float t = cascade.fraction > 0.0f ? lower + (upper - lower) * cascade.fraction : lower;
        for (auto& q : c.stageQ)
            q *= t;
    }
}

void updateAnalogCoefficients (AnalogCascade& c, CascadeState<double>& s, int mode, const double* mix,
                               bool dampingDue) noexcept
{
    if (c.sampleRate <= 0.0)
        return;

    const auto f = (float) (clampTo ((double) c.cutoff, 20.0, 0.49 * c.sampleRate) / c.sampleRate);
    const float g = fastTan (f);

    if (dampingDue)
    {
        const bool peak = mode == modePeak;
        // In peak mode every stage uses the same Q, the peak Q widened according to the boost,
        // instead of its Butterworth Q.
        const float peakBase = peak ? c.peakQ * peakWidthFactor ((float) c.boost) : 0.0f;

        for (int i = 0; i < maxStages; ++i)
        {
            const float base = peak ? peakBase : c.stageQ[i];
            const float previousR = c.stageR[i];
            c.stageGainA[i] = c.stageA[i];
            // R = 1 / (2Q), floored at 0.01: Q 0.707 gives R ≈ 0.707.
            c.stageR[i] = std::max (1.0f / (2.0f * std::max (base, 1.0e-6f)), 0.01f);
            // The previous R is captured first because the energy rescale of s1 needs the old and
            // the new damping.
            keepBandPassEnergy (s.s1[i], (double) previousR, (double) c.stageR[i]);
        }
    }

    for (int i = 0; i < maxStages; ++i)
    {
        // Each stage's tolerance factor scales the shared frequency coefficient.
        c.stageG[i] = g * c.detune[i];
        const double stageG = c.stageG[i];
        const double k = 2.0 * (double) c.stageR[i];
        const double shelfBoost = (double) c.stageGainA[i] - 1.0;

        auto* lane = c.lane[i];
        lane[AnalogStage::g] = stageG;
        lane[AnalogStage::k] = k;
        lane[AnalogStage::kg] = k + stageG;
        lane[AnalogStage::drive] = c.driveGain;
        lane[AnalogStage::inverseDrive] = c.inverseDrive;
        // Shelf and peak weights carry the stage gain minus 1, so a stage gain of 1 leaves only
        // the pass outputs.
        lane[AnalogStage::lowPass] = shelfBoost * mix[mixLowShelf] + mix[mixLowPass];
        lane[AnalogStage::bandPass] = shelfBoost * mix[mixPeak] + mix[mixBandPass];
        lane[AnalogStage::highPass] = shelfBoost * mix[mixHighShelf] + mix[mixHighPass];
        lane[AnalogStage::dry] = mix[mixDry];
        lane[AnalogStage::weight] = c.stageWeight[i];
    }
}

//==============================================================================
void updateWarmOrder (WarmCascade& c, WarmState& s) noexcept
{
    const auto cascade = makeFractionalCascade (c.order);
    c.activeStages = cascade.activeStages;
    fillFractionalStages (cascade, c.butterworthQ, c.stageWeight, c.stageQ);
    halveInactiveStates (s.s1, s.s2, c.activeStages);
    c.inverseOrder = 1.0f / cascade.order;
    // Counted as at least one stage, so a cascade with no active stages does not divide by zero.
    c.inverseActiveStages = 1.0f / (float) std::max (c.activeStages, 1);

    // Each stage takes an equal dB share of the boost.
    const float a = std::pow (10.0f, c.boost * 0.05f * c.inverseOrder);
    for (auto& value : c.stageA)
        value = a;
}

void updateWarmDamping (WarmCascade& c, WarmState& s, int mode) noexcept
{
    const bool gainMode = isGainMode (mode);
    // 2.4 * resonance + 3.0103 dB in total, shared by the stages.
    const float q = gainMode ? 1.0f : std::pow (10.0f, ((c.resonance * 0.1f * 24.0f) / 20.0f + 0.150515f) * c.inverseOrder);
    const bool peak = mode == modePeak;
    const float peakBase = peak ? c.peakQ * peakWidthFactor (c.boost) : 0.0f;

    for (int i = 0; i < maxStages; ++i)
    {
        const float base = peak ? peakBase : q * c.stageQ[i];
        const float previousR = c.stageR[i];
        // R = 0.5 / Q, floored at 0.01 and kept finite when Q is zero or negative.
        c.stageR[i] = std::max (0.5f / std::max (base, 1.0e-6f), 0.01f);
        keepBandPassEnergy (s.s1[i], (double) previousR, (double) c.stageR[i]);
    }
}

void setWarmCoefficients (WarmCascade& c, float g, const double* mix) noexcept
{
    for (int i = 0; i < maxStages; ++i)
    {
        c.stageG[i] = g;
        const double gd = g;
        const double k = 2.0 * (double) c.stageR[i];
        const double shelfBoost = (double) c.stageA[i] - 1.0;

        auto* lane = c.lane[i];
        lane[WarmStage::g] = gd;
        lane[WarmStage::k] = k;
        lane[WarmStage::kg] = k + gd;
        // Precomputed reciprocal of the state-variable stage's denominator.
        lane[WarmStage::a1] = 1.0 / ((k + gd) * gd + 1.0);
        lane[WarmStage::lowPass] = shelfBoost * mix[mixLowShelf] + mix[mixLowPass];
        lane[WarmStage::bandPass] = shelfBoost * mix[mixPeak] + mix[mixBandPass];
        lane[WarmStage::highPass] = shelfBoost * mix[mixHighShelf] + mix[mixHighPass];
        lane[WarmStage::dry] = mix[mixDry];
        lane[WarmStage::weight] = c.stageWeight[i];
        lane[WarmStage::driveGain] = c.driveGain;
        lane[WarmStage::bias] = c.saturationBias;
        lane[WarmStage::biasOffset] = c.biasOffset;
        // Only the last active stage applies 1 / drive, so the drive is undone once for the whole
        // cascade.
        lane[WarmStage::outputScale] = i == c.activeStages - 1 ? c.inverseDrive : 1.0;
    }
}
} // namespace kernels
