#include "eq/topologies/MirrorSVF.h"

#include "shared/SharedHeader.h"

#include <cmath>
#include <complex>

namespace
{
float toPosition (float hz) noexcept { return convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz); }
float toFrequency (float position) noexcept { return convertSpectrumFullRange_Mel (20.0f, 20000.0f, position); }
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

    // The new weights apply from the next sample; damping and gains follow
    // at the next coefficient update.
    shapeValid = false;
    updateMixTerms();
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

    updateCoefficients();
}

void MirrorSVF::updateShape() noexcept
{
    const auto cascade = makeFractionalCascade (order);
    const float o = cascade.order;
    const int fl = cascade.whole;
    const bool gainMode = isGainMode (filterMode);

    const float c = std::pow (10.0f, boost / (o * 20.0f));
    const float q = std::pow (10.0f, ((resonance / 10.0f) * 24.0f / 20.0f + 0.150515f) / o);
    stageGainFactor = c;
    resonanceFactor = q;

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

        stageGain[i] = c;
        stageDamping[i] = juce::jmax (1.0f / (2.0f * juce::jmax (stageQValue, 1.0e-6f)), 0.05f);

        if (i < fl)
        {
            stageWeight[i] = 1.0f;
        }
        else if (i == fl)
        {
            const float kPrime = gainMode ? c : stageQValue;
            stageWeight[i] = std::abs (kPrime - 1.0f) <= 0.001f
                                 ? cascade.fraction
                                 : (std::pow (kPrime, cascade.fraction) - 1.0f) / (kPrime - 1.0f);
        }
        else
        {
            stageWeight[i] = 0.0f;
        }

        stageK[i] = 2.0 * (double) stageDamping[i];
    }

    updateMixTerms();
    shapeValid = true;
    shapeOrder = order;
    shapeBoost = boost;
    shapeResonance = resonance;
    shapePeakQ = peakQ;
}

void MirrorSVF::updateMixTerms() noexcept
{
    const bool notch = ! skewed && (filterMode == modeNotch || filterMode == modeMorphLpNotchHp);

    for (int i = 0; i < maxStages; ++i)
    {
        const double shelfBoost = (double) stageGain[i] - 1.0;
        stageLowA[i] = shelfBoost * mixA[mixLowShelf] + mixA[mixLowPass];
        stageBandA[i] = shelfBoost * mixA[mixPeak] + mixA[mixBandPass];
        stageHighA[i] = shelfBoost * mixA[mixHighShelf] + mixA[mixHighPass];
        stageLowB[i] = shelfBoost * mixB[mixLowShelf] + mixB[mixLowPass];
        stageBandB[i] = shelfBoost * mixB[mixPeak] + mixB[mixBandPass];
        stageHighB[i] = shelfBoost * mixB[mixHighShelf] + mixB[mixHighPass];
        stageNotchTerm[i] = notch ? stageLowA[i] + stageLowB[i] : 0.0;
    }

    sampleDry = skewed ? juce::jmax (mixA[mixDry], mixB[mixDry]) : dryGain;
}

void MirrorSVF::updateCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    if (! shapeValid || order != shapeOrder || boost != shapeBoost || resonance != shapeResonance || peakQ != shapePeakQ)
        updateShape();

    const auto rate = (float) sampleRate;
    const float topHz = 0.49f * rate;

    if (positionRate != sampleRate)
    {
        positionRate = sampleRate;
        lowPosition = toPosition (20.0f);
        highPosition = toPosition (topHz);
    }

    const float fc = juce::jlimit (20.0f, topHz, cutoff);
    const float lo = lowPosition;
    const float hi = highPosition;
    const float u = toPosition (fc);
    const float p = (hi - lo) * centre + lo;
    mirroredHz = toFrequency (juce::jlimit (0.0f, 1.0f, 2.0f * p - u));

    const float c = stageGainFactor;
    const float gA = fastTan (fc / rate);
    const float gB = fastTan (juce::jlimit (20.0f, topHz, mirroredHz) / rate);

    if (skewed)
    {
        wetGain = 1.0f;
        skewA = (hi - lo) > 0.0f ? (hi - u) / (hi - lo) : 1.0f;
        skewB = 1.0f - skewA;
    }
    else if (filterMode == modeNotch || filterMode == modeMorphLpNotchHp)
    {
        dryGain = 1.0;
        wetGain = 1.0f - std::pow (10.0f, (resonance / 10.0f) * -24.0f / 20.0f);
    }
    else
    {
        dryGain = juce::jmax (mixA[mixDry], mixB[mixDry]);
        const float closeness = juce::jmax (1.0f - std::abs (u - p) / 400.0f, 0.0f);
        wetGain = 1.0f;

        if (filterMode == modePeak)
        {
            wetGain = 1.0f / (closeness + 1.0f);
        }
        else if ((filterMode == modeLowShelf || filterMode == modeHighShelf || filterMode == modeMorphShelfPeakShelf) && c > 1.0f)
        {
            const float hs = (c - 1.0f) * 1.4142135f + 1.0f;
            wetGain = hs > 0.0f ? (c / hs - 1.0f) * closeness + 1.0f : 1.0f;
        }
    }

    sampleDry = skewed ? juce::jmax (mixA[mixDry], mixB[mixDry]) : dryGain;

    // Plain loops over all eight stages, which the compiler turns into vector code.
    const double gAd = gA, gBd = gB;
    for (int i = 0; i < maxStages; ++i)
    {
        stageGA[i] = gA;
        stageGB[i] = gB;
        stageA1A[i] = 1.0 / (gAd * (gAd + stageK[i]) + 1.0);
        stageA1B[i] = 1.0 / (gBd * (gBd + stageK[i]) + 1.0);
    }
}

