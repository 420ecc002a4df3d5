/*
 * Shared harness for the topology tests. configure prepares a topology for two channels and
 * applies one Settings set, and settle re-applies settings. measureSineGain and the impulse
 * helpers measure the audio for comparison with the drawn curve; each starts from reset, so state
 * from an earlier call never enters a result. runRobustness drives a topology through a fixed
 * sequence of stimuli while counting heap allocations. cornerSettings builds extreme and default
 * settings from the topology's parameter info, and describe formats settings for failure messages.
 */
#include "TopologyHarness.h"

#include "support/AllocationCounter.h"

#include <cmath>
#include <sstream>

namespace topology_test
{
// The mode is set before forceParameterUpdate and the single setParameters call, so the tests can
// rely on one configure call applying the mode and the values without waiting on a deferred
// update.
void configure (FilterTopology& topology, double sampleRate, const Settings& s, float channelPosition, int maxBlock)
{
    topology.prepare ({ sampleRate, (juce::uint32) maxBlock, 2 });
    topology.reset();
    topology.channelPosition = channelPosition;
    topology.setFilterMode (s.mode);
    topology.forceParameterUpdate();
    topology.setParameters (s.cutoff, s.value2, s.value3, s.value4);
}

// times repeats setParameters after the forced update, so a topology that stages its work across
// calls can finish it.
void settle (FilterTopology& topology, const Settings& s, int times)
{
    topology.forceParameterUpdate();
    for (int i = 0; i < times; ++i)
        topology.setParameters (s.cutoff, s.value2, s.value3, s.value4);
}

// Measures gain with lock-in detection: the output is correlated with sin and cos at the probe
// frequency, so phase drops out. For a unity-gain filter, y = A sin, the sin sum is about A x
// windowSum / 2 and the result comes to 1.
double measureSineGain (FilterTopology& topology, double hz, double sampleRate, float amplitude,
                        double settleSeconds, double measureSeconds)
{
    topology.reset();
    const double omega = juce::MathConstants<double>::twoPi * hz / sampleRate;
    const auto settleSamples = (int) (settleSeconds * sampleRate);
    // At least 64 measured samples keep the window from collapsing to a point.
    const auto measureSamples = juce::jmax (64, (int) (measureSeconds * sampleRate));

    for (int n = 0; n < settleSamples; ++n)
        topology.processSample (amplitude * (float) std::sin (omega * n));

    double sumSin = 0.0, sumCos = 0.0, windowSum = 0.0;
    for (int j = 0; j < measureSamples; ++j)
    {
        const int n = settleSamples + j;
        const double y = topology.processSample (amplitude * (float) std::sin (omega * n));
        // A Hann window over measureSamples - 1 puts zero weight on the first and last samples,
        // which suppresses leakage from DC, harmonics and an unsettled start.
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * j / (measureSamples - 1));
        sumSin += window * y * std::sin (omega * n);
        sumCos += window * y * std::cos (omega * n);
        windowSum += window;
    }

    return 2.0 * std::sqrt (sumSin * sumSin + sumCos * sumCos) / (windowSum * amplitude);
}

std::vector<float> impulseResponse (FilterTopology& topology, int length, float amplitude)
{
    topology.reset();
    std::vector<float> out ((size_t) length);
    for (int n = 0; n < length; ++n)
        out[(size_t) n] = topology.processSample (n == 0 ? amplitude : 0.0f);
    return out;
}

// The JUCE real-only transform needs a zero-padded buffer of twice the FFT size and returns
// interleaved real and imaginary pairs. The size / 2 + 1 magnitudes run from DC to Nyquist, with
// bin b at b x rate / size Hz, and are divided by the amplitude to give linear gain.
std::vector<double> impulseMagnitudes (FilterTopology& topology, int fftOrder, float amplitude)
{
    const int size = 1 << fftOrder;
    auto response = impulseResponse (topology, size, amplitude);

    std::vector<float> data ((size_t) size * 2, 0.0f);
    std::copy (response.begin(), response.end(), data.begin());
    juce::dsp::FFT fft (fftOrder);
    fft.performRealOnlyForwardTransform (data.data(), true);

    std::vector<double> magnitudes ((size_t) size / 2 + 1);
    for (size_t b = 0; b < magnitudes.size(); ++b)
        magnitudes[b] = std::hypot ((double) data[2 * b], (double) data[2 * b + 1]) / amplitude;
    return magnitudes;
}

