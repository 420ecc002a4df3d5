#pragma once

#include "eq/topologies/FilterTopology.h"

/** "Chord": four state-variable filters in parallel at the cutoff times 1,
    1.25, 1.5 and 2 (root, major third, fifth, octave) sharing one Q. Outside
    mode 7 their outputs are averaged; in mode 7 their band-pass outputs form a
    chord of peaks added to the input.

    The third value (0.1..10 after clamping) is both the input gain into the
    soft clipper and the output gain. States are double; the coefficients are
    recomputed only when the cutoff or the clamped Q changes. Threads: as
    FilterTopology. */
class MultiPeakFilter : public FilterTopology
{
public:
    static constexpr int numTones = 4;
    static constexpr float chordRatios[numTones] { 1.0f, 1.25f, 1.5f, 2.0f };

    MultiPeakFilter();
    ~MultiPeakFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** cutoffHz in Hz; value2 Q (clamped 0.1..20); value3 drive (clamped
        0.1..10); value4 peak position (clamped 0..10, -24..+24 dB). */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    double sampleRate = 44100.0;
    double s1[numTones] {}, s2[numTones] {};
    float toneG[numTones] {};
    float toneK = 0.0f;             ///< Damping 1 / Q, shared by the tones.
    float cutoff = 1000.0f;
    float q = 0.707f;
    float drive = 1.0f;
    float peakGain = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiPeakFilter)
};
