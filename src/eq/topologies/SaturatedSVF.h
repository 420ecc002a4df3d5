#pragma once

#include "eq/topologies/FilterTopology.h"

/** "Analog": the state-variable cascade with a hyperbolic tangent in each
    stage's feedback path, solved per sample with four Newton steps, soft-limited
    integrator states, and a fixed random cutoff deviation of up to +-1.5 % per
    stage (component tolerance, drawn at construction). Double precision.

    The order, boost, stage Q and resonance distribution are updated every 64th
    setParameters call; cutoff and drive at every call. A non-finite result is
    returned as 0. Factory index 1. */
class SaturatedSVF : public FilterTopology
{
public:
    /** Draws the stage tolerances from a randomly seeded generator. */
    SaturatedSVF();

    /** Draws the stage tolerances from a generator with the given seed
        (reproducible instances, for tests and measurements). */
    explicit SaturatedSVF (juce::int64 toleranceSeed);

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    /** Both channels' stages side by side when `partner` is of this class;
        same result as two processSample calls. */
    void processSamplePair (FilterTopology& partner, float& left, float& right) noexcept override;
    /** cutoff Hz; resonance (boost dB in the gain modes); drive 0..100 %; slope dB/oct. */
    void setParameters (float cutoff, float resonance, float drive, float slope) noexcept override;
    void updateCoefficients() noexcept override;
    void updateOrder() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    /** Standard mixes for modes 1 to 7; every other mode runs as low-pass. */
    void setFilterMode (int mode) noexcept override;

    /** Per-stage cutoff factor 1 + 0.015 (2r - 1), fixed at construction. */
    float getTolerance (int stage) const noexcept { return detune[juce::jlimit (0, maxStages - 1, stage)]; }

protected:
    /** The solve of one stage for one sample: the stage input, the states
        before the update and the band-pass value v found so far. */
    struct StageSolve
    {
        double y = 0.0, input = 0.0, state1 = 0.0, state2 = 0.0, v = 0.0;
        bool solved = false; ///< no further Newton step can change v beyond rounding
    };

    /** Starts the solve of stage i on input y at v = s1 (or takes the saturated value). */
    inline StageSolve beginStage (int i, double y) const noexcept;
    /** One Newton step of stage i; marks the solve ended once further steps cannot matter. */
    inline void newtonStep (int i, StageSolve& solve) const noexcept;
    /** Updates the states of stage i from its solve and returns the stage output. */
    inline double endStage (int i, const StageSolve& solve) noexcept;
    /** One stage of processSample on y: the Newton solve, the soft-limited
        states and the stage mix. */
    inline double processStage (int i, double y) noexcept;

    double sampleRate = 44100.0;
    double s1[maxStages] {};
    double s2[maxStages] {};
    ButterworthQTable butterworthQ {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float order = 1.0f;
    double boost = 0.0;
    float peakQ = 0.707f;
    double driveGain = 1.0;
    double inverseDrive = 1.0;
    float detune[maxStages] {};
    float stageQ[maxStages] { 0.707f };
    int activeStages = 1;
    float stageA[maxStages] { 1.0f };
    float stageWeight[maxStages] {};

    // Sample-loop terms per stage, derived whenever the coefficients change.
    double stageK[maxStages] {};            ///< k = 2 stageDamping
    double stageKG[maxStages] {};           ///< k + g
    double stageLowMix[maxStages] {};       ///< (A - 1) lowShelf + lowPass
    double stageBandMix[maxStages] {};      ///< (A - 1) peak + bandPass
    double stageHighMix[maxStages] {};      ///< (A - 1) highShelf + highPass
    double stageCurvature[maxStages] {};    ///< bound of |F''| / 2 of the stage equation, without the drive

    // The damping follows only the order work and the mode.
    bool dampingValid = false;
};
