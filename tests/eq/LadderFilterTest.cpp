/*
 * Checks the vintage and modern ladder filters, built through one base-class pointer, against
 * fixed feedback gains, per-octave slopes, the drawn magnitude curve, mode fallbacks and a faint
 * silent-input floor. Each test makes a fresh filter and passes configure the fields {mode,
 * cutoff, value2, value3, value4}, then feeds it sines, impulses or noise. ReferenceLadder
 * restates the filter one sample at a time. ladderDeviation feeds it and the filter the same input
 * and cutoff sweep, and returns their worst relative gap.
 */
#include "TopologyHarness.h"

#include "eq/topologies/LadderFilter.h"
#include "eq/topologies/ModernLadderFilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::fastTan;
using kernels::fillStandardModeMix;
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
// Returns the modern variant through a LadderFilter pointer, so every test runs one code path for
// both.
std::unique_ptr<LadderFilter> makeLadder (bool modern)
{
    if (modern)
        return std::make_unique<ModernLadderFilter>();
    return std::make_unique<LadderFilter>();
}

const char* ladderName (bool modern) { return modern ? "Modern" : "Vintage"; }

constexpr double rate = 96000.0;
} // namespace

//==============================================================================
TEST (LadderFilter, FeedbackGainFollowsTheResonanceLaw)
{
    // The expected values follow K = c × b² with b = resonance × 0.1, c = 3.75 vintage and 3.0
    // modern: resonance 10 gives b = 1, so K is 3.75 or 3.0; 0.707 gives b² ≈ 0.0049985, so K ≈
    // 0.018744 or 0.014996.
    struct Case { bool modern; float resonance; double expectedK; };
    const Case cases[] = {
        { false, 10.0f, 3.75 }, { true, 10.0f, 3.0 },
        { false, 0.707f, 0.0187 }, { true, 0.707f, 0.0150 },
    };

    for (const auto& c : cases)
    {
        auto ladder = makeLadder (c.modern);
        configure (*ladder, rate, { 1, 1000.0f, c.resonance, 0.0f, 12.0f });
        EXPECT_NEAR (ladder->getFeedbackGain(), c.expectedK, 0.0001) << ladderName (c.modern) << " res " << c.resonance;
    }
}

// Slope maps to slope / 12 poles, so the expected octave drop is slope / 2: 12 dB gives 6 dB, 48
// dB gives 24 dB.
TEST (LadderFilter, SlopeSetsThePoleCountHeardAboveCutoff)
{
    // Far above a 200 Hz cutoff each pole falls 6 dB per octave.
    for (bool modern : { false, true })
    {
        for (float slope : { 12.0f, 24.0f, 36.0f, 48.0f })
        {
            auto ladder = makeLadder (modern);
            configure (*ladder, rate, { 1, 200.0f, 0.707f, 0.0f, slope });
            const double octaveDrop = toDb (measureSineGain (*ladder, 2000.0, rate))
                                    - toDb (measureSineGain (*ladder, 4000.0, rate));
            EXPECT_NEAR (octaveDrop, slope / 2.0, 0.6) << ladderName (modern) << " slope " << slope;
        }
    }
}

// A 30 dB slope is 2.5 poles, and both blend rules then weight the 2- and 3-pole taps by 0.5 each.
// Poles only choose output taps and never reach the nonlinear loop, so the blend must equal the
// average of the two whole-count responses within float rounding.
TEST (LadderFilter, FractionalSlopeBlendsNeighbouringPoleCountsEqually)
{
    for (bool modern : { false, true })
    {
        auto run = [&] (float slope)
        {
            auto ladder = makeLadder (modern);
            configure (*ladder, rate, { 1, 1500.0f, 4.0f, 0.0f, slope });
            // The 0.01 impulse plus resonance 4 keeps the loop busy without heavy clipping.
            return impulseResponse (*ladder, 2048, 0.01f);
        };

        const auto two = run (24.0f), three = run (36.0f), blend = run (30.0f);
        for (size_t n = 0; n < blend.size(); ++n)
            ASSERT_NEAR (blend[n], 0.5f * (two[n] + three[n]), 2.0e-6f) << ladderName (modern) << " sample " << n;
    }
}

