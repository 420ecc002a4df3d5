#pragma once

#include "eq/kernels/SallenKeyKorgBiquad.h"
#include "eq/topologies/FilterTopology.h"

/** Two-pole low-pass in the Korg-35 arrangement: two trapezoidal one-pole
    sections in series with feedback around them and a soft clipper on the
    section input. The filter mode and the slope are ignored.

    The maths is kernels::processKorg35. Threads: as FilterTopology; nothing
    allocates after construction. */
class Korg35Filter : public FilterTopology,
                     public kernels::Korg35Coefficients,
                     public kernels::Korg35State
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

    void processBlock (float* samples, int numSamples) noexcept override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korg35Filter)
};
