#include "eq/OrvaneEQAP.h"
#include "parameters/MidiParam.h"
#include "shared/SharedHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::modeHighPass;
using kernels::modeHighShelf;
using kernels::modeLowPass;
using kernels::modeNotch;
using kernels::modePeak;

namespace
{
/** An EQ at 48 kHz with every band off; a test switches on what it draws. */
struct CurveEQ
{
    CurveEQ()
    {
        eq.prepareAudio (48000.0, 512);
        for (auto* band : eq.bands)
            band->isSet = band->isEnabled = false;
    }

    CreativeFilter& use (int index, int mode, float hz, float resonance, float order = 12.0f)
    {
        auto& band = *eq.bands[index];
        band.isSet = band.isEnabled = true;
        band.setFilterMode (mode);
        band.setFrequency (hz);
        band.setResonance (resonance);
        band.setDrive (0.0f);
        band.setOrder (order);
        band.curveDirty = true;
        return band;
    }

    OrvaneEQAP eq;
};

juce::Point<float> firstPoint (const juce::Path& path)
{
    juce::Path::Iterator it (path);
    it.next();
    return { it.x1, it.y1 };
}

/** The last point a line was drawn to (before the path is closed). */
juce::Point<float> lastLinePoint (const juce::Path& path)
{
    juce::Path::Iterator it (path);
    juce::Point<float> last;
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo)
            last = { it.x1, it.y1 };
    return last;
}
} // namespace

TEST (ResponseCurves, GridSizeAndFrequencies)
{
    struct Row { int requested, expected; };
    for (const auto& row : { Row { 100, 250 }, Row { 250, 250 }, Row { 640, 640 }, Row { 5000, 1000 }, Row { -3, 250 } })
    {
        CurveEQ c;
        c.eq.updateResponseCurves (row.requested);
        ASSERT_EQ (c.eq.responseFrequencies.size(), row.expected) << row.requested;
        EXPECT_NEAR (c.eq.responseFrequencies.getLast(), 20000.0, 0.5);
        EXPECT_NEAR (c.eq.responseFrequencies.getFirst(),
                     spectrumRange.convertFrom0to1 (1.0f / (float) row.expected), 1.0e-3);
        EXPECT_EQ (c.eq.totalMagnitudes.size(), row.expected);
    }
}

TEST (ResponseCurves, BandsAndTotalMatchTheBandMagnitudes)
{
    CurveEQ c;
    auto& peak = c.use (0, modePeak, 1000.0f, 9.0f);
    auto& lowPass = c.use (1, modeLowPass, 8000.0f, 0.707f, 24.0f);
    auto& leftOnly = c.use (2, modeHighShelf, 3000.0f, -6.0f);
    leftOnly.useRight = false;
    c.use (3, modeHighPass, 500.0f, 0.707f).isEnabled = false;

    const int n = 400;
    c.eq.updateResponseCurves (n);

    for (int k = 0; k < n; k += 7)
    {
        const auto f = (float) c.eq.responseFrequencies[k];
        const double mPeak = peak.getMagnitudeForFrequency (f, 48000.0f);
        const double mLow = lowPass.getMagnitudeForFrequency (f, 48000.0f);

        EXPECT_DOUBLE_EQ (peak.magnitudes[k], mPeak) << k;
        EXPECT_DOUBLE_EQ (lowPass.magnitudes[k], mLow) << k;
        EXPECT_DOUBLE_EQ (leftOnly.magnitudes[k], leftOnly.getMagnitudeForFrequency (f, 48000.0f)) << k;

        // One-channel and disabled bands are not part of the total.
        EXPECT_NEAR (c.eq.totalMagnitudes[k], mPeak * mLow, 1.0e-12) << k;
    }

    // The analytic targets of the default topology: +9 dB at the peak, the
    // low-pass passes low frequencies and cuts well above its cutoff.
    const int at1k = juce::roundToInt (OrvaneEQAP::frequencyToGridX (1000.0, n));
    EXPECT_NEAR (OrvaneEQAP::magnitudeToDb (peak.getMagnitudeForFrequency (1000.0f, 48000.0f)), 9.0, 0.1);
    EXPECT_GT (OrvaneEQAP::magnitudeToDb (peak.magnitudes[at1k]), 8.0);
    EXPECT_NEAR (OrvaneEQAP::magnitudeToDb (lowPass.getMagnitudeForFrequency (100.0f, 48000.0f)), 0.0, 0.1);
    EXPECT_LT (OrvaneEQAP::magnitudeToDb (lowPass.getMagnitudeForFrequency (16000.0f, 48000.0f)), -20.0);

    // Disabled and unset bands draw nothing; the others are closed shapes on their baseline.
    for (int b = 3; b < 10; ++b)
        EXPECT_TRUE (c.eq.bands[b]->curvePath.isEmpty()) << b;

    EXPECT_EQ (firstPoint (peak.curvePath), juce::Point<float> (0.0f, -24.0f));
    EXPECT_EQ (lastLinePoint (peak.curvePath), juce::Point<float> ((float) (n - 1), -24.0f));
    EXPECT_EQ (firstPoint (lowPass.curvePath), juce::Point<float> (0.0f, 0.0f));
    EXPECT_EQ (lastLinePoint (lowPass.curvePath), juce::Point<float> ((float) (n - 1), 0.0f));

    juce::Path total, band0, none;
    c.eq.getResponsePath (total, -1);
    c.eq.getResponsePath (band0, 0);
    c.eq.getResponsePath (none, 10);
    EXPECT_EQ (total, c.eq.totalPath);
    EXPECT_EQ (band0, peak.curvePath);
    EXPECT_TRUE (none.isEmpty());
    EXPECT_NEAR (total.getBounds().getBottom(), 9.0f, 0.2f); // y is dB: the peak's top
}

