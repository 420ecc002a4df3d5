/*
 * Copies floats in and out of a ring buffer whose read and write positions are kept by the
 * AbstractFifo. Each side asks the fifo for up to two contiguous ranges, the second only when the
 * region wraps. It copies through them and then commits with finishedWrite or finishedRead. buffer
 * must always hold exactly the fifo's total size, so setSize changes both together.
 */
#include "parameters/LockFreeQueue.h"

#include <algorithm>

LockFreeQueue::LockFreeQueue()
    : fifo (std::make_unique<juce::AbstractFifo> (1000))
{
    // Matches the fifo's 1000 slots, so every index the fifo hands out lies inside buffer.
    buffer.insertMultiple (0, 0.0f, 1000);
}

LockFreeQueue::~LockFreeQueue() = default;

void LockFreeQueue::setSize (int newSize)
{
    // An AbstractFifo needs a positive size.
    if (newSize < 1)
    {
        jassertfalse;
        return;
    }

    fifo->setTotalSize (newSize);
    buffer.resize (newSize);
    buffer.fill (0.0f);
}

int LockFreeQueue::write (const float* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0)
        return 0;

    // Only the newest (total size - 1) samples of a long block can ever fit.
    const auto maxWaiting = fifo->getTotalSize() - 1;
    const auto offered = std::min (maxWaiting, count);
    // Skips the oldest surplus: with total size 1000 and count 1500, offered is 999 and copying
    // starts at samples[501].
    samples += count - offered;

    int start1, size1, start2, size2;
    fifo->prepareToWrite (offered, start1, size1, start2, size2);

    auto* const storage = buffer.getRawDataPointer();

    if (size1 > 0)
        std::copy (samples, samples + size1, storage + start1);

    if (size2 > 0)
        std::copy (samples + size1, samples + size1 + size2, storage + start2);

    // Commits only what fitted, which is fewer than offered when the reader has not drained the
    // queue.
    fifo->finishedWrite (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::read (float* destination, int count) noexcept
{
    if (destination == nullptr || count <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo->prepareToRead (count, start1, size1, start2, size2);

    const auto* const storage = buffer.getRawDataPointer();

    if (size1 > 0)
        std::copy (storage + start1, storage + start1 + size1, destination);

    if (size2 > 0)
        std::copy (storage + start2, storage + start2 + size2, destination + size1);

    fifo->finishedRead (size1 + size2);
    return size1 + size2;
}
