#pragma once

#include "eq/topologies/FilterTopology.h"

/** Clean cascade of up to eight trapezoidal state-variable stages, single
    precision. The stage count follows the slope (12 dB per octave per stage,
    fractional counts blended), stage Q follows a Butterworth distribution with
    the resonance shared by the stages, the gain modes boost or cut inside every
    stage, and the cutoff can be offset between the two channels (spread).

    Slope, spread, boost and the per-stage mixes are updated every 64th
    setParameters call (forceParameterUpdate makes the next call do it);
    cutoff and resonance at every call. A mode change reaches the stage mixes at
    the next order update. Factory index 0, and the factory's fallback. */
class CleanSVF : public FilterTopology
{
public:
    CleanSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    /** Both channels' stages side by side when `partner` is of this class;
        same result as two processSample calls. Subclasses that change
        processSample must override this as well. */
    void processSamplePair (FilterTopology& partner, float& left, float& right) noexcept override;
    /** cutoff Hz; resonance (boost dB in the gain modes); spread 0..100 %; slope dB/oct. */
    void setParameters (float cutoff, float resonance, float spread, float slope) noexcept override;
    void updateCoefficients() noexcept override;
    void updateOrder() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    /** Display magnitude of a cascade of state-variable stages: per stage the
        coefficient G, damping R (k = 2R), gain A and weight w. Modes 1-4 blend
        each stage response with its input by w, modes 5-7 spread the gain,
        other modes are drawn flat. Shared by the cascades built on this one. */
    static float cascadeMagnitude (int mode, float hz, float rate, const float* G, const float* R,
                                   const float* A, const float* weight) noexcept;

protected:
    /** The order work: slope-derived order, spread, boost, then updateOrder(). */
    void applySlopeSettings (float value2, float value3, float slope) noexcept;

    /** Writes every stage's g and the values derived from g and stageR (k + g,
        1 / (1 + g (k + g))); when the damping has changed since the last call
        (see dampingChanged), first the k-scaled band-pass mixes. Runs at every
        setParameters call, so it only does the work that follows the cutoff. */
    void setStageCoefficients (float g) noexcept;

    /** True (and remembered) when the resonance differs from the one the stage
        damping was last computed for, or when the order work or a mode change
        has invalidated the damping. Clears the invalidation. */
    bool dampingChanged() noexcept;

    /** One stage of processSample on x. */
    inline float processStage (int i, float x, float dry) noexcept;

    float cutoffScale = 1.0f;
    float stageQ[maxStages] { 0.707f };
    float stageBandPassMix[maxStages] {};
    float inverseOrder = 1.0f;
    int activeStages = 1;
    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    float maxCutoff = 0.49f * 44100.0f;
    float s1[maxStages] {};
    float s2[maxStages] {};
    ButterworthQTable butterworthQ {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float order = 1.0f;
    float spread = 0.0f;
    float boost = 0.0f;
    float peakQ = 0.707f;

    float stageWeight[maxStages] {};
    float stageG[maxStages] {};
    float stageA[maxStages] { 1.0f };
    float stageR[maxStages] { 0.707f };
    float stageKG[maxStages] {};
    float stageA1[maxStages] { 1.0f };
    float stageLowPassMix[maxStages] {};
    float stageKBandPassMix[maxStages] {};
    float stageHighPassMix[maxStages] {};

    // Cache of the damping work, which only follows the resonance, the order
    // work and the mode: a settings ramp of the cutoff alone skips it.
    float stageK[maxStages] { 2.0f * 0.707f }; ///< 2 stageR
    float dampingResonance = 0.0f;             ///< Resonance the damping was computed for.
    bool dampingValid = false;
};
