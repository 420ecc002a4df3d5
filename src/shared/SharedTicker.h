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
    (a client's tick may add or remove clients, itself included). The tick
    runs on the message thread and holds no lock while a client runs, so
    that other threads never wait for the tick as a whole; `remove` called on
    another thread while that client runs waits until it has returned, so
    a removed client is never running or ticked after `remove` returns. A
    removed client is never ticked again, not even later in the tick that
    removed it. */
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
        timer calls it every period; tests call it by hand. Message thread;
        not from inside a tick. */
    void tick();

    /** True while the timer runs (some client is registered). Any thread. */
    bool isRunning() const;

    /** The number of registered clients. Any thread. */
    int getNumClients() const;

    int getPeriodMs() const noexcept { return periodMs; }

    /** The process's ticker for its message-thread pollers: the engine's
        (preset steps, deferred parameter effects, notices, the modulation
        hosts' hand-backs) and the editors' (knobs). Pollers each on a timer
        of their own would wake the timer thread and the message thread on
        phases of their own; on this one they all run in one wake-up every
        `housekeepingPeriodMs`. Clients that arrive during a tick run in it. */
    static SharedTicker& housekeeping();
    static constexpr int housekeepingPeriodMs = 33;

private:
    class Clock;

    const int periodMs;
    const LateClients lateClients;
    /** One client's turn in the running tick. */
    struct Turn
    {
        juce::Timer* client;
        bool registered, ran;
    };

    /** A client registered during a tick: its turn in this one, if any. */
    void joinRound (juce::Timer& client);

    juce::CriticalSection lock;
    juce::Array<juce::Timer*> clients;
    juce::Array<Turn> round;             ///< the running tick's turns, in order
    int roundPosition = 0;               ///< the turn running now
    juce::Timer* running = nullptr;      ///< the client whose turn runs now
    juce::Thread::ThreadID tickingThread = {};
    juce::WaitableEvent runFinished { true };
    std::unique_ptr<Clock> clock;
    bool ticking = false;

    JUCE_DECLARE_NON_COPYABLE (SharedTicker)
};
