#include "core/SimpleLimiter.h"
#include "shared/StoredValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ORVANE_LIMITER_SSE 1
#else
 #define ORVANE_LIMITER_SSE 0
#endif

namespace
{
constexpr float silenceDb = -100.0f;
constexpr float silenceLevel = 1.0e-7f;

// Above this magnitude (-94 dB) a sample's level is 20 log10 of it, and
// comparing magnitudes decides comparisons of levels whenever they differ by
// more than `margin` (relative): 20 log10 (1 + margin) is 0.0085 dB, while the
// float logarithm is off by far less than 0.0001 dB. Closer calls, and
// everything in the floor region below (where the level is not monotonic:
// 1e-7 .. 1e-5 lies below the -100 dB floor), take the exact levels.
constexpr float exactRegion = 2.0e-5f;
constexpr float margin = 1.0f / 1024.0f;

// Ramp lengths are truncated to whole samples; keep them inside int range.
int toRampLength (float samples) noexcept
{
    constexpr float maxLength = (float) (1 << 30);
    return (int) std::clamp (samples, 0.0f, maxLength);
}

bool approximatelyEqual (float a, float b) noexcept
{
    const auto diff = std::abs (a - b);
    return diff < std::numeric_limits<float>::min()
        || diff < std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** A sample's level in dB: 20 log10 of its magnitude, or the -100 dB floor. */
float levelDb (float peak) noexcept
{
    return peak > silenceLevel ? 20.0f * std::log10 (peak) : silenceDb;
}

/** Largest magnitude of sample i over the channels, as a left-to-right max
    from 0 (a NaN sample counts as nothing). */
template <int NumChannels>
float peakOf (const float* const* channels, int numChannels, int i) noexcept
{
    float peak = 0.0f;
    const int count = NumChannels > 0 ? NumChannels : numChannels;
    for (int ch = 0; ch < count; ++ch)
        peak = std::max (peak, std::abs (channels[ch][i]));
    return peak;
}

/** A branch hint: the condition is almost always false. */
inline bool rarely (bool condition) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_expect (condition, 0);
#else
    return condition;
#endif
}

/** peakOf for `count` consecutive samples from `start`. */
void computePeaks (const float* const* channels, int numChannels, int start, int count, float* peaks) noexcept
{
    if (numChannels <= 0)
    {
        std::fill (peaks, peaks + count, 0.0f);
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = channels[ch] + start;
        int i = 0;
#if ORVANE_LIMITER_SSE
        // max (v, peak) keeps the peak for a NaN v, as std::max (peak, v) does;
        // the first channel starts from 0.
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        if (ch == 0)
            for (; i + 4 <= count; i += 4)
                _mm_storeu_ps (peaks + i, _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitude), _mm_setzero_ps()));
        else
            for (; i + 4 <= count; i += 4)
                _mm_storeu_ps (peaks + i, _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitude), _mm_loadu_ps (peaks + i)));
#endif
        for (; i < count; ++i)
            peaks[i] = std::max (ch == 0 ? 0.0f : peaks[i], std::abs (x[i]));
    }
}
/** The largest of `count` peaks (computePeaks' results: never NaN). */
float highestOf (const float* peaks, int count) noexcept
{
    float highest = 0.0f;
    int i = 0;
#if ORVANE_LIMITER_SSE
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8)
    {
        a = _mm_max_ps (a, _mm_loadu_ps (peaks + i));
        b = _mm_max_ps (b, _mm_loadu_ps (peaks + i + 4));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_max_ps (a, b));
    highest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif
    for (; i < count; ++i)
        highest = std::max (highest, peaks[i]);
    return highest;
}

/** The first largest of peaks[from..end), when it is at least `exactRegion`
    and beats every peak of the `hold` before it by the sure margin
    (from >= hold); else -1. */
int largestIfItBeatsItsHold (const float* peaks, int from, int end, int hold) noexcept
{
    // Found in two passes without a chain of compares: the largest value,
    // then where it first is.
    const float p = highestOf (peaks + from, end - from);
    if (! (p >= exactRegion))
        return -1;

    int k = from;
    while (peaks[k] != p)
        ++k;

    if (highestOf (peaks + k - hold, hold) * (1.0f + margin) >= p)
        return -1;

    return k;
}
} // namespace

