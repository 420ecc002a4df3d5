/*
 * Runs two state-variable cascades: A at the cutoff and B at a frequency mirrored around a centre
 * point on the mel scale. Their outputs are summed through per-mode weight tables mixA and mixB.
 * Settings only mark the coefficients pending. updateCoefficients then rebuilds the stage shape
 * when order, boost, resonance or peak Q changes, caches the mel span for the rate, derives the
 * cutoff terms and hands everything to the kernel lanes. The skewed variant crossfades A and B by
 * cutoff position and reads the boost on its own scale. Magnitude queries answer for pending
 * settings without changing any state.
 */
#include "eq/topologies/MirrorSVF.h"

#include "shared/SharedHeader.h"

#include <cmath>
#include <complex>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::buildButterworthQ;
using kernels::fastTan;
using kernels::makeFractionalCascade;
using kernels::mixBandPass;
using kernels::mixDry;
using kernels::mixHighPass;
using kernels::mixHighShelf;
using kernels::mixLowPass;
using kernels::mixLowShelf;
using kernels::mixPeak;
using kernels::modeBandPass;
using kernels::modeHighPass;
using kernels::modeHighShelf;
using kernels::modeLowShelf;
using kernels::modeMorphLpBpHp;
using kernels::modeMorphLpNotchHp;
using kernels::modeMorphShelfPeakShelf;
using kernels::modeNotch;
using kernels::modePeak;
using kernels::numModeMixWeights;
using kernels::peakQForSlope;
using kernels::peakWidthFactor;

namespace
{
// Mel mapping over 20 Hz..20 kHz, giving a normalised position and its inverse.
float toPosition (float hz) noexcept { return convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz); }
float toFrequency (float position) noexcept { return convertSpectrumFullRange_Mel (20.0f, 20000.0f, position); }
} // namespace

MirrorSVF::MirrorSVF() : MirrorSVF (false)
{
}

// The flag picks both the topology id and the crossfade behaviour, and it stays fixed for the
// object's life.
MirrorSVF::MirrorSVF (bool crossfadeByPosition)
    : KernelTopology (crossfadeByPosition ? TopologyId::skewedMirror : TopologyId::mirrorSvf),
      skewed (crossfadeByPosition)
{
    // Replaces set 0 slot 2 with a Center value of 25..75 % (default 50) and fills the remaining
    // slots from the shared cascade slope and boost descriptions.
    parameterSets[0][2] = { "Center", 25.0f, 75.0f, 50.0f, -1.0f, "%",
                            "Mirror Center\nShifts the spectral mirror point. Lower values move it toward the bass, higher values toward the treble." };
    parameterSets[0][3] = cascadeSlopeInfo();
    parameterSets[1][1] = cascadeBoostInfo();
    parameterSets[1][2] = { "Center", 25.0f, 75.0f, 50.0f, -1.0f, "%",
                            "Mirror Center\nShifts the spectral mirror point for the shelving filter." };
}

void MirrorSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    buildButterworthQ (butterworthQ);
    reset();
}

void MirrorSVF::setFilterMode (int mode) noexcept
{
    filterMode = mode;

    // Both tables are zeroed first, so each case below only sets its nonzero weights.
    for (int i = 0; i < numModeMixWeights; ++i)
        mixA[i] = mixB[i] = 0.0;

    switch (mode)
    {
        // Each case lists which outputs of A and of B are summed; for example, high-pass takes A's
        // high-pass with B's low-pass.
        case modeHighPass:  mixA[mixHighPass] = 1.0; mixB[mixLowPass] = 1.0; break;
        case modeBandPass:  mixA[mixBandPass] = 1.0; mixB[mixBandPass] = 1.0; break;
        case modeNotch:
        case modeMorphLpNotchHp:
            mixA[mixLowPass] = mixA[mixHighPass] = 1.0;
            mixB[mixLowPass] = mixB[mixHighPass] = 1.0;
            break;
        // The shelves add the dry path, taking the named shelf on A and the opposite shelf on B.
        case modeLowShelf:  mixA[mixDry] = mixA[mixLowShelf] = 1.0; mixB[mixDry] = mixB[mixHighShelf] = 1.0; break;
        case modeHighShelf: mixA[mixDry] = mixA[mixHighShelf] = 1.0; mixB[mixDry] = mixB[mixLowShelf] = 1.0; break;
        case modePeak:      mixA[mixDry] = mixA[mixPeak] = 1.0; mixB[mixDry] = mixB[mixPeak] = 1.0; break;
        case modeMorphLpBpHp:
            for (auto* mix : { mixA, mixB })
            {
                mix[mixLowPass] = 0.5;
                mix[mixBandPass] = 1.0;
                mix[mixHighPass] = 0.5;
            }
            break;
        case modeMorphShelfPeakShelf:
            for (auto* mix : { mixA, mixB })
                mix[mixDry] = mix[mixLowShelf] = mix[mixPeak] = mix[mixHighShelf] = 1.0;
            break;
        // Any unlisted mode, low-pass included, takes A's low-pass with B's high-pass.
        default:
            mixA[mixLowPass] = 1.0;
            mixB[mixHighPass] = 1.0;
            break;
    }

    // Weights, damping and gains all follow from the next sample on.
    shapeValid = false;
    // Clearing shapeValid forces computeShape on the next update even if order, boost and
    // resonance are unchanged.
    coefficientsPending = true;
}

