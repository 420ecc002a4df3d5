#pragma once

#include "eq/kernels/SvfCascade.h"

#include <array>

/** The single-section topologies and the biquad cascade:

    - Sallen-Key ("Dark"): one two-pole section solved without delay, input
      waveshaper, an envelope-driven saturated feedback gain with a bound;
    - Korg-35: two one-pole low-passes with feedback around them and a soft
      clipper on the section input;
    - biquad: up to eight identical second-order sections of a biquad
      recipe, each realised as a trapezoidal state-variable stage whose three
      outputs are mixed to the recipe's transfer function. That form keeps its
      states meaningful when the coefficients move (a direct form does not:
      its states can release a burst when the settings jump).

    Method: Sallen-Key and Korg-35 sections in TPT/ZDF form after Zavalishin
    (trapezoidal one-poles, the feedback solved without a unit delay); the
    biquad sections are the Audio EQ Cookbook recipes (bilinear transform with
    pre-warping), each matched by a TPT state-variable stage with mixed
    outputs. */
namespace kernels
{
/** Sallen-Key coefficients and settings, with the names of its design. */
struct SallenKeyCoefficients
{
    double sampleRate = 44100.0;
    double feedbackK = 0.0;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    float inputGain = 1.0f;
    float g = 0.0f;
};

struct SallenKeyState
{
    double s1 = 0.0, s2 = 0.0;
    double envelope = 0.0;
};

/** g and the feedback K = clamp (3 - 1 / max (resonance, 0.5), 0, 2.95). */
void updateSallenKey (SallenKeyCoefficients& c) noexcept;

/** One sample of the Sallen-Key section with mode mix `mix`: 0 when the
    result is not finite. */
float processSallenKey (const SallenKeyCoefficients& c, SallenKeyState& s, const double* mix, float x) noexcept;

float sallenKeyMagnitude (const SallenKeyCoefficients& c, const double* mix, float hz, float rate) noexcept;

//==============================================================================
/** Korg-35 coefficients and settings. */
struct Korg35Coefficients
{
    double sampleRate = 44100.0;
    double feedbackK = 0.0;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    double driveNorm = 37.0 / 28.0;   ///< 1 / softClip (driveGain).
    float g = 0.0f;
};

struct Korg35State
{
    double s1 = 0.0, s2 = 0.0;
};

/** g and the feedback K = clamp (2 resonance, 0, 1.98). */
void updateKorg35 (Korg35Coefficients& c) noexcept;

/** One sample: 0 when the result is not finite. */
float processKorg35 (const Korg35Coefficients& c, Korg35State& s, float x) noexcept;

float korg35Magnitude (const Korg35Coefficients& c, float hz, float rate) noexcept;

//==============================================================================
/** One biquad section as a lane (double): the state-variable stage with g, k
    of the recipe's poles, its outputs mixed to the recipe's numerator. */
struct BiquadSection
{
    using Sample = double;
    static constexpr bool roundsBandOutput = true;
    static constexpr int iterations = 0;
    enum Coefficient { g, kg, a1, lowPass, bandPass, highPass, numCoefficients };
    enum StateRegister { s1, s2, numStates };

    template <typename V>
    static KERNEL_INLINE V step (const V* c, V* s, V x) noexcept
    {
        const auto t = svfTick (x, c[g], c[kg], c[a1], s[s1], s[s2], V (1));
        return c[lowPass] * t.lp + c[bandPass] * t.bp + c[highPass] * t.hp;
    }
};

/** A normalised biquad (b0, b1, b2, 1, a1, a2) as the section lane above:
    with D the state-variable denominator, g^2 = (1 + a1 + a2) / (1 - a1 + a2),
    D0 = 4 / (1 - a1 + a2), k = (1 - a2) D0 / (2 g), and the outputs weighted
    D0 (b0 + b1 + b2) / (4 g^2), D0 (b0 - b2) / (2 g) and D0 (b0 - b1 + b2) / 4.
    The recipe is (b0, b1, b2, a0, a1, a2); `k` receives the damping. Returns
    false, writing nothing, for poles on or outside the unit circle. */
bool makeBiquadSection (const std::array<double, 6>& coefficients, double (&lane)[BiquadSection::numCoefficients],
                        double& k) noexcept;

/** One sample through `numSections` identical sections. */
static KERNEL_INLINE double processBiquadSections (const double (&lane)[BiquadSection::numCoefficients], double (*states)[2],
                                            int numSections, double x) noexcept
{
    for (int i = 0; i < numSections; ++i)
        x = BiquadSection::step (lane, states[i], x);
    return x;
}
} // namespace kernels
