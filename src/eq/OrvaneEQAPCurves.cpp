#include "eq/OrvaneEQAP.h"

#include "eq/topologies/FilterTopology.h"
#include "shared/SharedHeader.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::modeHighShelf;
using kernels::modeLowShelf;
using kernels::modePeak;

namespace
{
constexpr int minGridPoints = 250;
constexpr int maxGridPoints = 1000;

/** A segment whose ends differ by more than this many dB is searched in between. */
constexpr double steepSegmentDb = 3.0;
constexpr int searchSteps = 10;

constexpr double dbFloor = -100.0;

/** Baseline of a band's filled shape: gain modes sit on -24 dB, the others on 0. */
float baselineForMode (int mode) noexcept
{
    return (mode == modeLowShelf || mode == modeHighShelf || mode == modePeak) ? -24.0f : 0.0f;
}
} // namespace

//==============================================================================
double OrvaneEQAP::magnitudeToDb (double magnitude) noexcept
{
    if (! (magnitude > 0.0))
        return dbFloor;

    const double db = 20.0 * std::log10 (magnitude);
    return std::isfinite (db) ? juce::jmax (dbFloor, db) : dbFloor;
}

double OrvaneEQAP::frequencyToGridX (double hz, int numPoints) noexcept
{
    const auto proportion = juce::jlimit (0.0f, 1.0f, spectrumRange.convertTo0to1 ((float) hz));
    return (double) numPoints * (double) proportion - 1.0;
}

//==============================================================================
void OrvaneEQAP::updateBandTargets()
{
    for (int b = 0; b < bands.size(); ++b)
    {
        auto& band = *bands.getUnchecked (b);
        if (! band.isSet.load() || ! band.isEnabled.load())
            continue;

        band.setFrequency (getBandParameter (b, 0)->getRealValue());
        band.setResonance (getBandParameter (b, 1)->getRealValue());
        band.setDrive (getBandParameter (b, 2)->getRealValue());
        band.setOrder (getBandParameter (b, 3)->getRealValue());
    }
}

juce::uint32 OrvaneEQAP::curveMembership() const noexcept
{
    juce::uint32 mask = 0;

    for (int b = 0; b < bands.size(); ++b)
    {
        const auto& band = *bands.getUnchecked (b);
        if (! band.isSet.load() || ! band.isEnabled.load())
            continue;

        mask |= 1u << b;
        if (band.useLeft.load() && band.useRight.load())
            mask |= 1u << (b + numBands);
    }

    return mask;
}

void OrvaneEQAP::updateResponseCurves (int numPoints)
{
    const int n = juce::jlimit (minGridPoints, maxGridPoints, numPoints);

    // A band switched off, removed or moved to one channel changes the total
    // although no curve is sampled again.
    const auto membership = curveMembership();
    const auto previousMembership = builtCurveMembership;
    bool changed = membership != previousMembership;
    builtCurveMembership = membership;

    if (responseFrequencies.size() != n)
    {
        responseFrequencies.clearQuick();
        responseFrequencies.ensureStorageAllocated (n);

        for (int k = 0; k < n; ++k)
            responseFrequencies.add ((double) spectrumRange.convertFrom0to1 ((float) (k + 1) / (float) n));

        changed = true;
    }

    for (int b = 0; b < bands.size(); ++b)
    {
        auto* band = bands.getUnchecked (b);
        const bool active = (membership & (1u << b)) != 0;

        if (band->magnitudes.size() != n)
        {
            band->magnitudes.resize (n);
            band->magnitudes.fill (1.0);

            if (active)
                band->curveDirty = true;
        }

        // Cleared before sampling, so that a change the audio thread marks
        // meanwhile is sampled on the next call. A band coming back into use
        // is sampled whether or not it was marked while it was off.
        const bool joined = active && (previousMembership & (1u << b)) == 0;
        if (active && (band->curveDirty.exchange (false) || joined))
        {
            changed = true;
            sampleBandCurve (*band, n);
        }
    }

    if (! changed)
        return;

    totalMagnitudes.resize (n);
    totalMagnitudes.fill (1.0);

    // Bands acting on one channel only are drawn by themselves, not in the total.
    for (int b = 0; b < bands.size(); ++b)
        if ((membership & (1u << (b + numBands))) != 0)
            for (int k = 0; k < n; ++k)
                totalMagnitudes.getReference (k) *= bands.getUnchecked (b)->magnitudes.getUnchecked (k);

    for (int b = 0; b < bands.size(); ++b)
    {
        auto* band = bands.getUnchecked (b);
        band->curvePath.clear();

        if ((membership & (1u << b)) != 0)
            buildBandPath (*band, n);
    }

    totalPath.clear();
    totalPath.startNewSubPath (0.0f, (float) magnitudeToDb (totalMagnitudes.getFirst()));

    for (int k = 1; k < n; ++k)
        totalPath.lineTo ((float) k, (float) magnitudeToDb (totalMagnitudes.getUnchecked (k)));
}

