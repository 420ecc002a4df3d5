/*
 * Checks the UnifiedSVF and OberheimFilter topologies three ways. Their small-signal gains are
 * compared with closed-form responses, their derived coefficients with hand-worked settings, and
 * their sample output with per-sample reference cascades written in this file. Each test builds a
 * topology and sets it up through the harness's configure, using a settings record of mode, cutoff
 * and three values. The reference structs offer the same prepare, setFilterMode, setParameters and
 * processSample calls, so one template can feed a topology and its reference the same swept-cutoff
 * input and report the largest difference. The last test requires stereo pair processing to match
 * two separate channels bit for bit.
 */
#include "TopologyHarness.h"

#include "eq/topologies/OberheimFilter.h"
#include "eq/topologies/UnifiedSVF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <memory>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::fastTan;
using kernels::getRootTable;
using kernels::mixBandPass;
using kernels::mixDry;
using kernels::mixHighPass;
using kernels::mixHighShelf;
using kernels::mixLowPass;
using kernels::mixLowShelf;
using kernels::mixPeak;
using kernels::numModeMixWeights;
using kernels::softClip;

using namespace topology_test;

namespace
{
// Every fixed-rate test runs at 96 kHz, where the references' 0.48 * rate cutoff clamp sits at
// 46080 Hz.
constexpr double rate = 96000.0;
} // namespace

//==============================================================================
TEST (UnifiedSVF, GlobalFeedbackIsSolvedExactly)
{
    // Eight stages in low-pass mode with the feedback closed around them:
    // H = P^8 / (1 + fb P^8), P = 1 / (1 - W^2 + j k W), W the bilinear frequency.
    struct Case { float cutoff; float q; float drive; float slope; };
    // The expected response reads the stage count back from svf.order, so the cases need not all
    // produce eight stages.
    const Case cases[] = {
        { 1000.0f, 0.707f, 0.0f, 96.0f }, { 1000.0f, 0.707f, 50.0f, 96.0f }, { 3000.0f, 2.0f, 100.0f, 96.0f },
        { 500.0f, 1.0f, 10.0f, 24.0f },   { 2000.0f, 0.5f, 3.0f, 36.0f },
    };

    for (const auto& c : cases)
    {
        UnifiedSVF svf;
        configure (svf, rate, { 1, c.cutoff, c.q, c.drive, c.slope });
        // The chain power uses the rounded-up order, so a fractional order is compared as its next
        // whole stage count.
        const int n = (int) std::ceil (svf.order);

        // Probes span a quarter of the cutoff to twice the cutoff, covering the pass band, the
        // corner and the start of the stop band; for the 3 kHz case the top probe is 6 kHz.
        for (double probe : { 0.25, 0.5, 0.8, 1.0, 1.3, 2.0 })
        {
            const double hz = c.cutoff * probe;
            // W equals 1 where tan(pi hz / rate) matches the filter's own g, so the analytic stage
            // is normalised the same way as the digital one.
            const double W = std::tan (juce::MathConstants<double>::pi * hz / rate) / (double) svf.g;
            const std::complex<double> P = 1.0 / std::complex<double> (1.0 - W * W, svf.k * W);
            const std::complex<double> chain = std::pow (P, n);
            // g, k and feedback are read back from the filter, so this checks only the feedback
            // solve and the stages, not how the coefficients were derived.
            const double expected = std::abs (chain / (1.0 + (double) svf.feedback * chain));

            // Comparing in decibels judges deep stop-band probes relatively, rather than by tiny
            // absolute differences.
            EXPECT_NEAR (toDb (measureSineGain (svf, hz, rate, 0.001f, 0.5)), toDb (expected), 0.2)
                << "cutoff " << c.cutoff << " q " << c.q << " drive " << c.drive << " at " << hz;
        }
    }
}