// With drive 0 the drive gain is 1, so the input scale is just 0.75. The 0.001 probe keeps the
// soft clip near its small-signal slope.
TEST (LadderFilter, SmallSignalResponseMatchesDisplay)
{
    // Outside the gain modes the ladder runs at 0.75 x drive of the input;
    // the display shows the normalised structure. (Between whole pole counts
    // the display blends magnitudes rather than signals, so probe whole counts.)
    struct Case { int mode; float resonance; float slope; double probeHz; };
    const Case cases[] = {
        { 1, 0.707f, 12.0f, 500.0f }, { 1, 5.0f, 48.0f, 1000.0f }, { 1, 8.0f, 36.0f, 2000.0f },
        { 2, 2.0f, 24.0f, 300.0f },   { 2, 5.0f, 48.0f, 3000.0f }, { 3, 3.0f, 12.0f, 700.0f },
        { 3, 3.0f, 48.0f, 1000.0f },  { 4, 2.0f, 48.0f, 1000.0f }, { 4, 2.0f, 48.0f, 4000.0f },
    };

    for (bool modern : { false, true })
    {
        for (const auto& c : cases)
        {
            auto ladder = makeLadder (modern);
            configure (*ladder, rate, { c.mode, 1000.0f, c.resonance, 0.0f, c.slope });
            const double measured = measureSineGain (*ladder, c.probeHz, rate, 0.001f);
            const double shown = 0.75 * ladder->getMagnitudeForFrequency ((float) c.probeHz, (float) rate);
            EXPECT_NEAR (toDb (measured), toDb (shown), 0.3)
                << ladderName (modern) << " mode " << c.mode << " res " << c.resonance << " slope " << c.slope
                << " at " << c.probeHz;
        }
    }
}

// Gain modes reuse value2 as boost in dB and value4 as shape 0..100. The probes sit where each
// response flattens: mode 5 at 30 Hz, mode 6 at 20 kHz and mode 7 at the 1 kHz cutoff.
TEST (LadderFilter, ShelvesAndPeakCutWhenAskedToCutAndMatchTheDisplay)
{
    struct Case { int mode; float boostDb; float shape; double probeHz; double expectedDb; double tolDb; };
    const Case cases[] = {
        // Well inside the shelf (and at the peak's centre) the gain approaches
        // the boost; the loop's small feedback trims it by up to about 1 dB.
        { 5, -12.0f, 100.0f, 30.0f, -12.0, 1.5 }, { 5, 12.0f, 100.0f, 30.0f, 12.0, 1.5 },
        { 5, -12.0f, 0.0f, 30.0f, -12.0, 1.5 },   { 6, -12.0f, 100.0f, 20000.0f, -12.0, 1.5 },
        { 6, 12.0f, 0.0f, 20000.0f, 12.0, 1.5 },  { 7, -12.0f, 0.0f, 1000.0f, -12.0, 1.5 },
        { 7, 12.0f, 100.0f, 1000.0f, 12.0, 1.5 },
    };

    for (bool modern : { false, true })
    {
        // Drive is swept because the shelves divide by the 0.75 × drive input gain, so the
        // measured boost should not move with it.
        for (float drive : { 0.0f, 50.0f, 100.0f })
        {
            for (const auto& c : cases)
            {
                auto ladder = makeLadder (modern);
                configure (*ladder, rate, { c.mode, 1000.0f, c.boostDb, drive, c.shape });
                const double measuredDb = toDb (measureSineGain (*ladder, c.probeHz, rate, 0.001f));
                const double shownDb = toDb (ladder->getMagnitudeForFrequency ((float) c.probeHz, (float) rate));
                const auto where = std::string (ladderName (modern)) + " mode " + std::to_string (c.mode) + " boost "
                                 + std::to_string (c.boostDb) + " drive " + std::to_string (drive);

                EXPECT_NEAR (measuredDb, shownDb, 0.3) << where;
                EXPECT_NEAR (measuredDb, c.expectedDb, c.tolDb) << where;
                // A cut must measure below 0 dB and a boost above it, whatever the tolerance band
                // allows.
                EXPECT_EQ (measuredDb < 0.0, c.boostDb < 0.0f) << where;
            }
        }
    }
}

