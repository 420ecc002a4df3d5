#include "eq/kernels/Ladder.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kernels
{
namespace
{
constexpr double stateLeak = 0.999999;

/** The solver stops once the steps it has left cannot move y by more than
    this (relative to 1 + |y|). */
constexpr double settledTolerance = 1.0e-13;

using Complex = std::complex<double>;

double solveFeedback (const LadderCoefficients& c, const LadderVariant& variant, double u, double S) noexcept
{
    const double K = c.feedbackGain, G4 = c.poleGain4;
    const double uG4 = u * G4;
    double y = S, lo = S - 2.0, hi = S + 2.0;
    const int maxSteps = variant.modern ? 16 : 4;

    for (int step = 0; step < maxSteps; ++step)
    {
        const double t = softClip ((float) clampTo (K * y, -20.0, 20.0));
        const double F = t * G4 + y - uG4 - S;

        if (variant.modern && std::abs (F) < 1.0e-7)
            break;

        if (F >= 0.0)
            hi = y;
        else
            lo = y;

        if (variant.modern && hi - lo < 1.0e-10)
            break;

        const double J = (1.0 - t * t) * K * G4 + 1.0;
        const double delta = clampTo (F / J, -0.25, 0.25);
        y -= delta;

        if (y < lo || y > hi)
            y = 0.5 * (lo + hi);
        else if (std::abs (delta) * c.settleFactor <= settledTolerance * (1.0 + std::abs (y)))
            break;  // the steps left cannot move y beyond rounding
    }

    return std::isfinite (y) ? y : S;
}
} // namespace

double ladderFeedbackGain (const LadderCoefficients& c, const LadderVariant& variant) noexcept
{
    const double b = (double) c.resonanceInUse * 0.1;
    return variant.feedbackScale * b * b;
}

void updateLadder (LadderCoefficients& c, const LadderVariant& variant) noexcept
{
    if (! variant.modern)
    {
        const float p = clampTo (c.poles, 1.0f, 4.0f);
        for (int j = 0; j < 5; ++j)
            c.poleWeight[j] = std::max (0.0, 1.0 - std::abs ((double) p - j));
    }

    // Without a rate there is no valid coefficient; keep the last one.
    if (c.sampleRate <= 0.0)
        return;

    const double fc = clampTo ((double) c.cutoff, 20.0, 0.48 * c.sampleRate) / c.sampleRate;
    c.g = fastTan ((float) fc);
    c.resonanceInUse = c.resonance;

    const double gd = c.g;
    c.feedbackGain = ladderFeedbackGain (c, variant);
    c.poleNorm = 1.0 / (1.0 + gd);
    c.poleGain = gd * c.poleNorm;
    c.poleGain2 = c.poleGain * c.poleGain;
    c.poleGain3 = c.poleGain2 * c.poleGain;
    c.poleGain4 = c.poleGain2 * c.poleGain2;

    // A step of the solver below moves y by F / J with J = (1 - t^2) K G^4 + 1
    // standing in for the true slope F' = softClip' K G^4 + 1 (softClip' lies
    // in -0.224..1, 1 - t^2 in 0.29..1): each step leaves at most
    // rho = 1.25 K G^4 of the one before, and the three that may follow add
    // up to rho + rho^2 + rho^3 of it.
    const double rho = 1.25 * c.feedbackGain * c.poleGain4;
    c.settleFactor = rho * (1.0 + rho * (1.0 + rho));
}

// Long: the per-sample ladder step: noise, drive, the feedback solve and the
// four pole updates share their intermediate values; one body keeps them in
// registers.
float processLadder (const LadderCoefficients& c, const LadderVariant& variant, LadderState& s, int mode, const double* mix,
                     float x) noexcept
{
    if (variant.modern && ! (std::isfinite (s.z[0]) && std::isfinite (s.z[1]) && std::isfinite (s.z[2]) && std::isfinite (s.z[3])))
        s.z[0] = s.z[1] = s.z[2] = s.z[3] = 0.0;

    const double b = (double) c.resonanceInUse * 0.1;
    const double K = c.feedbackGain;
    const double gd = c.g;
    const double inv = c.poleNorm;

    // A faint noise floor that follows the signal and the resonance.
    s.noiseState = s.noiseState * 1103515245u + 12345u;
    const double masked = (double) (s.noiseState & 0x7FFFFFFFu);
    const double n = variant.modern ? masked / 2147483647.0 - 0.5
                                    : masked * 4.65661287e-10 - 0.5;

    const double inputScale = 0.75 * (double) c.driveGain;
    double u = 0.75 * (double) softClip (c.driveGain * x);

    // What each pole puts out with no ladder input, from its state alone:
    // pole j gives rest_j + G^j u'. The fourth one's rest is the S of the solver.
    const double rest1 = s.z[0] * inv;
    const double rest2 = (rest1 * gd + s.z[1]) * inv;
    const double rest3 = (rest2 * gd + s.z[2]) * inv;
    const double S = ((s.z[0] * c.poleGain3 + s.z[1] * c.poleGain2) + (s.z[2] * c.poleGain + s.z[3])) * inv;

    u += (std::abs (u) * 0.00001 * ((double) c.driveGain * 0.2 + 1.0) + K * 0.000001) * n;

    const double y = solveFeedback (c, variant, u, S);

    const double uf = u - (double) softClip ((float) (K * y));
    const double y1 = rest1 + c.poleGain * uf;
    const double y2 = rest2 + c.poleGain2 * uf;
    const double y3 = rest3 + c.poleGain3 * uf;
    const double y4 = S + c.poleGain4 * uf;
    s.z[0] = (2.0 * y1 - s.z[0]) * stateLeak;
    s.z[1] = (2.0 * y2 - s.z[1]) * stateLeak;
    s.z[2] = (2.0 * y3 - s.z[2]) * stateLeak;
    s.z[3] = (2.0 * y4 - s.z[3]) * stateLeak;

    const double hp4 = uf - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const double bp4 = 4.0 * y2 - 8.0 * y3 + 4.0 * y4;
    const double dx = x;
    const double shelfAmount = (double) c.shelfGain - 1.0;

    double out;

    if (isGainMode (mode))
    {
        // The ladder runs at 0.75 x drive of the input level; bring its outputs
        // back to the input's scale so that the shelf adds to (or takes from)
        // the dry signal at the gain that was asked for.
        const double norm = 1.0 / inputScale;
        const double n1 = y1 * norm, n2 = y2 * norm, n4 = y4 * norm;
        const double nhp = hp4 * norm, nbp = bp4 * norm;
        const double t = clampTo (((double) c.poles - 1.0) / 3.0, 0.0, 1.0);

        out = dx + shelfAmount * (mix[mixHighShelf] * ((dx - n1) * (1.0 - t) + t * nhp)
                                  + mix[mixLowShelf] * (t * n4 + (1.0 - t) * n1)
                                  + mix[mixPeak] * ((2.0 * n1 - 2.0 * n2) * (1.0 - t) + t * nbp));
    }
    else
    {
        double pole[5];
        pole[0] = dx;

        if (mode == modeHighPass)
        {
            pole[1] = uf - y1;
            pole[2] = uf - 2.0 * y1 + y2;
            pole[3] = uf - 3.0 * y1 + 3.0 * y2 - y3;
        }
        else if (mode == modeBandPass)
        {
            pole[1] = 2.0 * y1 - 2.0 * y2;
            pole[2] = 2.0 * y1 - 2.0 * y2;
            pole[3] = 4.0 * y2 - 4.0 * y3;
        }
        else
        {
            pole[1] = y1;
            pole[2] = y2;
            pole[3] = y3;
        }

        pole[4] = (shelfAmount * mix[mixLowShelf] + mix[mixLowPass]) * y4
                + mix[mixDry] * dx
                + (shelfAmount * mix[mixPeak] + mix[mixBandPass]) * bp4
                + (shelfAmount * mix[mixHighShelf] + mix[mixHighPass]) * hp4;

        if (variant.modern)
        {
            const float p = clampTo (c.poles, 1.0f, 4.0f);
            const int idx = std::clamp ((int) p, 1, 3);
            const double frac = p >= 4.0f ? 1.0 : (double) p - idx;
            out = (1.0 - frac) * pole[idx] + frac * pole[idx + 1];
        }
        else
        {
            out = 0.0;
            for (int j = 0; j < 5; ++j)
                out += pole[j] * c.poleWeight[j];
        }
    }

    if (variant.modern)
        out *= 1.0 + 3.0 * b * b;

    return std::isfinite (out) ? (float) out : 0.0f;
}

// Long: one formula worked through: the small-signal transfer function and
// each mode's mix of its pole outputs read best in one place, in order.
float ladderMagnitude (const LadderCoefficients& c, const LadderVariant& variant, int mode, const double* mix, float hz,
                       float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double fs = rate;
    const double fc = clampTo ((double) c.cutoff, 20.0, 0.48 * fs);
    const double W = std::tan (pi * hz / fs)
                   / std::tan (pi * fc / fs);

    const Complex onePlusJW (1.0, W);
    const Complex cascade = onePlusJW * onePlusJW * onePlusJW * onePlusJW;

    const double b = (double) c.resonanceInUse * 0.1;
    const double K = ladderFeedbackGain (c, variant);
    const Complex loopDenominator = cascade + K;

    if (std::norm (cascade) < 1.0e-10 || std::norm (loopDenominator) < 1.0e-10)
        return 1.0f;

    // Small-signal ladder: u' = 1 / (1 + K P^4), pole outputs P^i u'.
    const Complex P = 1.0 / onePlusJW;
    const Complex uf = cascade / loopDenominator;
    const Complex y1 = P * uf, y2 = P * y1, y3 = P * y2, y4 = P * y3;
    const Complex hp4 = uf - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const Complex bp4 = 4.0 * y2 - 8.0 * y3 + 4.0 * y4;
    const double shelfAmount = (double) c.shelfGain - 1.0;
    const bool gainMode = isGainMode (mode);

    double result;

    if (gainMode)
    {
        const double t = clampTo (((double) c.poles - 1.0) / 3.0, 0.0, 1.0);
        const Complex one (1.0, 0.0);
        const Complex h = one + shelfAmount * (mix[mixHighShelf] * ((one - y1) * (1.0 - t) + t * hp4)
                                               + mix[mixLowShelf] * (t * y4 + (1.0 - t) * y1)
                                               + mix[mixPeak] * ((2.0 * y1 - 2.0 * y2) * (1.0 - t) + t * bp4));
        result = std::abs (h);
    }
    else
    {
        Complex pole[5];
        pole[0] = 1.0;

        if (mode == modeHighPass)
        {
            pole[1] = uf - y1;
            pole[2] = uf - 2.0 * y1 + y2;
            pole[3] = uf - 3.0 * y1 + 3.0 * y2 - y3;
        }
        else if (mode == modeBandPass)
        {
            pole[1] = 2.0 * y1 - 2.0 * y2;
            pole[2] = pole[1];
            pole[3] = 4.0 * y2 - 4.0 * y3;
        }
        else
        {
            pole[1] = y1;
            pole[2] = y2;
            pole[3] = y3;
        }

        pole[4] = (shelfAmount * mix[mixLowShelf] + mix[mixLowPass]) * y4
                + mix[mixDry]
                + (shelfAmount * mix[mixPeak] + mix[mixBandPass]) * bp4
                + (shelfAmount * mix[mixHighShelf] + mix[mixHighPass]) * hp4;

        const float p = clampTo (c.poles, 1.0f, 4.0f);
        const int idx = std::clamp ((int) p, 1, 3);
        const double frac = p >= 4.0f ? 1.0 : (double) p - idx;
        result = (1.0 - frac) * std::abs (pole[idx]) + frac * std::abs (pole[idx + 1]);
    }

    if (variant.modern)
    {
        result *= 1.0 + 3.0 * b * b;
        if (gainMode)
            result = std::min (result, 16.0);
    }

    if (! std::isfinite (result))
        return (gainMode && ! variant.modern) ? 1.0f : 0.0f;

    return (float) result;
}
} // namespace kernels
