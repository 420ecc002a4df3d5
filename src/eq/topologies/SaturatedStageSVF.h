#pragma once

#include "eq/topologies/FilterTopology.h"

/** "Warm": linear state-variable stages whose mixed outputs each pass through
    an asymmetric soft saturator (a bias that grows with the drive), followed by
    a slow DC tracker that removes the offset. The drive is shared out over the
    active stages. Double precision, saturator in float.

    Order, boost and stage Q follow every 64th setParameters call; cutoff,
    resonance and drive every call. A non-finite result clears all state and
    returns 0. Factory index 2. */
class SaturatedStageSVF : public FilterTopology
{
public:
    SaturatedStageSVF();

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
    void setFilterMode (int mode) noexcept override;

protected:
    /** One stage of processSample on y. */
    inline double processStage (int i, double y) noexcept;
    /** The output scaling and non-finite guard at the end of processSample. */
    inline float finish (double y) noexcept;
    /** Per-stage values for the sample loop, from stageG, stageR, stageA and modeMix. */
    void updateStageTerms() noexcept;

    float stageQ[maxStages] { 0.707f };
    float inverseOrder = 1.0f;
    int activeStages = 1;
    double sampleRate = 44100.0;
    float inverseSampleRate = 1.0f / 44100.0f;
    float maxCutoff = 0.49f * 44100.0f;
    double s1[maxStages] {};
    double s2[maxStages] {};
    double dcLevel[maxStages] {};
    ButterworthQTable butterworthQ {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float order = 1.0f;
    float inverseActiveStages = 1.0f;
    double driveGain = 1.0;
    double inverseDrive = 1.0;
    double saturationBias = 0.05;
    double biasOffset = 0.0;
    float boost = 0.0f;
    float peakQ = 0.707f;
    float stageWeight[maxStages] {};
    float stageG[maxStages] {};
    float stageA[maxStages] { 1.0f };
    float stageR[maxStages] { 0.707f };

    // Sample-loop terms, derived from the values above whenever they change.
    double stageKd[maxStages] {};          ///< k = 2 stageR
    double stageKGd[maxStages] {};         ///< k + g
    double stageInverseDenominator[maxStages] {}; ///< 1 / ((k + g) g + 1)
    double stageLowMix[maxStages] {};      ///< (A - 1) lowShelf + lowPass
    double stageBandMix[maxStages] {};     ///< (A - 1) peak + bandPass
    double stageHighMix[maxStages] {};     ///< (A - 1) highShelf + highPass

    // Cache of the damping work, which follows the resonance, the order work
    // and the mode only: a ramp of the cutoff alone skips it.
    float dampingResonance = 0.0f;
    bool dampingValid = false;
};
