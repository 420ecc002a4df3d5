#include "ui/PacedFrames.h"

#include "ui/WindowSystemInput.h"

#include <juce_events/juce_events.h>

namespace
{
double openingTime = 0.0;
double lastBlank = 0.0;
bool timing = false;
/** Counts resets, so that a timing message from before one is ignored. */
int generation = 0;
} // namespace

namespace PacedFrames
{
bool isOpen (double nowSeconds) noexcept
{
    return nowSeconds >= openingTime;
}

void blank (double nowSeconds) noexcept
{
    const double gap = nowSeconds - lastBlank;
    if (gap < 0.001 && gap >= 0.0)
        return;

    const double late = gap - blankPeriod;
    if (lastBlank > 0.0 && late > freeCost && late < 10.0)
        openingTime = juce::jmax (openingTime, nowSeconds + juce::jmin (late, longestWait));
    lastBlank = nowSeconds;
}

void repaintAsked (double nowSeconds)
{
    if (timing)
        return;

    timing = true;
    // The repaints asked for in this blank are painted when its callbacks
    // have run, before the message queue is read again: a message posted
    // now runs when the turn is done.
    juce::MessageManager::callAsync ([nowSeconds, asOf = generation]
    {
        if (asOf != generation)
            return;
        timing = false;
        WindowSystemInput::handOnWaiting();
        turnTook (nowSeconds, juce::Time::getMillisecondCounterHiRes() * 0.001);
    });
}

void turnTook (double askedSeconds, double endSeconds) noexcept
{
    const double cost = endSeconds - askedSeconds;
    openingTime = cost > freeCost ? endSeconds + juce::jmin (cost, longestWait) : 0.0;
}

double getOpeningTime() noexcept
{
    return openingTime;
}

void reset() noexcept
{
    openingTime = 0.0;
    lastBlank = 0.0;
    timing = false;
    ++generation;
}
} // namespace PacedFrames
