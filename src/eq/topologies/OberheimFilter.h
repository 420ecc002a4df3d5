#pragma once

#include "eq/topologies/FilterTopology.h"

/** A cascade of eight state-variable stages whose damping path saturates
    (tanh on the band-pass signal, solved per sample with four bracketed Newton
    steps), with an input soft clipper and a drive-dependent make-up gain per
    stage. The stage dampings are Butterworth values divided by a resonance root
    from the shared root table; the slope blends the stage count in.

    Threads: as FilterTopology; nothing allocates after construction. */
class OberheimFilter : public FilterTopology
{
public:
    OberheimFilter();
    ~OberheimFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    /** Runs both channels' stages side by side when `partner` is an
        OberheimFilter; the same result as two processSample calls. */
    void processSamplePair (FilterTopology& partner, float& left, float& right) noexcept override;

    /** cutoffHz in Hz; value2 resonance 0..10 (and the boost in dB in the gain
        modes); value3 drive 0..100 %; value4 slope in dB per octave. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    double sampleRate = 44100.0;
    double s1[maxStages] {}, s2[maxStages] {};
    float cutoff = 1000.0f;
    float q = 0.707f;
    float gainFactor = 1.0f;        ///< Input drive, 1..10.
    float order = 1.0f;             ///< Stage count 1..8, fractional.
    float boost = 0.0f;             ///< dB, gain modes.
    float g = 0.0f;
    float stageK[maxStages] {};
    float stageWeight[maxStages] {};

private:
    /** One stage of processSample on y: the damping solve, the states and the
        stage mix, blended by the stage weight. */
    inline double processStage (int stage, double y) noexcept;
    /** Solves one stage from the linear start with four bracketed Newton
        steps; the path taken whenever the fast solve cannot vouch for the
        same result. `root` is the settled root of the fast solve (NaN when
        there is none): the path stops early once it is certain to end there. */
    double solveFromLinearStart (int stage, double u, double rest, double root) noexcept;
    void updateOutputMix() noexcept;

    // Work derived from the settings, redone only when its inputs change:
    // the resonance, boost and slope move the stage dampings and gains, the
    // cutoff moves only g.
    float dampingQ = -1.0f, dampingBoost = 0.0f, dampingOrder = -1.0f;
    double stageKg[maxStages] {};        ///< k g per stage.
    double stageBound[maxStages] {};     ///< Newton error constant 0.385 (k g / (1 + g^2))^2.
    double onePlusG2 = 1.0;
    double outLowPass = 0.0, outDry = 0.0, outBandPass = 0.0, outHighPass = 0.0; ///< Stage output weights, make-up included.
    double stageHighPassWeight[maxStages] {}, stageS1Weight[maxStages] {}; ///< Stage output per unit of hp, s1 ...
    double stageS2Weight[maxStages] {}, stageInputWeight[maxStages] {};    ///< ... s2 and the stage input, weight included.

    // Where each stage last evaluated its tanh: the next sample's solve starts
    // from the tangent there.
    double lastArgument[maxStages] {}, lastTanh[maxStages] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OberheimFilter)
};
