/*
 * Fractional delay line, a DC-blocking high-pass and two feedback comb loops built on them.
 * CombLoopData holds what both combs share: the delay line, the DC blocker, the sample rate and
 * the loop length. prepareCombLoop sets it up and tuneCombLoop sets the length. setCombResonator
 * or setAdvancedComb turn the settings into the loop's coefficients. Each process call pops one
 * delayed sample, filters it and pushes the new loop value, and the magnitude functions evaluate
 * the same loops in closed form at one frequency.
 */
#include "eq/kernels/Comb.h"

#include <algorithm>
#include <cmath>

namespace kernels
{
namespace
{
constexpr float minResonatorReadDelay = 2.0f;
constexpr float minAdvancedReadDelay = 3.0f;
// Advanced-comb filter states beyond ±10 restart at zero.
constexpr double loopStateLimit = 10.0;
constexpr float minShapeQ = 0.01f; // Smallest Q "Shape" offers; keeps 1 / Q finite.
} // namespace

void CombDelayLine::prepare (int maxDelaySamples)
{
    // At least four slots, so the four-point read always touches distinct samples, plus one slot
    // beyond the longest delay.
    totalSize = std::max (4, maxDelaySamples + 1);
    buffer.assign ((size_t) totalSize, 0.0f);
    reset();
}

void CombDelayLine::reset() noexcept
{
    writePosition = readPosition = 0;
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

float CombDelayLine::pop (float delayInSamples) noexcept
{
    // Third-order Lagrange interpolation over the four samples around the
    // delay, read one sample further back so that the fraction lies in 1..2.
    const float delay = clampTo (delayInSamples, 0.0f, (float) (totalSize - 1));
    // Example: delay 10.3 becomes delayInt 9 with fraction 1.3, reading the samples 9 to 12 slots
    // from readPosition. A delay below 1, such as 0.4, keeps fraction 0.4 and reads slots 0 to 3.
    int delayInt = (int) std::floor (delay);
    float delayFrac = delay - (float) delayInt;
    if (delayInt >= 1)
    {
        delayFrac++;
        delayInt--;
    }

    int index1 = readPosition + delayInt;
    int index2 = index1 + 1;
    int index3 = index2 + 1;
    int index4 = index3 + 1;

    // index1 is at most 2 × (totalSize - 1), so one modulo is enough, and it is only needed when
    // the last point passes the end.
    if (index4 >= totalSize)
    {
        index1 %= totalSize;
        index2 %= totalSize;
        index3 %= totalSize;
        index4 %= totalSize;
    }

    const float value1 = buffer[(size_t) index1];
    const float value2 = buffer[(size_t) index2];
    const float value3 = buffer[(size_t) index3];
    const float value4 = buffer[(size_t) index4];

    const float d1 = delayFrac - 1.f;
    const float d2 = delayFrac - 2.f;
    const float d3 = delayFrac - 3.f;

    // Lagrange weights for nodes 0 to 3 at the fraction. The weights of nodes 1 to 3 each leave
    // out their factor delayFrac, which the return line applies once.
    const float c1 = -d1 * d2 * d3 / 6.f;
    const float c2 = d2 * d3 * 0.5f;
    const float c3 = -d1 * d3 * 0.5f;
    const float c4 = d1 * d2 / 6.f;

    // readPosition steps back one slot per read, wrapping around.
    readPosition = (readPosition + totalSize - 1) % totalSize;
    return value1 * c1 + delayFrac * (value2 * c2 + value3 * c3 + value4 * c4);
}

void DcBlocker::setHighPass (double sampleRate, float hz) noexcept
{
    // The bilinear second-order high-pass with Q 1 / sqrt 2, in float.
    const float n = std::tan (piF * hz / (float) sampleRate);
    // n is the pre-warped cutoff, and c1 is 1 / a0, which normalises the other coefficients.
    const float nSquared = n * n;
    const float invQ = 1 / inverseRootTwoF;
    const float c1 = 1 / (1 + invQ * n + nSquared);

    b0 = c1;
    b1 = c1 * -2;
    b2 = c1;
    a1 = c1 * 2 * (nSquared - 1);
    a2 = c1 * (1 - invQ * n + nSquared);
}

void prepareCombLoop (CombLoopData& c, double sampleRate)
{
    c.sampleRate = sampleRate;
    // One second of delay, longer than the longest loop: fs / 20 samples at the 20 Hz floor of
    // tuneCombLoop.
    c.delayLine.prepare ((int) sampleRate);
    c.dcBlocker.setHighPass (sampleRate, 20.0f);
    c.dcBlocker.reset();
}

bool tuneCombLoop (CombLoopData& c, float hz) noexcept
{
    const float p = clampTo (hz, 20.0f, (float) (0.45 * c.sampleRate));
    // Example: 440 Hz at 48 kHz gives D ≈ 109.1 samples.
    const float D = (float) c.sampleRate / p;
    bool jumped = false;

    // The first tuning, with no delay set yet, never reports a jump. After that a length change of
    // more than 6 % does: going from 440 to 470 Hz gives a ratio of 0.936 and returns true.
    if (c.delaySamples > 0.0f)
    {
        const float ratio = D / c.delaySamples;
        jumped = ratio > 1.06f || ratio < 0.94f;
    }

    c.pitchHz = p;
    c.delaySamples = D;
    return jumped;
}

double combLoopMagnitude (const CombLoopData& c, double fb, float hz, float rate) noexcept
{
    // |1 / (1 - fb e^(-jωD))|: at the loop's harmonics the cosine is 1 and the peak is 1 / (1 -
    // fb), which is 10 for fb 0.9. A zero root, fb 1 at a peak, is shown as 1.
    const double root = std::sqrt (fb * fb + 1.0 - 2.0 * fb * std::cos (twoPi * hz * c.delaySamples / rate));
    return root <= 1.0e-10 ? 1.0 : 1.0 / root;
}

//==============================================================================
void setCombResonator (CombLoopData& loop, CombResonatorData& c, float value2, float value3, float value4) noexcept
{
    // value2 from 0.1 to 20 maps linearly onto feedback from 0 to 0.999; value2 10 gives about
    // 0.497.
    c.feedback = ((clampTo (value2, 0.1f, 20.0f) - 0.1f) * 0.999f) / 19.9f;
    loop.inputGain = clampTo (value3, 0.1f, 10.0f);
    const float b = clampTo (value4, 0.0f, 10.0f);
    // Brightness from 0 to 10 maps exponentially from 20 Hz to 20 kHz (b 5 gives about 632 Hz),
    // capped at 0.45 fs.
    c.dampingHz = clampTo (20.0f * std::pow (1000.0f, b / 10.0f), 20.0f, (float) (0.45 * loop.sampleRate));
    const float w = twoPiF * c.dampingHz / (float) loop.sampleRate;
    c.dampingCoeff = w / (w + 1.0f);
    // (1 - a) / a is the one-pole's low-frequency delay in samples, taken off the read delay so
    // the loop with its filter keeps the length tuneCombLoop set. Example: 632 Hz at 48 kHz gives
    // a ≈ 0.076 and about 12 samples.
    c.dampingDelay = (1.0f - c.dampingCoeff) / c.dampingCoeff;
}

float processCombResonator (CombLoopData& loop, CombResonatorData& c, float x) noexcept
{
    // The third-order interpolation reads one sample either side of the delay;
    // below 2 samples it would read the slot this call is about to write.
    const float d = std::max (loop.delaySamples - c.dampingDelay, minResonatorReadDelay);
    const float r = loop.delayLine.pop (d);

    // One-pole low-pass, then the DC blocker. The blocker's output becomes the stored state, so
    // the low-pass remembers the high-passed value.
    c.dampingState += (r - c.dampingState) * c.dampingCoeff;
    c.dampingState = loop.dcBlocker.process (c.dampingState);

    // What circulates is the damped signal, so that lower brightness darkens
    // the ringing (the same loop the display draws).
    const float in = x * loop.inputGain;
    const float y = c.feedback * c.dampingState + in;
    // The unclipped y goes back into the loop; only the returned sample is soft-clipped.
    loop.delayLine.push (y);

    return softClip (y);
}

float combResonatorMagnitude (const CombLoopData& loop, const CombResonatorData& c, float hz, float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double comb = combLoopMagnitude (loop, c.feedback, hz, rate);

    const double a = c.dampingCoeff;
    const double dampRoot = std::sqrt ((1.0 - a) * (1.0 - a) + 1.0 - 2.0 * (1.0 - a) * std::cos (twoPi * hz / rate));
    // a / |1 - (1 - a) e^(-jω)| is the one-pole's response, which is 1 at DC.
    const double damping = dampRoot <= 1.0e-10 ? 1.0 : a / dampRoot;

    return (float) (comb * damping);
}

//==============================================================================
float setAdvancedComb (const CombLoopData& loop, AdvancedCombData& c, int mode, float cutoffHz, float value2,
                       float value3, float value4) noexcept
{
    const bool gainMode = isGainMode (mode);
    float loopDelay;

    if (gainMode)
    {
        // Gain modes read value3 as dB: 6 dB gives A ≈ 2.0, and -100 dB or less gives 0. The same
        // value3 also becomes k and sets the loop delay term.
        c.gain = value3 <= -100.0f ? 0.0f : std::pow (10.0f, value3 * 0.05f);
        c.k = value3;
        loopDelay = 2.0f * value3;
    }
    else
    {
        // Shape modes read value3 as Q.
        c.k = 1.0f / std::max (value3, minShapeQ);
        loopDelay = 2.0f * c.k;
    }

    const float fc = clampTo (cutoffHz, 20.0f, (float) (0.48 * loop.sampleRate));
    const float w = fc / (float) loop.sampleRate;
    c.g = fastTan (w);
    // Example: Q 0.707 gives k ≈ 1.41 and loopDelay ≈ 2.83. With a 1 kHz cutoff at 48 kHz, w ≈
    // 0.0208 and the read shortens by about 21.6 samples.
    c.delayCompensation = loopDelay / (twoPiF * w);

    const float tone = clampTo (value2, 0.0f, 100.0f) / 100.0f;
    // Cubic tone curve: 50 gives 0.125 × 0.99 ≈ 0.124.
    c.feedbackRaw = tone * tone * tone * 0.99f;

    // Keep the loop gain below one however much the loop filter resonates.
    const float A = c.gain;
    // m bounds the loop filter's peak gain: max(Q, 1) without boost and (A - 1) / k + 1 with it. Q
    // 5 caps feedback at 0.99 / 5 = 0.198.
    const float m = (! gainMode || A <= 1.0f) ? std::max (1.0f / c.k, 1.0f) : (1.0f / c.k) * (A - 1.0f) + 1.0f;
    c.feedback = std::min (c.feedbackRaw, 0.99f / m);

    const float t = clampTo (value4, 0.0f, 10.0f);
    // value4 from 0 to 10 picks a note from 24 to 108 on the 440 Hz scale: 0 gives about 32.7 Hz,
    // 5 about 370 Hz and 10 about 4186 Hz.
    return 440.0f * std::pow (2.0f, ((t / 10.0f) * 84.0f + 24.0f - 69.0f) / 12.0f);
}

float processAdvancedComb (CombLoopData& loop, AdvancedCombData& c, const double* mix, float x) noexcept
{
    const float d = std::max (loop.delaySamples - c.delayCompensation, minAdvancedReadDelay);
    const double r = loop.delayLine.pop (d);

    const double gd = c.g, kd = c.k;
    const double hp = (r - c.s2 - (gd + kd) * c.s1) / ((gd + kd) * gd + 1.0);
    const double bp = gd * hp + c.s1;
    const double lp = bp * gd + c.s2;
    // Both states leak by 0.9999 per sample.
    c.s1 = (2.0 * bp - c.s1) * 0.9999;
    c.s2 = (2.0 * lp - c.s2) * 0.9999;

    if (! std::isfinite (c.s1) || std::abs (c.s1) > loopStateLimit) c.s1 = 0.0;
    if (! std::isfinite (c.s2) || std::abs (c.s2) > loopStateLimit) c.s2 = 0.0;

    const double A1 = (double) c.gain - 1.0;
    // The low-pass, dry, band-pass and high-pass weights add directly. The shelf and peak weights
    // are scaled by A - 1, so they vanish at 0 dB.
    const double v = mix[mixLowPass] * lp + mix[mixDry] * r + mix[mixBandPass] * bp + mix[mixHighPass] * hp
                   + A1 * (mix[mixLowShelf] * lp + mix[mixPeak] * bp + mix[mixHighShelf] * hp);

    // The filtered loop value is limited to ±2 before the DC blocker, and a non-finite result
    // becomes 0.
    float vf = (float) clampTo (v, -2.0, 2.0);
    vf = loop.dcBlocker.process (vf);
    if (! std::isfinite (vf))
        vf = 0.0f;

    // Input plus the scaled loop value is soft-clipped before it enters the delay line. The return
    // value is the loop value alone, without x.
    loop.delayLine.push (softClip (x + vf * c.feedback));
    return vf;
}

float advancedCombMagnitude (const CombLoopData& loop, const AdvancedCombData& c, const double* mix, float hz,
                             float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    double result = combLoopMagnitude (loop, c.feedbackRaw, hz, rate);

    if (c.g <= 0.0f) // no loop filter set up yet
        return (float) result;

    // W and t as in the filter's solve. The factor adds the magnitudes of the mixed outputs, with
    // the same A - 1 scaling of the shelves and peak.
    const double W = std::tan (pi * hz / rate) / (double) c.g;
    const double kd = c.k;
    const double t = std::sqrt ((1.0 - W * W) * (1.0 - W * W) + (kd * W) * (kd * W));

    // Where the denominator vanishes, the comb's magnitude is returned without the filter factor.
    if (t >= 1.0e-10)
    {
        const double A1 = (double) c.gain - 1.0;
        const double filter = mix[mixLowPass] / t + mix[mixDry] + mix[mixBandPass] * kd * W / t
                            + mix[mixHighPass] * W * W / t
                            + A1 * (mix[mixLowShelf] / t + mix[mixPeak] * kd * W / t + mix[mixHighShelf] * W * W / t);
        result *= filter;
    }

    return (float) result;
}
} // namespace kernels