TEST (LadderFilter, ModeElevenPassesTheInputUnchanged)
{
    for (bool modern : { false, true })
    {
        auto ladder = makeLadder (modern);
        configure (*ladder, rate, { 11, 1000.0f, 12.0f, 50.0f, 50.0f });
        // The modern ladder's make-up 1 + 3 b^2 applies to every mode (b = 0.0707 here).
        const double b = 0.0707;
        // b is 0.0707 even though value2 is 12, so resonance here is not taken from value2; the
        // make-up is then 1 + 3 × 0.0049985 ≈ 1.015.
        const double expected = modern ? 1.0 + 3.0 * b * b : 1.0;
        EXPECT_NEAR (measureSineGain (*ladder, 1000.0, rate), expected, 1.0e-4) << ladderName (modern);
        EXPECT_NEAR (ladder->getMagnitudeForFrequency (1000.0f, (float) rate), expected, 1.0e-4);
    }
}

// Modes outside 1..7 fall back to the mode-1 mix, so their impulse responses must equal the
// low-pass one bit for bit, hence EXPECT_EQ rather than a tolerance.
TEST (LadderFilter, OtherModesSoundAsLowPass)
{
    for (bool modern : { false, true })
    {
        auto reference = makeLadder (modern);
        configure (*reference, rate, { 1, 800.0f, 6.0f, 30.0f, 36.0f });
        const auto expected = impulseResponse (*reference, 512, 0.5f);

        for (int mode : { 8, 9, 10, 0, 42 })
        {
            auto ladder = makeLadder (modern);
            configure (*ladder, rate, { mode, 800.0f, 6.0f, 30.0f, 36.0f });
            EXPECT_EQ (impulseResponse (*ladder, 512, 0.5f), expected) << ladderName (modern) << " mode " << mode;
        }
    }
}

// Half a second at 96 kHz of zero input: the K-scaled noise term still stirs the loop, so output
// must be non-zero yet stay below -90 dB.
TEST (LadderFilter, SilenceLeavesOnlyAFaintNoiseFloor)
{
    for (bool modern : { false, true })
    {
        auto ladder = makeLadder (modern);
        configure (*ladder, rate, { 1, 1000.0f, 10.0f, 0.0f, 48.0f });

        float peak = 0.0f;
        bool anyNonZero = false;
        for (int n = 0; n < 48000; ++n)
        {
            const float y = ladder->processSample (0.0f);
            peak = juce::jmax (peak, std::abs (y));
            anyNonZero = anyNonZero || y != 0.0f;
        }

        EXPECT_TRUE (anyNonZero) << ladderName (modern);
        EXPECT_LT (toDb (peak), -90.0) << ladderName (modern);
    }
}

//==============================================================================
namespace
{
/** The ladder written plainly, one sample at a time, every Newton step taken
    (for the modern ladder: until its stop rules). The shelves are normalised by
    the small-signal input gain 0.75 x drive, as the filter does. */
struct ReferenceLadder
{
    // z holds the four stages' trapezoidal integrator states; mix holds the per-mode weights that
    // fillStandardModeMix fills.
    bool modern = false;
    double rate = 44100.0, z[4] {}, mix[numModeMixWeights] {};
    int mode = 1;
    float cutoff = 1000.0f, resonance = 0.707f, driveGain = 1.0f, poles = 1.0f, shelfGain = 1.0f, g = 0.0f;
    // Fixed seed for the linear congruential noise, which must advance in step with the filter's
    // own noise.
    juce::uint32 noise = 987654321u;

    void prepare (double sampleRate) { rate = sampleRate; }

    void setFilterMode (int newMode)
    {
        mode = newMode;
        // Mode numbers outside 1..7 load the mode-1 weights, while mode itself keeps the raw
        // number for the tap choices below.
        fillStandardModeMix ((newMode >= 1 && newMode <= 7) ? newMode : 1, mix);
    }

