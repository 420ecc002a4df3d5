#pragma once

#include "eq/topologies/FilterTopology.h"

#include <functional>
#include <string>
#include <vector>

/** Offline measuring helpers for filter topologies, shared by the topology tests. */
namespace topology_test
{
/** The four band values and the mode a topology is driven with. */
struct Settings
{
    int mode = 1;
    float cutoff = 1000.0f;
    float value2 = 0.707f;
    float value3 = 0.0f;
    float value4 = 12.0f;
};

/** The band's calling order for a fresh topology: prepare (2 channels,
    `maxBlock`), reset, channelPosition, setFilterMode, forceParameterUpdate,
    setParameters. */
void configure (FilterTopology& topology, double sampleRate, const Settings& settings,
                float channelPosition = 0.0f, int maxBlock = 512);

/** Calls setParameters `times` times (so throttled work has certainly run). */
void settle (FilterTopology& topology, const Settings& settings, int times = 64);

/** Steady-state linear gain at `hz`: drives a sine of `amplitude`, skips
    `settleSeconds`, then correlates a Hann-windowed stretch of
    `measureSeconds` with sine and cosine. The topology is reset first. */
double measureSineGain (FilterTopology& topology, double hz, double sampleRate, float amplitude = 0.01f,
                        double settleSeconds = 0.25, double measureSeconds = 0.1);

/** Impulse response of `length` samples (the topology is reset first). */
std::vector<float> impulseResponse (FilterTopology& topology, int length, float amplitude = 1.0f);

/** Magnitudes of the real FFT of an impulse response whose length is 2^fftOrder:
    bin b (0..N/2) is at b * sampleRate / N. The response is divided by `amplitude`. */
std::vector<double> impulseMagnitudes (FilterTopology& topology, int fftOrder, float amplitude = 1.0f);

/** Bins of an N-point FFT closest to `count` log-spaced frequencies from
    `lowHz` to `highHz`, kept inside that range (duplicates removed). */
std::vector<int> logSpacedBins (double lowHz, double highHz, int count, double sampleRate, int fftSize);

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** What the robustness runner accepts. */
struct RobustnessLimits
{
    float peakCeiling = 1000.0f;    ///< Largest |output| allowed (60 dB over full scale).
    bool maySelfOscillate = false;  ///< Only demand a bounded tail.
    double maxDecaySeconds = 1.0;   ///< Longest silence run after loud input.
};

struct RobustnessResult
{
    bool passed = true;
    std::string failure;            ///< First failure, with the stimulus that showed it.
    float peak = 0.0f;
    std::size_t allocations = 0;
};

/** Configures `topology` with `settings`, then (without allocating, counted)
    drives it with sines, white noise (fixed seed), impulses, a silence after
    loud input, denormal-range input, full-scale square waves and a second
    silence, calling setParameters every 32 samples. Checks: finite output, the
    peak ceiling, no allocation after prepare, and that each silence decays to
    -200 dB (or keeps decaying within maxDecaySeconds; or, where allowed, stays
    bounded). */
RobustnessResult runRobustness (FilterTopology& topology, double sampleRate, const Settings& settings,
                                const RobustnessLimits& limits = {});

/** The corner settings of a topology for `mode`: every value at its minimum,
    maximum, default and skew centre (range middle when linear), plus low and
    high cutoff with maximum second value. Read from the topology's parameter set. */
std::vector<Settings> cornerSettings (const FilterTopology& topology, int mode);

/** Human-readable settings, for failure messages. */
std::string describe (const Settings& settings, double sampleRate);
} // namespace topology_test
