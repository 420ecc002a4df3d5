#include "shared/SharedTicker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace
{
/** A client that writes its name to a shared log on each tick and then runs
    an optional action (which may add or remove clients). */
struct Probe : juce::Timer
{
    Probe (std::string& logToUse, char nameToUse) : log (logToUse), name (nameToUse) {}

    void timerCallback() override
    {
        log += name;
        if (onTick)
            onTick();
    }

    std::string& log;
    char name;
    std::function<void()> onTick;
};

using Late = SharedTicker::LateClients;
} // namespace

TEST (SharedTicker, RunsOnlyWhileSomeClientIsRegistered)
{
    for (auto late : { Late::nextTick, Late::thisTick })
    {
        SharedTicker ticker (20, late);
        std::string log;
        Probe a (log, 'a'), b (log, 'b');

        EXPECT_FALSE (ticker.isRunning());
        ticker.tick();     // an empty tick is harmless
        ticker.remove (a); // as is removing a stranger

        ticker.add (a);
        ticker.add (a); // a second add does nothing
        ticker.add (b);
        EXPECT_TRUE (ticker.isRunning());
        EXPECT_EQ (ticker.getNumClients(), 2);

        ticker.tick();
        ticker.tick();
        EXPECT_EQ (log, "abab");
        EXPECT_FALSE (a.isTimerRunning()) << "the clients' own timers stay stopped";

        ticker.remove (a);
        EXPECT_TRUE (ticker.isRunning());
        ticker.remove (b);
        EXPECT_FALSE (ticker.isRunning());

        ticker.tick();
        EXPECT_EQ (log, "abab");

        ticker.add (b);
        EXPECT_TRUE (ticker.isRunning()) << "it starts again with a new client";
        ticker.remove (b);
    }
}

// A client's tick removes a later client and registers a new one: the removed
// one never runs again; the new one runs this tick or the next, by policy.
TEST (SharedTicker, ClientsArrivingAndLeavingDuringATick)
{
    struct Case
    {
        Late late;
        const char* firstTick;
        const char* secondTick;
    };
    const Case cases[] = {
        { Late::nextTick, "ab", "abd" },
        { Late::thisTick, "abd", "abd" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.firstTick);
        SharedTicker ticker (33, c.late);
        std::string log;
        Probe a (log, 'a'), b (log, 'b'), cc (log, 'c'), d (log, 'd');

        b.onTick = [&]
        {
            ticker.remove (cc);
            ticker.add (d);
        };
        for (auto* p : { &a, &b, &cc })
            ticker.add (*p);

        ticker.tick();
        EXPECT_EQ (log, c.firstTick);

        log.clear();
        ticker.tick();
        EXPECT_EQ (log, c.secondTick);

        for (auto* p : { &a, &b, &d })
            ticker.remove (*p);
        EXPECT_FALSE (ticker.isRunning());
    }
}

// A client removed and registered again during one tick runs at most once in
// that tick (under either policy), and a client that leaves as the last one
// stops the ticker when the tick ends unless another arrived meanwhile.
TEST (SharedTicker, LastClientLeavingDuringATick)
{
    for (auto late : { Late::nextTick, Late::thisTick })
    {
        SharedTicker ticker (20, late);
        std::string log;
        Probe a (log, 'a'), b (log, 'b');

        a.onTick = [&]
        {
            ticker.remove (a);
            ticker.add (a);
        };
        ticker.add (a);
        ticker.tick();
        EXPECT_EQ (log, "a");
        EXPECT_TRUE (ticker.isRunning());

        // a leaves, the ticker empties mid-tick and stops.
        a.onTick = [&] { ticker.remove (a); };
        ticker.tick();
        EXPECT_FALSE (ticker.isRunning());
        EXPECT_EQ (ticker.getNumClients(), 0);

        // b leaves, emptying it, then brings in a: the ticker keeps running.
        b.onTick = [&]
        {
            ticker.remove (b);
            ticker.add (a);
        };
        a.onTick = nullptr;
        ticker.add (b);
        log.clear();
        ticker.tick();
        EXPECT_TRUE (ticker.isRunning());
        EXPECT_EQ (ticker.getNumClients(), 1);
        EXPECT_EQ (log, late == Late::thisTick ? "ba" : "b");

        ticker.remove (a);
        EXPECT_FALSE (ticker.isRunning());
    }
}

