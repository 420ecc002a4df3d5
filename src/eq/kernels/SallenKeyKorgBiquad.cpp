/*
 * Computes coefficients, per-sample output and analytic magnitude for a Sallen-Key two-pole
 * section and a Korg-35 pair of one-pole low-passes with feedback, and turns a biquad recipe into
 * state-variable lane coefficients. Each update function writes g and feedbackK from cutoff,
 * resonance and sample rate, and the process and magnitude functions read them, so an update must
 * come first. Per-sample states live in separate state structs that the process functions reset
 * when they turn non-finite or leave ±50. The magnitude functions recompute the warped cutoff from
 * the rate they are given instead of using g.
 */
#include "eq/kernels/SallenKeyKorgBiquad.h"

#include <algorithm>
#include <cmath>

namespace kernels
{
namespace
{
// Filter states beyond this size in either direction are taken as runaway and zeroed before the
// next sample.
constexpr double stateResetLimit = 50.0;
} // namespace

void updateSallenKey (SallenKeyCoefficients& c) noexcept
{
    // A zero or negative rate leaves g and feedbackK as they were.
    if (c.sampleRate <= 0.0)
        return;

    // Cutoff as a fraction of the sample rate, held between 20 Hz and 0.48 of the rate; 1000 Hz at
    // 48000 Hz gives about 0.0208.
    const double f = clampTo ((double) c.cutoff, 20.0, 0.48 * c.sampleRate) / c.sampleRate;
    c.g = fastTan ((float) f);
    const double r = std::max ((double) c.resonance, 0.5);
    // Since 3 - K = 1 / r, the section's Q equals the resonance while the clamp is not reached:
    // 0.707 gives K = 1.586. Resonance is floored at 0.5 (K = 1), and above 20 the 2.95 cap holds
    // 3 - K at 0.05 or more.
    c.feedbackK = clampTo (3.0 - 1.0 / r, 0.0, 2.95);
}

float processSallenKey (const SallenKeyCoefficients& c, SallenKeyState& s, const double* mix, float x) noexcept
{
    const double u = softClip (c.inputGain * x);

    // Zeroes both states together after a blow-up so the next sample starts from rest.
    if (! std::isfinite (s.s1) || ! std::isfinite (s.s2) || std::abs (s.s1) > stateResetLimit || std::abs (s.s2) > stateResetLimit)
        s.s1 = s.s2 = 0.0;

    // The envelope outlives a reset; should it ever turn non-finite it would
    // hold the section's output at 0 for good.
    if (! std::isfinite (s.envelope))
        s.envelope = 0.0;

    const double level = std::abs (u);
    // One-pole follower of the clipped input level: it rises with coefficient 0.05 and falls or
    // holds with 0.001.
    s.envelope += (level - s.envelope) * (level <= s.envelope ? 0.001 : 0.05);

    // Base feedback plus an envelope-driven part. Below an envelope of 0.2 that part grows with
    // the envelope squared: envelope 0.1 with driveGain 2 adds 2 · 0.1 · 0.5 · 0.5 = 0.05.
    double Kd = std::min (c.feedbackK, 2.98) + (double) c.driveGain * s.envelope * 0.5 * std::min (s.envelope * 5.0, 1.0);
    const double v = Kd * s.s2;
    // Rescales Kd so that Kd · s2 becomes softClip (Kd · s2), saturating the feedback; the zero
    // test avoids dividing by zero when s2 or Kd is 0.
    if (v != 0.0)
        Kd = Kd * (double) softClip ((float) v) / v;

    const double gd = c.g;
    const double g2 = gd * gd;
    // This cap keeps the denominator of lp at 0.1 or more: with Kc at the bound, (3 - Kc) g + 1 +
    // g² = -(g² + 0.9) + 1 + g² = 0.1.
    const double Kc = std::min (Kd, ((g2 + 1.0) - 0.1) / gd + 3.0);
    // Above resonance 2 the states lose a little each sample: resonance 10 gives a factor of 1 - 8
    // · 0.00015 = 0.9988.
    const double leak = 1.0 - std::max ((double) c.resonance - 2.0, 0.0) * 0.00015;

    // Low-pass output solved in the same sample from both states and the feedback, with no unit
    // delay.
    const double lp = (g2 * u + gd * s.s1 + (2.0 * gd + 1.0) * s.s2) / ((3.0 - Kc) * gd + 1.0 + g2);
    const double t = ((Kc + gd) * lp + gd * u + s.s1) / (2.0 * gd + 1.0);
    const double bp = (t - lp) * (3.0 - Kc);
    const double hp = u - bp - lp;

    // Trapezoidal state updates; they must follow the three outputs, which read the old states.
    s.s2 = (2.0 * lp - s.s2) * leak;
    s.s1 = (2.0 * (t - lp * Kc) - s.s1) * leak;

    // Shelf and peak outputs are weighted by driveGain - 1, so driveGain 1 leaves only the pass
    // outputs and dry.
    const double A1 = (double) c.driveGain - 1.0;
    const double y = (A1 * mix[mixLowShelf] + mix[mixLowPass]) * lp + mix[mixDry] * u
                   + (A1 * mix[mixPeak] + mix[mixBandPass]) * bp
                   + (A1 * mix[mixHighShelf] + mix[mixHighPass]) * hp;

    return std::isfinite (y) ? (float) y : 0.0f;
}

float sallenKeyMagnitude (const SallenKeyCoefficients& c, const double* mix, float hz, float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double fc = clampTo ((double) c.cutoff, 20.0, 0.48 * (double) rate);
    const double T = std::tan (pi * fc / rate);
    // For a near-zero warped cutoff, W would divide by almost nothing, so unity is returned.
    if (T < 0.001)
        return 1.0f;

    // Analog frequency relative to the cutoff: hz equal to the cutoff gives W = 1.
    const double W = std::tan (pi * hz / rate) / T;
    const double d = 3.0 - c.feedbackK;
    // Squared magnitude of 1 - W² + j d W; at W = 1 it is d², so the low-pass peak is 1 / d, that
    // is Q.
    const double den2 = d * d * W * W + (1.0 - W * W) * (1.0 - W * W);
    if (den2 < 1.0e-10)
        return 1.0f;

    const double den = std::sqrt (den2);

    // Low-pass plus high-pass without dry is taken as a notch, |1 - W²| / den, whatever the two
    // weights are.
    if (mix[mixLowPass] > 0.0 && mix[mixHighPass] > 0.0 && mix[mixDry] == 0.0)
        return (float) (std::abs (1.0 - W * W) / den);

    const double A1 = (double) c.driveGain - 1.0;
    // Otherwise each output's magnitude is weighted by its mix and summed, with dry added
    // directly.
    const double result = (A1 * mix[mixPeak] + mix[mixBandPass]) * (W * d / den)
                        + (A1 * mix[mixLowShelf] + mix[mixLowPass]) / den
                        + mix[mixDry]
                        + (A1 * mix[mixHighShelf] + mix[mixHighPass]) * W * W / den;
    return (float) result;
}

//==============================================================================
void updateKorg35 (Korg35Coefficients& c) noexcept
{
    if (c.sampleRate <= 0.0)
        return;

    c.g = fastTan ((float) (clampTo ((double) c.cutoff, 20.0, 0.48 * c.sampleRate) / c.sampleRate));
    // Resonance 0.707 gives K = 1.414; the 1.98 cap bounds the feedback.
    c.feedbackK = clampTo (2.0 * (double) c.resonance, 0.0, 1.98);
}

float processKorg35 (const Korg35Coefficients& c, Korg35State& s, float x) noexcept
{
    const double gd = c.g;
    const double K = c.feedbackK;
    const double u = (double) c.driveGain * x;

    if (! std::isfinite (s.s1) || ! std::isfinite (s.s2) || std::abs (s.s1) > stateResetLimit || std::abs (s.s2) > stateResetLimit)
        s.s1 = s.s2 = 0.0;

    // The loop solved without delay for small signals (saturator slope 1):
    // y2 (1 + g)^2 = g^2 driveNorm (u - K y2) + g s1 + (1 + g) s2.
    const double onePlusG = 1.0 + gd;
    const double dn = c.driveNorm;
    // Linear estimate of the second low-pass output in this sample, used to form the feedback
    // before the clipper.
    const double S = (gd * gd * dn * u + gd * s.s1 + onePlusG * s.s2) / (onePlusG * onePlusG + K * dn * gd * gd);
    const double v = (u - K * S) * dn;
    const double a = softClip ((float) v);

    // Two trapezoidal one-pole low-passes.
    const double y1 = (gd * a + s.s1) / onePlusG;
    // Trapezoidal update s = 2y - s; the second stage is fed from y1 only after s1 is updated.
    s.s1 = 2.0 * y1 - s.s1;
    const double y2 = (gd * y1 + s.s2) / onePlusG;
    s.s2 = 2.0 * y2 - s.s2;

    // Divides out the input drive applied when u was formed.
    const double out = y2 / (double) c.driveGain;
    return std::isfinite (out) ? (float) out : 0.0f;
}

float korg35Magnitude (const Korg35Coefficients& c, float hz, float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double fc = clampTo ((double) c.cutoff, 20.0, 0.48 * (double) rate);
    const double T = std::tan (pi * fc / rate);
    if (T < 0.001)
        return 1.0f;

    const double W = std::tan (pi * hz / rate) / T;
    const double K = c.feedbackK;
    const double a = 1.0 - (K + 1.0) * W * W;
    const double den2 = a * a + W * W;
    // Gain at the cutoff (W = 1) is 1 / sqrt (K² + 1): K = 1.414 gives about 0.577.
    return den2 < 1.0e-10 ? 1.0f : (float) (1.0 / std::sqrt (den2));
}

//==============================================================================
bool makeBiquadSection (const std::array<double, 6>& c, double (&lane)[BiquadSection::numCoefficients], double& k) noexcept
{
    // Normalised to a0 = 1.
    const double a0 = c[3];
    // A zero a0 gives non-finite values, which the test below rejects because every comparison
    // with NaN is false.
    const double b0 = c[0] / a0, b1 = c[1] / a0, b2 = c[2] / a0, a1 = c[4] / a0, a2 = c[5] / a0;

    const double sum = 1.0 + a1 + a2, difference = 1.0 - a1 + a2;
    // Jury conditions for both poles inside the unit circle; NaN also fails them.
    if (! (sum > 0.0 && difference > 0.0 && a2 < 1.0))
        return false;

    // Worked case with a double pole at 0.9 (a1 = -1.8, a2 = 0.81): sum 0.01, difference 3.61, g ≈
    // 0.0526, d0 ≈ 1.108, damping ≈ 2, which is critical damping.
    const double g = std::sqrt (sum / difference);
    const double d0 = 4.0 / difference;
    const double damping = (1.0 - a2) * d0 / (2.0 * g);
    // k and the lane are written only once the test has passed.
    k = damping;

    lane[BiquadSection::g] = g;
    lane[BiquadSection::kg] = damping + g;
    lane[BiquadSection::a1] = 1.0 / (g * (g + damping) + 1.0);
    // Low-pass weight uses b0 + b1 + b2, the recipe's numerator at DC.
    lane[BiquadSection::lowPass] = d0 * (b0 + b1 + b2) / (4.0 * g * g);
    lane[BiquadSection::bandPass] = d0 * (b0 - b2) / (2.0 * g);
    lane[BiquadSection::highPass] = d0 * (b0 - b1 + b2) / 4.0;

    return true;
}
} // namespace kernels