void MirrorSVF::forceParameterUpdate() noexcept
{
    // Makes only the next setParameters call derive coefficients immediately; that call clears the
    // flag again.
    deriveAtOnce = true;
}

void MirrorSVF::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
    // Centre 25..75 % becomes 0.25..0.75, and the slope over 12 becomes the order, so 24 dB per
    // octave gives 2.
    centre = value3 / 100.0f;
    const float s = slope / 12.0f;
    cutoff = cutoffHz;

    if (isGainMode (filterMode))
    {
        resonance = 0.707f;
        if (skewed)
        {
            // The value is read on a 0.1..10 scale mapped onto -24..+24 dB; the
            // result is held to that range, so a larger value cannot blow up
            // the output (the full +24 dB would otherwise map to about +92 dB).
            boost = juce::jlimit (-24.0f, 24.0f, ((value2 - 0.1f) * 48.0f) / 9.9f - 24.0f);
        }
        else
        {
            // The plain variant takes value2 directly as dB; for the skewed variant's scale, 0.1
            // gives -24 dB, 5.05 gives 0 and 10 gives +24.
            boost = value2;
        }

        if (filterMode == modePeak)
        {
            // Peak mode runs a single order and gets its width from peakQ, which is derived from
            // the slope.
            order = 1.0f;
            peakQ = peakQForSlope (s);
        }
        else
        {
            order = s;
        }
    }
    else
    {
        resonance = value2;
        order = s;
    }

    // Without forceParameterUpdate, the new values stay pending until updateCoefficients runs.
    coefficientsPending = true;
    if (deriveAtOnce)
    {
        deriveAtOnce = false;
        updateCoefficients();
    }
}

MirrorSVF::Shape MirrorSVF::computeShape() const noexcept
{
    Shape result;
    // The kernel helper splits the fractional order into whole stages, a ceiling and a fraction.
    const auto cascade = makeFractionalCascade (order);
    const float o = cascade.order;
    const int fl = cascade.whole;
    const bool gainMode = isGainMode (filterMode);

    // Spreads the boost evenly over the order in dB, so +12 dB at order 2 gives 6 dB per stage, a
    // factor of about 2.0.
    const float c = std::pow (10.0f, boost / (o * 20.0f));
    // Resonance 0..10 adds up to 24 dB of Q, spread over the order. At order 1, resonance 0 gives
    // about 1.414 and resonance 10 gives about 22.4; at order 2, resonance 0 gives about 1.19.
    const float q = std::pow (10.0f, ((resonance / 10.0f) * 24.0f / 20.0f + 0.150515f) / o);
    result.stageGainFactor = c;

    // In peak mode every stage ignores the Butterworth table and the resonance and uses peakQ
    // scaled by a width that depends on the boost.
    const float peakBase = filterMode == modePeak ? peakQ * peakWidthFactor (boost) : 0.0f;
    // Skewed shelves keep plain Butterworth Q, so the resonance has no effect on them.
    const bool plainShelfQ = skewed && (filterMode == modeLowShelf || filterMode == modeHighShelf
                                        || filterMode == modeMorphShelfPeakShelf);
    for (int i = 0; i < maxStages; ++i)
    {
        // Stages below the whole order blend the floor and ceiling Butterworth tables by the
        // fraction. Stages at or above it use the ceiling table, with the index clamped to its
        // last entry.
        const float butterworth = (i >= fl)
            ? butterworthQ[cascade.ceiling][juce::jmin (i, cascade.ceiling - 1)]
            : (1.0f - cascade.fraction) * butterworthQ[fl][i]
                  + cascade.fraction * butterworthQ[cascade.ceiling][juce::jmin (i, cascade.ceiling - 1)];

        float stageQValue;
        if (filterMode == modePeak)
            stageQValue = peakBase;
        else if (plainShelfQ)
            stageQValue = butterworth;
        else
            stageQValue = butterworth * q;

        result.gain[i] = c;
        // Damping is 1/(2Q), with Q floored at 1e-6 and damping floored at 0.05, so any Q above 10
        // narrows no further; Q 0.707 gives about 0.707.
        result.damping[i] = juce::jmax (1.0f / (2.0f * juce::jmax (stageQValue, 1.0e-6f)), 0.05f);

        if (i < fl)
        {
            result.weight[i] = 1.0f;
        }
        else if (i == fl)
        {
            // The partial stage's weight is (k^f - 1)/(k - 1), falling back to f when k is within
            // 0.001 of 1. For example, k = 4 and f = 0.5 give 1/3.
            const float kPrime = gainMode ? c : stageQValue;
            result.weight[i] = std::abs (kPrime - 1.0f) <= 0.001f
                                   ? cascade.fraction
                                   : (std::pow (kPrime, cascade.fraction) - 1.0f) / (kPrime - 1.0f);
        }
        else
        {
            // Stages past the partial one contribute nothing.
            result.weight[i] = 0.0f;
        }
    }

    return result;
}

