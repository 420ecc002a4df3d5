#pragma once

#include "eq/topologies/FilterTopology.h"

/** Two-pole low-pass in the Korg-35 arrangement: two trapezoidal one-pole
    sections in series with feedback around them and a soft clipper on the
    section input. The filter mode and the slope are ignored.

    Threads: as FilterTopology; nothing allocates after construction. */
class Korg35Filter : public FilterTopology
{
public:
    Korg35Filter();
    ~Korg35Filter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** cutoffHz in Hz; value2 resonance (feedback 2 x value, up to 1.98);
        value3 drive (gain value x 3.5 + 0.5, limited to 0.1..20); value4 unused. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    double sampleRate = 44100.0;
    double s1 = 0.0, s2 = 0.0;
    double feedbackK = 0.0;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    double driveNorm = 37.0 / 28.0;   ///< 1 / softClip (driveGain).
    float g = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korg35Filter)
};
