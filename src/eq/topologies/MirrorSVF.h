#pragma once

#include "eq/topologies/FilterTopology.h"

/** "Mirror": two double-precision state-variable cascades on the same signal,
    cascade A at the cutoff with the chosen mode and cascade B at the cutoff
    mirrored around the "Center" point of the normalised (mel) frequency scale,
    with the mirrored mode (low-pass becomes high-pass, low shelf high shelf).
    The two are summed with a mode-dependent gain rule.

    No throttle: every setParameters call recomputes everything (frequency
    conversions and powers included). A non-finite result clears the state and
    returns 0. Factory index 16; SkewedMirror shares all of it. */
class MirrorSVF : public FilterTopology
{
public:
    MirrorSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    /** Both channels' stages side by side when `partner` is of this class;
        same result as two processSample calls. */
    void processSamplePair (FilterTopology& partner, float& left, float& right) noexcept override;
    /** cutoff Hz; resonance (boost dB in the gain modes); centre 25..75 %; slope dB/oct. */
    void setParameters (float cutoff, float resonance, float centre, float slope) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    /** The mirrored frequency of cascade B for the current settings, in Hz. */
    float getMirroredFrequency() const noexcept { return mirroredHz; }

protected:
    /** For SkewedMirror: crossfade the cascades by the cutoff position instead
        of summing them. */
    explicit MirrorSVF (bool crossfadeByPosition);

    /** The part of updateCoefficients that does not follow the cutoff: stage
        damping, gain and weights, the resonance factor. */
    void updateShape() noexcept;
    /** The per-stage mix terms and the dry weight of the sample loop, from the
        mode weights, stageGain and dryGain. */
    void updateMixTerms() noexcept;

    /** One stage of processSample on x. */
    inline double processStage (int i, double x) noexcept;
    /** The non-finite guard at the end of processSample. */
    inline float finish (double x) noexcept;

    double sampleRate = 44100.0;
    double s1A[maxStages] {}, s2A[maxStages] {}, s1B[maxStages] {}, s2B[maxStages] {};
    float stageGA[maxStages] {};
    float stageGB[maxStages] {};
    ButterworthQTable butterworthQ {};
    double mixA[numModeMixWeights] {};
    double mixB[numModeMixWeights] {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float boost = 0.0f;
    float centre = 0.5f;
    float order = 1.0f;
    float stageWeight[maxStages] {};
    float wetGain = 1.0f;
    float peakQ = 0.707f;
    double dryGain = 0.0;
    float skewA = 0.0f;
    float skewB = 0.0f;

    const bool skewed;
    float mirroredHz = 1000.0f;
    // Per-stage values derived in updateCoefficients for the sample loop.
    double stageK[maxStages] {};
    double stageA1A[maxStages] {};
    double stageA1B[maxStages] {};
    // Mix terms of each cascade, (A - 1) times the boost weight plus the filter
    // weight, per stage; and what processStage adds besides the cascades.
    double stageLowA[maxStages] {}, stageBandA[maxStages] {}, stageHighA[maxStages] {};
    double stageLowB[maxStages] {}, stageBandB[maxStages] {}, stageHighB[maxStages] {};
    double stageNotchTerm[maxStages] {};  ///< n of the notch modes, else 0
    double sampleDry = 0.0;               ///< dry weight of the sample loop

    // Cache of the work that does not follow the cutoff: it is redone when the
    // order, boost, resonance, peak Q or mode change (exact comparisons).
    bool shapeValid = false;
    float shapeOrder = 0.0f, shapeBoost = 0.0f, shapeResonance = 0.0f, shapePeakQ = 0.0f;
    float stageGainFactor = 1.0f;         ///< C, the per-stage gain
    float resonanceFactor = 1.0f;         ///< q
    // Positions of 20 Hz and 0.49 x the rate on the normalised scale, for `positionRate`.
    double positionRate = 0.0;
    float lowPosition = 0.0f, highPosition = 1.0f;
};
