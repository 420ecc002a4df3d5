#pragma once

#include "eq/kernels/ChordFormant.h"
#include "eq/topologies/FilterTopology.h"

/** "Chord": four state-variable filters in parallel at the cutoff times 1,
    1.25, 1.5 and 2 (root, major third, fifth, octave) sharing one Q. Outside
    mode 7 their outputs are averaged; in mode 7 their band-pass outputs form a
    chord of peaks added to the input.

    The third value (0.1..10 after clamping) is both the input gain into the
    soft clipper and the output gain. States are double; the coefficients are
    recomputed only when the cutoff or the clamped Q changes; a rising damping
    keeps the band-pass energy. While the bank sounds, a rising drive and any
    change of the damping glide at a bounded pace (see
    kernels::ChordCoefficients); held settings sound exactly as set. The maths
    is kernels::processChord. Threads: as FilterTopology. */
class MultiPeakFilter : public FilterTopology,
                        public kernels::ChordCoefficients,
                        public kernels::BankState
{
public:
    static constexpr int numTones = kernels::numChordTones;
    static constexpr const float* chordRatios = kernels::chordToneRatios; ///< 1, 1.25, 1.5, 2

    MultiPeakFilter();
    ~MultiPeakFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    void processBlock (float* samples, int numSamples) noexcept override;

    /** cutoffHz in Hz; value2 Q (clamped 0.1..20); value3 drive (clamped
        0.1..10); value4 peak position (clamped 0..10, -24..+24 dB). */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiPeakFilter)
};