TEST (ResponseCurves, OnlyChangedBandsAreSampledAgain)
{
    CurveEQ c;
    auto& band = c.use (0, modePeak, 1000.0f, 6.0f);
    c.eq.updateResponseCurves (300);
    EXPECT_FALSE (band.curveDirty.load());

    // Nothing changed: the paths stay exactly as they are (even a marker added to one).
    band.curvePath.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    const auto marked = band.curvePath;
    band.setFrequency (5000.0f);
    band.curveDirty = false; // a new target, its mark taken back: not sampled
    c.eq.updateResponseCurves (300);
    EXPECT_EQ (band.curvePath, marked);

    // A new point count resamples every set and enabled band and rebuilds all paths.
    c.eq.updateResponseCurves (301);
    EXPECT_NE (band.curvePath, marked);
    EXPECT_NEAR (OrvaneEQAP::magnitudeToDb (band.magnitudes[juce::roundToInt (OrvaneEQAP::frequencyToGridX (5000.0, 301))]),
                 6.0, 0.5);

    // A dirty band is sampled again.
    band.setResonance (-6.0f); // a setting that moves marks the band itself
    EXPECT_TRUE (band.curveDirty.load());
    c.eq.updateResponseCurves (301);
    EXPECT_LT (OrvaneEQAP::magnitudeToDb (band.getMagnitudeForFrequency (5000.0f, 48000.0f)), -5.0);
    EXPECT_LT (c.eq.totalPath.getBounds().getY(), -5.0f);
}

