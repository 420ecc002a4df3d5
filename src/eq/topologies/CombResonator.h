#pragma once

#include "eq/topologies/FilterTopology.h"

/** "Comb": a feedback comb tuned to the band's cutoff (the loop delay is one
    period), with a one-pole damping low-pass and a 20 Hz high-pass in the loop
    and a soft-clipped output.

    The delay line holds one second of samples and is sized in prepare(). A
    pitch jump of more than 6 % clears the loop (delay line and damping state).
    Threads: as FilterTopology; processSample, setParameters and setTargetPitch
    never allocate. */
class CombResonator : public FilterTopology
{
public:
    CombResonator();
    ~CombResonator() override;

    /** Sizes the delay line to one second at spec.sampleRate (allocates). */
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** cutoffHz: the pitch in Hz; value2 feedback 0.1..20; value3 input gain,
        clamped 0.1..10; value4 brightness, clamped 0..10 (20 Hz to 20 kHz
        damping on a log scale). */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    /** Tunes the loop to `hz` (clamped to 20..0.45 x rate). */
    void setTargetPitch (float hz) noexcept override;

    double sampleRate = 44100.0;
    int maxDelay = 44100;           ///< Delay-line capacity, samples.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> delayLine;
    juce::dsp::IIR::Filter<float> dcBlocker;
    float inputGain = 1.0f;
    float pitchHz = 440.0f;
    float delaySamples = 100.0f;

    float feedback = 0.5f;          ///< 0..0.999.
    float dampingHz = 20000.0f;
    float dampingCoeff = 1.0f;
    float dampingDelay = 0.0f;      ///< Group delay of the damping filter, samples.
    float dampingState = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CombResonator)
};
