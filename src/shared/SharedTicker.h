#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** One timer that ticks many: each registered client's `timerCallback` runs
    once per period, in registration order, as if each had a timer of its own,
    but the timer thread wakes and posts once per tick for all of them instead
    of once for each. The clients' own timers stay stopped.

    The timer starts when the first client arrives and is deleted (so stopped)
    when the last one leaves; an idle ticker holds no timer, so a static
    ticker is cheap and safe to destroy at exit.

    `add` and `remove` may be called from any thread and from inside a tick
    (a client's tick may add or remove clients, itself included); the tick
    runs on the message thread and holds the ticker's lock while it ticks, so
    that a client removed from another thread is never ticked after `remove`
    returns. A removed client is never ticked again, not even later in the tick
    that removed it. */
class SharedTicker
{
public:
    /** What a tick does with clients that arrive while it runs. */
    enum class LateClients
    {
        nextTick, ///< only clients registered when the tick began are ticked
        thisTick  ///< they are ticked too, after the others, each once
    };

    /** `periodMs` > 0. Allocates nothing until the first client arrives. */
    SharedTicker (int periodMs, LateClients lateClients);
    ~SharedTicker();

    /** Registers `client` (once; a second add does nothing) and starts the
        timer if it isn't running. `client` must stay alive until `remove`.
        Any thread; may allocate. */
    void add (juce::Timer& client);

    /** Unregisters `client` (nothing when it isn't registered); the timer
        stops with the last client. Any thread. */
    void remove (juce::Timer& client);

    /** Runs one tick: every registered client's `timerCallback` once. The
        timer calls it every period; tests call it by hand. Message thread. */
    void tick();

    /** True while the timer runs (some client is registered). Any thread. */
    bool isRunning() const;

    /** The number of registered clients. Any thread. */
    int getNumClients() const;

    int getPeriodMs() const noexcept { return periodMs; }

private:
    class Clock;

    const int periodMs;
    const LateClients lateClients;
    juce::CriticalSection lock;
    juce::Array<juce::Timer*> clients, ticked;
    std::unique_ptr<Clock> clock;
    bool ticking = false;

    JUCE_DECLARE_NON_COPYABLE (SharedTicker)
};
