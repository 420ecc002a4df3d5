#pragma once

#include "eq/topologies/FilterTopology.h"

#include <array>

/** Up to eight identical biquad sections in series on JUCE's IIR filter, with
    the coefficient recipes of juce::dsp::IIR (low-pass, high-pass, band-pass,
    notch, low shelf, high shelf, peak) and an output gain rule.

    Coefficients are recomputed lazily: setParameters only marks them dirty and
    the next processSample recomputes them into the one coefficient object all
    sections share, without allocating. Threads: as FilterTopology. */
class BiquadFilter : public FilterTopology
{
public:
    static constexpr float minQ = 0.01f; ///< Smallest section Q the recipes get.

    BiquadFilter();
    ~BiquadFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** freqHz in Hz; value2 the section Q (raised to minQ at least); value3
        gain amount, clamped 0..1 (0..24 dB output, or a -24..24 dB shelf in
        modes 5 to 7); value4 the stage count, 1..8. */
    void setParameters (float freqHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    /** Section coefficients (b0, b1, b2, a0, a1, a2) for the stored settings at
        `rate`, the numerator already scaled by the section gain. */
    template <typename T>
    std::array<T, 6> makeSectionCoefficients (double rate) const noexcept;

    double sampleRate = 44100.0;
    juce::dsp::IIR::Coefficients<double>::Ptr sharedCoefficients;
    std::array<juce::dsp::IIR::Filter<double>, maxStages> sections;
    float frequency = 1000.0f;
    float q = 0.707f;
    float gainAmount = 0.0f;
    float order = 1.0f;
    bool coefficientsDirty = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BiquadFilter)
};
