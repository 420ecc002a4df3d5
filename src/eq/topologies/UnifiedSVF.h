#pragma once

#include "eq/topologies/FilterTopology.h"

/** Up to eight identical state-variable stages in series, each fed by the
    previous stage's low-pass output, with a global feedback from the last
    low-pass output back to the input that is solved without delay in closed
    form. The filter mode is applied stage by stage along an output chain and
    the result is blended between whole stage counts.

    The global feedback is bounded so that the loop gain stays below one at
    every frequency where the stage chain turns the feedback positive; the
    cascade therefore never runs away. Threads: as FilterTopology; nothing
    allocates after construction. */
class UnifiedSVF : public FilterTopology
{
public:
    UnifiedSVF();
    ~UnifiedSVF() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** cutoffHz in Hz. Outside the gain modes value2 is the stage Q and value3
        the drive (feedback); in the gain modes value2 is the boost read on a
        0..10 scale and value3 the Q. value4 is the stage count, clamped 1..8. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    /** Largest gain of the stage chain H^n (H = 1 / (s^2 + k s + 1)) at the
        frequencies where its phase is an odd multiple of 180 degrees; the
        global feedback must stay below its inverse. 1 for n < 2. */
    static double getPeakLoopGain (double k, int n) noexcept;

    /** Share of unity loop gain the global feedback may use. */
    static constexpr double loopGainMargin = 0.9;

    double sampleRate = 44100.0;
    double s1[maxStages] {}, s2[maxStages] {};
    float cutoff = 1000.0f;
    float q = 0.707f;
    float gainFactor = 1.0f;
    float order = 1.0f;
    float g = 0.0f;
    float k = 0.707f;
    float feedback = 0.0f;

private:
    template <int Mode>
    float processStages (double x, int n) noexcept;

    // Derived on each coefficient update so the sample loop only multiplies.
    // k and the feedback bound depend on Q, slope and drive; they are redone
    // only when one of those moves.
    float shapeQ = -1.0f, shapeOrder = -1.0f, shapeGain = -1.0f;
    int stageCount = 1;             ///< max (1, ceil (order)), at most 8.
    int wholeStages = 1;            ///< min (stageCount, integer part of order).
    double blend = 0.0;             ///< order - wholeStages.
    double kPlusG = 0.0, invD = 1.0, E = 0.0, g2 = 0.0, invLoopD = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnifiedSVF)
};
