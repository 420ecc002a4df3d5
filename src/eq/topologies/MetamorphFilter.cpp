/*
 * Implements a morphing state-variable cascade in which the cutoff both tunes the stages and,
 * through a mel lookup, sets the morph position that weights the outputs. setParameters stores the
 * settings and recomputes the morph weights. It refreshes order and stage gains only when the
 * throttle allows, then retunes. updateCoefficients gives every stage one tan-warped coefficient
 * and repeats the damping work only when the resonance or the mode has changed. The mel table is a
 * single static shared by all instances.
 */
#include "eq/topologies/MetamorphFilter.h"

#include "eq/kernels/MorphCascade.h"
#include "shared/SharedHeader.h"

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::fastTan;
using kernels::softClip;

MetamorphFilter::MetamorphFilter() : KernelTopology (TopologyId::metamorph)
{
    getMelTable(); // built here, off the audio thread
}

const std::array<float, 256>& MetamorphFilter::getMelTable()
{
    // This is a static local, so it is initialised once on the first call and every later call
    // returns the same table.
    static const std::array<float, 256> table = []
    {
        std::array<float, 256> t {};
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = convertSpectrumNormalized_Mel (20.0f, 20000.0f, 20.0f + 19980.0f * (float) i / 255.0f);
        return t;
    }();
    return table;
}

float MetamorphFilter::morphForCutoff (float cutoffHz) noexcept
{
    const auto& mel = getMelTable();
    // Gives a fractional index in 0..255; for example, 10010 Hz gives 127.5.
    const float t = juce::jlimit (0.0f, 1.0f, (cutoffHz - 20.0f) / 19980.0f) * 255.0f;
    const int i = (int) t;
    // Interpolates linearly between neighbours, and the jmin keeps the upper neighbour in range
    // when t is exactly 255.
    const float p = mel[(size_t) i] + (mel[(size_t) juce::jmin (i + 1, 255)] - mel[(size_t) i]) * (t - (float) i);
    // Stretches mel positions 0.25..0.75 onto morph 0..1 and pins positions outside that span at
    // the ends; position 0.5 gives 0.5.
    return juce::jlimit (0.0f, 1.0f, (p - 0.25f) * 2.0f);
}

void MetamorphFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    kernels::prepareMetamorph (*this, spec.sampleRate);
    // Re-applies the stored mode so the weights and mix coefficients are rebuilt for the new rate.
    setFilterMode (filterMode);
    reset();
}

void MetamorphFilter::updateMorphWeights() noexcept
{
    kernels::computeMorphWeights (filterMode, morph, modeMix);
}

void MetamorphFilter::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    updateMorphWeights();
    kernels::setMetamorphCoefficients (*this, modeMix);
    dampingValid = false; // the resonance law depends on the mode
}

void MetamorphFilter::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    cutoff = cutoffHz;
    resonance = value2;
    morph = morphForCutoff (cutoffHz);
    order = slope / 12.0f;

    if (isGainMode (filterMode))
    {
        driveAmount = 0.0f;
        // In the gain modes, value2 becomes the gain and value3 times 10 becomes the resonance,
        // with drive switched off.
        gainValue = value2;
        resonance = value3 * 10.0f;
    }
    else
    {
        gainValue = value3 / 100.0f;
        // Drive 0..100 % becomes 0..1, which gives a saturator gain of 1..4; driveNorm is the
        // reciprocal of softClip at that gain.
        driveAmount = juce::jlimit (0.0f, 1.0f, value3 / 100.0f);
        driveGain = driveAmount * 3.0f + 1.0f;
        driveNorm = 1.0f / softClip (driveGain);
    }

    updateMorphWeights();

    // Recomputes order and stage gains only when the throttle reports an update is due, so slope
    // changes can lag behind the other settings.
    if (throttledUpdateDue())
        updateOrder();

    updateCoefficients();
}

void MetamorphFilter::updateOrder() noexcept
{
    kernels::updateMetamorphOrder (*this, *this);
    for (int i = 0; i < maxStages; ++i)
        stageGain[i] = stageGainA[i];

    dampingValid = false; // stage Q and order have changed
}

void MetamorphFilter::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    // Clamps the cutoff to 20 Hz..0.49 of the rate and normalises it; 1 kHz at 48 kHz gives about
    // 0.0208 before the tan warp.
    const auto f = (float) (juce::jlimit (20.0, 0.49 * sampleRate, (double) cutoff) / sampleRate);
    const float g = fastTan (f);

    // Exact comparison: any change of the resonance, NaN included, recomputes.
    if (! dampingValid || resonance != dampingResonance)
    {
        dampingValid = true;
        dampingResonance = resonance;
        kernels::updateMetamorphDamping (*this, *this, filterMode);
    }

    // Every stage gets the same tuning, and the damping is copied from stageR as left by the
    // damping or order work.
    for (int i = 0; i < maxStages; ++i)
    {
        stageG[i] = g;
        stageCoefficient[i] = g;
        stageDamping[i] = stageR[i];
    }

    // Reapplies the mix coefficients after retuning so they match the new stage values.
    kernels::setMetamorphCoefficients (*this, modeMix);
}

float MetamorphFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    return kernels::morphCascadeMagnitude (filterMode, hz, rate, stageCoefficient, stageDamping, stageGain, stageWeight,
                                           modeMix, false);
}
