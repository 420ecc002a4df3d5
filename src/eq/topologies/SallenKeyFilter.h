#pragma once

#include "eq/kernels/SallenKeyKorgBiquad.h"
#include "eq/topologies/FilterTopology.h"

/** "Dark": one two-pole Sallen-Key section solved without delay, with an input
    waveshaper, a feedback gain that rises with the signal envelope and is
    itself saturated, a bound on that gain, and a slight state leak at very
    high resonance. Mode 11 and unknown modes sound as low-pass.

    The maths is kernels::processSallenKey. Threads: as FilterTopology;
    nothing allocates after construction. */
class SallenKeyFilter : public FilterTopology,
                        public kernels::SallenKeyCoefficients,
                        public kernels::SallenKeyState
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

    void processBlock (float* samples, int numSamples) noexcept override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SallenKeyFilter)
};
