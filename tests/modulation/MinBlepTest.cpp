/*
 * Checks the minimum-phase step residual that MinBlepGenerator and the level tables serve: the
 * 161-sample master residual, its resampled copies for a chosen cutoff, and the per-level tables
 * with a faded tail. The master is turned back into its impulse and compared in magnitude and
 * energy placement with a Blackman-windowed sinc. setCutoff is checked against linear
 * interpolation of the master. Each level table is checked against a MinBlepGenerator set to that
 * level's cutoff at an oversampling of 4, so the tables must keep matching the generator's own
 * resampling.
 */
#include "modulation/MinBlepGenerator.h"
#include "modulation/MinBlepTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

TEST (MinBlep, MasterResidualIsAStepResidualFromOneToItsFirstIntegralSample)
{
    const auto& master = MinBlepGenerator::getMasterResidual();
    ASSERT_EQ (master.size(), 161u);
    // A residual starts at the full step height of 1 and decays toward m0, so the first sample is
    // exact, not approximate.
    EXPECT_EQ (master.front(), 1.0f);

    // r_last = 1 + m0 - m_last = m0, the step's first (normalised) sample.
    const float m0 = master.back();
    EXPECT_NEAR (m0, 0.0f, 0.01f);
    for (float v : master)
        ASSERT_TRUE (std::isfinite (v));

    // The step's impulse h (h_0 = m0, h_i = r_(i-1) - r_i) is the minimum-phase
    // version of the windowed sinc: about the same magnitude spectrum (up to the
    // sinc's sum; the 161-point cepstrum is short, so within 10 %) with its
    // energy moved to the start.
    const int n = 161;
    const double pi = juce::MathConstants<double>::pi;
    std::vector<double> h ((size_t) n), sinc ((size_t) n);
    h[0] = m0;
    // Each later impulse sample is the drop between neighbouring residual samples: a residual
    // falling from 1.0 to 0.9 gives 0.1. The whole impulse therefore sums to m0 + 1 - m0 = 1.
    for (int i = 1; i < n; ++i)
        h[(size_t) i] = (double) master[(size_t) i - 1] - master[(size_t) i];
    double sincSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // x runs evenly from -9 at i = 0 through 0 at i = 80 to 9 at i = 160, so the sinc spans
        // nine zero crossings on each side of its peak.
        const double x = -9.0 + 18.0 * i / (n - 1);
        // At i = 80 the expression gives exactly 0.0, so the limit value 1 replaces sin(0)/0.
        double v = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        // The Blackman window tapers both ends of the sinc to zero.
        v *= 0.42 - 0.5 * std::cos (2.0 * pi * i / (n - 1)) + 0.08 * std::cos (4.0 * pi * i / (n - 1));
        sinc[(size_t) i] = v;
        sincSum += v;
    }
    // Plain DFT magnitude at one bin over the n-point period, divided by scale. Dividing the sinc
    // by its sum makes its bin 0 equal 1, the same as the impulse, whose samples sum to 1.
    auto magnitude = [&] (const std::vector<double>& x, int bin, double scale)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            re += x[(size_t) i] * std::cos (2.0 * pi * bin * i / n);
            im -= x[(size_t) i] * std::sin (2.0 * pi * bin * i / n);
        }
        return std::sqrt (re * re + im * im) / scale;
    };
    // Only the first nine bins are compared, the low-frequency band where the two spectra are
    // expected to agree within 0.1.
    for (int bin = 0; bin <= 8; ++bin)
        EXPECT_NEAR (magnitude (h, bin, 1.0), magnitude (sinc, bin, sincSum), 0.1) << "bin " << bin;

    double earlyEnergy = 0.0, totalEnergy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        totalEnergy += h[(size_t) i] * h[(size_t) i];
        // n / 4 is 40, so the first 40 of the 161 samples must hold over 90 % of the energy.
        if (i < n / 4)
            earlyEnergy += h[(size_t) i] * h[(size_t) i];
    }
    EXPECT_GT (earlyEnergy / totalEnergy, 0.9);

    // A default-constructed generator already holds the master unchanged, one channel of 161
    // samples.
    MinBlepGenerator generator;
    ASSERT_EQ (generator.result.getNumChannels(), 1);
    ASSERT_EQ (generator.result.getNumSamples(), 161);
    for (int i = 0; i < 161; ++i)
        EXPECT_EQ (generator.result.getSample (0, i), master[(size_t) i]);
}

