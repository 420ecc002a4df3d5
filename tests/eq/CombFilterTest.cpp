/*
 * Checks the two comb topologies by the period their loop rings at, the colour and length of their
 * tails, and the values their fields are clamped to. measurePeriod finds the repeat in an impulse
 * response from the autocorrelation peak inside a lag window. tailPeak feeds silence and keeps the
 * loudest output, so it reads only what still circulates in the loop.
 */
#include "TopologyHarness.h"

#include "eq/topologies/AdvancedComb.h"
#include "eq/topologies/CombResonator.h"

#include <gtest/gtest.h>

#include <memory>

using namespace topology_test;

namespace
{
/** Period of the strongest repetition in `x`, in samples, from the
    autocorrelation peak between `minLag` and `maxLag` (parabolic refinement). */
double measurePeriod (const std::vector<float>& x, int minLag, int maxLag)
{
    auto correlation = [&] (int lag)
    {
        double sum = 0.0;
        // Only overlapping samples are summed, so longer lags add fewer terms.
        for (size_t n = (size_t) lag; n < x.size(); ++n)
            sum += (double) x[n] * x[n - (size_t) lag];
        return sum;
    };

    int best = minLag;
    double bestValue = correlation (minLag);
    for (int lag = minLag + 1; lag <= maxLag; ++lag)
    {
        const double value = correlation (lag);
        if (value > bestValue)
        {
            bestValue = value;
            best = lag;
        }
    }

    // Parabolic refinement moves to the vertex of the parabola through the peak and its two
    // neighbours. For example, left 1, peak 3 and right 2 give a denominator of -3 and an offset
    // of 0.5 × (1 - 2) / -3 ≈ +0.17, toward the larger neighbour. A zero denominator, with the
    // three values on a line, keeps the whole lag.
    const double left = correlation (best - 1), right = correlation (best + 1);
    const double denominator = left - 2.0 * bestValue + right;
    return best + (denominator != 0.0 ? 0.5 * (left - right) / denominator : 0.0);
}

float tailPeak (FilterTopology& comb, int samples)
{
    float peak = 0.0f;
    for (int n = 0; n < samples; ++n)
        peak = juce::jmax (peak, std::abs (comb.processSample (0.0f)));
    return peak;
}
} // namespace

//==============================================================================
TEST (CombResonator, RingsAtTheCutoffPeriod)
{
    struct Case { double sampleRate; float pitch; float brightness; };
    const Case cases[] = {
        { 44100.0, 441.0f, 100.0f }, { 44100.0, 441.0f, 9.0f }, { 96000.0, 1000.0f, 100.0f },
        { 192000.0, 220.0f, 100.0f }, { 96000.0, 3000.0f, 100.0f },
    };

    for (const auto& c : cases)
    {
        CombResonator comb;
        configure (comb, c.sampleRate, { 1, c.pitch, 18.0f, 1.0f, c.brightness });
        const auto response = impulseResponse (comb, (int) (0.2 * c.sampleRate), 0.01f);
        const double expected = c.sampleRate / c.pitch;
        // The search covers ±20 % around rate / pitch and allows 2 % plus 0.3 samples. So 44100 /
        // 441 = 100 samples allows 2.3, and 96000 / 3000 = 32 samples allows 0.94.
        EXPECT_NEAR (measurePeriod (response, (int) (expected * 0.8), (int) (expected * 1.2)), expected, 0.02 * expected + 0.3)
            << c.pitch << " Hz at " << c.sampleRate << ", brightness " << c.brightness;
    }

    CombResonator comb;
    configure (comb, 44100.0, { 1, 441.0f, 1.0f, 50.0f, 100.0f });
    EXPECT_FLOAT_EQ (comb.delaySamples, 100.0f);
    // The loop totals 44100 / 441 = 100 samples, and the second check amounts to dampingDelay = (1
    // - dampingCoeff) / dampingCoeff.
    EXPECT_NEAR (comb.delaySamples - comb.dampingDelay, 100.0f - (1.0f - comb.dampingCoeff) / comb.dampingCoeff, 1.0e-4f);
}

TEST (CombResonator, LowBrightnessDarkensTheRinging)
{
    // The damped signal circulates: lowering the brightness weakens the
    // resonances high up far more than the low ones.
    auto lowToHighRatio = [] (float brightness)
    {
        CombResonator comb;
        constexpr double sampleRate = 96000.0;
        configure (comb, sampleRate, { 1, 1000.0f, 18.0f, 1.0f, brightness });
        const int fftOrder = 16;
        const auto magnitudes = impulseMagnitudes (comb, fftOrder, 0.01f);
        auto peakIn = [&] (double lowHz, double highHz)
        {
            double peak = 0.0;
            // At 2^16 points each bin is 96000 / 65536 ≈ 1.46 Hz. The low window therefore spans
            // bins 546 to 819, and the high one bins 5188 to 5734.
            const double binHz = sampleRate / (1 << fftOrder);
            for (auto b = (size_t) (lowHz / binHz); b <= (size_t) (highHz / binHz); ++b)
                peak = juce::jmax (peak, magnitudes[b]);
            return peak;
        };
        return peakIn (800.0, 1200.0) / peakIn (7600.0, 8400.0);
    };

    const double bright = lowToHighRatio (100.0f);
    const double dark = lowToHighRatio (7.0f);
    EXPECT_GT (toDb (dark) - toDb (bright), 6.0);
}