TEST (UnifiedSVF, FeedbackStaysBelowUnityLoopGain)
{
    // spreadFeedback is the feedback before the loop-gain cap: 1 - 1 / (gf^2 + 1), limited to
    // 0.995, with gf the gain factor that drive produces (value3 * 3.5 + 0.5 in the reference
    // below).
    struct Case { float q; float drive; float spreadFeedback; };
    // Drive 5.6 gives gf = 20.1, clamped to 20, so 1 - 1/401 is about 0.9975 and the 0.995 cap
    // wins; drive 100 reaches the same cap.
    const Case cases[] = {
        // Drive 0 % gives gain factor 0.5 and feedback 0.2 where the loop allows it.
        { 0.5f, 0.0f, 0.2f }, { 0.707f, 0.0f, 0.2f }, { 0.707f, 5.6f, 0.995f }, { 2.0f, 100.0f, 0.995f },
        { 10.0f, 100.0f, 0.995f },
    };

    for (const auto& c : cases)
    {
        UnifiedSVF svf;
        configure (svf, rate, { 1, 1000.0f, c.q, c.drive, 96.0f });
        // Slope 96 is the full eight-stage order, so the peak loop gain is taken for eight stages;
        // multiplied by the feedback it has to stay under one.
        const double loopGain = svf.feedback * UnifiedSVF::getPeakLoopGain (svf.k, 8);
        EXPECT_LT (loopGain, 1.0) << "q " << c.q << " drive " << c.drive;
        // The cap may only lower the drive-derived feedback, never raise it; the 1e-6 allows for
        // float rounding.
        EXPECT_LE (svf.feedback, c.spreadFeedback + 1.0e-6f);
        // Where even the uncapped feedback keeps the loop under the margin, the cap must not act,
        // so the feedback has to equal the drive-derived value.
        if (UnifiedSVF::getPeakLoopGain (svf.k, 8) * c.spreadFeedback < UnifiedSVF::loopGainMargin)
        {
            EXPECT_NEAR (svf.feedback, c.spreadFeedback, 1.0e-4f);
        }
    }

    // Two stages: the chain turns positive at the stage's own resonance, |H|^2 = 1 / k^2.
    EXPECT_NEAR (UnifiedSVF::getPeakLoopGain (0.5, 2), 4.0, 1.0e-9);
    // One stage gives exactly 1, so there the cap reduces to the margin itself.
    EXPECT_DOUBLE_EQ (UnifiedSVF::getPeakLoopGain (0.5, 1), 1.0);
}

TEST (UnifiedSVF, GainModesReadTheBoostOnATenPointScale)
{
    // gainFactor is the linear gain the gain modes apply, read from value2 on a 0..10 scale that
    // spans -24..+24 dB.
    struct Case { float boost; float gainFactor; };
    // Through the reference mapping (boost * 4.8 - 24) * 3.5 + 0.5: boost 0 gives -83.5, clamped
    // to 0.1; boost 5 gives 0.5; boost 6.2 gives 20.66, clamped to 20.
    const Case cases[] = { { 0.0f, 0.1f }, { 5.0f, 0.5f }, { 6.2f, 20.0f }, { 24.0f, 20.0f } };

    for (const auto& c : cases)
    {
        UnifiedSVF svf;
        // Mode 5 is a gain mode, so value2 carries the boost and value3 the Q.
        configure (svf, rate, { 5, 1000.0f, c.boost, 0.707f, 96.0f });
        EXPECT_NEAR (svf.gainFactor, c.gainFactor, 0.01f) << c.boost;
    }
}

//==============================================================================
TEST (OberheimFilter, ResonanceRootAndStageDamping)
{
    // Row 0 serves one-stage filters. Zero resonance makes rg = 1, whose position (1 / 0.7071 -
    // 0.1) / 19.9 * 255 + 0.5 is about 17.34 and truncates to column 17.
    const float root0 = getRootTable()[0][17];
    EXPECT_NEAR (root0, 1.4267f, 1.0e-4f);

    OberheimFilter filter;
    configure (filter, rate, { 1, 1000.0f, 0.0f, 0.0f, 12.0f });
    // Slope 12 is one stage with the single pole angle pi / 4, so its damping is 2 cos(pi / 4)
    // divided by the table root.
    EXPECT_NEAR (filter.stageK[0], 2.0f * std::cos (juce::MathConstants<float>::pi / 4.0f) / root0, 1.0e-4f);

    configure (filter, rate, { 1, 1000.0f, 10.0f, 0.0f, 48.0f });
    // Resonance 10 gives rg = 10^1.2, about 15.8, whose position passes 1 and clamps to column
    // 255. Slope 48 gives four stages, so row 3 and a first pole angle of pi / 16. The damping
    // never falls below 0.04.
    EXPECT_NEAR (filter.stageK[0], juce::jmax (2.0f * std::cos (juce::MathConstants<float>::pi / 16.0f) / getRootTable()[3][255], 0.04f), 1.0e-4f);

    configure (filter, rate, { 5, 1000.0f, 12.0f, 0.0f, 12.0f });
    // The reference spreads the boost over the order in decibels, so with one stage all 12 dB sit
    // in that stage's gain.
    EXPECT_NEAR (toDb (filter.stageGain[0]), 12.0, 1.0e-3);
}

