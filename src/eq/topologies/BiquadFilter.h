#pragma once

#include "eq/kernels/SallenKeyKorgBiquad.h"
#include "eq/topologies/KernelTopology.h"

#include <array>

/** Up to eight identical biquad sections in series with the coefficient
    recipes of juce::dsp::IIR (low-pass, high-pass, band-pass, notch, low
    shelf, high shelf, peak) and an output gain rule.

    Each section runs the recipe's transfer function as a state-variable stage
    with mixed outputs (kernels::BiquadSection) instead of a direct form, so
    that moving settings cannot release a burst from its states; a section
    whose damping rises keeps its band-pass energy. Coefficients are
    recomputed lazily: setParameters only marks them dirty and the next sample
    (or block, or chain) recomputes them, without allocating. Threads: as
    FilterTopology. */
class BiquadFilter : public KernelTopology<BiquadFilter, topologyfamilies::Biquad>,
                     private topologyfamilies::BiquadSections,
                     private topologyfamilies::BiquadStates
{
public:
    static constexpr float minQ = 0.01f;       ///< Smallest section Q the recipes get.
    static constexpr float maxShelfQ = 0.707f; ///< Largest section Q of a shelf.

    BiquadFilter();
    ~BiquadFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;

    /** freqHz in Hz; value2 the section Q (raised to minQ at least); value3
        gain amount, clamped 0..1 (0..24 dB output, or a -24..24 dB shelf in
        modes 5 to 7); value4 the stage count, 1..8. */
    void setParameters (float freqHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    void updatePendingCoefficients() noexcept override { updateIfPending(); }
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;

    /** Section coefficients (b0, b1, b2, a0, a1, a2) for the stored settings at
        `rate`, the numerator already scaled by the section gain. */
    template <typename T>
    std::array<T, 6> makeSectionCoefficients (double rate) const noexcept;

    double sampleRate = 44100.0;
    float frequency = 1000.0f;
    float q = 0.707f;
    float gainAmount = 0.0f;
    float order = 1.0f;
    bool coefficientsDirty = true;

private:
    friend KernelTopology;

    /** Recomputes the coefficients when settings arrived since. */
    void updateIfPending() noexcept
    {
        if (coefficientsDirty)
            updateCoefficients();
    }
    /** True when the sections are those of the current settings. */
    bool coefficientsCurrent() const noexcept { return ! coefficientsDirty; }

    int numSections() const noexcept { return juce::jmin ((int) std::ceil (order), (int) maxStages); }

    double sectionK = 0.0; ///< damping of the section

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BiquadFilter)
};
