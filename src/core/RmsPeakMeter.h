#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** RMS and peak of the last `window` samples of one channel, for level meters.

    The RMS is a running sum of squares (constant time per sample) and the peak
    comes from a monotonic queue of sample indices (amortised constant time):
    the peak is the largest magnitude of the last `window` samples, and of equal
    magnitudes the newest one wins.

    Threads: `process` runs on the audio thread and allocates nothing. It
    publishes the levels at the end of each call; `getRms` and `getPeak` read
    them lock-free from any thread. `setWindowSize` allocates and may only run
    while `process` does not (construction or preparation). */
class RmsPeakMeter
{
public:
    /** Starts with a window of 1024 samples. */
    RmsPeakMeter();

    /** Feeds `numSamples` samples. Non-finite samples are measured as silence.
        Audio thread. */
    void process (const float* input, int numSamples) noexcept;

    /** Sets the window in samples and clears the meter. Ignored when `newWindow`
        equals the window or is not positive. Not while `process` runs. */
    void setWindowSize (int newWindow);

    int getWindowSize() const noexcept { return window; }

    /** RMS of the last window (linear, 0 before any sample). Any thread. */
    float getRms() const noexcept { return publishedRms.load (std::memory_order_relaxed); }

    /** Largest magnitude of the last window (linear; 0 while the meter holds no
        sample yet). Any thread. */
    float getPeak() const noexcept { return publishedPeak.load (std::memory_order_relaxed); }

private:
    int ringSize() const noexcept { return 2 * window; }

    std::vector<float> samples;      // ring of the latest samples
    std::vector<double> squares;     // their squares
    std::vector<int> peakQueue;      // ring of indices whose magnitudes fall from head to tail
    int queueHead = 0, queueTail = 0;  // head: oldest entry; tail: one past the newest
    int writePos = 0;
    int window = 0;
    double sumOfSquares = 0.0;
    int peakIndex = -1;

    std::atomic<float> publishedRms { 0.0f }, publishedPeak { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RmsPeakMeter)
};
