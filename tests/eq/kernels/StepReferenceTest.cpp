// Each kernel step against the design's formula written out plainly: one
// stage step from identical (random) states, so that the check is the step
// itself and not the divergence of a recursive filter. The chain runs these
// same steps bit for bit (ChainTest), so this covers every path.
#include "eq/kernels/Families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

using namespace kernels;

namespace
{
// The sample rate every cascade and every g below is worked out at; the highest cutoff drawn (20
// kHz) stays under half of it, so each tan argument stays below pi/2.
constexpr double rate = 96000.0;

// A fixed seed, and each test builds its own Random, so every test draws the same sequence on each
// run and a failing trial can be reproduced.
struct Random
{
    std::mt19937 engine { 31337 };
    double uniform (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (engine); }
    // engine() % 7 gives 0 to 6, which the table maps onto modes 1 to 7.
    int mode()
    {
        const int modes[] = { 1, 2, 3, 4, 5, 6, 7 };
        return modes[engine() % 7];
    }
};

// Divides by 1 + |expected|, so the error is absolute near zero and relative for large values:
// expected 0 with actual 1e-13 gives 1e-13, expected 9 with actual 9.00001 gives 1e-6.
double relativeError (double actual, double expected) { return std::abs (actual - expected) / (1.0 + std::abs (expected)); }

// Uses only operator<: lo when v is below it, hi when v is above it, else v; clampPlain (0.7,
// -0.5, 0.5) gives 0.5.
template <typename T>
T clampPlain (T v, T lo, T hi) { return v < lo ? lo : (hi < v ? hi : v); }

/** A clean cascade at `rate` with a random mode, cutoff, resonance and slope,
    its order, damping and stage coefficients worked out as a block does. */
struct RandomCleanCascade
{
    CleanCascade c;
    CascadeState<float> s;
    int mode;
    // The mode's weights, filled by fillStandardModeMix; mix[mixDry] is the dry share each stage
    // adds.
    double mix[numModeMixWeights];

    // The order is needed: mode is drawn in the initialiser before anything else,
    // applyCascadeSlope writes c.order, which updateCleanOrder then reads, and the coefficients
    // come last from the cutoff and resonance drawn just before.
    explicit RandomCleanCascade (Random& r) : mode (r.mode())
    {
        prepareCleanCascade (c, rate);
        fillStandardModeMix (mode, mix);
        drawCutoffAndResonance (r);
        applyCascadeSlope (mode, (float) r.uniform (1, 8), (float) r.uniform (-24, 24), c.boost, c.peakQ, c.order);
        updateCleanOrder (c, s, mix, 0.0f);
        updateCoefficients();
    }

    void drawCutoffAndResonance (Random& r)
    {
        // Log-uniform from 20 Hz to 20 kHz: a draw of 0 gives 20, 1 gives 20 * 1000 = 20000, and
        // 0.5 gives about 632 Hz.
        c.cutoff = (float) (20.0 * std::pow (1000.0, r.uniform (0, 1)));
        c.resonance = (float) r.uniform (0.1, 10.0);
    }

    // Damping before the stage coefficients; the second test calls this again after a redraw, so
    // that the new settings act on the state s already held.
    void updateCoefficients()
    {
        updateCleanDamping (c, s, mode);
        setCleanStageCoefficients (c, s, cleanCutoffCoefficient (c), (float) mix[mixDry]);
    }
};
} // namespace

