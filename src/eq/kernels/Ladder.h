#pragma once

#include "eq/kernels/KernelMath.h"

#include <cstdint>

/** The transistor ladder ("Vintage Ladder" and "Modern Ladder"): four
    trapezoidal one-pole sections with the fourth pole's output fed back
    through a soft clipper, solved without delay by bracketed Newton steps, a
    faint noise floor, a blend of 1 to 4 poles, and in the gain modes shelves
    and a peak built from the pole outputs. Double precision except the
    saturators.

    Method: the four-pole transistor ladder in TPT/ZDF form after Zavalishin
    (trapezoidal one-poles, g pre-warped by tan), the nonlinear zero-delay
    feedback equation solved per sample by bracketed Newton-Raphson. */
namespace kernels
{
/** The constants that tell the two ladder designs apart. */
struct LadderVariant
{
    float driveRange;       ///< Drive gain = 1 + driveRange * value / 100.
    double feedbackScale;   ///< K = feedbackScale * b^2, b = resonance / 10.
    bool modern;            ///< Iterative solver, linear pole blend, output make-up.
};

/** Settings and coefficients, with the names of the design. */
struct LadderCoefficients
{
    double poleWeight[5] {};        ///< Weights of 0..4 poles (vintage blend only).
    double sampleRate = 44100.0;
    float cutoff = 1000.0f;         ///< Hz.
    float resonance = 0.707f;
    float driveGain = 1.0f;         ///< Linear gain into the saturator.
    float poles = 1.0f;             ///< 1..4, fractional.
    float shelfGain = 1.0f;         ///< Linear gain of the gain modes.
    float g = 0.0f;                 ///< Pre-warped one-pole coefficient.
    float resonanceInUse = 0.707f;

    // Derived from g and the resonance on each coefficient update, so that the
    // sample loop only multiplies.
    double feedbackGain = 0.0;      ///< K.
    double poleGain = 0.0;          ///< G = g / (1 + g), one pole's gain on its input.
    double poleGain2 = 0.0, poleGain3 = 0.0, poleGain4 = 0.0;
    double poleNorm = 1.0;          ///< 1 / (1 + g).
    double settleFactor = 0.0;      ///< How much a Newton step can still move the solution, per unit of step.
};

struct LadderState
{
    double z[4] {};                 ///< One-pole states.
    std::uint32_t noiseState = 987654321u;
};

/** K for the resonance in use. */
double ladderFeedbackGain (const LadderCoefficients& c, const LadderVariant& v) noexcept;

/** Pole weights (vintage), g, K and the derived pole gains. */
void updateLadder (LadderCoefficients& c, const LadderVariant& v) noexcept;

/** One sample in `mode` with the mode mix `mix`; 0 when not finite. */
float processLadder (const LadderCoefficients& c, const LadderVariant& v, LadderState& s, int mode, const double* mix,
                     float x) noexcept;

/** The small-signal response of the same structure at `hz` (exact tangents,
    no drive, saturation or noise). */
float ladderMagnitude (const LadderCoefficients& c, const LadderVariant& v, int mode, const double* mix, float hz,
                       float rate) noexcept;
} // namespace kernels
