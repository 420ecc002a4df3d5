/*
 * Checks the test harness itself: the per-thread allocation and lock counters, and the environment
 * that places every data folder under a per-run test root and empties those folders before each
 * test. Each counter test skips itself when the build's sanitizer owns the functions the counter
 * hooks. In the thread tests, go and done flags make the other thread allocate or lock while the
 * main thread's counter is live. That ordering shows the counter records only its own thread.
 */
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/TestEnvironment.h"

#include <mutex>
#include <shared_mutex>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using orvane::test::AllocationCounter;

TEST (TestSupport, AllocationCounterSeesOnlyItsOwnThread)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocator belongs to the sanitizer in this build";

    std::atomic<bool> go { false }, done { false };
    // This thread allocates only after go is set, which happens after the counter exists, and the
    // main thread reads the count only once done is set.
    std::thread other ([&]
    {
        while (! go.load()) std::this_thread::yield();
        auto q = std::make_unique<int> (2);
        done = true;
    });

    {
        AllocationCounter counter;
        auto p = std::make_unique<int> (1);
        go = true;
        while (! done.load()) std::this_thread::yield();
        // Only p is counted; q was allocated on the other thread.
        EXPECT_EQ (counter.getCount(), 1u);
    }
    other.join();
}

TEST (TestSupport, DataRootsPointIntoTheTestFolder)
{
    auto root = orvane::test::getTestRoot();
    ASSERT_TRUE (root.isDirectory());
    EXPECT_TRUE (juce::File (juce::SystemStats::getEnvironmentVariable ("ORVANE_USER_DATA_ROOT", {})).isAChildOf (root));
    EXPECT_TRUE (juce::File (juce::SystemStats::getEnvironmentVariable ("ORVANE_COMMON_DATA_ROOT", {})).isAChildOf (root));
}

TEST (TestSupport, EveryTestStartsWithEmptyDataFoldersAndWithoutTheSharedDataOfAnEarlierOne)
{
    // The tests before this one in the program saved presets (a Default one
    // among them, which a master product would load), settings and catalogues.
    EXPECT_EQ (getSharedDataIfAlive(), nullptr);

    // The user and common app folders and the desktop must each be an empty directory under the
    // test root.
    for (const juce::File& folder : { userAppFolder.get(), commonAppFolder.get(),
                                      juce::File::getSpecialLocation (juce::File::userDesktopDirectory) })
    {
        EXPECT_TRUE (folder.isAChildOf (orvane::test::getTestRoot())) << folder.getFullPathName();
        EXPECT_TRUE (folder.isDirectory()) << folder.getFullPathName();
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << folder.getFullPathName();
    }
}

TEST (TestSupport, LockCounterSeesBlockingLocksOfItsOwnThreadOnly)
{
    if (! orvane::test::LockCounter::isAvailable())
        GTEST_SKIP() << "the lock functions belong to the sanitizer in this build";

    juce::CriticalSection outer, inner;
    std::mutex plain;
    std::shared_mutex shared;
    std::atomic<bool> go { false }, done { false };

    std::thread other ([&]
    {
        while (! go.load()) std::this_thread::yield();
        const juce::ScopedLock sl (outer);
        done = true;
    });

    orvane::test::LockCounter counter;
    {
        const juce::ScopedTryLock tl (inner);          // a try-lock never counts
        ASSERT_TRUE (tl.isLocked());
        const juce::ScopedLock again (inner);          // re-entering a held lock cannot wait
    }
    {
        const juce::ScopedLock sl (outer);             // counted, at depth 0
        const std::lock_guard<std::mutex> g (plain);   // counted, inside another lock
    }
    { const std::shared_lock<std::shared_mutex> r (shared); }
    go = true;
    while (! done.load()) std::this_thread::yield();
    other.join();

    // Three locks are counted: outer, plain and shared. The try-lock, the re-entry on inner and
    // the other thread's lock are not.
    EXPECT_EQ (counter.getCount(), 3u);
    // The ScopedLock taken on inner while the try-lock still held it is the one re-entry.
    EXPECT_EQ (counter.getReentries(), 1u);
    ASSERT_EQ (counter.getNumRecorded(), 3);
    EXPECT_EQ (counter.getAcquisitions()[0].depth, 0);
    // The first recorded acquisition was made with no lock held, and the second was made inside
    // outer.
    EXPECT_EQ (counter.getAcquisitions()[1].depth, 1);
}