TEST (KernelSteps, CleanStageIsTheTrapezoidalStageToFloatRounding)
{
    Random r;
    double worst = 0.0;

    for (int trial = 0; trial < 3000; ++trial)
    {
        RandomCleanCascade cascade (r);
        const auto& c = cascade.c;
        const auto& mix = cascade.mix;

        // A stage index drawn in [0, activeStages), so only stages the cascade runs are checked.
        const int i = (int) (r.engine() % (unsigned) c.activeStages);
        const float x = (float) r.uniform (-1, 1), s1 = (float) r.uniform (-1, 1), s2 = (float) r.uniform (-1, 1);

        // The design's stage.
        const float g = c.stageG[i];
        const float hp = (x - s2 - c.stageKG[i] * s1) * c.stageA1[i];
        const float bp = g * hp + s1;
        const float lp = g * bp + s2;
        const float s1Want = 2.0f * bp - s1;
        // s2 leaks by 0.999999 each step.
        const float s2Want = (2.0f * lp - s2) * 0.999999f;
        const float y = lp * c.stageLowPassMix[i] + (float) mix[mixDry] * x + bp * c.stageKBandPassMix[i] + hp * c.stageHighPassMix[i];
        // stageWeight blends the stage's output with its input: 1 gives y, 0 passes x unchanged.
        const float want = x + (y - x) * c.stageWeight[i];

        // The kernel keeps the feedback kg s1 + s2 in the place of s2.
        const float kg = c.stageKG[i];
        float state[CleanStage::numStates] = { s1, kg * s1 + s2 };
        // step updates state in place, in the kernel's layout, and returns the stage's output.
        const float got = CleanStage::step (c.lane[i], state, x);

        // The kernel forms the stage around its input: the same filter, the
        // roundings of other products (relative to the stage's largest terms).
        const double scale = 1.0 + std::abs (x) + std::abs (s1) + std::abs (s2);
        const double wWant = (double) kg * s1Want + s2Want;
        // The second state is compared in the kernel's form kg s1 + s2, and divided further by 1 +
        // kg because kg multiplies s1 there.
        worst = std::max ({ worst, std::abs ((double) got - want) / scale, std::abs ((double) state[0] - s1Want) / scale,
                            std::abs ((double) state[1] - wWant) / (scale * (1.0 + kg)) });
    }

    EXPECT_LT (worst, 2.0e-5);
}

TEST (KernelSteps, CleanStageFeedbackKeepsTheIntegratorsThroughNewSettings)
{
    // The clean stage carries kg s1 + s2 in the place of s2. New settings
    // (another kg, and a damping that rises and scales s1 to keep the
    // band-pass energy) must leave the integrators where the design has
    // them: s1 scaled or kept, s2 kept.
    Random r;
    double worst = 0.0;

    for (int trial = 0; trial < 2000; ++trial)
    {
        RandomCleanCascade cascade (r);
        auto& c = cascade.c;
        auto& s = cascade.s;

        // Filled for all maxStages stages, not only the active ones, so stages the new settings
        // switch on or off are covered too.
        std::array<float, maxStages> s1, s2, previousK;
        for (int i = 0; i < maxStages; ++i)
        {
            s1[(size_t) i] = (float) r.uniform (-1, 1);
            s2[(size_t) i] = (float) r.uniform (-1, 1);
            previousK[(size_t) i] = c.stageK[i];
            s.s1[i] = s1[(size_t) i];
            // Written into the state in the kernel's layout, with the current kg, before the
            // settings change.
            s.s2[i] = c.stageKG[i] * s1[(size_t) i] + s2[(size_t) i];
        }

        // Only cutoff and resonance are redrawn; mode, order and slope stay, and
        // updateCoefficients must carry s across to the new kg and damping.
        cascade.drawCutoffAndResonance (r);
        cascade.updateCoefficients();

        for (int i = 0; i < maxStages; ++i)
        {
            const float k = c.stageK[i], before = previousK[(size_t) i];
            // When the damping rises, s1 is scaled by the square of the old over the new k, for
            // example k going from 0.5 to 1 gives s1 times 0.25; otherwise s1 is kept.
            const double s1Want = k > before ? (double) s1[(size_t) i] * (before / k) * (before / k) : s1[(size_t) i];
            // s2 is recovered from the kernel's kg s1 + s2 with the new kg and the new s1.
            const double s2Got = (double) s.s2[i] - (double) c.stageKG[i] * s.s1[i];
            const double scale = 1.0 + c.stageKG[i];
            worst = std::max ({ worst, std::abs (s.s1[i] - s1Want), std::abs (s2Got - s2[(size_t) i]) / scale });
        }
    }

    EXPECT_LT (worst, 1.0e-5);
}

