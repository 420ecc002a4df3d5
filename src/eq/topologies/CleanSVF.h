#pragma once

#include "eq/kernels/SvfCascade.h"
#include "eq/topologies/KernelTopology.h"

/** Clean cascade of up to eight trapezoidal state-variable stages, single
    precision. The stage count follows the slope (12 dB per octave per stage,
    fractional counts blended), stage Q follows a Butterworth distribution with
    the resonance shared by the stages, the gain modes boost or cut inside every
    stage, and the cutoff can be offset between the two channels (spread).

    Slope, spread, boost and the per-stage mixes are updated every 64th
    setParameters call (forceParameterUpdate makes the next call do it);
    cutoff and resonance at every call. A mode change reaches the stage mixes at
    the next order update. Factory index 0, and the factory's fallback.

    The maths is the clean cascade kernel (kernels/SvfCascade.h); this class
    holds its coefficients and states and calls it. Its stages run as lanes of
    the clean chain family. */
class CleanSVF : public KernelTopology<CleanSVF, topologyfamilies::Clean>,
                 protected kernels::CleanCascade,
                 protected kernels::CascadeState<float>
{
public:
    CleanSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    /** cutoff Hz; resonance (boost dB in the gain modes); spread 0..100 %; slope dB/oct. */
    void setParameters (float cutoff, float resonance, float spread, float slope) noexcept override;
    void updateCoefficients() noexcept override;
    void updateOrder() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    /** Display magnitude of a cascade of state-variable stages (see
        kernels::cascadeMagnitude). Shared by the cascades built on this one. */
    static float cascadeMagnitude (int mode, float hz, float rate, const float* G, const float* R,
                                   const float* A, const float* weight) noexcept;

protected:
    /** For the classes built on this one: `kind` is their own factory id. */
    explicit CleanSVF (TopologyId kind);

    /** The order work: slope-derived order, spread, boost, then updateOrder(). */
    void applySlopeSettings (float value2, float value3, float slope) noexcept;

    /** Writes every stage's g and what follows from g and the damping, the
        lane coefficients included. Runs at every setParameters call, so it
        only does the work that follows the cutoff. */
    void setStageCoefficients (float g) noexcept;

    /** Brings the stages' dry weight to the mode mix at once. */
    void refreshDryWeight() noexcept;

    /** True (and remembered) when the resonance differs from the one the stage
        damping was last computed for, or when the order work or a mode change
        has invalidated the damping. Clears the invalidation. */
    bool dampingChanged() noexcept;

    // Cache of the damping work, which only follows the resonance, the order
    // work and the mode: a settings ramp of the cutoff alone skips it.
    float dampingResonance = 0.0f;  ///< Resonance the damping was computed for.
    bool dampingValid = false;

private:
    friend KernelTopology;
};