    void setParameters (float cutoffHz, float value2, float value3, float value4)
    {
        cutoff = cutoffHz;
        if (FilterTopology::isGainMode (mode))
        {
            // Gain modes turn value2 dB into a linear gain and fix resonance at 0.707. Shape
            // 0..100 maps to 1..4 poles, so 50 gives 2.5.
            shelfGain = std::pow (10.0f, value2 / 20.0f);
            resonance = 0.707f;
            poles = (value4 / 100.0f) * 3.0f + 1.0f;
        }
        else
        {
            resonance = value2;
            // Outside gain modes value4 is a slope in dB, so 24 gives 2 poles.
            poles = value4 / 12.0f;
        }
        // Drive 0..100 scales the input gain 1..10 vintage or 1..20 modern.
        driveGain = 1.0f + (modern ? 19.0f : 9.0f) * value3 / 100.0f;
        // Cutoff is clamped to 20 Hz..0.48 × rate, so at 96 kHz the ceiling is 46080 Hz.
        g = fastTan ((float) (juce::jlimit (20.0, 0.48 * rate, (double) cutoff) / rate));
    }

    float processSample (float x)
    {
        // The modern ladder clears all four states once any one is non-finite, before it can
        // spread.
        if (modern && ! (std::isfinite (z[0]) && std::isfinite (z[1]) && std::isfinite (z[2]) && std::isfinite (z[3])))
            z[0] = z[1] = z[2] = z[3] = 0.0;

        const double b = resonance * 0.1, K = (modern ? 3.0 : 3.75) * b * b, gd = g;
        // G is each one-pole stage's instantaneous gain, so the whole cascade passes input by G⁴.
        const double G = gd / (1.0 + gd), G4 = G * G * G * G;

        noise = noise * 1103515245u + 12345u;
        // Both scalings map the low 31 bits of the LCG into about -0.5..0.5.
        const double n = modern ? (double) (noise & 0x7FFFFFFFu) / 2147483647.0 - 0.5
                                : (double) (noise & 0x7FFFFFFFu) * 4.65661287e-10 - 0.5;

        double u = 0.75 * (double) softClip (driveGain * x);
        // S is what the fourth stage would output from its stored state alone with zero input, so
        // y4 = G⁴ × (u − clip(K × y4)) + S.
        const double S = ((((z[0] / (1.0 + gd)) * gd + z[1]) / (1.0 + gd) * gd + z[2]) / (1.0 + gd) * gd + z[3]) / (1.0 + gd);
        // The noise is proportional to the signal and drive, plus a K-scaled floor that keeps a
        // resonant loop moving on silence.
        u = u + (std::abs (u) * 0.00001 * (driveGain * 0.2 + 1.0) + K * 0.000001) * n;

        // Newton solves F(y) = 0 for y4 inside the bracket [S − 2, S + 2], which narrows by the
        // sign of F at each step.
        double y = S, lo = S - 2.0, hi = S + 2.0;
        // Vintage always takes 4 steps; modern takes up to 16 but stops once |F| or the bracket is
        // tiny.
        for (int step = 0; step < (modern ? 16 : 4); ++step)
        {
            // Clamping K × y to ±20 keeps the clip argument bounded during wild early iterates.
            const double t = softClip ((float) juce::jlimit (-20.0, 20.0, K * y));
            const double F = t * G4 + y - u * G4 - S;
            if (modern && std::abs (F) < 1.0e-7)
                break;
            if (F >= 0.0)
                hi = y;
            else
                lo = y;
            if (modern && hi - lo < 1.0e-10)
                break;
            // The derivative of F, with the clip's slope taken as 1 − t².
            const double J = (1.0 - t * t) * K * G4 + 1.0;
            // Steps are capped at ±0.25. An iterate that leaves the bracket is replaced by its
            // midpoint, so the search cannot diverge.
            y = y - juce::jlimit (-0.25, 0.25, F / J);
            if (y < lo || y > hi)
                y = (lo + hi) / 2.0;
        }
        if (! std::isfinite (y))
            y = S;

        // The input is recomputed with the solved feedback, so all four stages see one consistent
        // value.
        const double uf = u - (double) softClip ((float) (K * y));
        const double y1 = (uf * gd + z[0]) / (1.0 + gd), y2 = (y1 * gd + z[1]) / (1.0 + gd);
        const double y3 = (y2 * gd + z[2]) / (1.0 + gd), y4 = (y3 * gd + z[3]) / (1.0 + gd);
        // Trapezoidal state update z = 2y − z, scaled by 0.999999 so energy slowly leaks away.
        z[0] = (2.0 * y1 - z[0]) * 0.999999;
        z[1] = (2.0 * y2 - z[1]) * 0.999999;
        z[2] = (2.0 * y3 - z[2]) * 0.999999;
        z[3] = (2.0 * y4 - z[3]) * 0.999999;

        // hp4 is the binomial fourth-order difference of the taps; bp4 is 4 × (y2 − 2 × y3 + y4).
        const double hp4 = uf - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4, bp4 = 4.0 * y2 - 8.0 * y3 + 4.0 * y4;
        const double A1 = shelfGain - 1.0;
        double out;

        if (FilterTopology::isGainMode (mode))
        {
            // s undoes the 0.75 × drive input gain, so shelf depth follows the boost alone; t
            // blends the one-pole shape (shape 0) into the four-pole one (shape 100).
            const double s = 1.0 / (0.75 * driveGain);
            const double t = juce::jlimit (0.0, 1.0, (poles - 1.0) / 3.0);
            // Output is dry plus (shelfGain − 1) times the filtered part, so a gain below 1
            // subtracts and cuts.
            out = x + A1 * (mix[mixHighShelf] * ((x - y1 * s) * (1.0 - t) + t * hp4 * s)
                            + mix[mixLowShelf] * (t * y4 * s + (1.0 - t) * y1 * s)
                            + mix[mixPeak] * ((2.0 * y1 - 2.0 * y2) * s * (1.0 - t) + t * bp4 * s));
        }
        else
        {
            // o[p] is the p-pole output, with o[0] the dry input. Modes 2 and 3 swap in high-pass
            // and band-pass taps, and o[4] is the full four-pole mix.
            double o[5] = { x, y1, y2, y3, 0.0 };
            if (mode == 2)
            {
                o[1] = uf - y1; o[2] = uf - 2.0 * y1 + y2; o[3] = uf - 3.0 * y1 + 3.0 * y2 - y3;
            }
            else if (mode == 3)
            {
                o[1] = 2.0 * y1 - 2.0 * y2; o[2] = o[1]; o[3] = 4.0 * y2 - 4.0 * y3;
            }
            o[4] = (A1 * mix[mixLowShelf] + mix[mixLowPass]) * y4 + mix[mixDry] * x
                 + (A1 * mix[mixPeak] + mix[mixBandPass]) * bp4 + (A1 * mix[mixHighShelf] + mix[mixHighPass]) * hp4;

            // p = 2.5 gives modern idx 2 with frac 0.5, and vintage triangle weights 0.5 on o[2]
            // and o[3]. At p = 4, modern takes idx 3 with frac 1, which is exactly o[4].
            const double p = juce::jlimit (1.0f, 4.0f, poles);
            if (modern)
            {
                const int idx = juce::jlimit (1, 3, (int) p);
                const double frac = p >= 4.0 ? 1.0 : p - idx;
                out = (1.0 - frac) * o[idx] + frac * o[idx + 1];
            }
            else
            {
                out = 0.0;
                for (int j = 0; j < 5; ++j)
                    out += o[j] * juce::jmax (0.0, 1.0 - std::abs (p - j));
            }
        }

        // The modern make-up 1 + 3 × b² applies to every mode, including gain modes.
        if (modern)
            out *= 1.0 + 3.0 * b * b;
        // A non-finite result is returned as silence.
        return std::isfinite (out) ? (float) out : 0.0f;
    }
};

// One comparison: mode, a cutoff sweep from cutoffFrom to cutoffTo, the three values, rate and
// input scale.
struct LadderRun
{
    int mode;
    float cutoffFrom, cutoffTo, value2, value3, value4;
    double sampleRate;
    float inputLevel = 0.5f;
};

/** Largest |fast - reference| / max(1, |reference|) with the cutoff moving
    exponentially on every sample. */
double ladderDeviation (bool modern, const LadderRun& run, int length = 6000)
{
    auto fast = makeLadder (modern);
    ReferenceLadder reference;
    reference.modern = modern;
    configure (*fast, run.sampleRate, { run.mode, run.cutoffFrom, run.value2, run.value3, run.value4 });
    reference.prepare (run.sampleRate);
    reference.setFilterMode (run.mode);
    reference.setParameters (run.cutoffFrom, run.value2, run.value3, run.value4);

    juce::Random random (4321);
    double worst = 0.0;
    for (int n = 0; n < length; ++n)
    {
        if (run.cutoffTo != run.cutoffFrom)
        {
            // The cutoff moves exponentially on every sample: a 500 → 1500 Hz sweep over 6000
            // samples sits near 866 Hz at n = 3000.
            const float cutoff = run.cutoffFrom * std::pow (run.cutoffTo / run.cutoffFrom, (float) n / (float) length);
            fast->setParameters (cutoff, run.value2, run.value3, run.value4);
            reference.setParameters (cutoff, run.value2, run.value3, run.value4);
        }
        // The fixed seed 4321 makes each run's noise-plus-slow-sine input repeatable.
        const float x = run.inputLevel * ((random.nextFloat() * 2.0f - 1.0f) + 0.6f * std::sin ((float) n * 0.013f));
        const float expected = reference.processSample (x);
        const float actual = fast->processSample (x);
        // Dividing by max(1, |expected|) makes the error absolute for small outputs and relative
        // for large ones.
        worst = juce::jmax (worst, std::abs ((double) actual - expected) / juce::jmax (1.0, std::abs ((double) expected)));
    }
    return worst;
}
} // namespace