TEST (MinBlep, SetCutoffClampsAndResamplesTheMaster)
{
    // expectedLength is 161 / (cutoff x 0.5 x oversampling), truncated: 0.9 at 4 gives 161 / 1.8 =
    // 89.4, so 89.
    struct Case { float requested, expectedCutoff, oversampling; int expectedLength; };
    const Case cases[] = {
        { 0.5f,      0.5f,   8.0f, 80 },    // 161 / (0.5 * 0.5 * 8)
        { 0.0001f,   0.001f, 8.0f, 40250 }, // below the floor behaves as 0.001
        { 0.001f,    0.001f, 8.0f, 40250 },
        { 3.0f,      1.0f,   8.0f, 40 },    // above 1 behaves as 1
        { 1.0f,      1.0f,   8.0f, 40 },
        { 0.9f,      0.9f,   4.0f, 89 },
        { 0.45f,     0.45f,  4.0f, 178 },
        { 100.0f,    1.0f,   80.0f, 4 },
    };

    const auto& master = MinBlepGenerator::getMasterResidual();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        MinBlepGenerator generator;
        generator.oversampling = c.oversampling;
        generator.setCutoff (c.requested);
        EXPECT_FLOAT_EQ (generator.cutoff, c.expectedCutoff);
        ASSERT_EQ (generator.result.getNumSamples(), c.expectedLength);

        // Linear interpolation of the master at i * 161 / d.
        const auto* r = generator.result.getReadPointer (0);
        EXPECT_EQ (r[0], 1.0f);
        const int d = c.expectedLength;
        for (int i : { 1, d / 3, d / 2, d - 1 })
        {
            // Position in master samples for output index i. The last index lands just below 161:
            // d = 80, i = 79 gives 158.99.
            const double pos = (double) i * 161.0 / d;
            // Both neighbours are clamped to 160, so the interpolation never reads past the
            // master's last sample.
            const int lo = std::min ((int) pos, 160);
            const int hi = std::min (lo + 1, 160);
            const double expected = master[(size_t) lo] + (master[(size_t) hi] - master[(size_t) lo]) * (pos - lo);
            EXPECT_NEAR (r[i], expected, 1.0e-6) << "i=" << i;
        }
    }
}

TEST (MinBlep, LevelTablesHaveTheirLengthsAndAFadedLastTenth)
{
    // Each level halves the cutoff, so the lengths roughly double. The last cutoff, 0.000875, is
    // below setCutoff's floor of 0.001, so that level gets 161 / (0.001 x 0.5 x 4) = 80500, not
    // 92000.
    const int expectedLengths[numMinBlepLevels] = { 89, 178, 357, 718, 1437, 2875, 5750, 11500, 23000, 46000, 80500 };
    const float cutoffs[numMinBlepLevels] = { 0.9f, 0.45f, 0.225f, 0.112f, 0.056f, 0.028f,
                                              0.014f, 0.007f, 0.0035f, 0.00175f, 0.000875f };

    // The tables are built before getMinBlepTables reads them.
    buildMinBlepTables();
    const auto& tables = getMinBlepTables();
    EXPECT_EQ (&tables, &getMinBlepTables()); // built once, kept

    size_t total = 0;
    for (int level = 0; level < numMinBlepLevels; ++level)
    {
        SCOPED_TRACE (level);
        const auto& table = tables[(size_t) level];
        const int d = table.length;
        ASSERT_EQ ((int) table.values.size(), d);
        // Allowed to differ by one sample.
        EXPECT_NEAR (d, expectedLengths[level], 1);
        total += (size_t) d;

        MinBlepGenerator reference;
        reference.oversampling = 4.0f;
        reference.setCutoff (cutoffs[level]);
        ASSERT_EQ (reference.result.getNumSamples(), d);
        const auto* unfaded = reference.result.getReadPointer (0);

        // b marks where the fade starts: for d = 89, b = (int) 80.1 = 80, so the last nine values
        // fade.
        const int b = (int) (0.9f * (float) d);
        EXPECT_EQ (table.values[0], 1.0f);
        for (int j = 0; j < b; ++j)
            ASSERT_EQ (table.values[(size_t) j], unfaded[j]) << j;
        for (int j = b; j < d; ++j)
            ASSERT_NEAR (table.values[(size_t) j], unfaded[j] * (1.0f - (float) (j - b) / (float) (d - b)), 1.0e-7f) << j;

        // The last value keeps 1 / (d - b) of its unfaded size.
        EXPECT_NEAR (table.values[(size_t) d - 1], unfaded[d - 1] / (float) (d - b), 1.0e-7f);
    }
    // The eleven expected lengths add to 172404 samples.
    EXPECT_NEAR ((double) total, 172000.0, 2000.0);
}
