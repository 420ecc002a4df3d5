#pragma once

#include "eq/kernels/Ladder.h"
#include "eq/topologies/FilterTopology.h"

/** Four-pole transistor-ladder low-pass ("Vintage Ladder"): four identical
    trapezoidal one-pole sections with the fourth pole's output fed back
    through a soft clipper, solved without delay by bracketed Newton steps.

    The slope (12 to 48 dB per octave) blends 1 to 4 poles; high-pass and
    band-pass come from binomial combinations of the pole outputs. In the gain
    modes (5, 6, 7, 11) the pole outputs build shelves and a peak whose blend
    follows "Shape".

    The maths is kernels::processLadder. Threads: as FilterTopology.
    Everything here runs in double precision except the saturator;
    processSample and setParameters never allocate. */
class LadderFilter : public FilterTopology,
                     public kernels::LadderCoefficients,
                     public kernels::LadderState
{
public:
    LadderFilter();
    ~LadderFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    void processBlock (float* samples, int numSamples) noexcept override;

    /** cutoffHz in Hz; value2 resonance (0.01..10) or boost in dB in the gain
        modes; value3 drive 0..100 %; value4 slope 12..48 dB, or "Shape"
        0..100 % in the gain modes. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    /** Feedback gain K for the resonance in use (0.01..10). */
    double getFeedbackGain() const noexcept;

protected:
    explicit LadderFilter (const kernels::LadderVariant& variant);

private:
    const kernels::LadderVariant variant;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LadderFilter)
};
