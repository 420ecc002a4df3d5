#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using orvane::test::AllocationCounter;

TEST (TestSupport, AllocationCounterSeesOnlyItsOwnThread)
{
    std::atomic<bool> go { false }, done { false };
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
