#include "eq/topologies/AdvancedComb.h"

#include <cmath>

namespace
{
constexpr double loopStateLimit = 10.0;
constexpr float minShapeQ = 0.01f; // Smallest Q "Shape" offers; keeps 1 / Q finite.
}

AdvancedComb::AdvancedComb()
{
    auto& set1 = parameterSets[0];
    set1[1] = { "Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%",
                "Tone\nControls the tonal character of the comb filter. Higher values brighten the metallic resonance." };
    set1[2] = { "Shape", 0.01f, 10.0f, 1.0f, 2.0f, "",
                "Shape\nAdjusts the feedback structure of the comb. Higher values create more complex, ring-modulated textures." };
    set1[3] = { "Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "",
                "Tuning\nFine-tunes the pitch of the comb resonators. Useful for dialing in specific harmonic relationships." };

    auto& set2 = parameterSets[1];
    set2[1] = { "Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%",
                "Tone\nControls the tonal character of the comb filter in shelf mode." };
    set2[2] = cascadeBoostInfo();
    set2[3] = { "Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "", "Tuning\nFine-tunes the pitch of the comb resonators." };

    setFilterMode (filterMode);
}

AdvancedComb::~AdvancedComb() = default;

void AdvancedComb::reset() noexcept
{
    CombLoop::reset();
    s1 = s2 = 0.0;
}

void AdvancedComb::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    fillStandardModeMix ((mode >= modeLowPass && mode <= modePeak) ? mode : modeLowPass, modeMix);
}

void AdvancedComb::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    const bool gainMode = isGainMode (filterMode);
    float c;

    if (gainMode)
    {
        stageGain[0] = value3 <= -100.0f ? 0.0f : std::pow (10.0f, value3 * 0.05f);
        k = value3;
        c = 2.0f * value3;
    }
    else
    {
        k = 1.0f / juce::jmax (value3, minShapeQ);
        c = 2.0f * k;
    }

    const float fc = juce::jlimit (20.0f, (float) (0.48 * sampleRate), cutoffHz);
    const float w = fc / (float) sampleRate;
    g = fastTan (w);
    delayCompensation = c / (juce::MathConstants<float>::twoPi * w);

    const float tone = juce::jlimit (0.0f, 100.0f, value2) / 100.0f;
    feedbackRaw = tone * tone * tone * 0.99f;

    const float t = juce::jlimit (0.0f, 10.0f, value4);
    setTargetPitch (440.0f * std::pow (2.0f, ((t / 10.0f) * 84.0f + 24.0f - 69.0f) / 12.0f));

    // Keep the loop gain below one however much the loop filter resonates.
    const float A = stageGain[0];
    const float m = (! gainMode || A <= 1.0f) ? juce::jmax (1.0f / k, 1.0f)
                                              : (1.0f / k) * (A - 1.0f) + 1.0f;
    feedback = juce::jmin (feedbackRaw, 0.99f / m);
}

float AdvancedComb::processSample (float x) noexcept
{
    const float d = juce::jmax (delaySamples - delayCompensation, 3.0f);
    const double r = delayLine.popSample (0, d, true);

    const double gd = g, kd = k;
    const double hp = (r - s2 - (gd + kd) * s1) / ((gd + kd) * gd + 1.0);
    const double bp = gd * hp + s1;
    const double lp = bp * gd + s2;
    s1 = (2.0 * bp - s1) * 0.9999;
    s2 = (2.0 * lp - s2) * 0.9999;

    if (! std::isfinite (s1) || std::abs (s1) > loopStateLimit) s1 = 0.0;
    if (! std::isfinite (s2) || std::abs (s2) > loopStateLimit) s2 = 0.0;

    const double A1 = (double) stageGain[0] - 1.0;
    double v = modeMix[mixLowPass] * lp + modeMix[mixDry] * r + modeMix[mixBandPass] * bp + modeMix[mixHighPass] * hp
             + A1 * (modeMix[mixLowShelf] * lp + modeMix[mixPeak] * bp + modeMix[mixHighShelf] * hp);

    float vf = (float) juce::jlimit (-2.0, 2.0, v);
    vf = dcBlocker.processSample (vf);
    if (! std::isfinite (vf))
        vf = 0.0f;

    delayLine.pushSample (0, softClip (x + vf * feedback));
    return vf;
}

float AdvancedComb::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    double result = loopMagnitude (feedbackRaw, hz, rate);

    if (g <= 0.0f) // no loop filter set up yet
        return (float) result;

    const double W = std::tan (juce::MathConstants<double>::pi * hz / rate) / (double) g;
    const double kd = k;
    const double t = std::sqrt ((1.0 - W * W) * (1.0 - W * W) + (kd * W) * (kd * W));

    if (t >= 1.0e-10)
    {
        const double A1 = (double) stageGain[0] - 1.0;
        const double filter = modeMix[mixLowPass] / t + modeMix[mixDry] + modeMix[mixBandPass] * kd * W / t
                            + modeMix[mixHighPass] * W * W / t
                            + A1 * (modeMix[mixLowShelf] / t + modeMix[mixPeak] * kd * W / t + modeMix[mixHighShelf] * W * W / t);
        result *= filter;
    }

    return (float) result;
}