TEST (OberheimFilter, SmallSignalIsTheDisplayTimesTheInputScale)
{
    // One stage (slope 12) at drive 0 %: the input saturator scales by 0.75,
    // which the display leaves out.
    struct Case { int mode; float resonance; double probeHz; };
    const Case cases[] = { { 1, 0.0f, 300.0 }, { 1, 5.0f, 1000.0 }, { 2, 2.0f, 3000.0 }, { 3, 5.0f, 1000.0 },
                           { 4, 1.0f, 500.0 }, { 7, 1.0f, 2000.0 } };

    for (const auto& c : cases)
    {
        OberheimFilter filter;
        configure (filter, rate, { c.mode, 1000.0f, c.resonance, 0.0f, 12.0f });
        // The 0.001 level is the same one the reference runs use to keep the saturators linear, so
        // the measured gain reduces to the linear response.
        const double measured = measureSineGain (filter, c.probeHz, rate, 0.001f);
        // Drive 0 gives gainFactor 1, which makes the output factor (gainFactor - 1) * 0.15 + 1
        // exactly 1, so only the 0.75 input scale separates the two.
        EXPECT_NEAR (toDb (measured), toDb (0.75 * filter.getMagnitudeForFrequency ((float) c.probeHz, (float) rate)), 0.2)
            << "mode " << c.mode << " res " << c.resonance;
    }
}

//==============================================================================
// Straightforward per-sample versions of the two cascades, written for clarity
// rather than speed: every coefficient is recomputed on each call and every
// Newton step is taken. The filters must sound the same as these.
namespace
{
// Both references multiply states by this factor every sample, so a held state decays by about
// 1e-6 per sample.
constexpr double referenceLeak = 0.999999;

// Up to eight state-variable stages, each with an input saturator, a tanh damping path solved by
// bracketed Newton steps, and a per-stage mode mix crossfaded by the stage weight.
struct ReferenceOberheim
{
    double rate = 44100.0;
    double s1[8] {}, s2[8] {};
    // Weights for the low-pass, band-pass, high-pass, dry, shelf and peak taps, indexed by the
    // kernel library's mix slots.
    double mix[numModeMixWeights] {};
    int mode = 1;
    float cutoff = 1000.0f, q = 0.707f, boost = 0.0f, gainFactor = 1.0f, order = 1.0f, g = 0.0f;
    float stageK[8] {}, stageGain[8] {}, stageWeight[8] {};

    void prepare (double sampleRate) { rate = sampleRate; }

    // Each mode is a fixed blend of taps. Shelf and peak slots are later scaled by A - 1, so mode
    // 5 becomes dry plus (A - 1) times low-pass. Modes 4 and 10 share the low-pass plus high-pass
    // blend, and any unlisted mode, 1 and 8 included, is a plain low-pass.
    void setFilterMode (int newMode)
    {
        mode = newMode;
        for (auto& w : mix)
            w = 0.0;
        switch (newMode)
        {
            case 2: mix[mixHighPass] = 1.0; break;
            case 3: mix[mixBandPass] = 1.0; break;
            case 4: case 10: mix[mixLowPass] = mix[mixHighPass] = 1.0; break;
            case 5: mix[mixDry] = mix[mixLowShelf] = 1.0; break;
            case 6: mix[mixDry] = mix[mixHighShelf] = 1.0; break;
            case 7: mix[mixLowPass] = 1.0; mix[mixBandPass] = -2.0; mix[mixHighPass] = 1.0; break;
            case 9: mix[mixLowPass] = 0.5; mix[mixBandPass] = 1.0; mix[mixHighPass] = 0.5; break;
            case 11: mix[mixDry] = mix[mixLowShelf] = mix[mixPeak] = mix[mixHighShelf] = 1.0; break;
            default: mix[mixLowPass] = 1.0; break;
        }
    }

