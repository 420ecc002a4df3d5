#pragma once

#include "eq/kernels/Comb.h"
#include "eq/topologies/FilterTopology.h"

/** What the two combs share: a delay loop of one second of samples with a
    20 Hz high-pass, tuned to a pitch (the loop delay is one period). A pitch
    jump of more than 6 % clears the loop through reset(). The loop is
    kernels::CombLoopData. Threads: as FilterTopology; setTargetPitch never
    allocates. */
class CombLoop : public FilterTopology, public kernels::CombLoopData
{
public:
    /** Sizes the delay line to one second at spec.sampleRate (allocates),
        sets up the high-pass, then reset(). */
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    /** Clears the delay line and the high-pass; overrides also clear their loop filter. */
    void reset() noexcept override;
    void updateCoefficients() noexcept override;

    /** Tunes the loop to `hz` (clamped to 20..0.45 x rate). */
    void setTargetPitch (float hz) noexcept override;
};

/** "Comb": a feedback comb tuned to the band's cutoff (the loop delay is one
    period), with a one-pole damping low-pass and a 20 Hz high-pass in the loop
    and a soft-clipped output (kernels::processCombResonator).

    The loop is that of CombLoop; a pitch jump also clears the damping state.
    Threads: as FilterTopology; processSample and setParameters never allocate. */
class CombResonator : public CombLoop, public kernels::CombResonatorData
{
public:
    CombResonator();
    ~CombResonator() override;

    void reset() noexcept override;
    float processSample (float x) noexcept override;
    void processBlock (float* samples, int numSamples) noexcept override;

    /** cutoffHz: the pitch in Hz; value2 feedback 0.1..20; value3 input gain,
        clamped 0.1..10; value4 brightness, clamped 0..10 (20 Hz to 20 kHz
        damping on a log scale). */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CombResonator)
};
