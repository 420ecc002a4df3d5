#include "shared/SharedTicker.h"

/** The ticker's timer; it exists only while some client is registered. */
class SharedTicker::Clock : private juce::Timer
{
public:
    explicit Clock (SharedTicker& t) : owner (t) {}
    ~Clock() override { stopTimer(); }

    using juce::Timer::isTimerRunning;
    using juce::Timer::startTimer;
    using juce::Timer::stopTimer;

private:
    void timerCallback() override { owner.tick(); }

    SharedTicker& owner;
};

SharedTicker::SharedTicker (int period, LateClients late) : periodMs (period), lateClients (late)
{
    jassert (periodMs > 0);
}

SharedTicker::~SharedTicker()
{
    const juce::ScopedLock sl (lock);
    clock.reset();
}

void SharedTicker::add (juce::Timer& client)
{
    const juce::ScopedLock sl (lock);
    if (clients.contains (&client))
        return;
    clients.add (&client);

    if (ticking)
        joinRound (client);

    if (clock == nullptr)
        clock = std::make_unique<Clock> (*this);
    if (! clock->isTimerRunning())
        clock->startTimer (periodMs);
}

void SharedTicker::remove (juce::Timer& client)
{
    const juce::ScopedLock sl (lock);
    if (clients.removeFirstMatchingValue (&client) < 0)
        return;

    if (ticking)
        for (auto& turn : round)
            if (turn.client == &client)
                turn.registered = false;

    // Removed from another thread while it runs: it finishes first, so that
    // it is never running once `remove` has returned.
    while (running == &client && juce::Thread::getCurrentThreadId() != tickingThread)
    {
        runFinished.reset();
        const juce::ScopedUnlock ul (lock);
        runFinished.wait (5);
    }

    if (! clients.isEmpty() || clock == nullptr)
        return;

    // Inside a tick the clock is the caller's caller: it is stopped now and
    // deleted when the tick ends (unless a client arrives meanwhile).
    if (ticking)
        clock->stopTimer();
    else
        clock.reset();
}

void SharedTicker::joinRound (juce::Timer& client)
{
    // A client that left and came back before its turn keeps its turn; one
    // whose turn has passed or that has run waits, or runs at the end of
    // this tick when late clients run in it. Nobody runs twice in a tick.
    bool hasRun = false;
    for (int i = 0; i < round.size(); ++i)
    {
        auto& entry = round.getReference (i);
        if (entry.client != &client)
            continue;
        if (! entry.ran && i > roundPosition)
        {
            entry.registered = true;
            return;
        }
        hasRun = hasRun || entry.ran;
    }

    if (lateClients == LateClients::thisTick && ! hasRun)
        round.add ({ &client, true, false });
}

void SharedTicker::tick()
{
    const juce::ScopedLock sl (lock);
    jassert (! ticking);
    ticking = true;
    tickingThread = juce::Thread::getCurrentThreadId();
    round.clearQuick();
    for (auto* client : clients)
        round.add ({ client, true, false });

    // The lock is let go while a client runs, so that other threads can come
    // and go meanwhile (a client may wait for one of them); the turn is read
    // under the lock each time, as a client's tick may add turns (moving the
    // array) or mark later ones as gone.
    for (roundPosition = 0; roundPosition < round.size(); ++roundPosition)
    {
        auto& turn = round.getReference (roundPosition);
        if (! turn.registered)
            continue;
        turn.ran = true;
        running = turn.client;
        {
            const juce::ScopedUnlock ul (lock);
            running->timerCallback();
        }
        running = nullptr;
        runFinished.signal();
    }

    ticking = false;
    round.clearQuick();

    // The last client left during the tick: the clock goes (this may be the
    // clock's own callback, which JUCE allows to delete its timer).
    if (clients.isEmpty())
        clock.reset();
}

bool SharedTicker::isRunning() const
{
    const juce::ScopedLock sl (lock);
    return clock != nullptr && clock->isTimerRunning();
}

int SharedTicker::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return clients.size();
}

SharedTicker& SharedTicker::housekeeping()
{
    // Never destroyed: clients held by other statics may leave it during the
    // process's exit, in any order.
    static auto* ticker = new SharedTicker (housekeepingPeriodMs, LateClients::thisTick);
    return *ticker;
}
