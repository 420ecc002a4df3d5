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
    clients.addIfNotAlreadyThere (&client);

    if (clock == nullptr)
        clock = std::make_unique<Clock> (*this);
    if (! clock->isTimerRunning())
        clock->startTimer (periodMs);
}

void SharedTicker::remove (juce::Timer& client)
{
    const juce::ScopedLock sl (lock);
    clients.removeFirstMatchingValue (&client);
    if (! clients.isEmpty() || clock == nullptr)
        return;

    // Inside a tick the clock is the caller's caller: it is stopped now and
    // deleted when the tick ends (unless a client arrives meanwhile).
    if (ticking)
        clock->stopTimer();
    else
        clock.reset();
}

void SharedTicker::tick()
{
    const juce::ScopedLock sl (lock);
    ticking = true;
    ticked.clearQuick();

    switch (lateClients)
    {
        case LateClients::nextTick:
            // Those registered when the tick began, in that order; a client's
            // tick may remove others, and only those still registered run.
            ticked.addArray (clients);
            for (auto* client : ticked)
                if (clients.contains (client))
                    client->timerCallback();
            break;

        case LateClients::thisTick:
            // Each client registered at any point of the tick runs once, in
            // registration order; clients may come and go meanwhile.
            for (;;)
            {
                juce::Timer* next = nullptr;
                for (auto* client : clients)
                    if (! ticked.contains (client))
                    {
                        next = client;
                        break;
                    }

                if (next == nullptr)
                    break;

                ticked.add (next);
                next->timerCallback();
            }
            break;
    }

    ticking = false;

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
