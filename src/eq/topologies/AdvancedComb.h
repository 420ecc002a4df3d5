#pragma once

#include "eq/topologies/CombResonator.h"

/** "Robot": a feedback comb whose pitch comes from "Tuning" (a note from C1 to
    C8) and whose loop holds a state-variable filter at the band's cutoff in the
    band's filter mode, followed by a 20 Hz high-pass. The signal written back
    into the delay line is soft-clipped; the output is the wet loop signal only
    (kernels::processAdvancedComb).

    The loop is that of CombLoop; a pitch jump also clears the loop filter.
    Threads: as FilterTopology; processSample and setParameters never allocate. */
class AdvancedComb : public CombLoop, public kernels::AdvancedCombData
{
public:
    AdvancedComb();
    ~AdvancedComb() override;

    void reset() noexcept override;
    float processSample (float x) noexcept override;
    void processBlock (float* samples, int numSamples) noexcept override;

    /** cutoffHz: loop-filter cutoff in Hz; value2 "Tone" 0..100 % (feedback);
        value3 the loop filter's Q, or the boost in dB in the gain modes;
        value4 "Tuning" 0..10 (notes 24 to 108). */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedComb)
};