TEST (LadderFilter, SoundsAsTheStraightforwardLadder)
{
    // The runs cover every mode and rates from 44.1 to 192 kHz. They include sweeps to the 46080
    // Hz clamp at 96 kHz, one where shape 70 gives 3.1 poles, and heavily clipped (8.0) and
    // near-silent (0.001) inputs.
    const LadderRun runs[] = {
        { 1, 1000.0f, 1000.0f, 0.707f, 0.0f, 24.0f, 96000.0 },
        { 1, 500.0f, 1500.0f, 10.0f, 100.0f, 48.0f, 96000.0 },
        { 1, 20.0f, 46000.0f, 10.0f, 100.0f, 48.0f, 96000.0 },
        { 2, 40.0f, 20000.0f, 6.0f, 50.0f, 30.0f, 44100.0 },
        { 3, 20000.0f, 30.0f, 10.0f, 0.0f, 42.0f, 96000.0 },
        { 4, 100.0f, 10000.0f, 8.0f, 30.0f, 48.0f, 192000.0 },
        { 5, 50.0f, 15000.0f, -12.0f, 50.0f, 70.0f, 96000.0 },
        { 6, 15000.0f, 50.0f, 12.0f, 100.0f, 0.0f, 44100.0 },
        { 7, 200.0f, 8000.0f, 24.0f, 100.0f, 100.0f, 96000.0 },
        { 11, 1000.0f, 1000.0f, 12.0f, 50.0f, 50.0f, 96000.0 },
        { 1, 2000.0f, 40000.0f, 10.0f, 100.0f, 48.0f, 96000.0, 8.0f },
        { 1, 300.0f, 3000.0f, 10.0f, 0.0f, 36.0f, 96000.0, 0.001f },
    };

    // Passing within 1e-6 per sample means the filter's shortcuts match the plainly written
    // ladder.
    for (bool modern : { false, true })
        for (const auto& run : runs)
            EXPECT_LT (ladderDeviation (modern, run), 1.0e-6)
                << ladderName (modern) << " mode " << run.mode << " cutoff " << run.cutoffFrom << ".." << run.cutoffTo
                << " values " << run.value2 << "/" << run.value3 << "/" << run.value4 << " level " << run.inputLevel;
}
