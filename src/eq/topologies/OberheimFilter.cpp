#include "eq/topologies/OberheimFilter.h"

#include <cmath>
#include <complex>
#include <limits>

namespace
{
constexpr double stateLeak = 0.999999;
constexpr float rootColumnScale = 1.0f / 19.9f;

/** tanh through one exp (full double accuracy; the library tanh costs several
    times more). */
inline double fastTanh (double x) noexcept
{
    const double ax = std::abs (x);
    if (ax < 1.0e-3)
    {
        const double x2 = x * x;
        return x * (1.0 - x2 * (1.0 / 3.0 - x2 * (2.0 / 15.0)));
    }
    if (ax > 20.0)
        return x > 0.0 ? 1.0 : -1.0;
    const double e = std::exp (2.0 * x);
    return (e - 1.0) / (e + 1.0);
}

/** Newton steps from the linear start stop early once a step is this small:
    the next one would be of the order of its square. */
constexpr double newtonTolerance = 1.0e-12;

/** Largest error the fast stage solve leaves in hp (relative to 1 + |hp|). */
constexpr double solveTolerance = 1.0e-13;

/** max |tanh''| / 2 = 2 / (3 sqrt 3): bounds how far a Newton step on
    (1 + g^2) hp + tanh (k (g hp + s1)) = u - rest can still be from the root. */
constexpr double halfTanhCurvature = 0.3849002;

/** True when `steps` Newton steps (four from the linear start), from a point
    |hp - root| = distance away, reach the root of (1 + g^2) hp + tanh (k (g hp + s1)) = u - rest to
    rounding. A step is clamped to 0.25 for certain while the distance exceeds
    0.25 (m + k g) / m (|F| >= m distance, J <= m + k g), and for certain not
    once it is below 0.25 m / (m + k g); an unclamped step leaves at most
    0.385 (k g)^2 / m times the square of the distance. In between the outcome
    depends on the path, so the answer is no. */
inline bool reachesSameRoot (double distance, double kg, double m, double root, int steps = 4) noexcept
{
    const double mkg = m + kg;

    while (steps > 0 && distance * m > 0.25 * mkg)
    {
        distance -= 0.25;
        --steps;
    }

    if (! (distance * mkg <= 0.24 * m))
        return false;

    const double contraction = halfTanhCurvature * kg * kg / m;
    for (int i = 0; i < steps; ++i)
        distance *= contraction * distance;

    return distance <= solveTolerance * (1.0 + std::abs (root));
}
}

OberheimFilter::OberheimFilter()
{
    setFilterMode (filterMode);
}

OberheimFilter::~OberheimFilter() = default;

void OberheimFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void OberheimFilter::reset() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        s1[i] = s2[i] = lastArgument[i] = lastTanh[i] = 0.0;
}

void OberheimFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    fillStandardModeMix (mode, modeMix);

    // Mode 7 mixes lp + hp - 2 bp in every stage instead of a peak on the input.
    if (mode == modePeak)
    {
        modeMix[mixDry] = modeMix[mixPeak] = 0.0;
        modeMix[mixLowPass] = 1.0;
        modeMix[mixBandPass] = -2.0;
        modeMix[mixHighPass] = 1.0;
    }

    updateCoefficients();
}

void OberheimFilter::setParameters (float cutoffHz, float value2, float value3, float value4) noexcept
{
    cutoff = cutoffHz;
    q = value2;
    boost = value2;
    gainFactor = juce::jlimit (1.0f, 20.0f, value3 * 9.0f / 100.0f + 1.0f);
    order = juce::jlimit (1.0f, (float) maxStages, value4 / 12.0f);
    updateCoefficients();
}