TEST (KernelSteps, MetamorphWarmMirrorStagesAreTheirDesignsToDoubleRounding)
{
    Random r;
    double worst = 0.0;

    for (int trial = 0; trial < 2000; ++trial)
    {
        // g = tan (pi fc / rate) with fc log-uniform from 20 Hz to 20 kHz, which gives at most
        // about 0.77 at 96 kHz.
        const double g = std::tan (3.14159265358979 * 20.0 * std::pow (1000.0, r.uniform (0, 1)) / rate);
        const double k = r.uniform (0.1, 2.0), w = r.uniform (0, 1);
        const double lm = r.uniform (-1, 2), bm = r.uniform (-1, 2), hm = r.uniform (-1, 2), dry = r.uniform (0, 1);
        const double x = r.uniform (-1, 1), s1 = r.uniform (-1, 1), s2 = r.uniform (-1, 1);

        // Metamorph (drive off): the stage with a plain band-pass, y w + (1 - w) x.
        {
            double lane[MetamorphStage::numCoefficients] {};
            lane[MetamorphStage::g] = g;
            lane[MetamorphStage::kg] = (float) (k + g);
            // kg and a1 are rounded to float in the lane, and a1 is computed from the rounded kg
            // and g; the reference reads the same stored lane values, so this rounding is not
            // counted as error.
            lane[MetamorphStage::a1] = (float) (1.0 / ((float) (k + g) * (float) g + 1.0));
            lane[MetamorphStage::lowPass] = lm;
            lane[MetamorphStage::bandPass] = bm;
            lane[MetamorphStage::highPass] = hm;
            lane[MetamorphStage::dry] = dry;
            lane[MetamorphStage::weight] = w;
            double state[2] = { s1, s2 };
            const double got = MetamorphStage::step (lane, state, x);

            const double hp = (x - s2 - lane[MetamorphStage::kg] * s1) * lane[MetamorphStage::a1];
            const double bp = hp * g + s1, lp = bp * g + s2;
            const double want = (lm * lp + dry * x + bm * bp + hm * hp) * w + (1.0 - w) * x;
            worst = std::max ({ worst, relativeError (got, want), relativeError (state[0], 2.0 * bp - s1),
                                relativeError (state[1], (2.0 * lp - s2) * 0.999999) });
        }

        // Warm: linear stage, biased float soft clipper, DC tracker.
        {
            // biasOffset holds softClip (bias), so that a zero mixed signal saturates to zero
            // after it is subtracted.
            const double drive = r.uniform (1, 11), bias = drive * 0.5, dc = r.uniform (-0.2, 0.2);
            double lane[WarmStage::numCoefficients] {};
            lane[WarmStage::g] = g;
            lane[WarmStage::k] = k;
            lane[WarmStage::kg] = k + g;
            lane[WarmStage::a1] = 1.0 / ((k + g) * g + 1.0);
            lane[WarmStage::lowPass] = lm;
            lane[WarmStage::bandPass] = bm;
            lane[WarmStage::highPass] = hm;
            lane[WarmStage::dry] = dry;
            lane[WarmStage::weight] = w;
            lane[WarmStage::driveGain] = drive;
            lane[WarmStage::bias] = bias;
            lane[WarmStage::biasOffset] = (double) softClip ((float) bias);
            lane[WarmStage::outputScale] = 1.0;
            double state[3] = { s1, s2, dc };
            const double got = WarmStage::step (lane, state, x);

            const double hp = (x - s2 - (k + g) * s1) / ((k + g) * g + 1.0);
            const double bp = hp * g + s1, lp = bp * g + s2;
            // In this stage the band-pass enters multiplied by k.
            const double mixed = lm * lp + dry * x + bm * bp * k + hm * hp;
            const double sat = (double) softClip ((float) (mixed * drive + bias)) - (double) softClip ((float) bias);
            // The DC tracker moves 0.0005 of the way toward the saturated sample each step, and
            // the output subtracts the updated value.
            const double dcWant = dc * 0.9995 + sat * 0.0005;
            const double want = (sat - dcWant) * w + (1.0 - w) * x;
            worst = std::max ({ worst, relativeError (got, want), relativeError (state[2], dcWant) });
        }

        // Mirror: both cascades on the same input, summed.
        {
            const double gB = std::tan (3.14159265358979 * 20.0 * std::pow (1000.0, r.uniform (0, 1)) / rate);
            const double wet = r.uniform (0.5, 1.5), s1B = r.uniform (-1, 1), s2B = r.uniform (-1, 1);
            double lane[MirrorStage::numCoefficients] {};
            lane[MirrorStage::gA] = g;
            lane[MirrorStage::kgA] = g + k;
            lane[MirrorStage::a1A] = 1.0 / (g * (g + k) + 1.0);
            lane[MirrorStage::gB] = gB;
            lane[MirrorStage::kgB] = gB + k;
            lane[MirrorStage::a1B] = 1.0 / (gB * (gB + k) + 1.0);
            lane[MirrorStage::lowA] = lm;
            // Cascade B swaps the low-pass and high-pass weights of A, and both take the band-pass
            // weight already multiplied by k.
            lane[MirrorStage::bandA] = bm * k;
            lane[MirrorStage::highA] = hm;
            lane[MirrorStage::lowB] = hm;
            lane[MirrorStage::bandB] = bm * k;
            lane[MirrorStage::highB] = lm;
            lane[MirrorStage::scaleA] = lane[MirrorStage::scaleB] = 1.0;
            lane[MirrorStage::wet] = wet;
            lane[MirrorStage::dry] = dry;
            lane[MirrorStage::weight] = w;
            double state[4] = { s1, s2, s1B, s2B };
            const double got = MirrorStage::step (lane, state, x);

            // One cascade from its own g and states (a, b) with the shared k: kg = gc + k and a1 =
            // 1 / (gc (gc + k) + 1).
            auto cascade = [x, k] (double gc, double a, double b, double low, double band, double high)
            {
                const double hp = (x - b - a * (gc + k)) / (gc * (gc + k) + 1.0);
                const double bp = hp * gc + a, lp = bp * gc + b;
                return low * lp + band * k * bp + high * hp;
            };
            const double y = (cascade (g, s1, s2, lm, bm, hm) + cascade (gB, s1B, s2B, hm, bm, lm)) * wet + x * dry;
            worst = std::max (worst, relativeError (got, y * w + (1.0 - w) * x));
        }
    }

    // Tight because lanes, states and the reference are all in double, with no float rounding in
    // between.
    EXPECT_LT (worst, 1.0e-12);
}

