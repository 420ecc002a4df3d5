#pragma once

#include "eq/kernels/MirrorCascade.h"
#include "eq/topologies/KernelTopology.h"

/** "Mirror": two double-precision state-variable cascades on the same signal,
    cascade A at the cutoff with the chosen mode and cascade B at the cutoff
    mirrored around the "Center" point of the normalised (mel) frequency scale,
    with the mirrored mode (low-pass becomes high-pass, low shelf high shelf).
    The two are summed with a mode-dependent gain rule.

    No throttle: the coefficients (frequency conversions and powers included)
    follow every setParameters call. They are derived when the next sample is
    filtered (or at once after forceParameterUpdate), so that several calls
    between two samples cost one derivation. When a stage's damping rises, both
    cascades keep their band-pass energy. A non-finite result clears the state
    and returns 0. Factory index 16; SkewedMirror shares all of it. The stages
    are kernels::MirrorStage lanes (mirror chain family). */
class MirrorSVF : public KernelTopology<MirrorSVF, topologyfamilies::Mirror>,
                  protected topologyfamilies::MirrorLanes,
                  protected kernels::MirrorState
{
public:
    MirrorSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    /** cutoff Hz; resonance (boost dB in the gain modes); centre 25..75 %; slope dB/oct.
        Stores the settings; the coefficients follow before the next sample
        (at once after forceParameterUpdate). Audio thread; no allocation. */
    void setParameters (float cutoff, float resonance, float centre, float slope) noexcept override;
    /** Derives every coefficient from the stored settings at once. */
    void updateCoefficients() noexcept override;
    /** Makes the next setParameters derive the coefficients at once. */
    void forceParameterUpdate() noexcept override;
    /** Derives the coefficients now when settings arrived since. */
    void updatePendingCoefficients() noexcept override { updateIfPending(); }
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

    Shape computeShape() const noexcept;
    CutoffTerms computeCutoffTerms (const Shape& shape) const noexcept;
    /** Derives the coefficients when settings arrived since the last derivation. */
    void updateIfPending() noexcept { if (coefficientsPending) updateCoefficients(); }
    /** True when the coefficients (and so the lanes) follow the current settings. */
    bool coefficientsCurrent() const noexcept { return ! coefficientsPending; }
    /** The kernel's view of the current stage values and gains. */
    kernels::MirrorShape makeKernelShape() const noexcept;

    float magnitudeAt (float hz, float rate, const Shape& shape, const CutoffTerms& terms) const noexcept;

    double sampleRate = 44100.0;
    float stageGA[maxStages] {};
    float stageGB[maxStages] {};
    kernels::ButterworthQTable butterworthQ {};
    double mixA[kernels::numModeMixWeights] {};
    double mixB[kernels::numModeMixWeights] {};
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

private:
    friend KernelTopology;
};
