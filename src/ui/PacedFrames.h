#pragma once

#include "ui/WindowSystemInput.h"

#include <juce_core/juce_core.h>

/** The gate all paced views (SyncRepaintComponent, SyncRepaintProxy) share,
    so that their frames never take the message thread from the user.

    Each turn of paced repaints is timed, from the vertical blank that asked
    for it to the end of the paint it caused (and of whatever else ran in
    that turn), and so is the time between vertical blanks (a blank that
    comes late was kept waiting by work on the message thread or by other
    programs on the core, a paint that waited for the screen among it). A
    turn, or a wait beyond the blank's period, of more than half the
    40-per-second interval keeps the gate shut for as long again (at most
    `longestWait`: a turn that stalled, for a new window size say, says
    nothing about the frames after it), so that at least
    half of the thread stays free for input and for what input repaints.
    Views skip their frames while the gate is shut (the analyser drops
    frames, a click never waits for them); a cheap turn opens it at once.

    Message thread. */
namespace PacedFrames
{
/** Whether a paced repaint may be asked for at `nowSeconds`
    (high-resolution clock). */
bool isOpen (double nowSeconds) noexcept;

/** A vertical blank at `nowSeconds` (the first of the views' calls in a
    blank counts, later ones within a millisecond are the same blank):
    a blank later than `blankPeriod` after the one before shuts the gate for
    the time it came late. */
void blank (double nowSeconds) noexcept;

/** A paced view asked for a repaint at `nowSeconds`: the first in a turn
    has the turn's end timed (a message that runs once the paint is done;
    it also sends the finished frame to the screen at once, see
    WindowSystemInput). Allocates a message once per turn. */
void repaintAsked (double nowSeconds);

/** A turn asked at `askedSeconds` ended at `endSeconds`: shuts the gate until
    endSeconds + its cost (at most longestWait) when the cost is more than
    half the interval. */
void turnTook (double askedSeconds, double endSeconds) noexcept;

/** One vertical blank of a paced view: hands on input Xlib has queued
    (WindowSystemInput), counts the blank, runs `handleBlank (now)` (the
    view's own blank handler, which may ask for a repaint) and, when that
    moved the view's `lastRepaintTime`, times the turn. */
template <typename HandleBlank>
void onVerticalBlank (const double& lastRepaintTime, HandleBlank&& handleBlank);

/** When the gate opens again (seconds; 0 while open). */
double getOpeningTime() noexcept;

/** Opens the gate and forgets any turn being timed (tests). */
void reset() noexcept;

/** Repaints a second at most, and the cost (seconds) above which a turn
    shuts the gate: half the interval. */
constexpr double maxRate = 40.0;
constexpr double freeCost = 0.5 / maxRate;
/** The longest the gate stays shut after a turn (seconds). */
constexpr double longestWait = 0.25;
/** The vertical blank's period on Linux (JUCE drives it with a 100 Hz timer
    where the display gives no rate, as under Xvfb; seconds). */
constexpr double blankPeriod = 0.01;
} // namespace PacedFrames

template <typename HandleBlank>
void PacedFrames::onVerticalBlank (const double& lastRepaintTime, HandleBlank&& handleBlank)
{
    WindowSystemInput::handOnWaiting();
    const double before = lastRepaintTime, now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    blank (now);
    handleBlank (now);
    if (lastRepaintTime != before)
        repaintAsked (lastRepaintTime);
}