    // value2 is both the resonance and the boost, value3 the drive, value4 the slope in dB/oct;
    // order = slope / 12, so 96 gives 8 and 30 gives 2.5.
    void setParameters (float cutoffHz, float value2, float value3, float value4)
    {
        cutoff = cutoffHz;
        q = value2;
        boost = value2;
        // Drive 0..100 maps to gainFactor 1..10.
        gainFactor = juce::jlimit (1.0f, 20.0f, value3 * 9.0f / 100.0f + 1.0f);
        order = juce::jlimit (1.0f, 8.0f, value4 / 12.0f);

        // The cutoff is clamped to 20 Hz..0.48 * rate before g is derived.
        const double f = juce::jlimit (20.0, 0.48 * rate, (double) cutoff) / rate;
        g = juce::jmin (fastTan ((float) f), 0.97f);
        // rg is the resonance as a linear gain: 0..10 spans 0..24 dB, so 10 gives 10^1.2.
        const float rg = std::pow (10.0f, juce::jlimit (0.0f, 10.0f, q) / 10.0f * 24.0f * 0.05f);
        // The boost is split evenly in decibels over the order: 12 dB at order 2 gives 6 dB per
        // stage.
        const float A = std::pow (10.0f, boost / (order * 20.0f));
        const int row = juce::jlimit (0, 7, (int) order - 1);
        // The column maps rg / 0.7071 from the range 0.1..20 onto 0..255, and the + 0.5 rounds
        // before truncation.
        const float position = juce::jlimit (0.0f, 1.0f, (rg / 0.70710677f - 0.1f) / 19.9f) * 255.0f + 0.5f;
        const float r = getRootTable()[(size_t) row][(size_t) juce::jlimit (0, 255, (int) position)];
        const int n = juce::jmin ((int) std::ceil (order), 8);

        for (int i = 0; i < 8; ++i)
        {
            stageGain[i] = A;
            // Butterworth pole angles for n stages: with n = 4 they are pi/16, 3pi/16, 5pi/16 and
            // 7pi/16.
            const double theta = (2.0 * i + 1.0) * juce::MathConstants<double>::pi / (4.0 * n);
            const double t2 = theta * theta;
            // cs is cos(theta) as a Taylor series up to the sixth power; where it turns negative,
            // the 0.04 floor below sets the damping.
            const double cs = 1.0 - t2 / 2.0 + t2 * t2 / 24.0 - t2 * t2 * t2 / 720.0;
            stageK[i] = (float) juce::jmax (2.0 * cs / r, 0.04);
            // Fractional orders fade the last stage in: order 2.5 weights the stages 1, 1, 0.5, 0,
            // and so on.
            stageWeight[i] = juce::jlimit (0.0f, 1.0f, order - (float) i);
        }
    }