void OrvaneEQAP::sampleBandCurve (CreativeFilter& band, int numPoints)
{
    const auto rate = (float) processSpec.sampleRate;
    auto* magnitudes = band.magnitudes.getRawDataPointer();

    for (int j = 0; j < numPoints; ++j)
        magnitudes[j] = band.getMagnitudeForFrequency ((float) responseFrequencies.getUnchecked (j), rate);

    band.refinements.clearQuick();

    for (int j = 1; j < numPoints; ++j)
    {
        if (std::abs (magnitudeToDb (magnitudes[j]) - magnitudeToDb (magnitudes[j - 1])) <= steepSegmentDb)
            continue;

        const double f0 = responseFrequencies.getUnchecked (j - 1);
        const double f1 = responseFrequencies.getUnchecked (j);
        const double step = (f1 - f0) / searchSteps;

        // Minimum and maximum start from the first sample of the segment, so a
        // segment wholly above (or below) 0 dB keeps its real extremes.
        CurveRefinement refinement;
        refinement.index = j;
        refinement.minMagnitude = refinement.maxMagnitude = band.getMagnitudeForFrequency ((float) f0, rate);
        refinement.minFrequency = refinement.maxFrequency = (float) f0;

        for (int k = 1; k < searchSteps; ++k)
        {
            const auto f = (float) (f0 + k * step);
            const float m = band.getMagnitudeForFrequency (f, rate);

            if (m < refinement.minMagnitude)
            {
                refinement.minMagnitude = m;
                refinement.minFrequency = f;
            }

            if (m > refinement.maxMagnitude)
            {
                refinement.maxMagnitude = m;
                refinement.maxFrequency = f;
            }
        }

        band.refinements.add (refinement);
    }
}

void OrvaneEQAP::buildBandPath (CreativeFilter& band, int numPoints)
{
    const float baseline = baselineForMode (band.filterMode.load());
    const auto& magnitudes = band.magnitudes;
    const auto& refinements = band.refinements;
    auto& path = band.curvePath;

    path.startNewSubPath (0.0f, baseline);

    int nextRefinement = 0;

    for (int x = 0; x < magnitudes.size(); ++x)
    {
        // A searched segment ends at grid point x: its extremes are drawn where
        // they lie, between point x - 1 and point x, in frequency order.
        while (nextRefinement < refinements.size() && refinements.getReference (nextRefinement).index < x)
            ++nextRefinement;

        if (nextRefinement < refinements.size() && refinements.getReference (nextRefinement).index == x)
        {
            const auto& r = refinements.getReference (nextRefinement);
            const juce::Point<float> minPoint ((float) frequencyToGridX (r.minFrequency, numPoints),
                                               (float) magnitudeToDb (r.minMagnitude));
            const juce::Point<float> maxPoint ((float) frequencyToGridX (r.maxFrequency, numPoints),
                                               (float) magnitudeToDb (r.maxMagnitude));

            if (r.minFrequency <= r.maxFrequency)
            {
                path.lineTo (minPoint);
                path.lineTo (maxPoint);
            }
            else
            {
                path.lineTo (maxPoint);
                path.lineTo (minPoint);
            }
        }

        path.lineTo ((float) x, (float) magnitudeToDb (magnitudes.getUnchecked (x)));
    }

    path.lineTo ((float) (numPoints - 1), baseline);
    path.closeSubPath();
}

void OrvaneEQAP::getResponsePath (juce::Path& out, int band) const
{
    if (band == -1)
        out = totalPath;
    else if (juce::isPositiveAndBelow (band, bands.size()))
        out = bands.getUnchecked (band)->curvePath;
    else
        out.clear();
}