TEST (ResponseCurves, DecibelFloor)
{
    struct Row { double magnitude, db; };
    const Row rows[] = {
        { 1.0, 0.0 }, { 10.0, 20.0 }, { 0.5, -6.0206 }, { 1.0e-5, -100.0 }, { 1.0e-6, -100.0 },
        { 0.0, -100.0 }, { -1.0, -100.0 }, { std::numeric_limits<double>::quiet_NaN(), -100.0 },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (OrvaneEQAP::magnitudeToDb (row.magnitude), row.db, 1.0e-3) << row.magnitude;
}

TEST (ResponseCurves, SteepSegmentsShowTheirExtremes)
{
    CurveEQ c;
    const int n = 250;
    c.eq.updateResponseCurves (n);

    // A narrow notch between two grid points, nearer the lower one.
    const double between = c.eq.responseFrequencies[120] + 0.3 * (c.eq.responseFrequencies[121] - c.eq.responseFrequencies[120]);
    auto& notch = c.use (0, modeNotch, (float) between, 10.0f);
    // A narrow, strong boost: its steep flanks lie wholly above 0 dB.
    auto& boost = c.use (1, modePeak, 6000.0f, 24.0f, 96.0f);
    c.eq.updateResponseCurves (n);

    ASSERT_FALSE (notch.refinements.isEmpty());
    const double gridFloor = juce::jmin (OrvaneEQAP::magnitudeToDb (notch.magnitudes[120]),
                                         OrvaneEQAP::magnitudeToDb (notch.magnitudes[121]));
    EXPECT_LT (notch.curvePath.getBounds().getY(), (float) gridFloor - 3.0f);

    for (const auto& r : notch.refinements)
    {
        EXPECT_LE (r.minMagnitude, r.maxMagnitude);
        EXPECT_LE (r.minMagnitude, notch.magnitudes[r.index - 1]);
        const double x = OrvaneEQAP::frequencyToGridX (r.minFrequency, n);
        EXPECT_GE (x, r.index - 1 - 1.0e-3);
        EXPECT_LE (x, r.index + 1.0e-3);
    }

    ASSERT_FALSE (boost.refinements.isEmpty());
    for (const auto& r : boost.refinements)
    {
        if (boost.magnitudes[r.index - 1] > 1.0 && boost.magnitudes[r.index] > 1.0)
        {
            EXPECT_GT (r.minMagnitude, 1.0f) << r.index;
        }
    }

    // The band path runs left to right: refinement points sit between their grid points.
    juce::Path::Iterator it (boost.curvePath);
    float lastX = -1.0f;
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo && it.x1 != (float) (n - 1))
        {
            EXPECT_GE (it.x1, lastX);
            lastX = it.x1;
        }
}

TEST (ResponseCurves, TheTotalDropsABandThatLeavesItAtOnce)
{
    // Band 2 boosted well above the others; then it leaves the total in each
    // way a user can take it out. Nothing else changes, so no band is marked.
    struct Row { const char* how; std::function<void (CreativeFilter&)> takeOut; };
    const Row rows[] = {
        { "removed", [] (CreativeFilter& b) { b.isSet = false; } },
        { "switched off", [] (CreativeFilter& b) { b.isEnabled = false; } },
        { "moved to one channel", [] (CreativeFilter& b) { b.useRight = false; } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.how);
        CurveEQ c;
        c.use (0, modePeak, 200.0f, 2.0f);
        auto& band = c.use (1, modePeak, 2000.0f, 15.0f);
        c.eq.updateResponseCurves (400);
        ASSERT_NEAR (c.eq.totalPath.getBounds().getBottom(), 15.0f, 0.3f);

        row.takeOut (band);
        c.eq.updateResponseCurves (400);
        EXPECT_NEAR (c.eq.totalPath.getBounds().getBottom(), 2.0f, 0.3f);

        // And back: it is sampled again even though nothing marked it.
        band.isSet = band.isEnabled = band.useRight = true;
        c.eq.updateResponseCurves (400);
        EXPECT_NEAR (c.eq.totalPath.getBounds().getBottom(), 15.0f, 0.3f);
    }
}

TEST (ResponseCurves, FollowTheBandParametersWithoutAnyAudio)
{
    // Never prepared: as in a standalone without an audio device, or a host
    // that opens the editor first. The four default bands sit at +2 dB.
    OrvaneEQAP eq;
    eq.updateBandTargets();
    eq.updateResponseCurves (400);
    // (A little above where the bells overlap.)
    EXPECT_GT (eq.totalPath.getBounds().getBottom(), 1.8f);
    EXPECT_LT (eq.totalPath.getBounds().getBottom(), 3.5f);

    const auto levelAt = [&eq] (double hz)
    { return OrvaneEQAP::magnitudeToDb (eq.totalMagnitudes[juce::roundToInt (OrvaneEQAP::frequencyToGridX (hz, 400))]); };

    // Band 1 to +15 dB through its parameter, as its handle does.
    eq.getBandParameter (0, 1)->setRealValue (15.0f);
    eq.updateBandTargets();
    eq.updateResponseCurves (400);
    EXPECT_GT (eq.totalPath.getBounds().getBottom(), 14.5f);
    EXPECT_LT (eq.totalPath.getBounds().getBottom(), 16.5f);
    EXPECT_NEAR (levelAt (eq.getBandParameter (0, 0)->getRealValue()), 15.0, 1.0);
}
