#pragma once

#include "eq/topologies/CombResonator.h"

/** "Robot": a feedback comb whose pitch comes from "Tuning" (a note from C1 to
    C8) and whose loop holds a state-variable filter at the band's cutoff in the
    band's filter mode, followed by a 20 Hz high-pass. The signal written back
    into the delay line is soft-clipped; the output is the wet loop signal only.

    The loop is that of CombLoop; a pitch jump also clears the loop filter.
    Threads: as FilterTopology; processSample and setParameters never allocate. */
class AdvancedComb : public CombLoop
{
public:
    AdvancedComb();
    ~AdvancedComb() override;

    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** cutoffHz: loop-filter cutoff in Hz; value2 "Tone" 0..100 % (feedback);
        value3 the loop filter's Q, or the boost in dB in the gain modes;
        value4 "Tuning" 0..10 (notes 24 to 108). */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    float feedbackRaw = 0.5f;       ///< From "Tone" before the loop-gain limit.
    float feedback = 0.5f;          ///< Feedback actually applied.
    double s1 = 0.0, s2 = 0.0;      ///< Loop filter states.
    float g = 0.0f;
    float k = 0.707f;               ///< Loop filter damping, used as is.
    float delayCompensation = 0.0f; ///< Loop filter delay taken off the loop, samples.

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedComb)
};
