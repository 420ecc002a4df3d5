#pragma once

#include "eq/topologies/FilterTopology.h"

/** Four-pole transistor-ladder low-pass ("Vintage Ladder"): four identical
    trapezoidal one-pole sections with the fourth pole's output fed back
    through a soft clipper, solved without delay by bracketed Newton steps.

    The slope (12 to 48 dB per octave) blends 1 to 4 poles; high-pass and
    band-pass come from binomial combinations of the pole outputs. In the gain
    modes (5, 6, 7, 11) the pole outputs build shelves and a peak whose blend
    follows "Shape".

    Threads: as FilterTopology. Everything here runs in double precision except
    the saturator; processSample and setParameters never allocate. */
class LadderFilter : public FilterTopology
{
public:
    LadderFilter();
    ~LadderFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;

    /** cutoffHz in Hz; value2 resonance (0.01..10) or boost in dB in the gain
        modes; value3 drive 0..100 %; value4 slope 12..48 dB, or "Shape"
        0..100 % in the gain modes. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    /** Feedback gain K for the resonance in use (0.01..10). */
    double getFeedbackGain() const noexcept;

    double poleWeight[5] {};        ///< Weights of 0..4 poles (vintage blend only).
    double sampleRate = 44100.0;
    float cutoff = 1000.0f;         ///< Hz.
    float resonance = 0.707f;
    float driveGain = 1.0f;         ///< Linear gain into the saturator.
    float poles = 1.0f;             ///< 1..4, fractional.
    float shelfGain = 1.0f;         ///< Linear gain of the gain modes.
    double z[4] {};                 ///< One-pole states.
    float g = 0.0f;                 ///< Pre-warped one-pole coefficient.
    float resonanceInUse = 0.707f;
    juce::uint32 noiseState = 987654321u;

protected:
    /** Constants that tell the two ladder designs apart. */
    struct Variant
    {
        float driveRange;       ///< Drive gain = 1 + driveRange * value / 100.
        double feedbackScale;   ///< K = feedbackScale * b^2, b = resonance / 10.
        bool modern;            ///< Iterative solver, linear pole blend, output make-up.
    };

    explicit LadderFilter (const Variant& variant);

private:
    double solveFeedback (double u, double S) const noexcept;

    const Variant variant;

    // Derived from g and the resonance on each coefficient update, so that the
    // sample loop only multiplies.
    double feedbackGain = 0.0;      ///< K.
    double poleGain = 0.0;          ///< G = g / (1 + g), one pole's gain on its input.
    double poleGain2 = 0.0, poleGain3 = 0.0, poleGain4 = 0.0;
    double poleNorm = 1.0;          ///< 1 / (1 + g).
    double settleFactor = 0.0;      ///< How much a Newton step can still move the solution, per unit of step.

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LadderFilter)
};