    // All eight stages run on every sample, including those at weight zero, so their states keep
    // tracking the signal; a zero weight only passes the stage input through.
    float processSample (float x)
    {
        const double gd = g, g2 = gd * gd;
        double y = x;

        for (int i = 0; i < 8; ++i)
        {
            const double k = stageK[i], A1 = (double) stageGain[i] - 1.0, w = stageWeight[i];
            // The input saturator applies the drive gain before softClip and the fixed 0.75 scale
            // after it.
            const double u = 0.75 * (double) softClip ((float) (gainFactor * y));
            const double hp0 = (u - (gd * s1[i] + s2[i])) / (k * gd + 1.0 + g2);
            // The search starts from hp0 and is bracketed within 2 of it.
            double hp = hp0, lo = hp0 - 2.0, hi = hp0 + 2.0;

            for (int step = 0; step < 4; ++step)
            {
                // F is the stage residual with the tanh damping. Its derivative J is at least 1 +
                // g^2, so F rises with hp and a positive F puts the root below hp.
                const double t = std::tanh ((hp * gd + s1[i]) * k);
                const double F = (1.0 + g2) * hp - u + (gd * s1[i] + s2[i]) + t;
                if (F > 0.0)
                    hi = hp;
                else
                    lo = hp;
                const double J = (1.0 - t * t) * k * gd + 1.0 + g2;
                // Only four Newton steps are taken, each clamped to 0.25, so the result is
                // wherever those steps reach.
                hp -= juce::jlimit (-0.25, 0.25, F / J);
                // Landing exactly on a bracket end means the root itself was hit.
                if (hp < lo || hp > hi)
                    hp = 0.5 * (lo + hi);
            }

            // A non-finite solve falls back to the starting guess.
            if (! std::isfinite (hp))
                hp = hp0;

            const double bp = hp * gd + s1[i];
            const double lp = bp * gd + s2[i];
            // Trapezoidal integrator updates, both scaled by the leak.
            s1[i] = (2.0 * bp - s1[i]) * referenceLeak;
            s2[i] = (2.0 * lp - s2[i]) * referenceLeak;

            // A1 = A - 1 turns the shelf and peak slots into boosts added to the dry path. The
            // leading factor raises the level with drive: 1 at gainFactor 1, 2.35 at gainFactor
            // 10.
            const double out = ((gainFactor - 1.0) * 0.15 + 1.0)
                             * ((A1 * mix[mixLowShelf] + mix[mixLowPass]) * lp + mix[mixDry] * y
                                + (A1 * mix[mixPeak] + mix[mixBandPass]) * bp
                                + (A1 * mix[mixHighShelf] + mix[mixHighPass]) * hp);
            // Crossfades between this stage's output and its input by the stage weight.
            y = out * w + (1.0 - w) * y;
        }

        // A non-finite output is returned as 0, while the states keep whatever the stages wrote.
        return std::isfinite (y) ? (float) y : 0.0f;
    }
};

/** One run against a reference: the cutoff moves exponentially from `cutoffFrom`
    to `cutoffTo` with a new setParameters call on every sample (as while a knob
    is turned); the input is full-band noise plus a low sine. */
struct ReferenceRun
{
    int mode;
    float cutoffFrom, cutoffTo, value2, value3, value4;
    double sampleRate;
    // At the default of 0.5, noise plus sine stays within about +-0.8.
    float inputLevel = 0.5f;
};

// Builds the failure message so that a failing run names every setting.
std::string describe (const ReferenceRun& r)
{
    return "mode " + std::to_string (r.mode) + " cutoff " + std::to_string (r.cutoffFrom) + ".."
         + std::to_string (r.cutoffTo) + " values " + std::to_string (r.value2) + "/" + std::to_string (r.value3)
         + "/" + std::to_string (r.value4) + " at " + std::to_string ((int) r.sampleRate) + " level "
         + std::to_string (r.inputLevel);
}

/** Largest deviation |fast - reference| / max(1, |reference|) over the run. */
template <typename Reference>
double deviationFromReference (FilterTopology& fast, Reference& reference, const ReferenceRun& run, int length = 6000)
{
    // Both sides start from the same settings at cutoffFrom before the first sample.
    configure (fast, run.sampleRate, { run.mode, run.cutoffFrom, run.value2, run.value3, run.value4 });
    reference.prepare (run.sampleRate);
    reference.setFilterMode (run.mode);
    reference.setParameters (run.cutoffFrom, run.value2, run.value3, run.value4);

    // A fixed seed gives every run the same noise, so failures reproduce.
    juce::Random random (4321);
    double worst = 0.0;

    for (int n = 0; n < length; ++n)
    {
        if (run.cutoffTo != run.cutoffFrom)
        {
            // Exponential sweep: the 20 Hz to 46 kHz run is near 959 Hz halfway (20 * sqrt(2300))
            // and stops one step short of cutoffTo.
            const float cutoff = run.cutoffFrom * std::pow (run.cutoffTo / run.cutoffFrom, (float) n / (float) length);
            fast.setParameters (cutoff, run.value2, run.value3, run.value4);
            reference.setParameters (cutoff, run.value2, run.value3, run.value4);
        }

        // The sine advances 0.013 rad per sample, about 199 Hz at 96 kHz, on top of uniform noise
        // in -1..1.
        const float x = run.inputLevel * ((random.nextFloat() * 2.0f - 1.0f) + 0.6f * std::sin ((float) n * 0.013f));
        const float expected = reference.processSample (x);
        const float actual = fast.processSample (x);
        // Below magnitude 1 the error is absolute and above it relative, so loud resonant peaks
        // are not held to a stricter absolute bound.
        worst = juce::jmax (worst, std::abs ((double) actual - expected) / juce::jmax (1.0, std::abs ((double) expected)));
    }

    return worst;
}

// Slope 60 gives order 5; the 44.1 kHz sweep to 22 kHz ends above the 0.48 * rate clamp of 21168
// Hz.
const ReferenceRun oberheimRuns[] = {
    // Typical and hardest settings, steady and swept over the whole range.
    { 1, 1000.0f, 1000.0f, 0.707f, 0.0f, 12.0f, 96000.0 },
    { 1, 500.0f, 1500.0f, 10.0f, 100.0f, 96.0f, 96000.0 },
    { 1, 20.0f, 46000.0f, 10.0f, 100.0f, 96.0f, 96000.0 },
    { 1, 20.0f, 22000.0f, 0.0f, 0.0f, 60.0f, 44100.0 },
    { 2, 40.0f, 20000.0f, 5.0f, 50.0f, 96.0f, 44100.0 },
    { 3, 20000.0f, 30.0f, 10.0f, 100.0f, 48.0f, 96000.0 },
    { 4, 100.0f, 10000.0f, 2.0f, 30.0f, 96.0f, 96000.0 },
    { 5, 50.0f, 15000.0f, 12.0f, 100.0f, 36.0f, 96000.0 },
    { 6, 15000.0f, 50.0f, -24.0f, 70.0f, 96.0f, 44100.0 },
    { 7, 200.0f, 8000.0f, 10.0f, 100.0f, 96.0f, 192000.0 },
    { 11, 1000.0f, 1000.0f, 24.0f, 100.0f, 96.0f, 96000.0 },
    // Louder than full scale, and quiet enough to keep the saturators linear.
    { 1, 2000.0f, 40000.0f, 10.0f, 100.0f, 96.0f, 96000.0, 8.0f },
    { 3, 300.0f, 3000.0f, 10.0f, 0.0f, 96.0f, 96000.0, 0.001f },
};
} // namespace