SimpleLimiter::SimpleLimiter()
{
    holdPeak (0.0f);
}

SimpleLimiter::~SimpleLimiter() = default;

//==============================================================================
// The per-sample algorithm, for every sample i of the block:
//   level L := 20 log10 (max |x|) (or -100 dB below 1e-7);
//   hold: counter += 1; when L > held level or counter >= hold: held := L, counter := 0;
//   target f := 10^((threshold - held) / 20) when held > threshold, else 1;
//   direction, retarget and ramp step as below; every channel *= gain.
// The level, the held level's dB value and the target are computed only when
// they can change the outcome; the results are those of computing them for
// every sample. An idle limiter (gain 1, no ramp, releasing) whose target
// stays 1 leaves its samples untouched.

void SimpleLimiter::holdPeak (float peak) noexcept
{
    heldPeak = peak;
    heldPeakDbKnown = peak <= silenceLevel;
    heldPeakDb = silenceDb;
    targetKnown = false;

    if (peak <= silenceLevel)
    {
        // The floor: a level above it needs a magnitude above 1e-5.
        heldBelow = 1.0e-5f * (1.0f - margin);
        heldAbove = 1.0e-5f * (1.0f + margin);
    }
    else if (peak >= exactRegion)
    {
        heldBelow = peak * (1.0f - margin);
        heldAbove = peak * (1.0f + margin);
    }
    else
    {
        heldBelow = -1.0f;
        heldAbove = exactRegion * (1.0f + margin);
    }
}

float SimpleLimiter::getHeldPeakDb() noexcept
{
    if (! heldPeakDbKnown)
    {
        heldPeakDb = levelDb (heldPeak);
        heldPeakDbKnown = true;
    }

    return heldPeakDb;
}

bool SimpleLimiter::exceedsHeldLevel (float peak) noexcept
{
    if (peak < heldBelow)
        return false;
    if (peak > heldAbove)
        return true;
    return levelDb (peak) > getHeldPeakDb();
}

void SimpleLimiter::updateThresholdBounds (float thresholdDb) noexcept
{
    if (thresholdDb == boundsThresholdDb)
        return;

    boundsThresholdDb = thresholdDb;
    targetKnown = false;

    // Magnitudes whose level is surely at most / above the threshold. Far
    // down (near the floor) and for non-finite thresholds every decision is
    // exact.
    if (thresholdDb >= -90.0f && std::isfinite (thresholdDb))
    {
        const double linear = std::pow (10.0, (double) thresholdDb / 20.0);
        thresholdBelow = (float) (linear * (1.0 - margin));
        thresholdAbove = (float) (linear * (1.0 + margin));
    }
    else
    {
        thresholdBelow = -1.0f;
        thresholdAbove = std::numeric_limits<float>::infinity();
    }
}

float SimpleLimiter::computeTargetGain (float thresholdDb) noexcept
{
    if (! targetKnown)
    {
        bool above;
        if (heldPeak < thresholdBelow)
            above = false;
        else if (heldPeak > thresholdAbove)
            above = true;
        else
            above = getHeldPeakDb() > thresholdDb;

        targetGain = above ? std::pow (10.0f, (thresholdDb - getHeldPeakDb()) / 20.0f) : 1.0f;
        targetKnown = true;
    }

    return targetGain;
}

