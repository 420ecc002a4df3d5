/*
 * Keeps the RMS and peak of a sliding window of one channel. `setWindowSize` clears rings of twice
 * the window. `process` adds each sample's square and drops the square leaving the window, keeps a
 * queue of indices with falling magnitudes whose head is the peak, and publishes both levels
 * atomically at the end.
 */
#include "core/RmsPeakMeter.h"

#include <algorithm>
#include <cmath>

RmsPeakMeter::RmsPeakMeter()
{
    setWindowSize (1024);
}

void RmsPeakMeter::setWindowSize (int newWindow)
{
    // Setting the same window again keeps the meter's contents.
    if (newWindow == window || newWindow <= 0)
        return;

    window = newWindow;
    sumOfSquares = 0.0;
    writePos = 0;
    queueHead = queueTail = 0;
    peakIndex = -1;

    const auto size = (size_t) ringSize();

    // The vectors only grow; a smaller window reuses the larger storage.
    if (samples.size() < size)
    {
        samples.resize (size);
        squares.resize (size);
        peakQueue.resize (size);
    }

    std::fill (samples.begin(), samples.end(), 0.0f);
    std::fill (squares.begin(), squares.end(), 0.0);

    publishedRms = 0.0f;
    publishedPeak = 0.0f;
}

void RmsPeakMeter::process (const float* input, int numSamples) noexcept
{
    const auto size = ringSize();
    const auto wrap = [size] (int i) noexcept { return i >= size ? i - size : (i < 0 ? i + size : i); };

    for (int n = 0; n < numSamples; ++n)
    {
        auto x = input[n];
        if (! std::isfinite (x))
            x = 0.0f;

        // With window 4 (ring 8) and writePos 1, the leaving index is 5; entries not yet written
        // hold zeros, so subtracting them changes nothing.
        const auto leaving = wrap (writePos - window);
        const auto square = (double) x * (double) x;

        // Clamping at 0 stops rounding drift from making the sum negative.
        sumOfSquares = std::max (0.0, sumOfSquares - squares[(size_t) leaving] + square);
        samples[(size_t) writePos] = x;
        squares[(size_t) writePos] = square;

        // The queue holds at most window + 1 indices, so a ring of 2 x window never overflows.
        if (queueHead != queueTail && peakQueue[(size_t) queueHead] == leaving)
            queueHead = wrap (queueHead + 1);

        const auto magnitude = std::abs (x);

        while (queueHead != queueTail)
        {
            const auto last = wrap (queueTail - 1);
            // Equal magnitudes pop the older index, so the newest one stays.
            if (magnitude < std::abs (samples[(size_t) peakQueue[(size_t) last]]))
                break;
            queueTail = last;
        }

        peakQueue[(size_t) queueTail] = writePos;
        queueTail = wrap (queueTail + 1);
        peakIndex = peakQueue[(size_t) queueHead];

        writePos = wrap (writePos + 1);
    }

    // Divides by the whole window even before it has filled.
    const auto rms = std::sqrt (std::max (0.0, sumOfSquares) / (double) window);

    publishedRms.store ((float) rms, std::memory_order_relaxed);
    publishedPeak.store (peakIndex >= 0 ? std::abs (samples[(size_t) peakIndex]) : 0.0f,
                         std::memory_order_relaxed);
}
