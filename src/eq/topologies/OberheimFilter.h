#pragma once

#include "eq/topologies/FilterTopology.h"

/** A cascade of eight state-variable stages whose damping path saturates
    (tanh on the band-pass signal, solved per sample with four bracketed Newton
    steps), with an input soft clipper and a drive-dependent make-up gain per
    stage. The stage dampings are Butterworth values divided by a resonance root
    from the shared root table; the slope blends the stage count in.

    Threads: as FilterTopology; nothing allocates after construction. */
class OberheimFilter : public FilterTopology
{
public:
    OberheimFilter();
    ~OberheimFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** cutoffHz in Hz; value2 resonance 0..10 (and the boost in dB in the gain
        modes); value3 drive 0..100 %; value4 slope in dB per octave. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    double sampleRate = 44100.0;
    double s1[maxStages] {}, s2[maxStages] {};
    float cutoff = 1000.0f;
    float q = 0.707f;
    float gainFactor = 1.0f;        ///< Input drive, 1..10.
    float order = 1.0f;             ///< Stage count 1..8, fractional.
    float boost = 0.0f;             ///< dB, gain modes.
    float g = 0.0f;
    float stageK[maxStages] {};
    float stageWeight[maxStages] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OberheimFilter)
};