// Long: a hot path kept whole: the chunked peak scan, the bit-pattern
// bounds and the full hold step share locals the compiler keeps in registers.
int SimpleLimiter::runIdleHold (const float* const* channels, int numChannels, int start, int end, int hold,
                                const float* knownPeaks) noexcept
{
    constexpr int chunk = 64;
    alignas (16) float chunkPeaks[chunk];

    // The common steps run on the magnitudes' bit patterns, which order
    // non-negative floats as their values: a new held peak in the ordinary
    // range whose level is surely below the threshold (so the target stays
    // 1), or no change at all. Its bounds are `bitMargin` float steps away,
    // at least 2^-11 relative: wider than `margin`, as sure. Everything else
    // takes the full step.
    constexpr std::int32_t bitMargin = 1 << 13;
    const auto toBits = [] (float v) noexcept
    {
        std::int32_t b;
        std::memcpy (&b, &v, sizeof (b));
        return v > 0.0f ? b : 0;   // a negative bound never applies: 0 keeps every peak unsure
    };
    const auto toFloat = [] (std::int32_t b) noexcept
    {
        float v;
        std::memcpy (&v, &b, sizeof (v));
        return v;
    };

    const std::uint32_t ordinaryLow = (std::uint32_t) toBits (exactRegion);
    const std::uint32_t ordinaryRange = thresholdBelow > exactRegion ? (std::uint32_t) toBits (thresholdBelow) - ordinaryLow
                                                                     : 0u;
    hold = std::max (hold, 0);

    for (int i = start; i < end; i += chunk)
    {
        const int m = std::min (chunk, end - i);
        const float* peaks = knownPeaks != nullptr ? knownPeaks + (i - start) : chunkPeaks;
        if (knownPeaks == nullptr)
            computePeaks (channels, numChannels, i, m, chunkPeaks);

        std::int32_t held = toBits (heldPeak), below = toBits (heldBelow), above = toBits (heldAbove);
        int last = -1 - holdCounter;   // where the held peak was taken, in this chunk's numbering
        bool replaced = false;

        // One full hold step for sample k from the members; false when the
        // target leaves 1 there.
        const auto fullStep = [&] (int k) noexcept
        {
            heldPeak = toFloat (held);
            heldBelow = toFloat (below);
            heldAbove = toFloat (above);
            holdCounter = k - last;
            if (replaced)
                heldPeakDbKnown = false;
            replaced = false;

            bool stays = true;
            if (holdCounter >= hold || exceedsHeldLevel (peaks[k]))
            {
                holdPeak (peaks[k]);
                holdCounter = 0;
                stays = computeTargetGain (boundsThresholdDb) == 1.0f;
            }

            held = toBits (heldPeak);
            below = toBits (heldBelow);
            above = toBits (heldAbove);
            last = k - holdCounter;
            return stays;
        };

        int k = 0;

        while (k < m)
        {
            // Up to the sample where the counter runs out, only a record
            // (a peak above the held one) takes a new held peak.
            int stop = std::min (m, std::max (k, last + hold));

            for (; k < stop; ++k)
            {
                std::int32_t p;
                std::memcpy (&p, peaks + k, sizeof (p));

                const bool record = p > above;
                const bool ordinary = (std::uint32_t) p - ordinaryLow < ordinaryRange;
                const bool unsure = (! record) & (p >= below) & (p != held);

                if (rarely ((record & ! ordinary) | unsure))
                {
                    if (! fullStep (k))
                        return i + k;
                    stop = std::min (m, std::max (k + 1, last + hold));
                    continue;
                }

                held = record ? p : held;
                below = record ? p - bitMargin : below;
                above = record ? p + bitMargin : above;
                last = record ? k : last;
                stop = record ? std::min (m, k + hold) : stop;
                replaced |= record;
            }

            if (k == m)
                break;

            // The counter runs out at sample k: its peak is held, whatever it is.
            std::int32_t p;
            std::memcpy (&p, peaks + k, sizeof (p));

            if ((std::uint32_t) p - ordinaryLow < ordinaryRange)
            {
                held = p;
                below = p - bitMargin;
                above = p + bitMargin;
                last = k;
                replaced = true;
            }
            else if (! fullStep (k))
            {
                return i + k;
            }

            ++k;
        }

        heldPeak = toFloat (held);
        heldBelow = toFloat (below);
        heldAbove = toFloat (above);
        holdCounter = m - 1 - last;
        if (replaced)
            heldPeakDbKnown = false;
    }

    return end;
}