inline double MirrorSVF::processStage (int i, double x) noexcept
{
    const double k = stageK[i];
    const double w = stageWeight[i];

    const double gA = stageGA[i];
    const double hpA = (x - s2A[i] - s1A[i] * (gA + k)) * stageA1A[i];
    const double bpA = hpA * gA + s1A[i];
    const double lpA = bpA * gA + s2A[i];
    s1A[i] = 2.0 * bpA - s1A[i];
    s2A[i] = (2.0 * lpA - s2A[i]) * 0.999999;

    const double gB = stageGB[i];
    const double hpB = (x - s2B[i] - s1B[i] * (gB + k)) * stageA1B[i];
    const double bpB = hpB * gB + s1B[i];
    const double lpB = bpB * gB + s2B[i];
    s1B[i] = 2.0 * bpB - s1B[i];
    s2B[i] = (2.0 * lpB - s2B[i]) * 0.999999;

    const double mA = stageLowA[i] * lpA + stageBandA[i] * k * bpA + stageHighA[i] * hpA;
    const double mB = stageLowB[i] * lpB + stageBandB[i] * k * bpB + stageHighB[i] * hpB;

    double y;
    if (skewed)
        y = ((double) skewA * mA + (double) skewB * mB) * (double) wetGain + x * sampleDry;
    else
        y = (mA + mB - stageNotchTerm[i] * x) * (double) wetGain + x * sampleDry;

    return y * w + (1.0 - w) * x;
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
    double x = input;

    for (int i = 0; i < maxStages; ++i)
        x = processStage (i, x);

    return finish (x);
}

void MirrorSVF::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    if (! isSameClass (partner))
    {
        FilterTopology::processSamplePair (partner, left, right);
        return;
    }

    // Independent chains, interleaved stage by stage so that their latencies
    // overlap; each channel does exactly the arithmetic of processSample.
    auto& other = static_cast<MirrorSVF&> (partner);
    double l = left, r = right;

    for (int i = 0; i < maxStages; ++i)
    {
        l = processStage (i, l);
        r = other.processStage (i, r);
    }

    left = finish (l);
    right = other.finish (r);
}

float MirrorSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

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
        const double w = stageWeight[i];
        if (w < 0.001)
            continue;

        const double k = 2.0 * (double) stageDamping[i];
        const double shelfBoost = (double) stageGain[i] - 1.0;
        const Complex hA = cascadeResponse (probe / (double) stageGA[i], k, shelfBoost, mixA);
        const Complex hB = cascadeResponse (probe / (double) stageGB[i], k, shelfBoost, mixB);

        Complex stage;
        if (skewed)
        {
            stage = ((double) skewA * hA + (double) skewB * hB) * (double) wetGain + maxDry;
        }
        else
        {
            const double n = notch ? (shelfBoost * mixA[mixLowShelf] + mixA[mixLowPass])
                                         + (shelfBoost * mixB[mixLowShelf] + mixB[mixLowPass])
                                   : 0.0;
            stage = (hA + hB - n) * (double) wetGain + dryGain;
        }

        product *= std::abs (w * stage + (1.0 - w));
    }

    return (float) product;
}
