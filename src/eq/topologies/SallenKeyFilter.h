#pragma once

#include "eq/topologies/FilterTopology.h"

/** "Dark": one two-pole Sallen-Key section solved without delay, with an input
    waveshaper, a feedback gain that rises with the signal envelope and is
    itself saturated, a bound on that gain, and a slight state leak at very
    high resonance. Mode 11 and unknown modes sound as low-pass.

    Threads: as FilterTopology; nothing allocates after construction. */
class SallenKeyFilter : public FilterTopology
{
public:
    SallenKeyFilter();
    ~SallenKeyFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    /** Clears the section states; the envelope keeps running. */
    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** cutoffHz in Hz; value2 resonance; value3 drive 0..100 % (gain 1..10,
        the boost factor in the gain modes); value4 input saturation 0..100 %. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    double sampleRate = 44100.0;
    double s1 = 0.0, s2 = 0.0;
    double feedbackK = 0.0;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    float inputGain = 1.0f;
    double envelope = 0.0;
    float g = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SallenKeyFilter)
};
