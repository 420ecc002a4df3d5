/*
 * Adapts the clean cascade to a morph position. The constructor relabels the third control of both
 * parameter sets. setParameters maps the four values into morph, resonance, boost and order, and
 * recomputes the morph weights on every call. updateCoefficients redoes the tan term on every call
 * but redoes the morph damping only when dampingChanged() reports a change. The magnitude query
 * reads the same stage arrays and modeMix weights that the cascade runs with.
 */
#include "eq/topologies/MorphFilter.h"

#include "eq/kernels/MorphCascade.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::fastTan;

MorphFilter::MorphFilter() : CleanSVF (TopologyId::morph)
{
    // The clean cascade's sets, with the morph in place of the spread.
    parameterSets[0][2] = { "Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                            "Morph\nBlends between filter modes. Low values lean toward LP, middle toward BP, high values toward HP." };
    parameterSets[1][2] = { "Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                            "Morph\nBlends between shelving modes. Low values lean toward LS, middle toward Peak, high values toward HS." };
}

void MorphFilter::updateMorphWeights() noexcept
{
    kernels::computeMorphWeights (filterMode, morph, modeMix);
}

// A mode change recomputes the morph weights and the dry weight at once, and marks the damping
// stale for the next coefficient update.
void MorphFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    updateMorphWeights();
    refreshDryWeight();
    dampingValid = false; // the resonance law depends on the mode
}

void MorphFilter::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    // Morph becomes 0..1 from the 0..100 % control, so 50 gives 0.5. It is stored in every mode.
    morph = value3 * 0.01f;
    cutoff = cutoffHz;

    if (isGainMode (filterMode))
    {
        // In the gain modes value2 is the boost in dB, and the third value also sets the
        // resonance, scaled by 10; for example, 5 gives 50.
        resonance = value3 * 10.0f;
        boost = value2;
    }
    else
    {
        boost = 0.0f;
        resonance = value2;
    }

    // The slope becomes a stage count, about slope / 12, so 24 dB/oct gives about 2.
    order = slope * 0.0833333f;
    updateMorphWeights();

    // The order work is throttled, so a new order can lag behind a new cutoff by several calls.
    if (throttledUpdateDue())
        updateOrder();

    // The coefficients follow every call, whatever the throttle decided.
    updateCoefficients();
}

void MorphFilter::updateCoefficients() noexcept
{
    // The cutoff is clamped to 20 Hz..maxCutoff and normalised by the sample rate before it goes
    // to fastTan.
    const float f = juce::jlimit (20.0f, maxCutoff, cutoff) * inverseSampleRate;
    const float g = fastTan (f);

    // The damping is recomputed only when it is reported stale, for example after setFilterMode
    // has cleared dampingValid.
    if (dampingChanged())
        kernels::updateMorphDamping (*this, *this, filterMode);

    setStageCoefficients (g);
}

float MorphFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::morphCascadeMagnitude (filterMode, hz, rate, stageG, stageR, stageA, stageWeight, modeMix, true);
}
