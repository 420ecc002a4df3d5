/*
 * Tests a fixed-size float queue whose write keeps only what fits and whose read takes at most
 * what is waiting. The single-threaded cases pin down the capacity, overflow and wrap-around rules
 * with ramps of known values. The two-thread cases check that nothing is reordered, whether the
 * producer respects free space or overruns it. The allocation cases check that write and read
 * allocate nothing once the queue exists.
 */
#include "parameters/LockFreeQueue.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
// Builds count consecutive floats starting at first, so any sample's value tells where it was in
// the written block.
std::vector<float> ramp (int count, float first = 0.0f)
{
    std::vector<float> v ((size_t) count);
    std::iota (v.begin(), v.end(), first);
    return v;
}

// Sizes the result from the fifo's ready count before reading, so the whole backlog is taken in
// one read and the vector has no unused tail.
std::vector<float> drain (LockFreeQueue& q)
{
    std::vector<float> out ((size_t) q.fifo->getNumReady());
    q.read (out.data(), (int) out.size());
    return out;
}
} // namespace

// A default queue accepts 999 samples here, and a 1500-sample block keeps only its last 999: 1500
// - 999 = 501 is the first survivor.
TEST (LockFreeQueue, LongBlockKeepsOnlyTheNewestSamples)
{
    LockFreeQueue q;
    const auto block = ramp (1500);
    EXPECT_EQ (q.write (block.data(), 1500), 999);

    const auto out = drain (q);
    ASSERT_EQ (out.size(), 999u);
    EXPECT_EQ (out.front(), 501.0f);
    EXPECT_EQ (out.back(), 1499.0f);
}

// 990 samples already wait, so only 999 - 990 = 9 of the 20 new ones fit; the older samples stay
// intact and the newest 11 are lost.
TEST (LockFreeQueue, SurplusIsDroppedAndWaitingSamplesAreNeverOverwritten)
{
    LockFreeQueue q;
    const auto older = ramp (990);
    q.write (older.data(), 990);

    const auto newer = ramp (20, 5000.0f);
    EXPECT_EQ (q.write (newer.data(), 20), 9);
    EXPECT_EQ (q.fifo->getNumReady(), 999);

    const auto out = drain (q);
    ASSERT_EQ (out.size(), 999u);
    for (int i = 0; i < 990; ++i)
        ASSERT_EQ (out[(size_t) i], (float) i);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (out[(size_t) (990 + i)], 5000.0f + (float) i);
}

// A read longer than the backlog copies only what waits and leaves the rest of the destination at
// its -7 fill value.
TEST (LockFreeQueue, ReadingMoreThanWaitingLeavesTheRestOfTheDestination)
{
    LockFreeQueue q;
    const float four[] = { 1, 2, 3, 4 };
    q.write (four, 4);

    std::vector<float> dest (10, -7.0f);
    EXPECT_EQ (q.read (dest.data(), 10), 4);
    EXPECT_EQ (q.fifo->getNumReady(), 0);
    EXPECT_EQ (std::vector<float> (dest.begin(), dest.begin() + 4), std::vector<float> (four, four + 4));
    EXPECT_EQ (dest[4], -7.0f);
    EXPECT_EQ (dest[9], -7.0f);

    // Zero and negative counts are treated as nothing to do and report zero.
    EXPECT_EQ (q.read (dest.data(), 0), 0);
    EXPECT_EQ (q.read (dest.data(), -3), 0);
    EXPECT_EQ (q.write (four, 0), 0);
}

// Resizing discards waiting data; a size of 100 then holds 99 samples, so a 500-sample write keeps
// values from 500 - 99 = 401 onward.
TEST (LockFreeQueue, SetSizeEmptiesAndResizes)
{
    LockFreeQueue q;
    const auto block = ramp (500);
    q.write (block.data(), 500);

    q.setSize (100);
    EXPECT_EQ (q.fifo->getNumReady(), 0);
    EXPECT_EQ (q.fifo->getTotalSize(), 100);
    EXPECT_EQ (q.buffer.size(), 100);

    EXPECT_EQ (q.write (block.data(), 500), 99);
    const auto out = drain (q);
    ASSERT_EQ (out.size(), 99u);
    EXPECT_EQ (out.front(), 401.0f);

    q.setSize (2000);
    EXPECT_EQ (q.buffer.size(), 2000);
    EXPECT_EQ (q.write (block.data(), 500), 500);
}

