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
#include <tuple>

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

/** The skew of a setting's normalised range (its centre at 0.5). */
float skewOf (const FilterParamInfo& info)
{
    if (info.skewCentre > info.minValue && info.skewCentre < info.maxValue)
        return std::log (0.5f) / std::log ((info.skewCentre - info.minValue) / (info.maxValue - info.minValue));
    return 1.0f;
}

/** The real value at normalised position p (0..1), as a host sets it. */
float valueAt (const FilterParamInfo& info, float p)
{
    return info.minValue + (info.maxValue - info.minValue) * std::pow (p, 1.0f / skewOf (info));
}

/** A real value the way a host sets one: uniform on the normalised range
    (with the description's skew), or, now and then, one end of the range. */
float randomValue (const FilterParamInfo& info, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const float pick = unit (random);
    const float p = pick < 0.15f ? 0.0f : pick < 0.3f ? 1.0f : unit (random);
    return valueAt (info, p);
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

/** Steady response to the noise at `values` held: a fresh band settles (for
    1.5 s unless asked otherwise: a resonance at 20 Hz builds up slowly), then
    its loudest block in the next 0.5 s (or as asked). A window of exact silence means the band's guard silenced a
    response beyond +100 dBFS: as loud as it gets. */
float steadyLevel (int topology, int mode, const Values& values, double settleSeconds = 1.5, double measureSeconds = 0.5)
{
    BandUnderTest fresh (topology, mode, 99);
    fresh.set (values);
    fresh.band.snapSmoothersToTargets();

    const int settle = (int) (settleSeconds * bandRate / blockSize), measure = (int) (measureSeconds * bandRate / blockSize);
    for (int k = 0; k < settle; ++k)
        fresh.processBlock();

    float peak = 0.0f;
    for (int k = 0; k < measure; ++k)
        peak = std::max (peak, fresh.processBlock());

    return peak > 0.0f ? peak : 1.0e30f;
}

/** The loudest steady level of the settings the band passes through on its
    linear ramps from `from` to `to` (frequency and resonance over 5 ms, drive
    and slope over 50 ms): coarsely first, then finely, for as long as
    `stillTooLoud` (which reads the reference it is given) holds. */
template <typename Predicate>
float levelAlongRamps (int topology, int mode, const Values& from, const Values& to, Predicate&& stillTooLoud)
{
    float loudest = 0.0f;
    for (double step : { 1.25, 0.25 })
    {
        const int fast = (int) std::lround (5.0 / step), slow = (int) std::ceil (45.0 / (10.0 * step));
        for (int point = 0; point <= fast + slow && stillTooLoud (loudest); ++point)
        {
            const double ms = point <= fast ? point * step : std::min (5.0 + (point - fast) * 10.0 * step, 50.0);
            Values along;
            for (int j = 0; j < 4; ++j)
            {
                const double ramp = j < 2 ? 5.0 : 50.0;
                along.v[j] = from.v[j] + (to.v[j] - from.v[j]) * (float) std::min (ms / ramp, 1.0);
            }
            loudest = std::max (loudest, steadyLevel (topology, mode, along));
        }
    }
    return loudest;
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
                const float held = reference;
                reference = std::max (held, levelAlongRamps (topology, mode, previous, next, [&] (float along) {
                                          reference = std::max (held, along);
                                          return isBlast();
                                      }));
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

/** One topology (factory index) and filter type. */
class BandAutomation : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P (BandAutomation, MovingSettingsNeverBlastAboveTheSteadyResponse)
{
    const int topology = std::get<0> (GetParam()), mode = std::get<1> (GetParam());
    const auto worst = runAutomation (topology, mode, automationSeconds(), 1000u * (unsigned) topology + (unsigned) mode);

    // The worst move: the loudest block after a change that went above
    // +12 dBFS, over the louder steady level around it.
    if (worst.transitionPeak > 0.0f)
        std::printf ("topology %2d type %2d: worst move %+6.1f dBFS, steady %+6.1f dBFS, before it %+6.1f dBFS\n", topology,
                     mode, toDb (worst.transitionPeak), toDb (worst.reference), toDb (worst.before));
    else
        std::printf ("topology %2d type %2d: no move above +12 dBFS\n", topology, mode);

    EXPECT_EQ (worst.blasts, 0) << "topology " << topology << ", type " << mode;
}

INSTANTIATE_TEST_SUITE_P (EveryTopologyAndType, BandAutomation,
                          ::testing::Combine (::testing::Range (0, numFilterTopologies), ::testing::Range (1, 12)));

//==============================================================================
namespace
{
/** Two sets of settings a host jumps between, as normalised positions; a
    negative position stands for a frequency in Hz (its negation). */
struct Jump
{
    const char* name;
    float from[4];
    float to[4];
};

constexpr float at1k = -1000.0f, at5k = -5000.0f;

const Jump jumps[] = {
    { "resonance",  { at5k, 0.0f, 0.5f, 0.0f }, { at5k, 1.0f, 0.5f, 0.0f } },
    { "frequency",  { 0.0f, 1.0f, 0.5f, 0.5f }, { 1.0f, 1.0f, 0.5f, 0.5f } },
    { "drive",      { at1k, 1.0f, 0.0f, 0.0f }, { at1k, 1.0f, 1.0f, 0.0f } },
    { "slope",      { at1k, 1.0f, 0.5f, 0.0f }, { at1k, 1.0f, 0.5f, 1.0f } },
    { "all",        { 0.0f, 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f, 1.0f } },
    { "crosswise",  { 0.0f, 1.0f, 0.0f, 1.0f }, { 1.0f, 0.0f, 1.0f, 0.0f } },
};

Values realValues (const float (&positions)[4], const FilterParamInfo (&info)[4])
{
    Values values;
    for (int j = 0; j < 4; ++j)
        values.v[j] = positions[j] < 0.0f ? -positions[j] : valueAt (info[j], positions[j]);
    return values;
}

constexpr int blocksPerHold = 20;        // ten 512-frame host blocks, oversampled
constexpr double jumpSeconds = 0.8;
constexpr float quietFloor = inputPeak;  // a quiet pair of settings is held to the input's level
} // namespace

/** One topology (factory index) and filter type. */
class BandHostJumps : public ::testing::TestWithParam<std::tuple<int, int>> {};

/** A host that switches settings between the ends of their ranges (no ramp
    of its own, every ten blocks) must hear each block no louder than the
    louder steady response of the two settings, or of the ones the band's
    ramps pass through, allows; the band's state may not build up from one
    switch to the next. */
TEST_P (BandHostJumps, EveryBlockStaysNearTheLouderSteadyResponse)
{
    const int topology = std::get<0> (GetParam()), mode = std::get<1> (GetParam());

    {
        FilterParamInfo info[4];
        for (int j = 0; j < 4; ++j)
            info[j] = CreativeFilter::getParameterInfoFor (j, topology, mode);

        for (const auto& jump : jumps)
        {
            const Values a = realValues (jump.from, info), b = realValues (jump.to, info);
            const float levelA = steadyLevel (topology, mode, a, 0.6, 0.3), levelB = steadyLevel (topology, mode, b, 0.6, 0.3);

            // Settings a host can set must not hold the band in its guard's
            // silence (a response beyond +100 dBFS): from there any move
            // releases whatever the guard does not catch.
            const auto silenced = [] (float level) { return level >= 1.0e29f; };
            EXPECT_FALSE (silenced (levelA) || silenced (levelB))
                << "topology " << topology << ", type " << mode << ", " << jump.name << ": held settings silenced";
            if (silenced (levelA) || silenced (levelB))
                continue;

            float reference = std::max ({ levelA, levelB, quietFloor });
            const auto allowed = [&] { return allowedOvershoot * reference; };

            BandUnderTest under (topology, mode, 7u * (unsigned) topology + (unsigned) mode);
            under.set (a);
            under.band.snapSmoothersToTargets();

            float loudest = 0.0f;
            int loudestBlock = 0;
            const int totalBlocks = (int) (jumpSeconds * bandRate / blockSize);
            for (int k = 0; k < totalBlocks; ++k)
            {
                if (k % blocksPerHold == 0)
                    under.set ((k / blocksPerHold) % 2 == 0 ? b : a);

                const float peak = under.processBlock();
                if (peak > loudest)
                {
                    loudest = peak;
                    loudestBlock = k;
                }
            }

            if (loudest > allowed())
            {
                const auto tooLoud = [&] (float along) { return loudest > allowedOvershoot * std::max (reference, along); };
                reference = std::max (reference, levelAlongRamps (topology, mode, a, b, tooLoud));
                reference = std::max (reference, levelAlongRamps (topology, mode, b, a, tooLoud));
            }

            EXPECT_LE (loudest, allowed())
                << "topology " << topology << ", type " << mode << ", " << jump.name << " jumps: block " << loudestBlock
                << " at " << toDb (loudest) << " dBFS, steady " << toDb (reference) << " dBFS; " << a.v[0] << " " << a.v[1]
                << " " << a.v[2] << " " << a.v[3] << " <-> " << b.v[0] << " " << b.v[1] << " " << b.v[2] << " " << b.v[3];
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryTopologyAndType, BandHostJumps,
                          ::testing::Combine (::testing::Range (0, numFilterTopologies), ::testing::Range (1, 12)));