void OberheimFilter::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const double f = juce::jlimit (20.0, 0.48 * sampleRate, (double) cutoff) / sampleRate;
    g = juce::jmin (fastTan ((float) f), 0.97f);

    // The dampings and gains depend on resonance, boost and slope only; a
    // moving cutoff leaves them alone.
    if (q != dampingQ || boost != dampingBoost || order != dampingOrder)
    {
        dampingQ = q;
        dampingBoost = boost;
        dampingOrder = order;

        const float rg = std::pow (10.0f, juce::jlimit (0.0f, 10.0f, q) / 10.0f * 24.0f * 0.05f);
        const float A = std::pow (10.0f, boost / (order * 20.0f));
        const float r = lookupRoot (rg / 0.70710677f, (int) order - 1, rootColumnScale);
        const int n = juce::jmin ((int) std::ceil (order), (int) maxStages);

        for (int i = 0; i < maxStages; ++i)
        {
            stageGain[i] = A;
            const double theta = (2.0 * i + 1.0) * juce::MathConstants<double>::pi / (4.0 * n);
            const double t2 = theta * theta;
            const double cs = 1.0 - t2 / 2.0 + t2 * t2 / 24.0 - t2 * t2 * t2 / 720.0;
            stageK[i] = (float) juce::jmax (2.0 * cs / r, 0.04);
            stageWeight[i] = juce::jlimit (0.0f, 1.0f, order - (float) i);
        }
    }

    const double gd = g;
    onePlusG2 = 1.0 + gd * gd;
    const double invM = 1.0 / onePlusG2;

    for (int i = 0; i < maxStages; ++i)
    {
        stageKg[i] = (double) stageK[i] * gd;
        const double ratio = stageKg[i] * invM;
        stageBound[i] = halfTanhCurvature * ratio * ratio;
    }

    updateOutputMix();
}

void OberheimFilter::updateOutputMix() noexcept
{
    // Every stage has the same gain; the make-up follows the drive.
    const double A1 = (double) stageGain[0] - 1.0;
    const double makeUp = ((double) gainFactor - 1.0) * 0.15 + 1.0;
    outLowPass = makeUp * (A1 * modeMix[mixLowShelf] + modeMix[mixLowPass]);
    outDry = makeUp * modeMix[mixDry];
    outBandPass = makeUp * (A1 * modeMix[mixPeak] + modeMix[mixBandPass]);
    outHighPass = makeUp * (A1 * modeMix[mixHighShelf] + modeMix[mixHighPass]);

    // With bp = g hp + s1 and lp = g bp + s2, each stage's weighted output
    // w (lowPass lp + dry y + bandPass bp + highPass hp) + (1 - w) y is a sum
    // of hp, s1, s2 and y with these weights.
    const double gd = g;
    for (int i = 0; i < maxStages; ++i)
    {
        const double w = stageWeight[i];
        stageHighPassWeight[i] = w * ((outLowPass * gd + outBandPass) * gd + outHighPass);
        stageS1Weight[i] = w * (outLowPass * gd + outBandPass);
        stageS2Weight[i] = w * outLowPass;
        stageInputWeight[i] = w * outDry + (1.0 - w);
    }
}