// Long: a hot path kept whole: the segment scan and the backward search for
// the last sure peak share the segment's peak buffer and loop state.
int SimpleLimiter::runIdleBlock (const float* const* channels, int numChannels, int start, int end, int hold) noexcept
{
    // While the limiter is idle and every peak of a stretch is surely below
    // the threshold, the gain stays 1 whatever the hold does: only the hold
    // state at the end of the stretch matters (for a later threshold or hold
    // change). That state does not depend on the samples before the last
    // sample k whose level is above every level the hold can keep when k
    // arrives: the hold takes a new peak at least every `hold` samples, so
    // what it keeps then is a peak of the `hold` samples before k (or, when
    // the stretch started less than `hold` samples before, the held peak
    // carried in), and k's level beats it, so k is held with the counter at 0
    // on any history. The hold steps from there on run as usual; so the end
    // state is exactly that of running every step.
    constexpr int segment = 512;
    alignas (16) float peaks[segment];

    hold = std::max (hold, 0);
    const float sureStep = 1.0f + margin;
    int i = start;

    while (i < end)
    {
        const int m = std::min (segment, end - i);
        int from = i;
        bool peaksComputed = false;

        if (hold >= 1 && m > hold && thresholdBelow > 0.0f)
        {
            computePeaks (channels, numChannels, i, m, peaks);
            peaksComputed = true;

            const float highest = highestOf (peaks, m);

            if (highest < thresholdBelow)
            {
                // Any sample that beats, by a sure margin, every peak of the
                // `hold` samples before it will do; the later, the fewer
                // steps run after it. The largest peak of the last 2 x hold
                // samples usually is one. Otherwise the last such sample is
                // searched for, giving up (running every step instead) after a
                // few comparisons per sample.
                int found = largestIfItBeatsItsHold (peaks, std::max (hold, m - 2 * hold), m, hold);
                int budget = 4 * m;

                for (int k = m - 1; k >= hold && budget > 0 && found < 0; --k)
                {
                    const float p = peaks[k];
                    if (p < exactRegion)
                        continue;

                    bool beatsAll = true;
                    for (int j = k - 1; j >= k - hold; --j)
                    {
                        --budget;
                        if (peaks[j] * sureStep >= p)
                        {
                            beatsAll = false;
                            break;
                        }
                    }

                    if (beatsAll)
                        found = k;
                }

                if (found >= 0)
                {
                    holdPeak (peaks[found]);
                    holdCounter = 0;
                    from = i + found + 1;
                }
            }
        }

        const int stop = i + m;
        if (from < stop)
        {
            // The peaks are known when the segment's were computed above.
            const float* known = peaksComputed ? peaks + (from - i) : nullptr;
            const int reached = runIdleHold (channels, numChannels, from, stop, hold, known);
            if (reached < stop)
                return reached;
        }

        i = stop;
    }

    return end;
}

