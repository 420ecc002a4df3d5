#pragma once

#include "eq/topologies/FilterTopology.h"

/** "Mirror": two double-precision state-variable cascades on the same signal,
    cascade A at the cutoff with the chosen mode and cascade B at the cutoff
    mirrored around the "Center" point of the normalised (mel) frequency scale,
    with the mirrored mode (low-pass becomes high-pass, low shelf high shelf).
    The two are summed with a mode-dependent gain rule.

    No throttle: the coefficients (frequency conversions and powers included)
    follow every setParameters call. They are derived when the next sample is
    filtered (or at once after forceParameterUpdate), so that the two channels
    of a band, which always receive identical settings, derive them once per
    sample in processSamplePair. A non-finite result clears the state and
    returns 0. Factory index 16; SkewedMirror shares all of it. */
class MirrorSVF : public FilterTopology
{
public:
    MirrorSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    /** Both channels side by side when `partner` is of this class; same result
        as two processSample calls. When both hold identical settings the
        coefficients are derived once and used for both. Audio thread. */
    void processSamplePair (FilterTopology& partner, float& left, float& right) noexcept override;
    /** cutoff Hz; resonance (boost dB in the gain modes); centre 25..75 %; slope dB/oct.
        Stores the settings; the coefficients follow before the next sample
        (at once after forceParameterUpdate). Audio thread; no allocation. */
    void setParameters (float cutoff, float resonance, float centre, float slope) noexcept override;
    /** Derives every coefficient from the stored settings at once. */
    void updateCoefficients() noexcept override;
    /** Makes the next setParameters derive the coefficients at once. */
    void forceParameterUpdate() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    /** Stores the mode; the weights and gains follow with the next coefficient update. */
    void setFilterMode (int mode) noexcept override;

    /** The mirrored frequency of cascade B for the current settings, in Hz. */
    float getMirroredFrequency() const noexcept;

protected:
    /** For SkewedMirror: crossfade the cascades by the cutoff position instead
        of summing them. */
    explicit MirrorSVF (bool crossfadeByPosition);

    /** The part of the coefficients that does not follow the cutoff. */
    struct Shape
    {
        float damping[maxStages] {};   ///< stage damping R
        float gain[maxStages] {};      ///< stage gain A (= C)
        float weight[maxStages] {};
        float stageGainFactor = 1.0f;  ///< C
    };

    /** The part that follows the cutoff and the centre. */
    struct CutoffTerms
    {
        float mirroredHz = 1000.0f;
        float gA = 0.0f, gB = 0.0f;
        float wetGain = 1.0f;
        double dryGain = 0.0;
        float skewA = 0.0f, skewB = 0.0f;
    };

    /** Sample-loop coefficients per stage. Each stage is linear in its input x:
        per cascade hp = a1 x + h0, bp = beta x + b0, lp = lambda x + l0, where
        the offsets h0, b0, l0 follow from the states alone; the stage output is
        slope x + (the out* weights applied to the offsets). So the offsets of all
        stages are worked out side by side and only one multiply-add per stage
        waits on the previous stage's output. */
    struct Kernel
    {
        alignas (16) double gA[maxStages] {}, a1A[maxStages] {}, c1A[maxStages] {}, betaA[maxStages] {}, lambdaA[maxStages] {};
        alignas (16) double gB[maxStages] {}, a1B[maxStages] {}, c1B[maxStages] {}, betaB[maxStages] {}, lambdaB[maxStages] {};
        alignas (16) double outLowA[maxStages] {}, outBandA[maxStages] {}, outHighA[maxStages] {};
        alignas (16) double outLowB[maxStages] {}, outBandB[maxStages] {}, outHighB[maxStages] {};
        alignas (16) double slope[maxStages] {};
    };

    /** Per-stage terms of the kernel that follow the shape and the mode only. */
    struct StageTerms
    {
        alignas (16) double damping[maxStages] {}, weight[maxStages] {};
        alignas (16) double lowA[maxStages] {}, bandA[maxStages] {}, highA[maxStages] {};
        alignas (16) double lowB[maxStages] {}, bandB[maxStages] {}, highB[maxStages] {};
    };

    Shape computeShape() const noexcept;
    CutoffTerms computeCutoffTerms (const Shape& shape) const noexcept;
    /** Derives the coefficients when settings arrived since the last derivation. */
    void updateIfPending() noexcept { if (coefficientsPending) updateCoefficients(); }
    /** True when `other` holds bit-identical settings, so that it derives the
        same coefficients. */
    bool hasSettingsOf (const MirrorSVF& other) const noexcept;
    /** Works out `stageTerms` from the stage values and the mode weights. */
    void updateStageTerms() noexcept;
    /** Works out `kernel` from the stage terms, frequency coefficients and gains. */
    void updateKernel() noexcept;

    /** Filters one sample through all eight stages with kernel `k`. */
    inline double processStages (const Kernel& k, double x) noexcept;
    /** The non-finite guard at the end of processSample. */
    inline float finish (double x) noexcept;

    float magnitudeAt (float hz, float rate, const Shape& shape, const CutoffTerms& terms) const noexcept;

    double sampleRate = 44100.0;
    alignas (16) double s1A[maxStages] {};
    alignas (16) double s2A[maxStages] {};
    alignas (16) double s1B[maxStages] {};
    alignas (16) double s2B[maxStages] {};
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
    double sampleDry = 0.0;               ///< dry weight of the sample loop
    StageTerms stageTerms;
    Kernel kernel;

    bool coefficientsPending = true;      ///< settings stored, coefficients not yet derived
    bool deriveAtOnce = false;            ///< set by forceParameterUpdate

    // Cache of the work that does not follow the cutoff: it is redone when the
    // order, boost, resonance, peak Q or mode change (exact comparisons).
    bool shapeValid = false;
    float shapeOrder = 0.0f, shapeBoost = 0.0f, shapeResonance = 0.0f, shapePeakQ = 0.0f;
    Shape shape;
    // Positions of 20 Hz and 0.49 x the rate on the normalised scale, for `positionRate`.
    double positionRate = 0.0;
    float lowPosition = 0.0f, highPosition = 1.0f;
};