TEST (OberheimFilter, SoundsAsTheStraightforwardCascade)
{
    for (const auto& run : oberheimRuns)
    {
        OberheimFilter fast;
        ReferenceOberheim reference;
        // Every sample of every run must agree within 1e-6.
        EXPECT_LT (deviationFromReference (fast, reference, run), 1.0e-6) << describe (run);
    }
}

namespace
{
// Trapezoidal state-variable cascade in which each stage takes the previous stage's low-pass. A
// global feedback from the last low-pass to the first input is solved in closed form within the
// same sample.
struct ReferenceUnified
{
    double rate = 44100.0;
    double s1[8] {}, s2[8] {};
    int mode = 1;
    float cutoff = 1000.0f, q = 0.707f, gainFactor = 1.0f, order = 1.0f, g = 0.0f, k = 0.707f, feedback = 0.0f;

    void prepare (double sampleRate) { rate = sampleRate; }
    // Mode only selects the taps in mixOut and how setParameters reads value2 and value3.
    void setFilterMode (int newMode) { mode = newMode; }

    void setParameters (float cutoffHz, float value2, float value3, float value4)
    {
        cutoff = cutoffHz;
        // Gain modes read value2 as the boost on a 0..10 scale and value3 as Q; other modes take Q
        // from value2 and drive from value3.
        if (FilterTopology::isGainMode (mode))
        {
            gainFactor = juce::jlimit (0.1f, 20.0f, (value2 * 48.0f / 10.0f - 24.0f) * 3.5f + 0.5f);
            q = value3;
        }
        else
        {
            q = value2;
            gainFactor = juce::jlimit (0.1f, 20.0f, value3 * 3.5f + 0.5f);
        }
        // Here value4 is the order itself, not a slope: 96 clamps to 8, and 2.5 gives a
        // half-weighted third stage.
        order = juce::jlimit (1.0f, 8.0f, value4);

        const double f = juce::jlimit (20.0, 0.48 * rate, (double) cutoff) / rate;
        g = juce::jmin (fastTan ((float) f), 0.97f);
        // R is 1 / (2q); a q of 0.01 or less is treated as R = 1.
        double R = q > 0.01f ? 1.0 / (2.0 * q) : 1.0;
        R = juce::jmax (R, 0.05);
        const int n = juce::jmax (1, (int) std::ceil (order));
        // c = 1 / sqrt(2^(1/n) - 1) is 1 for one stage and about 1.55 for two.
        const double c = n == 1 ? 1.0 : 1.0 / std::sqrt (std::pow (2.0, 1.0 / n) - 1.0);
        // The weight 1 / (qRatio^2 + 1) applies the full c at low Q and fades it as Q rises; at q
        // = 0.707, half of c - 1 is added.
        const double qRatio = q / 0.707;
        // n identical stages peak near 1 / k^n together: at most +60 dB.
        const double stackedFloor = std::pow (1000.0, -1.0 / n);
        k = (float) std::max ({ ((1.0 / (qRatio * qRatio + 1.0)) * (c - 1.0) + 1.0) * R, 0.05, stackedFloor });
        // The global feedback keeps the loop gain below one.
        const double gf = gainFactor;
        // Feedback grows with gainFactor (0.2 at 0.5) but never exceeds 0.995, nor the loop-gain
        // margin divided by the cascade's peak loop gain.
        feedback = (float) juce::jmin (juce::jmin (1.0 - 1.0 / (gf * gf + 1.0), 0.995),
                                       UnifiedSVF::loopGainMargin / UnifiedSVF::getPeakLoopGain (k, n));
    }

