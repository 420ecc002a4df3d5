#include "eq/topologies/LadderFilter.h"

#include <cmath>
#include <complex>

namespace
{
constexpr double stateLeak = 0.999999;

/** The solver stops once the steps it has left cannot move y by more than
    this (relative to 1 + |y|). */
constexpr double settledTolerance = 1.0e-13;

// The display's small-signal responses.
using Complex = std::complex<double>;
}

LadderFilter::LadderFilter() : LadderFilter (Variant { 9.0f, 3.75, false }) {}

LadderFilter::LadderFilter (const Variant& v) : variant (v)
{
    auto& set1 = parameterSets[0];
    set1[3] = { "Slope", 12.0f, 48.0f, 12.0f, -1.0f, "dB",
                "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation." };

    auto& set2 = parameterSets[1];
    set2[2] = { "Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Drive\nSaturates the ladder filter stages. Higher values add analog-style warmth and compression." };
    set2[3] = { "Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%",
                "Shape\nAdjusts the shelving response curve. Higher values create a steeper transition around the cutoff." };

    setFilterMode (filterMode);
}

LadderFilter::~LadderFilter() = default;

void LadderFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void LadderFilter::reset() noexcept
{
    for (auto& s : z)
        s = 0.0;
}

void LadderFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    // Modes 1 to 7 take the standard weights; everything else sounds as mode 1.
    fillStandardModeMix ((mode >= modeLowPass && mode <= modePeak) ? mode : modeLowPass, modeMix);
}

void LadderFilter::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    cutoff = cutoffHz;

    if (isGainMode (filterMode))
    {
        shelfGain = std::pow (10.0f, value2 / 20.0f);
        resonance = 0.707f;
        poles = (value4 / 100.0f) * 3.0f + 1.0f;
    }
    else
    {
        resonance = value2;
        poles = value4 / 12.0f;
    }

    driveGain = 1.0f + variant.driveRange * value3 / 100.0f;
    updateCoefficients();
}

void LadderFilter::updateCoefficients() noexcept
{
    if (! variant.modern)
    {
        const float p = juce::jlimit (1.0f, 4.0f, poles);
        for (int j = 0; j < 5; ++j)
            poleWeight[j] = juce::jmax (0.0, 1.0 - std::abs ((double) p - j));
    }

    // Without a rate there is no valid coefficient; keep the last one.
    if (sampleRate <= 0.0)
        return;

    const double fc = juce::jlimit (20.0, 0.48 * sampleRate, (double) cutoff) / sampleRate;
    g = fastTan ((float) fc);
    resonanceInUse = resonance;

    const double gd = g;
    feedbackGain = getFeedbackGain();
    poleNorm = 1.0 / (1.0 + gd);
    poleGain = gd * poleNorm;
    poleGain2 = poleGain * poleGain;
    poleGain3 = poleGain2 * poleGain;
    poleGain4 = poleGain2 * poleGain2;

    // A step of the solver below moves y by F / J with J = (1 - t^2) K G^4 + 1
    // standing in for the true slope F' = softClip' K G^4 + 1 (softClip' lies
    // in -0.224..1, 1 - t^2 in 0.29..1): each step leaves at most
    // rho = 1.25 K G^4 of the one before, and the three that may follow add
    // up to rho + rho^2 + rho^3 of it.
    const double rho = 1.25 * feedbackGain * poleGain4;
    settleFactor = rho * (1.0 + rho * (1.0 + rho));
}

double LadderFilter::getFeedbackGain() const noexcept
{
    const double b = (double) resonanceInUse * 0.1;
    return variant.feedbackScale * b * b;
}

double LadderFilter::solveFeedback (double u, double S) const noexcept
{
    const double K = feedbackGain, G4 = poleGain4;
    const double uG4 = u * G4;
    double y = S, lo = S - 2.0, hi = S + 2.0;
    const int maxSteps = variant.modern ? 16 : 4;

    for (int step = 0; step < maxSteps; ++step)
    {
        const double t = softClip ((float) juce::jlimit (-20.0, 20.0, K * y));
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
        const double delta = juce::jlimit (-0.25, 0.25, F / J);
        y -= delta;

        if (y < lo || y > hi)
            y = 0.5 * (lo + hi);
        else if (std::abs (delta) * settleFactor <= settledTolerance * (1.0 + std::abs (y)))
            break;  // the steps left cannot move y beyond rounding
    }

    return std::isfinite (y) ? y : S;
}

