#pragma once

#include "eq/topologies/FilterTopology.h"

/** "Formant": four band-pass filters at the formant frequencies of a vowel,
    interpolated between five table rows by the fourth value and scaled by the
    cutoff (cutoff / 1000, limited to 0.1..4). The band-pass outputs are summed
    with alternating signs and per-formant gains. The filter mode is ignored.

    Threads: as FilterTopology. States are double; nothing allocates after
    construction. */
class FormantFilter : public FilterTopology
{
public:
    static constexpr int numFormants = 4;
    static constexpr int numVowels = 5;
    static const float vowelHz[numVowels][numFormants];
    static const float vowelGain[numVowels][numFormants];

    FormantFilter();
    ~FormantFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** cutoffHz in Hz (scales the formants); value2 bandwidth (resonance);
        value3 drive 0..100 (output gain drive x 10, limited to 0.1..10);
        value4 vowel position, clamped 0..4. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    double sampleRate = 44100.0;
    double s1[numFormants] {}, s2[numFormants] {};
    float formantG[numFormants] {};
    float formantK[numFormants] {};
    float formantHz[numFormants] { 700.0f, 1200.0f, 2600.0f, 3800.0f };
    float formantGain[numFormants] { 1.0f, 0.8f, 0.6f, 0.4f };
    float cutoff = 1.0f;
    float resonance = 0.707f;
    float drive = 1.0f;
    float vowel = 0.0f;
    float outputGain = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormantFilter)
};
