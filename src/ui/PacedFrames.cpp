#include "ui/PacedFrames.h"

#include "ui/WindowSystemInput.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>

namespace
{
double openingTime = 0.0;
double lastBlank = 0.0;
bool timing = false;
/** The latest gaps between blanks, oldest overwritten first. */
std::array<double, (size_t) PacedFrames::gapsLearned> gaps {};
int numGaps = 0, nextGap = 0;
double usualGap = PacedFrames::blankPeriod;
/** When the last timed turn ended (seconds; 0 before any). */
double lastTurnEnd = 0.0;
/** Counts resets, so that a timing message from before one is ignored. */
int generation = 0;

void learnGap (double gap) noexcept
{
    gaps[(size_t) nextGap] = gap;
    nextGap = (nextGap + 1) % PacedFrames::gapsLearned;
    numGaps = juce::jmin (numGaps + 1, PacedFrames::gapsLearned);

    std::array<double, (size_t) PacedFrames::gapsLearned> sorted = gaps;
    const auto end = sorted.begin() + numGaps, middle = sorted.begin() + (numGaps - 1) / 2;
    std::nth_element (sorted.begin(), middle, end);
    usualGap = juce::jmin (*middle, PacedFrames::longestWait);
}
} // namespace

namespace PacedFrames
{
bool isOpen (double nowSeconds) noexcept
{
    return nowSeconds >= openingTime;
}

bool mayRepaint (double lastRepaintSeconds, double nowSeconds) noexcept
{
    return isOpen (nowSeconds) || (nowSeconds - lastRepaintSeconds >= floorGap && nowSeconds - lastTurnEnd >= floorGap);
}

double getUsualGap() noexcept
{
    return usualGap;
}

double getDearCost() noexcept
{
    return juce::jmax (freeCost, 0.5 * usualGap);
}

void blank (double nowSeconds) noexcept
{
    const double gap = nowSeconds - lastBlank;
    if (gap < 0.001 && gap >= 0.0)
        return;

    // A gap of ten seconds or more is a pause (the window hidden, the
    // machine asleep), not a rate: it is neither judged nor learned.
    if (lastBlank > 0.0 && gap >= 0.0 && gap < 10.0)
    {
        const double late = gap - usualGap;
        if (late > freeCost)
            openingTime = juce::jmax (openingTime, nowSeconds + juce::jmin (late, longestWait));
        learnGap (gap);
    }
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
    openingTime = cost > getDearCost() ? endSeconds + juce::jmin (cost, longestWait) : 0.0;
    lastTurnEnd = endSeconds;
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
    numGaps = nextGap = 0;
    usualGap = blankPeriod;
    lastTurnEnd = 0.0;
    ++generation;
}
} // namespace PacedFrames