TEST (CombResonator, PitchJumpsAboveSixPercentClearTheLoop)
{
    struct Case { float to; bool keepsRinging; };
    // From 440 Hz, 460 and 420 are moves of about 4.5 % and keep ringing. 470 and 410 are moves of
    // about 6.8 % and must leave the tail exactly zero.
    const Case cases[] = { { 460.0f, true }, { 470.0f, false }, { 420.0f, true }, { 410.0f, false } };

    for (const auto& c : cases)
    {
        CombResonator comb;
        configure (comb, 44100.0, { 1, 440.0f, 20.0f, 10.0f, 100.0f });
        // 100 samples of 0.1 excite the loop, and 100 ms of ringing pass before the jump. tailPeak
        // then listens for 441 samples, which is 10 ms.
        for (int n = 0; n < 4410; ++n)
            comb.processSample (n < 100 ? 0.1f : 0.0f);

        comb.setParameters (c.to, 20.0f, 10.0f, 100.0f);
        const float peak = tailPeak (comb, 441);
        if (c.keepsRinging)
            EXPECT_GT (peak, 0.01f) << c.to;
        else
            EXPECT_EQ (peak, 0.0f) << c.to;
    }
}

TEST (CombResonator, ValuesAreClampedToTheirRanges)
{
    struct Case { float v2, v3, v4; float feedback, inputGain, dampingHz; };
    // Values 2, 3 and 4 set the feedback (0 to 0.999), the input gain (0.1 to 10) and the damping.
    // The damping is 20 × 1000^(v4 / 10) Hz, so 5 gives ≈ 632.5 Hz. A value of 10 would give 20000
    // Hz but is held at 0.45 × 44100 = 19845 Hz.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 20.0f },
        { 20.0f, 10.0f, 10.0f, 0.999f, 10.0f, 0.45f * 44100.0f },
        { 50.0f, 100.0f, 100.0f, 0.999f, 10.0f, 0.45f * 44100.0f },
        { 10.05f, 5.0f, 5.0f, 0.4995f, 5.0f, 20.0f * std::pow (1000.0f, 0.5f) },
    };

    for (const auto& c : cases)
    {
        CombResonator comb;
        configure (comb, 44100.0, { 1, 440.0f, c.v2, c.v3, c.v4 });
        EXPECT_NEAR (comb.feedback, c.feedback, 1.0e-5f);
        EXPECT_FLOAT_EQ (comb.inputGain, c.inputGain);
        EXPECT_NEAR (comb.dampingHz, c.dampingHz, 0.01f);
    }
}

//==============================================================================
TEST (AdvancedComb, TuningRunsFromC1ToC8)
{
    struct Case { float tuning; float hz; };
    // Ten tuning units span the seven octaves from C1 to C8, so 5 is 42 semitones up: 32.70 ×
    // 2^(42/12) ≈ 370 Hz. -3 and 40 are held at the ends.
    const Case cases[] = { { 0.0f, 32.70f }, { 5.0f, 369.99f }, { 10.0f, 4186.0f }, { -3.0f, 32.70f }, { 40.0f, 4186.0f } };

    for (const auto& c : cases)
    {
        AdvancedComb comb;
        configure (comb, 96000.0, { 1, 1000.0f, 100.0f, 1.0f, c.tuning });
        EXPECT_NEAR (comb.pitchHz, c.hz, 0.01f) << c.tuning;
    }

    // The loop repeats at the tuned period.
    AdvancedComb comb;
    configure (comb, 96000.0, { 1, 8000.0f, 100.0f, 0.5f, 5.0f });
    const auto response = impulseResponse (comb, 19200, 0.1f);
    // Tuning 5 sets the loop to 369.99 Hz whatever the cutoff is, which is about 259.5 samples,
    // with 3 % allowed.
    const double period = 96000.0 / 369.99;
    EXPECT_NEAR (measurePeriod (response, (int) (period * 0.8), (int) (period * 1.2)), period, 0.03 * period);
}

TEST (AdvancedComb, FeedbackIsLimitedByTheLoopFilterGain)
{
    struct Case { int mode; float tone; float value3; float expectedFeedback; };
    // Feedback tops out at 0.99. Value 3 of 4 gives a quarter of it, and tone 50 with value 1
    // gives an eighth. Value 3 of 0 in mode 5, or tone 0 in mode 3, gives none.
    const Case cases[] = {
        { 1, 100.0f, 0.5f, 0.99f }, { 1, 100.0f, 4.0f, 0.2475f }, { 1, 50.0f, 1.0f, 0.12375f },
        { 5, 100.0f, 0.0f, 0.0f },  { 3, 0.0f, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        AdvancedComb comb;
        configure (comb, 96000.0, { c.mode, 1000.0f, c.tone, c.value3, 5.0f });
        EXPECT_NEAR (comb.feedback, c.expectedFeedback, 1.0e-5f) << "mode " << c.mode << " value3 " << c.value3;
    }
}
