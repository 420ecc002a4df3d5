#pragma once

#include "eq/kernels/ChordFormant.h"
#include "eq/topologies/FilterTopology.h"

/** "Formant": four band-pass filters at the formant frequencies of a vowel,
    interpolated between five table rows by the fourth value and scaled by the
    cutoff (cutoff / 1000, limited to 0.1..4). The band-pass outputs are summed
    with alternating signs and per-formant gains. The filter mode is ignored.

    A rising damping keeps the band-pass energy. The maths is
    kernels::processFormant. Threads: as FilterTopology. States are double;
    nothing allocates after construction. */
class FormantFilter : public FilterTopology,
                      public kernels::FormantCoefficients,
                      public kernels::BankState
{
public:
    static constexpr int numFormants = kernels::numFormants;
    static constexpr int numVowels = kernels::numVowels;

    FormantFilter();
    ~FormantFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    void processBlock (float* samples, int numSamples) noexcept override;

    /** cutoffHz in Hz (scales the formants); value2 bandwidth (resonance);
        value3 drive 0..100 (output gain drive x 10, limited to 0.1..10);
        value4 vowel position, clamped 0..4. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormantFilter)
};
