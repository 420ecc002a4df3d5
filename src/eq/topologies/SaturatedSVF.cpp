#include "eq/topologies/SaturatedSVF.h"

#include "eq/topologies/CleanSVF.h"

#include <cmath>

namespace
{
constexpr double tanhClamp = 7.90531110763549805; // beyond this tanh is 1 in float precision

/** Numerator p and denominator q of the rational tanh approximation
    tanh(x) ~ p / q (odd 13th over even 6th degree, absolute error below 1e-7
    over the whole line once x is clamped to +-tanhClamp). Returned separately
    so that the Newton step needs one division instead of two. */
inline void tanhRational (double x, double& p, double& q) noexcept
{
    // Evaluated in Estrin's scheme (pairs of terms, then powers of x^4), whose
    // dependency chain is half as long as Horner's: the Newton solve waits on it.
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double x8 = x4 * x4;

    const double p01 = 4.89352455891786e-03 + 6.37261928875436e-04 * x2;
    const double p23 = 1.48572235717979e-05 + 5.12229709037114e-08 * x2;
    const double p45 = -8.60467152213735e-11 + 2.00018790482477e-13 * x2;
    const double p6 = -2.76076847742355e-16;
    p = x * ((p01 + x4 * p23) + x8 * (p45 + x4 * p6));

    const double q01 = 4.89352518554385e-03 + 2.26843463243900e-03 * x2;
    const double q23 = 1.18534705686654e-04 + 1.19825839466702e-06 * x2;
    q = q01 + x4 * q23;
}
} // namespace

SaturatedSVF::SaturatedSVF() : SaturatedSVF (juce::Random().nextInt64())
{
}

SaturatedSVF::SaturatedSVF (juce::int64 toleranceSeed)
{
    parameterSets[0][2] = { "Drive", 0.0f, 100.0f, 25.0f, 50.0f, "%",
                            "Drive\nAdds analog-style saturation with randomized component tolerances for a rich, organic character." };
    parameterSets[0][3] = cascadeSlopeInfo();
    parameterSets[1][1] = cascadeBoostInfo();
    parameterSets[1][2] = { "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter." };

    juce::Random random (toleranceSeed);
    for (auto& factor : detune)
        factor = 1.0f + 0.015f * (2.0f * random.nextFloat() - 1.0f);
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    buildButterworthQ (butterworthQ);
    reset();
}

void SaturatedSVF::reset() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        s1[i] = s2[i] = 0.0;
}

void SaturatedSVF::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    fillStandardModeMix ((mode >= modeLowPass && mode <= modePeak) ? mode : modeLowPass, modeMix);
    dampingValid = false;
}

void SaturatedSVF::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    driveGain = juce::jlimit (1.0, 20.0, (double) value3 / 100.0 * 10.0 + 1.0);
    inverseDrive = 1.0 / driveGain;

    if (throttledUpdateDue())
    {
        applyCascadeSlope (filterMode, slope / 12.0f, value2, boost, peakQ, order);
        updateOrder();
    }

    updateCoefficients();
}

void SaturatedSVF::updateOrder() noexcept
{
    const auto cascade = makeFractionalCascade (order);
    activeStages = cascade.activeStages;
    fillFractionalStages (cascade, butterworthQ, stageWeight, stageQ);
    halveInactiveStates (s1, s2, activeStages);

    const auto a = (float) std::pow (10.0, boost / ((double) cascade.order * 20.0));
    for (auto& value : stageA)
        value = a;

    if (! isGainMode (filterMode))
    {
        // 3 * resonance - 3 dB in total, shared out by the root of the stage count.
        const float r = std::pow (10.0f, (resonance * 0.1f * 30.0f - 3.0f) * 0.05f);
        const float t = lookupRoot (r, juce::jlimit (0, 7, cascade.whole - 1), 0.05025f);
        for (auto& q : stageQ)
            q *= t;
    }

    dampingValid = false;
}

void SaturatedSVF::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const auto f = (float) (juce::jlimit (20.0, 0.49 * sampleRate, (double) cutoff) / sampleRate);
    const float g = fastTan (f);

    // The damping and gains change with the order work and the mode only.
    if (! dampingValid)
    {
        dampingValid = true;
        const bool peak = filterMode == modePeak;
        const float peakBase = peak ? peakQ * peakWidthFactor ((float) boost) : 0.0f;

        for (int i = 0; i < maxStages; ++i)
        {
            const float base = peak ? peakBase : stageQ[i];
            stageGain[i] = stageA[i];
            stageDamping[i] = juce::jmax (1.0f / (2.0f * juce::jmax (base, 1.0e-6f)), 0.01f);

            const double shelfBoost = (double) stageGain[i] - 1.0;
            stageK[i] = 2.0 * (double) stageDamping[i];
            stageLowMix[i] = shelfBoost * modeMix[mixLowShelf] + modeMix[mixLowPass];
            stageBandMix[i] = shelfBoost * modeMix[mixPeak] + modeMix[mixBandPass];
            stageHighMix[i] = shelfBoost * modeMix[mixHighShelf] + modeMix[mixHighPass];
        }
    }

    for (int i = 0; i < maxStages; ++i)
    {
        stageCoefficient[i] = g * detune[i];
        const double stageG = stageCoefficient[i];
        stageKG[i] = stageK[i] + stageG;
        // |F''| / 2 <= 0.3849 g kg^2 drive for F (v) = g tanh ((y - s2 - kg v) drive) / drive + s1 - v
        // (max |tanh sech^2| = 2 / (3 sqrt 3)); the drive factor is applied per sample.
        stageCurvature[i] = 0.3849002 * stageG * stageKG[i] * stageKG[i];
    }
}

