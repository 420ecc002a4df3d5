#include "eq/topologies/CombResonator.h"

#include <cmath>

namespace
{
constexpr float minReadDelay = 2.0f;
}

CombResonator::CombResonator()
{
    auto& set1 = parameterSets[0];
    set1[0] = { "Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz",
                "Cutoff Frequency\nDetermines the fundamental pitch of the comb resonator." };
    set1[1] = { "Res", 0.1f, 20.0f, 1.0f, 2.0f, "",
                "Resonance\nControls the feedback amount of the comb filter. Higher values create longer, more pronounced ringing." };
    set1[2] = { "Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Drive\nAdds saturation to the comb feedback path. Higher values warm up the resonance." };
    set1[3] = { "Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%",
                "Brightness\nFilters the high-frequency content of the comb feedback. Lower values darken the resonance." };

    auto& set2 = parameterSets[1];
    set2[0] = set1[0];
    set2[1] = cascadeBoostInfo();
    set2[2] = { "Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Shape\nAdjusts the contour of the shelving curve." };
    set2[3] = { "Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%",
                "Brightness\nFilters the high-frequency content of the comb feedback." };
}

CombResonator::~CombResonator() = default;

//==============================================================================
void CombLoop::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    delayLine.prepare (spec);
    delayLine.setMaximumDelayInSamples ((int) sampleRate);
    dcBlocker.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, 20.0f);
    reset();
}

void CombLoop::reset() noexcept
{
    delayLine.reset();
    dcBlocker.reset();
}

void CombLoop::updateCoefficients() noexcept {}

void CombLoop::setTargetPitch (float hz) noexcept
{
    const float p = juce::jlimit (20.0f, (float) (0.45 * sampleRate), hz);
    const float D = (float) sampleRate / p;

    if (delaySamples > 0.0f)
    {
        const float ratio = D / delaySamples;
        // Silence the loop at once: the DC blocker's memory would otherwise
        // replay the old ringing as a burst.
        if (ratio > 1.06f || ratio < 0.94f)
            reset();
    }

    pitchHz = p;
    delaySamples = D;
}

double CombLoop::loopMagnitude (double fb, float hz, float rate) const noexcept
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double root = std::sqrt (fb * fb + 1.0 - 2.0 * fb * std::cos (twoPi * hz * delaySamples / rate));
    return root <= 1.0e-10 ? 1.0 : 1.0 / root;
}

//==============================================================================
void CombResonator::reset() noexcept
{
    CombLoop::reset();
    dampingState = 0.0f;
}

void CombResonator::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    setTargetPitch (cutoffHz);
    feedback = ((juce::jlimit (0.1f, 20.0f, value2) - 0.1f) * 0.999f) / 19.9f;
    inputGain = juce::jlimit (0.1f, 10.0f, value3);
    const float b = juce::jlimit (0.0f, 10.0f, value4);
    dampingHz = juce::jlimit (20.0f, (float) (0.45 * sampleRate), 20.0f * std::pow (1000.0f, b / 10.0f));
    const float w = juce::MathConstants<float>::twoPi * dampingHz / (float) sampleRate;
    dampingCoeff = w / (w + 1.0f);
    dampingDelay = (1.0f - dampingCoeff) / dampingCoeff;
}

float CombResonator::processSample (float x) noexcept
{
    // The third-order interpolation reads one sample either side of the delay;
    // below 2 samples it would read the slot this call is about to write.
    const float d = juce::jmax (delaySamples - dampingDelay, minReadDelay);
    const float r = delayLine.popSample (0, d, true);

    dampingState += (r - dampingState) * dampingCoeff;
    dampingState = dcBlocker.processSample (dampingState);

    // What circulates is the damped signal, so that lower brightness darkens
    // the ringing (the same loop the display draws).
    const float in = x * inputGain;
    const float y = feedback * dampingState + in;
    delayLine.pushSample (0, y);

    return softClip (y);
}

float CombResonator::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double twoPi = juce::MathConstants<double>::twoPi;
    const double comb = loopMagnitude (feedback, hz, rate);

    const double a = dampingCoeff;
    const double dampRoot = std::sqrt ((1.0 - a) * (1.0 - a) + 1.0 - 2.0 * (1.0 - a) * std::cos (twoPi * hz / rate));
    const double damping = dampRoot <= 1.0e-10 ? 1.0 : a / dampRoot;

    return (float) (comb * damping);
}