double OberheimFilter::solveFromLinearStart (int i, double u, double rest, double root) noexcept
{
    const double gd = g;
    const double g2 = gd * gd;
    const double k = stageK[i];
    const double hp0 = (u - rest) / (k * gd + 1.0 + g2);
    double hp = hp0, lo = hp0 - 2.0, hi = hp0 + 2.0;

    // F grows at least (1 + g^2) times as fast as hp and J is at most
    // 1 + g^2 + k g, so while hp is farther than this from a known root the
    // step is certainly 0.25 towards it, and no tanh is needed to take it.
    const bool rootKnown = std::isfinite (root);
    const double clampedReach = (0.25 * (1.0 + g2 + k * gd) + 1.0e-9 * (1.0 + std::abs (root))) / (1.0 + g2);

    for (int step = 0; step < 4; ++step)
    {
        bool above;
        double delta;

        if (rootKnown && std::abs (hp - root) > clampedReach + 1.0e-9 * std::abs (hp))
        {
            above = hp > root;
            delta = above ? 0.25 : -0.25;
        }
        else
        {
            const double v = (hp * gd + s1[i]) * k;
            const double t = fastTanh (v);
            lastArgument[i] = v;
            lastTanh[i] = t;

            const double F = (1.0 + g2) * hp - u + rest + t;
            above = F > 0.0;
            const double J = (1.0 - t * t) * k * gd + 1.0 + g2;
            delta = juce::jlimit (-0.25, 0.25, F / J);
        }

        if (above)
            hi = hp;
        else
            lo = hp;
        hp -= delta;
        // Fall back to bisection only when the step has left the bracket;
        // a step that lands on a bracket end is (close to) the root itself.
        if (hp < lo || hp > hi)
        {
            hp = 0.5 * (lo + hi);
        }
        else if (std::abs (delta) < newtonTolerance * (1.0 + std::abs (hp)))
        {
            break;
        }
        else if (step < 3)
        {
            // Once the rest of the path is certain to end on the known root,
            // the remaining steps need not be taken. An unclamped step lands
            // closer to the root than any earlier point, so it stays inside
            // the bracket as long as both ends are farther away than hp.
            const double distance = std::abs (hp - root);
            if (distance <= juce::jmin (std::abs (lo - root), std::abs (hi - root))
                && reachesSameRoot (distance, k * gd, 1.0 + g2, root, 3 - step))
            {
                hp = root;
                break;
            }
        }
    }

    if (! std::isfinite (hp))
    {
        lastArgument[i] = lastTanh[i] = 0.0;
        return hp0;
    }

    return hp;
}

inline double OberheimFilter::processStage (int i, double y) noexcept
{
    const double w = stageWeight[i];

    // A stage with weight 0 passes its input unchanged; skip its solver
    // and keep it at rest so that it fades in from silence when the slope
    // brings it in.
    if (w <= 0.0)
    {
        s1[i] = s2[i] = lastArgument[i] = lastTanh[i] = 0.0;
        return y;
    }

    // Everything below that does not wait for y (the states, the tangent of
    // the last sample) is worked out beside the chain that does: y, the input
    // saturator, the solve and the stage output.
    const double gd = g;
    const double m = onePlusG2;
    const double k = stageK[i];
    const double kg = stageKg[i];
    const double a = s1[i], b = s2[i];
    const double ks1 = k * a;
    const double rest = gd * a + b;
    const double t0 = lastTanh[i];
    const double d0 = 1.0 - t0 * t0;
    const double slope = 1.0 / (m + d0 * kg);
    const double tangentOffset = rest + t0 + d0 * (ks1 - lastArgument[i]);
    const double bend = t0 * d0 * slope;
    const double twist = slope * d0 * (1.0 - 3.0 * t0 * t0) * (1.0 / 3.0);
    const double shiftOffset = ks1 - lastArgument[i];
    const double held = stageS1Weight[i] * a + stageS2Weight[i] * b + stageInputWeight[i] * y;

    const double u = 0.75 * (double) softClip ((float) ((double) gainFactor * y));
    const double N = u - rest;

    // Solve (1 + g^2) hp + tanh (k (g hp + s1)) = u - rest. The band-pass
    // signal moves little between samples, so start from the cubic through
    // the point where this stage last evaluated tanh (tanh'' = -2 tanh sech^2,
    // third derivative -2 sech^2 (1 - 3 tanh^2)); one Newton step from there
    // usually leaves an error the curvature bound puts below rounding.
    double hp = (u - tangentOffset) * slope;
    const double shift = hp * kg + shiftOffset;
    hp += (shift * shift) * (bend + twist * shift);
    bool settled = false;

    for (int step = 0; step < 2 && ! settled; ++step)
    {
        // tanh is exactly +-1 in double beyond |v| = 20.
        const double v = juce::jlimit (-20.0, 20.0, hp * kg + ks1);
        const double e = std::exp (2.0 * v);
        const double e1 = e + 1.0;
        // With t = (e - 1) / (e + 1) and 1 - t^2 = 4 e / (e + 1)^2, the
        // step F / J takes a single division.
        const double delta = ((m * hp - N) * e1 + (e - 1.0)) * e1 / (m * e1 * e1 + 4.0 * e * kg);
        hp -= delta;
        lastArgument[i] = v;
        lastTanh[i] = (e - 1.0) / e1;
        // |error after the step| <= 0.385 (k g / m)^2 delta^2 J, J <= m + k g.
        settled = stageBound[i] * delta * delta * (m + kg) <= solveTolerance * (1.0 + std::abs (hp));
    }

    // The four steps from the linear start hp0 = (u - rest) / (m + k g)
    // usually end on the same root; where they cannot be shown to, take
    // their path.
    // Mostly the start is close enough that all four are unclamped Newton
    // steps (distance <= 0.24 m / (m + k g)), each leaving at most a tenth of
    // the distance before it (0.385 (k g)^2 / m times distance <= 0.1): they
    // end within 0.1^15 0.24 of the root, far below the solve tolerance.
    // Tested on (m + k g) times the distance, which needs no division.
    const double mkg = m + kg;
    const double scaledDistance = std::abs (N - hp * mkg);
    const bool quick = scaledDistance <= 0.24 * m && scaledDistance * stageBound[i] * m <= 0.1 * mkg;
    const bool sameRoot = quick || reachesSameRoot (scaledDistance / mkg, kg, m, hp);

    if (! (settled && sameRoot))
        hp = solveFromLinearStart (i, u, rest, settled ? hp : std::numeric_limits<double>::quiet_NaN());

    const double bp = hp * gd + a;
    const double lp = bp * gd + b;
    s1[i] = (2.0 * bp - a) * stateLeak;
    s2[i] = (2.0 * lp - b) * stateLeak;

    // The stage mix (weighted by w, blended with the input) is linear in hp,
    // the states and y; only hp waits for the solve.
    return stageHighPassWeight[i] * hp + held;
}

