// A band under random automation of all four settings must not get much
// louder while a setting moves than it is with the settings held on either
// side of the move.
#include "eq/CreativeFilter.h"
#include "eq/topologies/FilterTopologyFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace
{
constexpr double bandRate = 96000.0; // the EQ's rate for a 48 kHz host (oversampled)
constexpr int blockSize = 1024;      // a 512-frame host block, oversampled
constexpr float inputPeak = 0.1f;    // noise at -20 dBFS
constexpr float loudBlock = 3.981f;  // +12 dBFS
constexpr float allowedOvershoot = 3.981f; // 12 dB over the loudest steady level
constexpr float ringingOvershoot = 15.85f; // 24 dB: energy a loud band holds, ringing through loud new settings
constexpr float measurementTolerance = 1.413f; // 3 dB: the noise peaks of held settings vary that much

/** Seconds of automation per topology and filter type; the environment
    variable ORVANE_AUTOMATION_SECONDS may ask for a different length. */
double automationSeconds()
{
    if (const char* text = std::getenv ("ORVANE_AUTOMATION_SECONDS"))
        if (const double s = std::atof (text); s > 0.0)
            return s;
    return 60.0;
}

double toDb (float gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-9f)); }

struct Values
{
    float v[4];
};

/** A real value the way a host sets one: uniform on the normalised range
    (with the description's skew), or, now and then, one end of the range. */
float randomValue (const FilterParamInfo& info, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const float pick = unit (random);
    const float p = pick < 0.15f ? 0.0f : pick < 0.3f ? 1.0f : unit (random);

    float skew = 1.0f;
    if (info.skewCentre > info.minValue && info.skewCentre < info.maxValue)
        skew = std::log (0.5f) / std::log ((info.skewCentre - info.minValue) / (info.maxValue - info.minValue));

    return info.minValue + (info.maxValue - info.minValue) * std::pow (p, 1.0f / skew);
}

struct BandUnderTest
{
    CreativeFilter band;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    std::mt19937 noiseSource;

    BandUnderTest (int topology, int mode, unsigned seed) : noiseSource (seed)
    {
        band.setFilterMode (mode);
        band.prepare ({ bandRate, (juce::uint32) blockSize, 2 });
        band.setTopologyIndex (topology);
        band.preparePendingTopology (topology);
        band.pendingTopologyReady = true;
    }

    void set (const Values& values)
    {
        band.setFrequency (values.v[0]);
        band.setResonance (values.v[1]);
        band.setDrive (values.v[2]);
        band.setOrder (values.v[3]);
    }

    /** One block of noise through the band; returns its peak. */
    float processBlock()
    {
        std::uniform_real_distribution<float> noise (-inputPeak, inputPeak);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, noise (noiseSource));

        juce::dsp::AudioBlock<float> block (buffer);
        band.process (juce::dsp::ProcessContextReplacing<float> (block));
        return std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
    }
};

/** Steady response to the noise at `values` held: a fresh band settles for
    1.5 s (a resonance at 20 Hz builds up slowly), then its loudest block in
    the next 0.5 s. A window of exact silence means the band's guard silenced a
    response beyond +100 dBFS: as loud as it gets. */
float steadyLevel (int topology, int mode, const Values& values)
{
    BandUnderTest fresh (topology, mode, 99);
    fresh.set (values);
    fresh.band.snapSmoothersToTargets();

    const int settle = (int) (1.5 * bandRate / blockSize), measure = (int) (0.5 * bandRate / blockSize);
    for (int k = 0; k < settle; ++k)
        fresh.processBlock();

    float peak = 0.0f;
    for (int k = 0; k < measure; ++k)
        peak = std::max (peak, fresh.processBlock());

    return peak > 0.0f ? peak : 1.0e30f;
}

struct Worst
{
    float transitionPeak = 0.0f; ///< loudest block in the window after a change
    float reference = 0.0f;      ///< the loudest steady level around that change
    float before = 0.0f;         ///< the band's loudest block before it
    float allowed = 0.0f;        ///< the level the change's blocks may reach
    int blasts = 0;
};

/** Runs one band of `topology` in `mode` under random automation: settings
    hold for 12 to 40 blocks, then all four jump to new random values (the
    band smooths them). A block in the first third after a change may go above
    +12 dBFS only where the band is that loud anyway: where the steady response
    of the settings it holds during the move (before it, after it, and along
    the band's ramps in between) is itself that loud, or where the band's own
    loudest block before the change was, whose energy it still holds (within
    the 3 dB by which noise peaks vary from one window to the next). A move
    may overshoot the steady responses by up to 12 dB; by up to 24 dB only
    where the band already held more than +12 dBFS before the move and the
    settings it moves to are themselves louder than that: the energy it holds
    then rings through a strong resonance, which a transient excites far more
    than the share of the noise that falls into its narrow band. */