std::vector<int> logSpacedBins (double lowHz, double highHz, int count, double sampleRate, int fftSize)
{
    std::vector<int> bins;
    for (int i = 0; i < count; ++i)
    {
        // The points are spaced geometrically; for 20 Hz to 20 kHz with 60 points, each is
        // 1000^(1/59), about 12.4 %, above the last.
        const double hz = lowHz * std::pow (highHz / lowHz, (double) i / (count - 1));
        // Inside [lowHz, highHz]: the curves clamp what lies outside.
        const int first = (int) std::ceil (lowHz * fftSize / sampleRate);
        // At 96 kHz with a 32768-point FFT, first is ceil(6.83) = 7 and last is floor(6826.7) =
        // 6826, which stays below the 16383 limit.
        const int last = juce::jmin (fftSize / 2 - 1, (int) std::floor (highHz * fftSize / sampleRate));
        const int bin = juce::jlimit (first, last, (int) std::lround (hz * fftSize / sampleRate));
        // The frequencies only rise, so equal bins are always adjacent and this check removes
        // every duplicate.
        if (bins.empty() || bins.back() != bin)
            bins.push_back (bin);
    }
    return bins;
}

namespace
{
// Runner feeds one sample at a time and calls setParameters every 32 samples, so the update path
// runs while audio flows. It records the peak and only the first failure into the caller's result.
struct Runner
{
    FilterTopology& topology;
    const Settings& settings;
    const RobustnessLimits& limits;
    RobustnessResult& result;
    int counter = 0;
    float lastOutput = 0.0f;

    bool step (float x, const char* stimulus)
    {
        // The counter resets on reaching 32, so the update runs on the 32nd step and every 32nd
        // after it.
        if (++counter >= 32)
        {
            counter = 0;
            topology.setParameters (settings.cutoff, settings.value2, settings.value3, settings.value4);
        }

        const float y = topology.processSample (x);
        lastOutput = y;
        if (! std::isfinite (y))
            return fail (stimulus, "non-finite output");

        result.peak = juce::jmax (result.peak, std::abs (y));
        if (std::abs (y) > limits.peakCeiling)
            return fail (stimulus, "output above the ceiling: " + std::to_string (y));
        return true;
    }

    bool fail (const char* stimulus, const std::string& what)
    {
        // Only the first failure is kept, so the message names the stimulus that broke first.
        if (result.passed)
        {
            result.passed = false;
            result.failure = std::string (stimulus) + ": " + what;
        }
        return false;
    }

    /** Silence until the output is below -200 dB, or the time is up. */
    bool decay (double sampleRate, const char* stimulus)
    {
        // Windows are 10 ms long but at least 64 samples, with at least 4 of them; at 48 kHz a
        // window is 480 samples.
        const int window = juce::jmax (64, (int) (0.01 * sampleRate));
        const int maxWindows = juce::jmax (4, (int) (limits.maxDecaySeconds * sampleRate) / window);
        float firstPeak = -1.0f, lastPeak = 0.0f;

        for (int w = 0; w < maxWindows; ++w)
        {
            float windowPeak = 0.0f;
            for (int n = 0; n < window; ++n)
            {
                if (! step (0.0f, stimulus))
                    return false;
                windowPeak = juce::jmax (windowPeak, std::abs (lastOutput));
            }

            if (firstPeak < 0.0f)
                firstPeak = windowPeak;
            lastPeak = windowPeak;

            // 1e-10 is -200 dB; the silence check passes as soon as one whole window falls below
            // it.
            if (windowPeak <= 1.0e-10f)
                return true;
        }

        if (limits.maySelfOscillate)
            return true;

        // Otherwise the tail passes if the last window's peak has at least halved since the first
        // window.
        if (lastPeak < 0.5f * firstPeak)
            return true; // a slow, high-Q tail that is still decaying

        return fail (stimulus, "tail does not decay: first " + std::to_string (firstPeak) + ", last "
                                   + std::to_string (lastPeak));
    }
};
} // namespace

