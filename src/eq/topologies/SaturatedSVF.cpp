#include "eq/topologies/SaturatedSVF.h"

#include "eq/topologies/CleanSVF.h"

#include <cmath>

namespace
{
constexpr double tanhClamp = 7.90531110763549805; // beyond this tanh is 1 in float precision

/** Numerator p and denominator q of the rational tanh approximation
    tanh(x) ~ p / q (odd 13th over even 6th degree, absolute error below 1e-7
    over the whole line once x is clamped to +-tanhClamp). Returned separately
    so that the Newton step needs one division instead of two. */
inline void tanhRational (double x, double& p, double& q) noexcept
{
    const double x2 = x * x;

    p = -2.76076847742355e-16;
    p = p * x2 + 2.00018790482477e-13;
    p = p * x2 - 8.60467152213735e-11;
    p = p * x2 + 5.12229709037114e-08;
    p = p * x2 + 1.48572235717979e-05;
    p = p * x2 + 6.37261928875436e-04;
    p = p * x2 + 4.89352455891786e-03;
    p *= x;

    q = 1.19825839466702e-06;
    q = q * x2 + 1.18534705686654e-04;
    q = q * x2 + 2.26843463243900e-03;
    q = q * x2 + 4.89352518554385e-03;
}
} // namespace

SaturatedSVF::SaturatedSVF() : SaturatedSVF (juce::Random().nextInt64())
{
}

SaturatedSVF::SaturatedSVF (juce::int64 toleranceSeed)
{
    parameterSets[0][2] = { "Drive", 0.0f, 100.0f, 25.0f, 50.0f, "%",
                            "Drive\nAdds analog-style saturation with randomized component tolerances for a rich, organic character." };
    parameterSets[0][3] = cascadeSlopeInfo();
    parameterSets[1][1] = cascadeBoostInfo();
    parameterSets[1][2] = { "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter." };

    juce::Random random (toleranceSeed);
    for (auto& factor : detune)
        factor = 1.0f + 0.015f * (2.0f * random.nextFloat() - 1.0f);
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    buildButterworthQ (butterworthQ);
    reset();
}

void SaturatedSVF::reset() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        s1[i] = s2[i] = 0.0;
}

void SaturatedSVF::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    fillStandardModeMix ((mode >= modeLowPass && mode <= modePeak) ? mode : modeLowPass, modeMix);
}

void SaturatedSVF::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    driveGain = juce::jlimit (1.0, 20.0, (double) value3 / 100.0 * 10.0 + 1.0);
    inverseDrive = 1.0 / driveGain;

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
            boost = 0.0;
        }
        order = cascadeOrderForSlope (filterMode, s);
        updateOrder();
    }

    updateCoefficients();

    if (++updateCounter >= updateInterval)
        updateCounter = 0;
}

void SaturatedSVF::updateOrder() noexcept
{
    const auto cascade = makeFractionalCascade (order);
    activeStages = cascade.activeStages;
    fillFractionalStages (cascade, butterworthQ, stageWeight, stageQ);
    halveInactiveStates (s1, s2, activeStages);
    inverseOrder = 1.0f / cascade.order;

    const auto a = (float) std::pow (10.0, boost / ((double) cascade.order * 20.0));
    for (auto& value : stageA)
        value = a;

    if (! isGainMode (filterMode))
    {
        // 3 * resonance - 3 dB in total, shared out by the root of the stage count.
        const float r = std::pow (10.0f, (resonance * 0.1f * 30.0f - 3.0f) * 0.05f);
        const float t = lookupRoot (r, juce::jlimit (0, 7, cascade.whole - 1), 0.05025f);
        for (auto& q : stageQ)
            q *= t;
    }
}

void SaturatedSVF::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const auto f = (float) (juce::jlimit (20.0, 0.49 * sampleRate, (double) cutoff) / sampleRate);
    const float g = fastTan (f);
    const bool peak = filterMode == modePeak;
    const float peakBase = peak ? peakQ * peakWidthFactor ((float) boost) : 0.0f;

    for (int i = 0; i < maxStages; ++i)
    {
        const float base = peak ? peakBase : stageQ[i];
        stageCoefficient[i] = g * detune[i];
        stageGain[i] = stageA[i];
        stageDamping[i] = juce::jmax (1.0f / (2.0f * juce::jmax (base, 1.0e-6f)), 0.01f);
    }
}

void SaturatedSVF::forceParameterUpdate() noexcept
{
    updateCounter = 0;
}

float SaturatedSVF::processSample (float input) noexcept
{
    const double drive = driveGain;
    const double invDrive = inverseDrive;
    const double dry = modeMix[mixDry];
    double y = input;

    for (int i = 0; i < activeStages; ++i)
    {
        const double g = stageCoefficient[i];
        const double k = 2.0 * (double) stageDamping[i];
        const double kg = k + g;
        const double w = stageWeight[i];
        const double state1 = s1[i];
        const double state2 = s2[i];
        const double u = (y - state2 - kg * state1) * drive;

        double v = state1;
        if (std::abs (u) <= 6.0)
        {
            // Four Newton steps on v = s1 + g tanh((y - s2 - kg v) drive) / drive.
            // With t = p / q, d = 1 - t^2 and everything scaled by q^2, each step
            // is one division. Once a step moves v by less than 1e-10 of its size
            // the solution has converged (quadratically) and the remaining steps
            // could only change it within rounding, so they are skipped.
            const double c = invDrive * g;
            for (int step = 0; step < 4; ++step)
            {
                const double z = juce::jlimit (-tanhClamp, tanhClamp, (y - state2 - kg * v) * drive);
                double p, q;
                tanhRational (z, p, q);
                const double q2 = q * q;
                const double dq2 = juce::jmax (q2 - p * p, 0.001 * q2);
                const double residual = (p * c + (state1 - v) * q) * q; // F q^2
                const double jacobian = -q2 - dq2 * kg * g;             // J q^2
                const double delta = juce::jlimit (-0.5, 0.5, residual / jacobian);
                v -= delta;

                if (std::abs (delta) <= 1.0e-10 * std::abs (v) + 1.0e-300)
                    break;
            }
        }
        else
        {
            // The tangent is saturated: its output is +-1.
            v = state1 + (u > 0.0 ? 1.0 : -1.0) * invDrive * g;
        }

        if (! std::isfinite (v))
            v = state1;

        const double bp = v;
        const double lp = bp * g + state2;
        const double hp = y - state2 - kg * bp;

        constexpr double third = (double) 0.333333f;
        s1[i] = 3.0 * (double) softClip ((float) ((2.0 * bp - state1) * third)) * 0.999999;
        s2[i] = 3.0 * (double) softClip ((float) ((2.0 * lp - state2) * third)) * 0.999999;

        const double shelfBoost = (double) stageGain[i] - 1.0;
        const double out = dry * y + (shelfBoost * modeMix[mixLowShelf] + modeMix[mixLowPass]) * lp
                           + (shelfBoost * modeMix[mixPeak] + modeMix[mixBandPass]) * k * bp
                           + (shelfBoost * modeMix[mixHighShelf] + modeMix[mixHighPass]) * hp;
        y = out * w + (1.0 - w) * y;
    }

    return std::isfinite (y) ? (float) y : 0.0f;
}

float SaturatedSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return CleanSVF::cascadeMagnitude (filterMode, hz, rate, stageCoefficient, stageDamping, stageGain, stageWeight);
}