// A client that leaves and comes back during a tick keeps its turn when that
// turn is still ahead; when it has passed, the client runs at the end of the
// tick or waits for the next, by policy. Nobody runs twice in one tick.
TEST (SharedTicker, ClientsComingBackDuringATick)
{
    struct Case
    {
        Late late;
        const char* comesBackAfterItsTurn;
    };
    const Case cases[] = {
        { Late::nextTick, "ac" },
        { Late::thisTick, "acb" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.comesBackAfterItsTurn);
        std::string log;
        Probe a (log, 'a'), b (log, 'b'), cc (log, 'c');
        {
            // b sends c away and back before c's turn; c does the same to a,
            // which has run already.
            SharedTicker ticker (33, c.late);
            b.onTick = [&] { ticker.remove (cc); ticker.add (cc); };
            cc.onTick = [&] { ticker.remove (a); ticker.add (a); };
            for (auto* p : { &a, &b, &cc })
                ticker.add (*p);
            ticker.tick();
            EXPECT_EQ (log, "abc");
            for (auto* p : { &a, &b, &cc })
                ticker.remove (*p);
        }
        {
            // a sends b away before its turn; c brings it back after it.
            SharedTicker ticker (33, c.late);
            a.onTick = [&] { ticker.remove (b); };
            b.onTick = nullptr;
            cc.onTick = [&] { ticker.add (b); };
            for (auto* p : { &a, &b, &cc })
                ticker.add (*p);
            log.clear();
            ticker.tick();
            EXPECT_EQ (log, c.comesBackAfterItsTurn);
            for (auto* p : { &a, &b, &cc })
                ticker.remove (*p);
        }
    }
}

// Other threads are never held up by a tick as a whole: a client may wait
// for another thread that registers a client meanwhile. A client removed on
// another thread while it runs is done running when `remove` returns.
TEST (SharedTicker, OtherThreadsComeAndGoWhileAClientRuns)
{
    SharedTicker ticker (33, Late::thisTick);
    std::string log;
    Probe a (log, 'a'), b (log, 'b');
    juce::WaitableEvent started, added, removeReturned;
    bool otherThreadAdded = false, removeReturnedWhileRunning = false;

    a.onTick = [&]
    {
        started.signal();
        otherThreadAdded = added.wait (10000);
        // A remove on the other thread must not return while this runs.
        removeReturnedWhileRunning = removeReturned.wait (200);
    };
    ticker.add (a);

    std::thread other ([&]
    {
        started.wait (10000);
        ticker.add (b);
        added.signal();
        ticker.remove (a);
        removeReturned.signal();
    });

    ticker.tick();
    other.join();

    EXPECT_TRUE (otherThreadAdded) << "the other thread could register while a client ran";
    EXPECT_FALSE (removeReturnedWhileRunning);
    EXPECT_EQ (log, "ab");
    ticker.remove (b);
}

// The timer itself drives the ticks: with the message loop pumped, a client
// runs without anyone calling tick.
TEST (SharedTicker, TheTimerTicksTheClients)
{
    SharedTicker ticker (5, Late::nextTick);
    std::string log;
    Probe a (log, 'a');
    ticker.add (a);

    auto* mm = juce::MessageManager::getInstance();
    for (int i = 0; i < 2000 && log.empty(); ++i)
        mm->runDispatchLoopUntil (5);

    EXPECT_FALSE (log.empty());
    ticker.remove (a);
    EXPECT_FALSE (ticker.isRunning());
}