RobustnessResult runRobustness (FilterTopology& topology, double sampleRate, const Settings& settings,
                                const RobustnessLimits& limits)
{
    // A default RobustnessResult starts as passed; Runner only ever clears that flag.
    RobustnessResult result;
    configure (topology, sampleRate, settings);

    // The counter is created after configure, so only allocations during processing and parameter
    // updates are counted.
    orvane::test::AllocationCounter allocations;
    Runner run { topology, settings, limits, result };
    // Each stimulus lasts 50 ms, for example 2400 samples at 48 kHz.
    const int segment = (int) (0.05 * sampleRate);
    // A fixed seed makes the noise, and so any failure, repeat run to run.
    juce::Random random (0x5eed);

    auto runSegment = [&] (const char* name, auto&& signal)
    {
        for (int n = 0; n < segment; ++n)
            if (! run.step (signal (n), name))
                return false;
        return true;
    };

    const double pi2 = juce::MathConstants<double>::twoPi;
    // The && chain runs the segments in this order and stops at the first one that fails; each
    // decay check follows loud material.
    const bool ok =
        runSegment ("sine 50 Hz", [&] (int n) { return 0.5f * (float) std::sin (pi2 * 50.0 * n / sampleRate); })
        && runSegment ("sine 1 kHz", [&] (int n) { return 0.5f * (float) std::sin (pi2 * 1000.0 * n / sampleRate); })
        && runSegment ("sine 15 kHz", [&] (int n) { return 0.5f * (float) std::sin (pi2 * 15000.0 * n / sampleRate); })
        && runSegment ("white noise", [&] (int) { return random.nextFloat() * 2.0f - 1.0f; })
        && runSegment ("impulses", [&] (int n) { return (n % 4096) == 0 ? 1.0f : 0.0f; })
        && runSegment ("loud noise", [&] (int) { return random.nextFloat() * 2.0f - 1.0f; })
        && run.decay (sampleRate, "silence after loud input")
        && runSegment ("denormal-range input", [&] (int) { return (random.nextFloat() * 2.0f - 1.0f) * 1.0e-39f; })
        && runSegment ("square 100 Hz", [&] (int n) { return std::fmod (n * 100.0 / sampleRate, 1.0) < 0.5 ? 1.0f : -1.0f; })
        && runSegment ("square 5 kHz", [&] (int n) { return std::fmod (n * 5000.0 / sampleRate, 1.0) < 0.5 ? 1.0f : -1.0f; })
        && run.decay (sampleRate, "silence after square waves");

    // The outcome is already recorded in result, so the chain's boolean is not needed.
    juce::ignoreUnused (ok);
    result.allocations = allocations.getCount();
    // An allocation is reported only when no earlier failure was recorded, keeping the first
    // message.
    if (result.allocations > 0 && result.passed)
    {
        result.passed = false;
        result.failure = "allocated " + std::to_string (result.allocations) + " times after prepare";
    }
    return result;
}

// Returns six settings: all values at minimum, all at maximum, all at default, and all at the skew
// centre (or the midpoint when that centre lies outside the range). Two mixed corners follow.
std::vector<Settings> cornerSettings (const FilterTopology& topology, int mode)
{
    const int set = FilterTopology::parameterSetIndexForMode (mode);
    auto value = [&] (int entry, int which)
    {
        const auto& info = topology.getParameterInfo (set, entry);
        switch (which)
        {
            case 0: return info.minValue;
            case 1: return info.maxValue;
            case 2: return info.defaultValue;
            default:
                // A skew centre outside its own range cannot be played, so the range midpoint
                // stands in for it.
                return (info.skewCentre >= info.minValue && info.skewCentre <= info.maxValue)
                           ? info.skewCentre
                           : 0.5f * (info.minValue + info.maxValue);
        }
    };

    std::vector<Settings> corners;
    for (int which = 0; which < 4; ++which)
        corners.push_back ({ mode, value (0, which), value (1, which), value (2, which), value (3, which) });

    // The two mixed corners are: minimum cutoff with maximum second and third values and minimum
    // fourth; then maximum cutoff and second value, minimum third and maximum fourth.
    corners.push_back ({ mode, value (0, 0), value (1, 1), value (2, 1), value (3, 0) });
    corners.push_back ({ mode, value (0, 1), value (1, 1), value (2, 0), value (3, 1) });
    return corners;
}

std::string describe (const Settings& s, double sampleRate)
{
    std::ostringstream out;
    out << "mode " << s.mode << ", values " << s.cutoff << ", " << s.value2 << ", " << s.value3 << ", " << s.value4
        << " at " << sampleRate << " Hz";
    return out.str();
}
} // namespace topology_test