TEST (KernelSteps, SaturatingStagesFollowTheirFourNewtonStepsOnTheExactTanh)
{
    Random r;
    double worstAnalog = 0.0, worstOberheim = 0.0;

    for (int trial = 0; trial < 3000; ++trial)
    {
        const double g = std::tan (3.14159265358979 * 20.0 * std::pow (1000.0, r.uniform (0, 1)) / rate);
        const double s1 = r.uniform (-1.5, 1.5), s2 = r.uniform (-1.5, 1.5), y = r.uniform (-2, 2);

        // "Analog": v = g tanh ((y - s2 - kg v) drive) / drive + s1, four steps from v = s1.
        {
            // lowPass and weight are 1, so the stage returns its low-pass, compared below with lp.
            const double k = r.uniform (0.02, 2.0), drive = r.uniform (1, 11), kg = k + g;
            double lane[AnalogStage::numCoefficients] {};
            lane[AnalogStage::g] = g;
            lane[AnalogStage::k] = k;
            lane[AnalogStage::kg] = kg;
            lane[AnalogStage::drive] = drive;
            lane[AnalogStage::inverseDrive] = 1.0 / drive;
            lane[AnalogStage::lowPass] = 1.0;
            lane[AnalogStage::weight] = 1.0;
            double state[2] = { s1, s2 };
            const double got = AnalogStage::step (lane, state, y);

            double v = s1;
            const double u = (y - s2 - kg * s1) * drive;
            // When |u| > 6 the tanh is taken as fully saturated at +-1 and no Newton step runs:
            // for u = 8, v = s1 + g / drive.
            if (std::abs (u) <= 6.0)
                for (int n = 0; n < 4; ++n)
                {
                    const double t = std::tanh ((y - s2 - kg * v) * drive);
                    // The derivative is floored at 0.001, and each Newton step is clamped to
                    // +-0.5, which keeps v from jumping far when tanh is near saturation.
                    const double d = std::max (1.0 - t * t, 0.001);
                    v -= clampPlain (((t / drive * g + s1) - v) / (-1.0 - d * kg * g), -0.5, 0.5);
                }
            else
                v = s1 + (u > 0 ? 1.0 : -1.0) / drive * g;
            const double lp = v * g + s2;
            worstAnalog = std::max (worstAnalog, relativeError (got, lp));
        }

        // Oberheim: (1 + g^2) hp + tanh (k (g hp + s1)) + (g s1 + s2) = u, bracketed.
        {
            const double k = r.uniform (0.04, 2.0), gainFactor = r.uniform (1, 10);
            double lane[OberheimStage::numCoefficients] {};
            lane[OberheimStage::g] = g;
            lane[OberheimStage::m] = 1.0 + g * g;
            lane[OberheimStage::k] = k;
            lane[OberheimStage::kg] = k * g;
            // The reciprocal of the linear part of the equation, giving the first guess hp0 below.
            lane[OberheimStage::startScale] = 1.0 / (k * g + 1.0 + g * g);
            lane[OberheimStage::gainFactor] = gainFactor;
            lane[OberheimStage::outHigh] = 1.0;
            lane[OberheimStage::weight] = 1.0;
            double state[2] = { s1, s2 };
            const double got = OberheimStage::step (lane, state, y);

            // The drive goes through the float soft clipper and is scaled by 0.75 before the
            // solve.
            const double u = 0.75 * (double) softClip ((float) (gainFactor * y));
            const double rest = g * s1 + s2;
            const double hp0 = (u - rest) / (k * g + 1.0 + g * g);
            // The root is bracketed within +-2 of the first guess.
            double hp = hp0, lo = hp0 - 2.0, hi = hp0 + 2.0;
            for (int n = 0; n < 4; ++n)
            {
                const double t = std::tanh ((hp * g + s1) * k);
                const double F = (1.0 + g * g) * hp - u + rest + t;
                // J is positive, so F rises with hp: a positive F means the root lies below hp,
                // and that bound moves.
                if (F > 0.0) hi = hp; else lo = hp;
                const double J = (1.0 - t * t) * k * g + 1.0 + g * g;
                hp -= clampPlain (F / J, -0.25, 0.25);
                // A Newton step that leaves the bracket is replaced by bisection.
                if (hp < lo || hp > hi)
                    hp = 0.5 * (lo + hi);
            }
            // outHigh and weight are 1, so the stage's output is the solved hp.
            worstOberheim = std::max (worstOberheim, relativeError (got, hp));
        }
    }

    // The analog solve's tanh is a float-accurate rational; the Oberheim
    // solve's is accurate to double rounding.
    EXPECT_LT (worstAnalog, 1.0e-6);
    EXPECT_LT (worstOberheim, 1.0e-10);
}