float OberheimFilter::processSample (float x) noexcept
{
    double y = x;

    for (int i = 0; i < maxStages; ++i)
        y = processStage (i, y);

    return std::isfinite (y) ? (float) y : 0.0f;
}

void OberheimFilter::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processSamplePair (partner, left, right);
        return;
    }

    // The two channels are independent chains of eight serial solves; taking
    // them stage by stage side by side lets their latencies overlap. Each
    // channel does exactly the arithmetic of processSample.
    auto& other = static_cast<OberheimFilter&> (partner);
    double l = left, r = right;

    for (int i = 0; i < maxStages; ++i)
    {
        l = processStage (i, l);
        r = other.processStage (i, r);
    }

    left = std::isfinite (l) ? (float) l : 0.0f;
    right = std::isfinite (r) ? (float) r : 0.0f;
}

float OberheimFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    using Complex = std::complex<double>;
    const double pi = juce::MathConstants<double>::pi;
    const double fc = juce::jlimit (20.0, 0.48 * (double) rate, (double) cutoff);
    const double T = std::tan (pi * fc / rate);
    if (T < 0.001)
        return 1.0f;

    const double W = std::tan (pi * hz / rate) / T;
    const int n = juce::jmin ((int) std::ceil (order), (int) maxStages);
    double result = 1.0;

    for (int i = 0; i < n; ++i)
    {
        const Complex D (1.0 - W * W, stageK[i] * W);
        if (std::norm (D) < 1.0e-10)
            continue;

        const Complex lp = 1.0 / D;
        const Complex hp = -W * W / D;
        const Complex bp = Complex (0.0, W) / D;
        const double A = stageGain[i];
        Complex v;

        switch (filterMode)
        {
            case modeHighPass:  v = hp; break;
            case modeBandPass:  v = bp; break;
            case modeNotch:     v = lp + hp; break;
            case modePeak:      v = lp + hp - 2.0 * bp; break;
            case modeLowShelf:  v = 1.0 + (A - 1.0) * lp; break;
            case modeHighShelf: v = 1.0 + (A - 1.0) * hp; break;
            default:            v = lp; break;
        }

        result *= std::abs (v);
    }

    return std::isfinite (result) ? (float) result : 0.0f;
}
