#pragma once

#include "eq/kernels/UnifiedOberheim.h"
#include "eq/topologies/FilterTopology.h"

/** Up to eight identical state-variable stages in series, each fed by the
    previous stage's low-pass output, with a global feedback from the last
    low-pass output back to the input that is solved without delay in closed
    form. The filter mode is applied stage by stage along an output chain and
    the result is blended between whole stage counts.

    The global feedback is bounded so that the loop gain stays below one at
    every frequency where the stage chain turns the feedback positive; the
    cascade therefore never runs away. While it sounds, its cutoff, a
    falling damping and a rising gain factor glide at a bounded pace (see
    kernels::UnifiedCascade), so that a jump of the band's settings never
    rings it up faster than a limiter follows; held settings sound exactly as
    set. The maths is kernels::processUnified.
    Threads: as FilterTopology; nothing allocates after construction. */
class UnifiedSVF : public FilterTopology,
                   public kernels::UnifiedCascade,
                   public kernels::CascadeState<double>
{
public:
    UnifiedSVF();
    ~UnifiedSVF() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    void processBlock (float* samples, int numSamples) noexcept override;

    /** cutoffHz in Hz. Outside the gain modes value2 is the stage Q and value3
        the drive (feedback); in the gain modes value2 is the boost read on a
        0..10 scale and value3 the Q. value4 is the stage count, clamped 1..8. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    /** Largest gain of the stage chain H^n (H = 1 / (s^2 + k s + 1)) at the
        frequencies where its phase is an odd multiple of 180 degrees; the
        global feedback must stay below its inverse. 1 for n < 2. */
    static double getPeakLoopGain (double k, int n) noexcept { return kernels::unifiedPeakLoopGain (k, n); }

    /** Share of unity loop gain the global feedback may use. */
    static constexpr double loopGainMargin = kernels::unifiedLoopGainMargin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnifiedSVF)
};