TEST (KernelSteps, BiquadSectionIsItsRecipeInAnyForm)
{
    // The recipe in transposed direct form II and as a state-variable stage
    // with mixed outputs give the same impulse response.
    Random r;
    double worst = 0.0;

    for (int trial = 0; trial < 200; ++trial)
    {
        // The angular frequency w = 2 pi f / rate, with f log-uniform from 20 Hz to 20 kHz.
        const double w = 2.0 * 3.14159265358979 * 20.0 * std::pow (1000.0, r.uniform (0, 1)) / rate;
        const double q = r.uniform (0.05, 10.0), alpha = std::sin (w) / (2.0 * q), cw = std::cos (w);
        // A = 10^(dB / 40) with dB drawn in +-24, so A runs from about 0.25 to about 3.98.
        const double A = std::pow (10.0, r.uniform (-24, 24) / 40.0), sqA = 2.0 * std::sqrt (A) * alpha;
        // Each row is b0, b1, b2, a0, a1, a2: low-pass, high-pass, band-pass, peaking and shelf.
        const std::array<std::array<double, 6>, 5> recipes { {
            { (1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha },
            { (1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha },
            { alpha, 0, -alpha, 1 + alpha, -2 * cw, 1 - alpha },
            { 1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A },
            { A * ((A + 1) - (A - 1) * cw + sqA), 2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - sqA),
              (A + 1) + (A - 1) * cw + sqA, -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - sqA },
        } };

        for (const auto& c : recipes)
        {
            double lane[BiquadSection::numCoefficients], k;
            ASSERT_TRUE (makeBiquadSection (c, lane, k));
            // svf is the section's state, and z1 and z2 are the two delays of the transposed
            // direct form II reference; both start at zero for the impulse response.
            double svf[2] = {}, z1 = 0.0, z2 = 0.0, peak = 0.0, error = 0.0;
            for (int n = 0; n < 2000; ++n)
            {
                const double x = n == 0 ? 1.0 : 0.0;
                const double a = BiquadSection::step (lane, svf, x);
                // The reference divides every coefficient by a0 = c[3].
                const double b = c[0] / c[3] * x + z1;
                z1 = c[1] / c[3] * x - c[4] / c[3] * b + z2;
                z2 = c[2] / c[3] * x - c[5] / c[3] * b;
                peak = std::max (peak, std::abs (b));
                error = std::max (error, std::abs (a - b));
            }
            // The error is relative to the response's peak, for example an error of 1e-9 with a
            // peak of 2 gives 5e-10.
            worst = std::max (worst, error / peak);
        }
    }

    EXPECT_LT (worst, 1.0e-8);
}