    // Non-finite states reset to 0, and magnitudes above 1e8 are soft-clipped around that scale.
    static double limit (double s)
    {
        if (! std::isfinite (s))
            return 0.0;
        return std::abs (s) > 1.0e8 ? 1.0e8 * softClip ((float) (s / 1.0e8)) : s;
    }

    // in is the previous stage's mixed output, so gain modes 5..7 stack each stage's shelf or peak
    // on the ones before, while the other modes keep only this stage's taps.
    double mixOut (double in, double hp, double bp, double lp) const
    {
        switch (mode)
        {
            case 2: return hp;
            case 3: return bp;
            case 4: return lp + hp;
            case 5: return in + (gainFactor - 1.0) * lp;
            case 6: return in + (gainFactor - 1.0) * hp;
            case 7: return in + (gainFactor - 1.0) * bp;
            default: return lp;
        }
    }

    // Trapezoidal stages: hp = (in - (k + g) s1 - s2) / D, D = 1 + g k + g^2.
    float processSample (float xf)
    {
        const double x = xf, gd = g, kd = k, fb = feedback;
        // D is the shared stage denominator; E = g^2 / D is the share of one stage's high-pass
        // that reaches the next stage's high-pass.
        const double D = 1.0 + gd * kd + gd * gd, E = gd * gd / D;
        const int n = juce::jlimit (1, 8, (int) std::ceil (order));
        double hp[8];

        // With one stage the feedback term is left out.
        if (n == 1)
        {
            hp[0] = (x - s2[0] - (kd + gd) * s1[0]) / D;
        }
        else
        {
            // hp_i = E hp_(i-1) + c_i for i >= 1, so the last stage's high-pass
            // is E^(n-1) hp_0 + sum E^(n-1-i) c_i, and its low-pass closes the loop.
            double sigma = 0.0;
            for (int i = 1; i < n; ++i)
                sigma += std::pow (E, n - 1 - i) * (gd * s1[i - 1] + s2[i - 1] - s2[i] - (kd + gd) * s1[i]) / D;
            // Substituting the last stage's low-pass into the first stage's input leaves one
            // linear equation in hp0, so the delay-free loop is solved directly.
            hp[0] = (x - fb * (gd * gd * sigma + gd * s1[n - 1] + s2[n - 1]) - s2[0] - (kd + gd) * s1[0])
                  / (D + gd * gd * std::pow (E, n - 1) * fb);
            // Each later stage takes the previous stage's low-pass, g^2 hp + g s1 + s2, as its
            // input.
            for (int i = 1; i < n; ++i)
                hp[i] = (gd * gd * hp[i - 1] + gd * s1[i - 1] + s2[i - 1] - s2[i] - (kd + gd) * s1[i]) / D;
        }

        // out[0] is the dry input and out[i + 1] the running mix after stage i, so at most nine
        // entries.
        double out[9];
        out[0] = x;
        for (int i = 0; i < n; ++i)
        {
            const double bp = gd * hp[i] + s1[i];
            s1[i] = limit (2.0 * bp - s1[i]);
            const double lp = gd * bp + s2[i];
            // Only s2 is leaked here; s1 is limited but not scaled.
            s2[i] = limit ((2.0 * lp - s2[i]) * referenceLeak);
            out[i + 1] = mixOut (out[i], hp[i], bp, lp);
        }
        // Stages above the order are held at rest, so a later rise in order starts them from zero.
        for (int i = n; i < 8; ++i)
            s1[i] = s2[i] = 0.0;

        // Fractional orders crossfade whole-stage outputs: order 2.5 gives n = 3 and whole = 2, so
        // 0.5 out[2] + 0.5 out[3]; order 8 uses out[8] alone.
        const int whole = juce::jmin (n, (int) order);
        const double frac = (double) order - whole;
        const double y = (1.0 - frac) * out[whole] + frac * out[juce::jmin (n, whole + 1)];
        return std::isfinite (y) ? (float) y : 0.0f;
    }
};

// value4 is the order here, and value3 is Q in modes 5 to 7; the last run feeds mode 9, which
// takes the low-pass tap, at input level 4.
const ReferenceRun unifiedRuns[] = {
    { 1, 1000.0f, 1000.0f, 0.707f, 0.0f, 12.0f, 96000.0 },
    { 1, 500.0f, 1500.0f, 2.0f, 100.0f, 96.0f, 96000.0 },
    { 1, 20.0f, 46000.0f, 10.0f, 100.0f, 96.0f, 96000.0 },
    { 2, 40.0f, 20000.0f, 0.5f, 3.0f, 1.0f, 44100.0 },
    { 3, 20000.0f, 30.0f, 5.0f, 50.0f, 2.5f, 96000.0 },
    { 4, 100.0f, 10000.0f, 1.0f, 30.0f, 4.5f, 96000.0 },
    { 5, 50.0f, 15000.0f, 5.5f, 0.707f, 96.0f, 96000.0 },
    { 6, 15000.0f, 50.0f, 5.0f, 2.0f, 7.3f, 44100.0 },
    { 7, 200.0f, 8000.0f, 6.0f, 10.0f, 96.0f, 192000.0 },
    { 11, 1000.0f, 1000.0f, 24.0f, 0.707f, 96.0f, 96000.0 },
    { 9, 300.0f, 3000.0f, 0.707f, 1.0f, 1.0f, 96000.0, 4.0f },
};
} // namespace