// A 16-slot ring with 7-sample blocks moves the write and read positions to a different offset
// each round, so over 50 rounds both cross the end many times.
TEST (LockFreeQueue, WrapsAroundTheRingInOrder)
{
    LockFreeQueue q;
    q.setSize (16);
    float next = 0.0f, expected = 0.0f;

    // Odd block sizes make writes and reads straddle the end of the ring.
    for (int round = 0; round < 50; ++round)
    {
        const auto block = ramp (7, next);
        ASSERT_EQ (q.write (block.data(), 7), 7);
        next += 7.0f;

        float out[7];
        ASSERT_EQ (q.read (out, 7), 7);
        for (float v : out)
            ASSERT_EQ (v, expected++);
    }
}

// Calling finishedRead directly advances the read side past all but the last 10 of 300 samples, so
// the next read starts at 290.
TEST (LockFreeQueue, ReaderCanSkipToTheNewestWithFinishedRead)
{
    LockFreeQueue q;
    const auto block = ramp (300);
    q.write (block.data(), 300);

    q.fifo->finishedRead (q.fifo->getNumReady() - 10);
    const auto out = drain (q);
    ASSERT_EQ (out.size(), 10u);
    EXPECT_EQ (out.front(), 290.0f);
}

TEST (LockFreeQueue, TwoThreadsLoseAndReorderNothingWithinCapacity)
{
    // The producer only writes what fits, so every sample must arrive, in order.
    LockFreeQueue::Ptr q (new LockFreeQueue());
    q->setSize (64);
    constexpr int total = 200000;
    std::atomic<bool> producerAllocated { false };

    std::thread producer ([&]
    {
        orvane::test::AllocationCounter counter;
        float block[13];
        int sent = 0;

        while (sent < total)
        {
            // The block is clamped to what is free, so write never has to drop anything; when
            // nothing is free the producer yields and retries.
            const auto n = std::min ({ 13, total - sent, q->fifo->getFreeSpace() });
            if (n <= 0) { std::this_thread::yield(); continue; }

            for (int i = 0; i < n; ++i)
                block[i] = (float) (sent + i);

            sent += q->write (block, n);
        }

        // Only the producer's own allocations count, checked after the loop so the result is read
        // on the test thread through the atomic.
        producerAllocated = counter.getCount() != 0;
    });

    std::vector<float> received;
    received.reserve (total);
    {
        float chunk[17];
        while ((int) received.size() < total)
        {
            // The consumer polls in 17-sample chunks, a size unrelated to the producer's 13, and
            // yields when the queue is empty.
            const auto got = q->read (chunk, 17);
            if (got == 0) std::this_thread::yield();
            received.insert (received.end(), chunk, chunk + got);
        }
    }
    producer.join();

    EXPECT_FALSE (producerAllocated.load());
    ASSERT_EQ ((int) received.size(), total);
    for (int i = 0; i < total; ++i)
        ASSERT_EQ (received[(size_t) i], (float) i) << "at " << i;
}

TEST (LockFreeQueue, OverrunningProducerOnlyDropsNeverReorders)
{
    // A producer that ignores free space: what arrives must be strictly increasing.
    LockFreeQueue::Ptr q (new LockFreeQueue());
    q->setSize (100);
    std::atomic<bool> done { false };

    std::thread producer ([&]
    {
        float block[32];
        for (int b = 0; b < 5000; ++b)
        {
            for (int i = 0; i < 32; ++i)
                block[i] = (float) (b * 32 + i);
            q->write (block, 32);
        }
        done = true;
    });

    float last = -1.0f;
    size_t count = 0;
    float chunk[9];
    bool ordered = true;
    // Keeps reading after the producer finishes until the fifo is empty, so the final samples are
    // still checked.
    while (! done.load() || q->fifo->getNumReady() > 0)
    {
        const auto got = q->read (chunk, 9);
        for (int i = 0; i < got; ++i)
        {
            // Every sample is unique and increasing at the source, so a drop still leaves values
            // increasing, while any reorder or overwrite would not.
            ordered = ordered && chunk[i] > last;
            last = chunk[i];
        }
        count += (size_t) got;
    }
    producer.join();

    EXPECT_TRUE (ordered);
    EXPECT_GT (count, 0u);
    // Some samples must arrive, but the overrun producer may lose any number, so only the upper
    // bound of 160000 is fixed.
    EXPECT_LE (count, 5000u * 32u);
}

TEST (LockFreeQueue, WriteAndReadAllocateNothing)
{
    LockFreeQueue q;
    const auto block = ramp (1500);
    std::vector<float> dest (1500);

    // The counter starts only after the queue and both vectors exist, so the oversized write, the
    // read and the second write are all measured.
    orvane::test::AllocationCounter counter;
    q.write (block.data(), 1500);
    q.read (dest.data(), 1500);
    q.write (block.data(), 10);
    EXPECT_EQ (counter.getCount(), 0u);
}