MirrorSVF::CutoffTerms MirrorSVF::computeCutoffTerms (const Shape& s) const noexcept
{
    CutoffTerms t;
    const auto rate = (float) sampleRate;
    const float topHz = 0.49f * rate;

    // Uses the cached mel span only if it was built for this rate; otherwise it recomputes the
    // span without storing it, since this method is const.
    const bool cached = positionRate == sampleRate;
    const float lo = cached ? lowPosition : toPosition (20.0f);
    const float hi = cached ? highPosition : toPosition (topHz);

    const float fc = juce::jlimit (20.0f, topHz, cutoff);
    const float u = toPosition (fc);
    // p is the centre placed inside the span, and the mirror is u reflected around p, clamped to
    // 0..1. For example, lo 0, hi 1, centre 0.5 and u 0.3 give 0.7.
    const float p = (hi - lo) * centre + lo;
    t.mirroredHz = toFrequency (juce::jlimit (0.0f, 1.0f, 2.0f * p - u));

    const float c = s.stageGainFactor;
    t.gA = fastTan (fc / rate);
    // Tan-warps both tunings, holding the mirrored frequency within 20 Hz..0.49 of the rate.
    t.gB = fastTan (juce::jlimit (20.0f, topHz, t.mirroredHz) / rate);

    if (skewed)
    {
        t.wetGain = 1.0f;
        // The crossfade runs from 1 at the bottom of the span to 0 at the top, and a zero span
        // falls back to A alone; the dry gain keeps its stored value.
        t.skewA = (hi - lo) > 0.0f ? (hi - u) / (hi - lo) : 1.0f;
        t.skewB = 1.0f - t.skewA;
        t.dryGain = dryGain;
    }
    else if (filterMode == modeNotch || filterMode == modeMorphLpNotchHp)
    {
        t.dryGain = 1.0;
        // Notch depth follows the resonance: 10 gives a wet gain of 1 - 0.063, about 0.937, while
        // 0 gives 0.
        t.wetGain = 1.0f - std::pow (10.0f, (resonance / 10.0f) * -24.0f / 20.0f);
        t.skewA = skewA;
        t.skewB = skewB;
    }
    else
    {
        t.dryGain = juce::jmax (mixA[mixDry], mixB[mixDry]);
        // closeness is 1 - |u - p| / 400, floored at 0, and it scales the wet-gain corrections
        // below.
        const float closeness = juce::jmax (1.0f - std::abs (u - p) / 400.0f, 0.0f);
        t.wetGain = 1.0f;

        if (filterMode == modePeak)
        {
            // At closeness 1 the peak's wet gain is 0.5.
            t.wetGain = 1.0f / (closeness + 1.0f);
        }
        else if ((filterMode == modeLowShelf || filterMode == modeHighShelf || filterMode == modeMorphShelfPeakShelf) && c > 1.0f)
        {
            // Applies only to boosting shelves. For example, c = 2 gives hs of about 2.414 and, at
            // closeness 1, a wet gain of about 0.828.
            const float hs = (c - 1.0f) * 1.4142135f + 1.0f;
            t.wetGain = hs > 0.0f ? (c / hs - 1.0f) * closeness + 1.0f : 1.0f;
        }
        t.skewA = skewA;
        t.skewB = skewB;
    }

    return t;
}