// Long: the per-sample gain loop and its idle shortcut run on one set of
// locals (the block's settings, the gain); kept whole so nothing is reloaded per sample.
void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    // Settings are sampled once per block.
    const auto thresholdDb = threshold.load (std::memory_order_relaxed);
    const auto attackLength = toRampLength (attack.load (std::memory_order_relaxed));
    const auto releaseLength = toRampLength (release.load (std::memory_order_relaxed));
    const auto hold = holdSamples.load (std::memory_order_relaxed);
    auto gain = appliedGain.load (std::memory_order_relaxed);

    updateThresholdBounds (thresholdDb);

    const auto peakAt = [channels, numChannels] (int i) noexcept
    {
        switch (numChannels)
        {
            case 1: return peakOf<1> (channels, 1, i);
            case 2: return peakOf<2> (channels, 2, i);
            default: return peakOf<0> (channels, numChannels, i);
        }
    };

    int i = 0;

    while (i < numSamples)
    {
        // Idle at unity: while the held level stays at or below the threshold
        // the gain stays exactly 1, so only the hold runs.
        if (! attacking && rampLeft == 0 && rampTarget == 1.0f && gain == 1.0f && computeTargetGain (thresholdDb) == 1.0f)
        {
            i = runIdleBlock (channels, numChannels, i, numSamples, hold);

            if (i == numSamples)
                break;

            // Sample i has run its hold step and needs the gain logic.
        }
        else
        {
            const auto peak = peakAt (i);

            ++holdCounter;
            if (holdCounter >= hold || exceedsHeldLevel (peak))
            {
                holdPeak (peak);
                holdCounter = 0;
            }
        }

        const auto target = computeTargetGain (thresholdDb);

        if (target < gain && ! attacking)
        {
            attacking = true;
            rampLeft = 0;
            rampTarget = rampCurrent = gain;
            rampLength = attackLength;
        }
        else if (target >= gain && attacking)
        {
            attacking = false;
            rampLeft = 0;
            rampTarget = rampCurrent = gain;
            rampLength = releaseLength;
        }

        if (! approximatelyEqual (target, rampTarget))
        {
            rampTarget = target;

            if (rampLength > 0)
            {
                rampLeft = rampLength;
                rampStep = (target - rampCurrent) / (float) rampLength;
            }
            else
            {
                rampCurrent = target;
                rampLeft = 0;
            }
        }

        if (rampLeft > 0)
        {
            --rampLeft;
            rampCurrent = rampLeft > 0 ? rampCurrent + rampStep : rampTarget;
            gain = rampCurrent;
        }
        else
        {
            gain = rampTarget;
        }

        // A gain of exactly 1 leaves every sample as it is.
        if (gain != 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= gain;

        ++i;
    }

    appliedGain.store (gain, std::memory_order_relaxed);
}

void SimpleLimiter::setAttack (float samples) noexcept
{
    attack = samples;
    holdSamples = toRampLength (samples * 0.5f);
}

void SimpleLimiter::setRelease (float samples) noexcept
{
    release = samples;
}

void SimpleLimiter::setThreshold (float dB) noexcept
{
    threshold = dB;
}

void SimpleLimiter::loadState (const juce::ValueTree& tree)
{
    const auto* storedEnabled = tree.getPropertyPointer ("useLimiter");
    enabled = storedEnabled != nullptr && ! storedEnabled->isVoid() ? (bool) *storedEnabled : true;

    threshold = readStoredFloat (tree, "limThreshold", -6.0f);

    const auto length = [&tree] (const char* key, float fallback)
    {
        const auto v = readStoredFloat (tree, key, fallback);
        return v >= 0.0f ? v : fallback;
    };

    attack = length ("limAtt", 250.0f);
    release = length ("limRel", 10000.0f);

    sendChangeMessage();
}

void SimpleLimiter::saveState (juce::ValueTree& tree) const
{
    tree.setProperty ("useLimiter", enabled.load(), nullptr);
    tree.setProperty ("limThreshold", threshold.load(), nullptr);
    tree.setProperty ("limAtt", attack.load(), nullptr);
    tree.setProperty ("limRel", release.load(), nullptr);
}

bool SimpleLimiter::holdsSettingsThePanelSets (const juce::ValueTree& tree)
{
    // Each bound is met within the rounding of the float a setting is kept in.
    const auto holdsWithin = [&tree] (const char* key, double lowest, double highest)
    {
        const auto* stored = tree.getPropertyPointer (key);
        if (stored == nullptr)
            return true;

        if (! isStoredNumber (*stored) || ! isFloatExact (*stored))
            return false;

        const auto x = readStoredNumber (tree, key, 0.0);
        constexpr double slack = 1.0e-5;
        return x >= lowest - slack * std::abs (lowest) && x <= highest + slack * std::abs (highest);
    };

    constexpr double lowestSamplesPerMs = lowestProcessingRate / 1000.0;
    constexpr double highestSamplesPerMs = highestProcessingRate / 1000.0;

    return holdsWithin ("limThreshold", panelMinThresholdDb, panelMaxThresholdDb)
           && holdsWithin ("limAtt", panelMinAttackMs * lowestSamplesPerMs, panelMaxAttackMs * highestSamplesPerMs)
           && holdsWithin ("limRel", panelMinReleaseMs * lowestSamplesPerMs, panelMaxReleaseMs * highestSamplesPerMs);
}