float LadderFilter::processSample (float x) noexcept
{
    if (variant.modern && ! (std::isfinite (z[0]) && std::isfinite (z[1]) && std::isfinite (z[2]) && std::isfinite (z[3])))
        reset();

    const double b = (double) resonanceInUse * 0.1;
    const double K = feedbackGain;
    const double gd = g;
    const double inv = poleNorm;

    // A faint noise floor that follows the signal and the resonance.
    noiseState = noiseState * 1103515245u + 12345u;
    const double masked = (double) (noiseState & 0x7FFFFFFFu);
    const double n = variant.modern ? masked / 2147483647.0 - 0.5
                                    : masked * 4.65661287e-10 - 0.5;

    const double inputScale = 0.75 * (double) driveGain;
    double u = 0.75 * (double) softClip (driveGain * x);

    // What each pole puts out with no ladder input, from its state alone:
    // pole j gives rest_j + G^j u'. The fourth one's rest is the S of the solver.
    const double rest1 = z[0] * inv;
    const double rest2 = (rest1 * gd + z[1]) * inv;
    const double rest3 = (rest2 * gd + z[2]) * inv;
    const double S = ((z[0] * poleGain3 + z[1] * poleGain2) + (z[2] * poleGain + z[3])) * inv;

    u += (std::abs (u) * 0.00001 * ((double) driveGain * 0.2 + 1.0) + K * 0.000001) * n;

    const double y = solveFeedback (u, S);

    const double uf = u - (double) softClip ((float) (K * y));
    const double y1 = rest1 + poleGain * uf;
    const double y2 = rest2 + poleGain2 * uf;
    const double y3 = rest3 + poleGain3 * uf;
    const double y4 = S + poleGain4 * uf;
    z[0] = (2.0 * y1 - z[0]) * stateLeak;
    z[1] = (2.0 * y2 - z[1]) * stateLeak;
    z[2] = (2.0 * y3 - z[2]) * stateLeak;
    z[3] = (2.0 * y4 - z[3]) * stateLeak;

    const double hp4 = uf - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const double bp4 = 4.0 * y2 - 8.0 * y3 + 4.0 * y4;
    const double dx = x;
    const double shelfAmount = (double) shelfGain - 1.0;

    double out;

    if (isGainMode (filterMode))
    {
        // The ladder runs at 0.75 x drive of the input level; bring its outputs
        // back to the input's scale so that the shelf adds to (or takes from)
        // the dry signal at the gain that was asked for.
        const double norm = 1.0 / inputScale;
        const double n1 = y1 * norm, n2 = y2 * norm, n4 = y4 * norm;
        const double nhp = hp4 * norm, nbp = bp4 * norm;
        const double t = juce::jlimit (0.0, 1.0, ((double) poles - 1.0) / 3.0);

        out = dx + shelfAmount * (modeMix[mixHighShelf] * ((dx - n1) * (1.0 - t) + t * nhp)
                                  + modeMix[mixLowShelf] * (t * n4 + (1.0 - t) * n1)
                                  + modeMix[mixPeak] * ((2.0 * n1 - 2.0 * n2) * (1.0 - t) + t * nbp));
    }
    else
    {
        double pole[5];
        pole[0] = dx;

        if (filterMode == modeHighPass)
        {
            pole[1] = uf - y1;
            pole[2] = uf - 2.0 * y1 + y2;
            pole[3] = uf - 3.0 * y1 + 3.0 * y2 - y3;
        }
        else if (filterMode == modeBandPass)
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

        pole[4] = (shelfAmount * modeMix[mixLowShelf] + modeMix[mixLowPass]) * y4
                + modeMix[mixDry] * dx
                + (shelfAmount * modeMix[mixPeak] + modeMix[mixBandPass]) * bp4
                + (shelfAmount * modeMix[mixHighShelf] + modeMix[mixHighPass]) * hp4;

        if (variant.modern)
        {
            const float p = juce::jlimit (1.0f, 4.0f, poles);
            const int idx = juce::jlimit (1, 3, (int) p);
            const double frac = p >= 4.0f ? 1.0 : (double) p - idx;
            out = (1.0 - frac) * pole[idx] + frac * pole[idx + 1];
        }
        else
        {
            out = 0.0;
            for (int j = 0; j < 5; ++j)
                out += pole[j] * poleWeight[j];
        }
    }

    if (variant.modern)
        out *= 1.0 + 3.0 * b * b;

    return std::isfinite (out) ? (float) out : 0.0f;
}

float LadderFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double fs = rate;
    const double fc = juce::jlimit (20.0, 0.48 * fs, (double) cutoff);
    const double W = std::tan (juce::MathConstants<double>::pi * hz / fs)
                   / std::tan (juce::MathConstants<double>::pi * fc / fs);

    const Complex onePlusJW (1.0, W);
    const Complex cascade = onePlusJW * onePlusJW * onePlusJW * onePlusJW;

    const double b = (double) resonanceInUse * 0.1;
    const double K = getFeedbackGain();
    const Complex loopDenominator = cascade + K;

    if (std::norm (cascade) < 1.0e-10 || std::norm (loopDenominator) < 1.0e-10)
        return 1.0f;

    // Small-signal ladder: u' = 1 / (1 + K P^4), pole outputs P^i u'.
    const Complex P = 1.0 / onePlusJW;
    const Complex uf = cascade / loopDenominator;
    const Complex y1 = P * uf, y2 = P * y1, y3 = P * y2, y4 = P * y3;
    const Complex hp4 = uf - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const Complex bp4 = 4.0 * y2 - 8.0 * y3 + 4.0 * y4;
    const double shelfAmount = (double) shelfGain - 1.0;
    const bool gainMode = isGainMode (filterMode);

    double result;

    if (gainMode)
    {
        const double t = juce::jlimit (0.0, 1.0, ((double) poles - 1.0) / 3.0);
        const Complex one (1.0, 0.0);
        const Complex h = one + shelfAmount * (modeMix[mixHighShelf] * ((one - y1) * (1.0 - t) + t * hp4)
                                               + modeMix[mixLowShelf] * (t * y4 + (1.0 - t) * y1)
                                               + modeMix[mixPeak] * ((2.0 * y1 - 2.0 * y2) * (1.0 - t) + t * bp4));
        result = std::abs (h);
    }
    else
    {
        Complex pole[5];
        pole[0] = 1.0;

        if (filterMode == modeHighPass)
        {
            pole[1] = uf - y1;
            pole[2] = uf - 2.0 * y1 + y2;
            pole[3] = uf - 3.0 * y1 + 3.0 * y2 - y3;
        }
        else if (filterMode == modeBandPass)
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

        pole[4] = (shelfAmount * modeMix[mixLowShelf] + modeMix[mixLowPass]) * y4
                + modeMix[mixDry]
                + (shelfAmount * modeMix[mixPeak] + modeMix[mixBandPass]) * bp4
                + (shelfAmount * modeMix[mixHighShelf] + modeMix[mixHighPass]) * hp4;

        const float p = juce::jlimit (1.0f, 4.0f, poles);
        const int idx = juce::jlimit (1, 3, (int) p);
        const double frac = p >= 4.0f ? 1.0 : (double) p - idx;
        result = (1.0 - frac) * std::abs (pole[idx]) + frac * std::abs (pole[idx + 1]);
    }

    if (variant.modern)
    {
        result *= 1.0 + 3.0 * b * b;
        if (gainMode)
            result = juce::jmin (result, 16.0);
    }

    if (! std::isfinite (result))
        return (gainMode && ! variant.modern) ? 1.0f : 0.0f;

    return (float) result;
}