void MirrorSVF::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    coefficientsPending = false;

    // Skips the shape work when none of its inputs changed, so a cutoff-only ramp costs just the
    // cutoff terms.
    if (! shapeValid || order != shapeOrder || boost != shapeBoost || resonance != shapeResonance || peakQ != shapePeakQ)
    {
        shape = computeShape();
        for (int i = 0; i < maxStages; ++i)
        {
            // A rising damping keeps the band-pass energy of both cascades.
            kernels::keepBandPassEnergy (s1A[i], (double) stageDamping[i], (double) shape.damping[i]);
            kernels::keepBandPassEnergy (s1B[i], (double) stageDamping[i], (double) shape.damping[i]);
            stageGain[i] = shape.gain[i];
            stageDamping[i] = shape.damping[i];
            stageWeight[i] = shape.weight[i];
        }
        shapeValid = true;
        shapeOrder = order;
        shapeBoost = boost;
        shapeResonance = resonance;
        shapePeakQ = peakQ;
    }

    // Caches the mel span per rate so that computeCutoffTerms takes its cached path.
    if (positionRate != sampleRate)
    {
        lowPosition = toPosition (20.0f);
        highPosition = toPosition (0.49f * (float) sampleRate);
        positionRate = sampleRate;
    }

    const auto terms = computeCutoffTerms (shape);
    mirroredHz = terms.mirroredHz;
    wetGain = terms.wetGain;
    dryGain = terms.dryGain;
    skewA = terms.skewA;
    skewB = terms.skewB;
    // Every stage in a cascade shares that cascade's single tuning.
    for (int i = 0; i < maxStages; ++i)
    {
        stageGA[i] = terms.gA;
        stageGB[i] = terms.gB;
    }

    // The skewed variant uses the larger dry weight of the two tables; otherwise the dry gain
    // comes from the terms.
    sampleDry = skewed ? juce::jmax (mixA[mixDry], mixB[mixDry]) : dryGain;
    // Runs last, after every stage field and gain above has been written.
    kernels::setMirrorLanes (lanes, makeKernelShape(), mixA, mixB);
}

kernels::MirrorShape MirrorSVF::makeKernelShape() const noexcept
{
    kernels::MirrorShape k;
    for (int i = 0; i < maxStages; ++i)
    {
        k.damping[i] = stageDamping[i];
        k.gain[i] = stageGain[i];
        k.weight[i] = stageWeight[i];
    }
    k.gA = stageGA[0];
    k.gB = stageGB[0];
    k.wetGain = wetGain;
    k.dryGain = sampleDry;
    k.skewA = skewA;
    k.skewB = skewB;
    k.skewed = skewed;
    k.notchMode = ! skewed && (filterMode == modeNotch || filterMode == modeMorphLpNotchHp);
    return k;
}

float MirrorSVF::getMirroredFrequency() const noexcept
{
    // While settings are pending, the mirror is computed from them without writing any cached
    // field.
    if (coefficientsPending && sampleRate > 0.0)
        return computeCutoffTerms (computeShape()).mirroredHz;
    return mirroredHz;
}

float MirrorSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    if (coefficientsPending && sampleRate > 0.0)
    {
        // Settings arrived without a filtered sample since: answer for them
        // without touching the topology.
        const auto pendingShape = computeShape();
        return magnitudeAt (hz, rate, pendingShape, computeCutoffTerms (pendingShape));
    }

    // Otherwise the inputs are rebuilt from the values that updateCoefficients last applied.
    CutoffTerms current;
    current.gA = stageGA[0];
    current.gB = stageGB[0];
    current.wetGain = wetGain;
    current.dryGain = dryGain;
    current.skewA = skewA;
    current.skewB = skewB;

    Shape stages;
    for (int i = 0; i < maxStages; ++i)
    {
        stages.damping[i] = stageDamping[i];
        stages.gain[i] = stageGain[i];
        stages.weight[i] = stageWeight[i];
    }

    return magnitudeAt (hz, rate, stages, current);
}

float MirrorSVF::magnitudeAt (float hz, float rate, const Shape& stages, const CutoffTerms& terms) const noexcept
{
    kernels::MirrorShape k;
    for (int i = 0; i < maxStages; ++i)
    {
        k.damping[i] = stages.damping[i];
        k.gain[i] = stages.gain[i];
        k.weight[i] = stages.weight[i];
    }
    k.gA = terms.gA;
    k.gB = terms.gB;
    k.wetGain = terms.wetGain;
    // Uses the same dry rule as sampleDry in updateCoefficients, so the drawn curve matches what
    // is heard.
    k.dryGain = skewed ? juce::jmax (mixA[mixDry], mixB[mixDry]) : terms.dryGain;
    k.skewA = terms.skewA;
    k.skewB = terms.skewB;
    k.skewed = skewed;
    k.notchMode = ! skewed && (filterMode == modeNotch || filterMode == modeMorphLpNotchHp);
    return kernels::mirrorMagnitude (k, mixA, mixB, hz, rate);
}
