#pragma once

#include "eq/kernels/MorphCascade.h"
#include "eq/topologies/KernelTopology.h"

#include <array>

/** "Metamorph": a double-precision state-variable cascade whose morph position
    follows the cutoff on the mel scale, so that sweeping the cutoff upwards
    morphs the filter from its first shape to its last (low-pass to high-pass
    in mode 9). Outside the gain modes the third value drives a soft saturator
    in front of the cascade; in the gain modes it is the resonance (times 10).
    Its band-pass output is not scaled by the damping.

    Order and stage gain follow every 64th setParameters call; cutoff, morph,
    resonance and drive every call. A non-finite result clears the state and
    returns 0. Factory index 14. */
class MetamorphFilter : public KernelTopology<MetamorphFilter, topologyfamilies::Metamorph>,
                        protected kernels::MetamorphCascade,
                        protected kernels::CascadeState<double>
{
public:
    MetamorphFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    /** cutoff Hz; resonance (boost dB in the gain modes); drive 0..100 % (resonance
        0..100 % in the gain modes); slope dB/oct. */
    void setParameters (float cutoff, float resonance, float drive, float slope) noexcept override;
    void updateCoefficients() noexcept override;
    void updateOrder() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;
    bool supportsMorphModes() const noexcept override { return true; }

    /** Applies the morph law to filterMode and the current morph position. */
    void updateMorphWeights() noexcept;

    /** Morph position (0..1) of a cutoff in Hz, from the mel table. */
    static float morphForCutoff (float cutoffHz) noexcept;

    /** 256 normalised mel positions of 20 + 19980 i / 255 Hz; built once per
        process on first use (thread-safe). */
    static const std::array<float, 256>& getMelTable();

protected:
    // Cache of the damping work, which follows the resonance, the order work
    // and the mode only: a ramp of the cutoff alone skips it.
    float dampingResonance = 0.0f;
    bool dampingValid = false;

private:
    friend KernelTopology;
};