TEST (UnifiedSVF, SoundsAsTheStraightforwardCascade)
{
    for (const auto& run : unifiedRuns)
    {
        UnifiedSVF fast;
        ReferenceUnified reference;
        // Every sample of every run must agree within 1e-6.
        EXPECT_LT (deviationFromReference (fast, reference, run), 1.0e-6) << describe (run);
    }
}

TEST (OberheimFilter, ChannelPairsMatchSingleChannelsAtTheHardestSettings)
{
    // Top drive and resonance at 96 dB/oct with the cutoff moving on every
    // sample, loud enough for the solver's slow paths; the second channel
    // differs in slope (so its stage weights differ) or in class.
    struct Case { float rightSlope; bool rightIsOberheim; int mode; };
    // The third case pairs an Oberheim left channel with a UnifiedSVF right channel, so the pair
    // call is checked across two classes.
    const Case cases[] = { { 96.0f, true, 1 }, { 30.0f, true, 7 }, { 96.0f, false, 1 } };

    for (const auto& c : cases)
    {
        auto makeRight = [&c]() -> std::unique_ptr<FilterTopology>
        {
            if (c.rightIsOberheim)
                return std::make_unique<OberheimFilter>();
            return std::make_unique<UnifiedSVF>();
        };
        OberheimFilter pairedLeft, singleLeft;
        auto pairedRight = makeRight(), singleRight = makeRight();

        const Settings leftSettings { c.mode, 500.0f, 10.0f, 100.0f, 96.0f };
        const Settings rightSettings { c.mode, 500.0f, 10.0f, 100.0f, c.rightSlope };
        configure (pairedLeft, rate, leftSettings);
        configure (singleLeft, rate, leftSettings);
        configure (*pairedRight, rate, rightSettings, 1.0f);
        configure (*singleRight, rate, rightSettings, 1.0f);

        juce::Random random (77);
        for (int n = 0; n < 4000; ++n)
        {
            // The cutoff sweeps from 500 Hz towards 20 kHz (500 * 40), with new parameters on
            // every sample.
            const float cutoff = 500.0f * std::pow (40.0f, (float) n / 4000.0f);
            for (FilterTopology* t : { (FilterTopology*) &pairedLeft, (FilterTopology*) &singleLeft })
                t->setParameters (cutoff, leftSettings.value2, leftSettings.value3, leftSettings.value4);
            for (auto* t : { pairedRight.get(), singleRight.get() })
                t->setParameters (cutoff, rightSettings.value2, rightSettings.value3, rightSettings.value4);

            // Both channels get noise in -4..4, well past full scale.
            float l = 4.0f * (random.nextFloat() * 2.0f - 1.0f);
            float r = 4.0f * (random.nextFloat() * 2.0f - 1.0f);
            const float expectedLeft = singleLeft.processSample (l);
            const float expectedRight = singleRight->processSample (r);
            // processSamplePair rewrites l and r in place, and the checks read those variables.
            pairedLeft.processSamplePair (*pairedRight, l, r);

            // Exact float equality: the paired result must match bit for bit, not merely come
            // close.
            ASSERT_EQ (l, expectedLeft) << "mode " << c.mode << " sample " << n;
            ASSERT_EQ (r, expectedRight) << "mode " << c.mode << " sample " << n;
        }
    }
}