inline SaturatedSVF::StageSolve SaturatedSVF::beginStage (int i, double y) const noexcept
{
    StageSolve s;
    s.y = y;
    s.state1 = s1[i];
    s.state2 = s2[i];
    s.input = y - s.state2;
    s.v = s.state1;

    const double u = (s.input - stageKG[i] * s.state1) * driveGain;
    if (std::abs (u) <= 6.0)
    {
        s.solved = false;
    }
    else
    {
        // The tangent is saturated: its output is +-1.
        s.v = s.state1 + (u > 0.0 ? 1.0 : -1.0) * inverseDrive * stageCoefficient[i];
        s.solved = true;
    }
    return s;
}

inline void SaturatedSVF::newtonStep (int i, StageSolve& s) const noexcept
{
    // One Newton step on F (v) = g tanh ((y - s2 - kg v) drive) / drive + s1 - v.
    // With t = p / q, d = 1 - t^2 and everything scaled by q^2, each step is
    // one division. |F'| >= 1 and |F''| / 2 <= curvature, so after an
    // unclamped exact-Jacobian step of size delta the remaining error is below
    // 4 curvature delta^2 (while 4 curvature |delta| <= 1): once that is below
    // 1e-10 of v (or 1e-13), further steps could only change v within
    // rounding, and the solve ends.
    const double drive = driveGain;
    const double g = stageCoefficient[i];
    const double kg = stageKG[i];
    const double c = inverseDrive * g;
    const double curvature = 4.0 * stageCurvature[i] * drive;

    const double z = juce::jlimit (-tanhClamp, tanhClamp, (s.input - kg * s.v) * drive);
    double p, q;
    tanhRational (z, p, q);
    const double q2 = q * q;
    const double exactD = q2 - p * p;
    const double dq2 = juce::jmax (exactD, 0.001 * q2);
    const double residual = (p * c + (s.state1 - s.v) * q) * q; // F q^2
    const double jacobian = -q2 - dq2 * kg * g;                 // J q^2
    const double rawDelta = residual / jacobian;
    const double delta = juce::jlimit (-0.5, 0.5, rawDelta);
    s.v -= delta;

    const double size = std::abs (delta);
    s.solved = size == std::abs (rawDelta) && exactD >= 0.001 * q2 && curvature * size <= 1.0
               && curvature * size * size <= 1.0e-10 * std::abs (s.v) + 1.0e-13;
}

inline double SaturatedSVF::endStage (int i, const StageSolve& s) noexcept
{
    const double g = stageCoefficient[i];
    const double k = stageK[i];
    const double kg = stageKG[i];
    const double w = stageWeight[i];
    const double y = s.y;
    const double v = std::isfinite (s.v) ? s.v : s.state1;

    const double bp = v;
    const double lp = bp * g + s.state2;
    const double hp = y - s.state2 - kg * bp;

    constexpr double third = (double) 0.333333f;
    s1[i] = 3.0 * (double) softClip ((float) ((2.0 * bp - s.state1) * third)) * 0.999999;
    s2[i] = 3.0 * (double) softClip ((float) ((2.0 * lp - s.state2) * third)) * 0.999999;

    const double out = modeMix[mixDry] * y + stageLowMix[i] * lp + stageBandMix[i] * k * bp + stageHighMix[i] * hp;
    return out * w + (1.0 - w) * y;
}

inline double SaturatedSVF::processStage (int i, double y) noexcept
{
    // The solve starts from v = s1 and takes at most four Newton steps.
    auto s = beginStage (i, y);
    for (int step = 0; step < 4 && ! s.solved; ++step)
        newtonStep (i, s);
    return endStage (i, s);
}

float SaturatedSVF::processSample (float input) noexcept
{
    double y = input;

    for (int i = 0; i < activeStages; ++i)
        y = processStage (i, y);

    return std::isfinite (y) ? (float) y : 0.0f;
}

void SaturatedSVF::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processSamplePair (partner, left, right);
        return;
    }

    // Independent chains, run stage by stage with their Newton steps side by
    // side, so that their latencies overlap; a channel whose solve has ended
    // keeps its value, so each channel does exactly the arithmetic of
    // processSample.
    auto& other = static_cast<SaturatedSVF&> (partner);
    double l = left, r = right;
    const int common = juce::jmin (activeStages, other.activeStages);

    int i = 0;
    for (; i < common; ++i)
    {
        auto a = beginStage (i, l);
        auto b = other.beginStage (i, r);
        for (int step = 0; step < 4 && ! (a.solved && b.solved); ++step)
        {
            auto nextA = a, nextB = b;
            newtonStep (i, nextA);
            other.newtonStep (i, nextB);
            a.v = a.solved ? a.v : nextA.v;
            a.solved = a.solved || nextA.solved;
            b.v = b.solved ? b.v : nextB.v;
            b.solved = b.solved || nextB.solved;
        }
        l = endStage (i, a);
        r = other.endStage (i, b);
    }
    for (int j = i; j < activeStages; ++j)
        l = processStage (j, l);
    for (int j = i; j < other.activeStages; ++j)
        r = other.processStage (j, r);

    left = std::isfinite (l) ? (float) l : 0.0f;
    right = std::isfinite (r) ? (float) r : 0.0f;
}

float SaturatedSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return CleanSVF::cascadeMagnitude (filterMode, hz, rate, stageCoefficient, stageDamping, stageGain, stageWeight);
}
