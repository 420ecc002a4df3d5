#include "eq/topologies/MirrorSVF.h"

#include "shared/SharedHeader.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

namespace
{
float toPosition (float hz) noexcept { return convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz); }
float toFrequency (float position) noexcept { return convertSpectrumFullRange_Mel (20.0f, 20000.0f, position); }

/** Bitwise equality: equal bits give equal results, NaN included. */
bool sameBits (float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}
} // namespace

MirrorSVF::MirrorSVF() : MirrorSVF (false)
{
}

MirrorSVF::MirrorSVF (bool crossfadeByPosition) : skewed (crossfadeByPosition)
{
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

void MirrorSVF::reset() noexcept
{
    for (int i = 0; i < maxStages; ++i)
        s1A[i] = s2A[i] = s1B[i] = s2B[i] = 0.0;
}

void MirrorSVF::setFilterMode (int mode) noexcept
{
    filterMode = mode;

    for (int i = 0; i < numModeMixWeights; ++i)
        mixA[i] = mixB[i] = 0.0;

    switch (mode)
    {
        case modeHighPass:  mixA[mixHighPass] = 1.0; mixB[mixLowPass] = 1.0; break;
        case modeBandPass:  mixA[mixBandPass] = 1.0; mixB[mixBandPass] = 1.0; break;
        case modeNotch:
        case modeMorphLpNotchHp:
            mixA[mixLowPass] = mixA[mixHighPass] = 1.0;
            mixB[mixLowPass] = mixB[mixHighPass] = 1.0;
            break;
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
        default:
            mixA[mixLowPass] = 1.0;
            mixB[mixHighPass] = 1.0;
            break;
    }

    // Weights, damping and gains all follow from the next sample on.
    shapeValid = false;
    coefficientsPending = true;
}

void MirrorSVF::forceParameterUpdate() noexcept
{
    deriveAtOnce = true;
}

void MirrorSVF::setParameters (float cutoffHz, float value2, float value3, float slope) noexcept
{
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
            boost = value2;
        }

        if (filterMode == modePeak)
        {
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

    coefficientsPending = true;
    if (deriveAtOnce)
    {
        deriveAtOnce = false;
        updateCoefficients();
    }
}

bool MirrorSVF::hasSettingsOf (const MirrorSVF& o) const noexcept
{
    return filterMode == o.filterMode && sampleRate == o.sampleRate && sameBits (cutoff, o.cutoff)
           && sameBits (centre, o.centre) && sameBits (resonance, o.resonance) && sameBits (boost, o.boost)
           && sameBits (order, o.order) && sameBits (peakQ, o.peakQ);
}

MirrorSVF::Shape MirrorSVF::computeShape() const noexcept
{
    Shape result;
    const auto cascade = makeFractionalCascade (order);
    const float o = cascade.order;
    const int fl = cascade.whole;
    const bool gainMode = isGainMode (filterMode);

    const float c = std::pow (10.0f, boost / (o * 20.0f));
    const float q = std::pow (10.0f, ((resonance / 10.0f) * 24.0f / 20.0f + 0.150515f) / o);
    result.stageGainFactor = c;

    const float peakBase = filterMode == modePeak ? peakQ * peakWidthFactor (boost) : 0.0f;
    const bool plainShelfQ = skewed && (filterMode == modeLowShelf || filterMode == modeHighShelf
                                        || filterMode == modeMorphShelfPeakShelf);
    for (int i = 0; i < maxStages; ++i)
    {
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
        result.damping[i] = juce::jmax (1.0f / (2.0f * juce::jmax (stageQValue, 1.0e-6f)), 0.05f);

        if (i < fl)
        {
            result.weight[i] = 1.0f;
        }
        else if (i == fl)
        {
            const float kPrime = gainMode ? c : stageQValue;
            result.weight[i] = std::abs (kPrime - 1.0f) <= 0.001f
                                   ? cascade.fraction
                                   : (std::pow (kPrime, cascade.fraction) - 1.0f) / (kPrime - 1.0f);
        }
        else
        {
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

    const bool cached = positionRate == sampleRate;
    const float lo = cached ? lowPosition : toPosition (20.0f);
    const float hi = cached ? highPosition : toPosition (topHz);

    const float fc = juce::jlimit (20.0f, topHz, cutoff);
    const float u = toPosition (fc);
    const float p = (hi - lo) * centre + lo;
    t.mirroredHz = toFrequency (juce::jlimit (0.0f, 1.0f, 2.0f * p - u));

    const float c = s.stageGainFactor;
    t.gA = fastTan (fc / rate);
    t.gB = fastTan (juce::jlimit (20.0f, topHz, t.mirroredHz) / rate);

    if (skewed)
    {
        t.wetGain = 1.0f;
        t.skewA = (hi - lo) > 0.0f ? (hi - u) / (hi - lo) : 1.0f;
        t.skewB = 1.0f - t.skewA;
        t.dryGain = dryGain;
    }
    else if (filterMode == modeNotch || filterMode == modeMorphLpNotchHp)
    {
        t.dryGain = 1.0;
        t.wetGain = 1.0f - std::pow (10.0f, (resonance / 10.0f) * -24.0f / 20.0f);
        t.skewA = skewA;
        t.skewB = skewB;
    }
    else
    {
        t.dryGain = juce::jmax (mixA[mixDry], mixB[mixDry]);
        const float closeness = juce::jmax (1.0f - std::abs (u - p) / 400.0f, 0.0f);
        t.wetGain = 1.0f;

        if (filterMode == modePeak)
        {
            t.wetGain = 1.0f / (closeness + 1.0f);
        }
        else if ((filterMode == modeLowShelf || filterMode == modeHighShelf || filterMode == modeMorphShelfPeakShelf) && c > 1.0f)
        {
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

    if (! shapeValid || order != shapeOrder || boost != shapeBoost || resonance != shapeResonance || peakQ != shapePeakQ)
    {
        shape = computeShape();
        for (int i = 0; i < maxStages; ++i)
        {
            stageGain[i] = shape.gain[i];
            stageDamping[i] = shape.damping[i];
            stageWeight[i] = shape.weight[i];
        }
        updateStageTerms();
        shapeValid = true;
        shapeOrder = order;
        shapeBoost = boost;
        shapeResonance = resonance;
        shapePeakQ = peakQ;
    }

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
    for (int i = 0; i < maxStages; ++i)
    {
        stageGA[i] = terms.gA;
        stageGB[i] = terms.gB;
    }

    sampleDry = skewed ? juce::jmax (mixA[mixDry], mixB[mixDry]) : dryGain;
    updateKernel();
}

void MirrorSVF::updateStageTerms() noexcept
{
    auto& t = stageTerms;
    for (int i = 0; i < maxStages; ++i)
    {
        t.damping[i] = 2.0 * (double) stageDamping[i];
        t.weight[i] = stageWeight[i];
        const double shelfBoost = (double) stageGain[i] - 1.0;
        t.lowA[i] = shelfBoost * mixA[mixLowShelf] + mixA[mixLowPass];
        t.bandA[i] = (shelfBoost * mixA[mixPeak] + mixA[mixBandPass]) * t.damping[i];
        t.highA[i] = shelfBoost * mixA[mixHighShelf] + mixA[mixHighPass];
        t.lowB[i] = shelfBoost * mixB[mixLowShelf] + mixB[mixLowPass];
        t.bandB[i] = (shelfBoost * mixB[mixPeak] + mixB[mixBandPass]) * t.damping[i];
        t.highB[i] = shelfBoost * mixB[mixHighShelf] + mixB[mixHighPass];
    }
}

void MirrorSVF::updateKernel() noexcept
{
    const bool notch = ! skewed && (filterMode == modeNotch || filterMode == modeMorphLpNotchHp);
    const double notchWeight = notch ? 1.0 : 0.0;
    const double wet = wetGain;
    const double scaleA = skewed ? (double) skewA : 1.0;
    const double scaleB = skewed ? (double) skewB : 1.0;
    const double dry = sampleDry;
    auto& k = kernel;
    const auto& damping = stageTerms.damping;
    const auto& w = stageTerms.weight;
    const auto& lowA = stageTerms.lowA;
    const auto& bandA = stageTerms.bandA;
    const auto& highA = stageTerms.highA;
    const auto& lowB = stageTerms.lowB;
    const auto& bandB = stageTerms.bandB;
    const auto& highB = stageTerms.highB;

    // Short plain loops over all eight stages, which the compiler turns into
    // vector code.
    for (int i = 0; i < maxStages; ++i)
    {
        k.gA[i] = stageGA[i];
        k.gB[i] = stageGB[i];
    }

    for (int i = 0; i < maxStages; ++i)
    {
        k.a1A[i] = 1.0 / (k.gA[i] * (k.gA[i] + damping[i]) + 1.0);
        k.a1B[i] = 1.0 / (k.gB[i] * (k.gB[i] + damping[i]) + 1.0);
    }

    for (int i = 0; i < maxStages; ++i)
    {
        k.c1A[i] = (k.gA[i] + damping[i]) * k.a1A[i];
        k.betaA[i] = k.gA[i] * k.a1A[i];
        k.lambdaA[i] = k.gA[i] * k.betaA[i];
        k.c1B[i] = (k.gB[i] + damping[i]) * k.a1B[i];
        k.betaB[i] = k.gB[i] * k.a1B[i];
        k.lambdaB[i] = k.gB[i] * k.betaB[i];
    }

    for (int i = 0; i < maxStages; ++i)
    {
        const double outA = w[i] * wet * scaleA, outB = w[i] * wet * scaleB;
        k.outLowA[i] = outA * lowA[i];
        k.outBandA[i] = outA * bandA[i];
        k.outHighA[i] = outA * highA[i];
        k.outLowB[i] = outB * lowB[i];
        k.outBandB[i] = outB * bandB[i];
        k.outHighB[i] = outB * highB[i];
    }

    // The stage's gain from its input to its output (n of the notch modes included).
    for (int i = 0; i < maxStages; ++i)
    {
        const double gainA = lowA[i] * k.lambdaA[i] + bandA[i] * k.betaA[i] + highA[i] * k.a1A[i];
        const double gainB = lowB[i] * k.lambdaB[i] + bandB[i] * k.betaB[i] + highB[i] * k.a1B[i];
        const double notchTerm = notchWeight * (lowA[i] + lowB[i]);
        k.slope[i] = w[i] * ((scaleA * gainA + scaleB * gainB - notchTerm) * wet + dry) + (1.0 - w[i]);
    }
}

inline double MirrorSVF::processStages (const Kernel& k, double x) noexcept
{
    // The trapezoidal stage of each cascade, written around its input:
    //   hp = (x - s2 - s1 (g + k)) / (g (g + k) + 1) = a1 x + h0
    //   bp = hp g + s1 = beta x + b0,  lp = bp g + s2 = lambda x + l0
    // with the offsets h0, b0 and l0 depending on the states only.
    alignas (16) double b0A[maxStages], l0A[maxStages], b0B[maxStages], l0B[maxStages];
    alignas (16) double offset[maxStages], input[maxStages];

    for (int i = 0; i < maxStages; ++i)
    {
        const double h0A = -(s2A[i] * k.a1A[i] + s1A[i] * k.c1A[i]);
        b0A[i] = k.gA[i] * h0A + s1A[i];
        l0A[i] = k.gA[i] * b0A[i] + s2A[i];
        const double h0B = -(s2B[i] * k.a1B[i] + s1B[i] * k.c1B[i]);
        b0B[i] = k.gB[i] * h0B + s1B[i];
        l0B[i] = k.gB[i] * b0B[i] + s2B[i];
        offset[i] = (k.outLowA[i] * l0A[i] + k.outBandA[i] * b0A[i] + k.outHighA[i] * h0A)
                    + (k.outLowB[i] * l0B[i] + k.outBandB[i] * b0B[i] + k.outHighB[i] * h0B);
    }

    for (int i = 0; i < maxStages; ++i)
    {
        input[i] = x;
        x = k.slope[i] * x + offset[i];
    }

    for (int i = 0; i < maxStages; ++i)
    {
        const double bpA = k.betaA[i] * input[i] + b0A[i];
        const double lpA = k.lambdaA[i] * input[i] + l0A[i];
        s1A[i] = 2.0 * bpA - s1A[i];
        s2A[i] = (2.0 * lpA - s2A[i]) * 0.999999;
        const double bpB = k.betaB[i] * input[i] + b0B[i];
        const double lpB = k.lambdaB[i] * input[i] + l0B[i];
        s1B[i] = 2.0 * bpB - s1B[i];
        s2B[i] = (2.0 * lpB - s2B[i]) * 0.999999;
    }

    return x;
}

inline float MirrorSVF::finish (double x) noexcept
{
    if (std::isfinite (x))
        return (float) x;

    reset();
    return 0.0f;
}

float MirrorSVF::processSample (float input) noexcept
{
    updateIfPending();
    return finish (processStages (kernel, input));
}

void MirrorSVF::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processSamplePair (partner, left, right);
        return;
    }

    auto& other = static_cast<MirrorSVF&> (partner);
    updateIfPending();

    // A band's channels get identical settings: the second one runs on the
    // coefficients just derived for the first, which are bit for bit what it
    // would derive itself (it stays pending until it is used on its own).
    const Kernel* otherKernel = &other.kernel;
    if (other.coefficientsPending)
    {
        if (other.hasSettingsOf (*this))
            otherKernel = &kernel;
        else
            other.updateCoefficients();
    }

    // Independent channels: their work overlaps.
    const double l = processStages (kernel, left);
    const double r = other.processStages (*otherKernel, right);
    left = finish (l);
    right = other.finish (r);
}

float MirrorSVF::getMirroredFrequency() const noexcept
{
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
    using Complex = std::complex<double>;
    const double probe = fastTan (juce::jlimit (20.0f, 0.499f * rate, hz) / rate);
    const bool notch = ! skewed && (filterMode == modeNotch || filterMode == modeMorphLpNotchHp);
    const double maxDry = juce::jmax (mixA[mixDry], mixB[mixDry]);
    double product = 1.0;

    auto cascadeResponse = [] (double W, double k, double shelfBoost, const double* mix)
    {
        const Complex d (1.0 - W * W, k * W);
        if (std::norm (d) <= 1.0e-10)
            return Complex();
        const Complex lp = 1.0 / d;
        const Complex bp = Complex (0.0, k * W) / d;
        const Complex hp = -W * W / d;
        return (shelfBoost * mix[mixLowShelf] + mix[mixLowPass]) * lp
               + (shelfBoost * mix[mixPeak] + mix[mixBandPass]) * bp
               + (shelfBoost * mix[mixHighShelf] + mix[mixHighPass]) * hp;
    };

    for (int i = 0; i < maxStages; ++i)
    {
        const double w = stages.weight[i];
        if (w < 0.001)
            continue;

        const double k = 2.0 * (double) stages.damping[i];
        const double shelfBoost = (double) stages.gain[i] - 1.0;
        const Complex hA = cascadeResponse (probe / (double) terms.gA, k, shelfBoost, mixA);
        const Complex hB = cascadeResponse (probe / (double) terms.gB, k, shelfBoost, mixB);

        Complex stage;
        if (skewed)
        {
            stage = ((double) terms.skewA * hA + (double) terms.skewB * hB) * (double) terms.wetGain + maxDry;
        }
        else
        {
            const double n = notch ? (shelfBoost * mixA[mixLowShelf] + mixA[mixLowPass])
                                         + (shelfBoost * mixB[mixLowShelf] + mixB[mixLowPass])
                                   : 0.0;
            stage = (hA + hB - n) * (double) terms.wetGain + terms.dryGain;
        }

        product *= std::abs (w * stage + (1.0 - w));
    }

    return (float) product;
}