Worst runAutomation (int topology, int mode, double seconds, unsigned seed)
{
    BandUnderTest under (topology, mode, seed);

    FilterParamInfo info[4];
    for (int j = 0; j < 4; ++j)
        info[j] = CreativeFilter::getParameterInfoFor (j, topology, mode);

    std::mt19937 random (seed);
    std::uniform_int_distribution<int> holdBlocks (12, 40);

    Worst worst;
    const long totalBlocks = (long) (seconds * bandRate / blockSize);
    float previousSteady = -1.0f, previousPeak = 0.0f;
    Values previous {};
    long done = 0;

    while (done < totalBlocks)
    {
        Values next;
        for (int j = 0; j < 4; ++j)
            next.v[j] = randomValue (info[j], random);
        under.set (next);

        const int hold = holdBlocks (random);
        float transition = 0.0f, steady = 0.0f, segmentPeak = 0.0f;

        for (int k = 0; k < hold && done < totalBlocks; ++k, ++done)
        {
            const float peak = under.processBlock();
            segmentPeak = std::max (segmentPeak, peak);
            if (k < hold / 3)
                transition = std::max (transition, peak);
            if (k >= hold - hold / 3)
                steady = std::max (steady, peak);
        }

        if (steady == 0.0f)
            steady = 1.0e30f; // silenced by the band's guard

        if (previousSteady >= 0.0f && transition > loudBlock)
        {
            float reference = std::max (previousSteady, steady);
            const auto allowed = [&]
            {
                const bool ringing = previousPeak > loudBlock && steady > loudBlock;
                return std::max ((ringing ? ringingOvershoot : allowedOvershoot) * reference,
                                 measurementTolerance * previousPeak);
            };
            const auto isBlast = [&] { return transition > allowed(); };

            if (isBlast())
            {
                // A held segment may be too short for a slow resonance to
                // build up; and the band's linear ramps (frequency and
                // resonance over 5 ms, drive and slope over 50 ms) pass
                // through settings of their own: coarsely first, then finely.
                for (double step : { 1.25, 0.25 })
                {
                    const int fast = (int) std::lround (5.0 / step), slow = (int) std::ceil (45.0 / (10.0 * step));
                    for (int point = 0; point <= fast + slow && isBlast(); ++point)
                    {
                        const double ms = point <= fast ? point * step : std::min (5.0 + (point - fast) * 10.0 * step, 50.0);
                        Values along;
                        for (int j = 0; j < 4; ++j)
                        {
                            const double ramp = j < 2 ? 5.0 : 50.0;
                            along.v[j] = previous.v[j] + (next.v[j] - previous.v[j]) * (float) std::min (ms / ramp, 1.0);
                        }
                        reference = std::max (reference, steadyLevel (topology, mode, along));
                    }
                }
            }

            if (isBlast())
            {
                ++worst.blasts;
                if (std::getenv ("ORVANE_AUTOMATION_DEBUG") != nullptr)
                    std::printf ("  blast %+.1f dBFS over %+.1f: %g %g %g %g -> %g %g %g %g\n", toDb (transition), toDb (reference),
                                 previous.v[0], previous.v[1], previous.v[2], previous.v[3], next.v[0], next.v[1], next.v[2], next.v[3]);
            }

            if (transition / allowed() > worst.transitionPeak / std::max (worst.allowed, 1.0e-9f))
            {
                worst.transitionPeak = transition;
                worst.reference = reference;
                worst.before = previousPeak;
                worst.allowed = allowed();
            }
        }

        previousSteady = steady;
        previousPeak = segmentPeak;
        previous = next;
    }

    return worst;
}
} // namespace

class BandAutomation : public ::testing::TestWithParam<int> {};

TEST_P (BandAutomation, MovingSettingsNeverBlastAboveTheSteadyResponse)
{
    const int topology = GetParam();
    const double seconds = automationSeconds();

    for (int mode = 1; mode <= 11; ++mode)
    {
        const auto worst = runAutomation (topology, mode, seconds, 1000u * (unsigned) topology + (unsigned) mode);
        // The table of the worst moves: the loudest block after a change that
        // went above +12 dBFS, over the louder steady level around it.
        if (worst.transitionPeak > 0.0f)
            std::printf ("topology %2d type %2d: worst move %+6.1f dBFS, steady %+6.1f dBFS, before it %+6.1f dBFS\n", topology,
                         mode, toDb (worst.transitionPeak), toDb (worst.reference), toDb (worst.before));
        else
            std::printf ("topology %2d type %2d: no move above +12 dBFS\n", topology, mode);

        EXPECT_EQ (worst.blasts, 0) << "topology " << topology << ", type " << mode;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryTopology, BandAutomation, ::testing::Range (0, numFilterTopologies));
