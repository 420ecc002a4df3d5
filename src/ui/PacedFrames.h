#pragma once

#include "ui/WindowSystemInput.h"

#include <juce_core/juce_core.h>

/** The gate all paced views (SyncRepaintComponent, SyncRepaintProxy) share,
    so that their frames never take the message thread from the user, and the
    floor under it that keeps them moving.

    Each turn of paced repaints is timed, from the vertical blank that asked
    for it to the end of the paint it caused (and of whatever else ran in
    that turn), and so is the time between vertical blanks (a blank that
    comes late was kept waiting by work on the message thread or by other
    programs on the core, a paint that waited for the screen among it).

    Blanks come as often as the message loop turns: where the application
    turns it, at the rate of JUCE's vertical-blank timer (100 a second under
    Xvfb), but where a host turns it (an LV2 host calling the editor's idle
    callback, 30 or 10 times a second, say) only as often as the host does.
    So a blank is late by how much its gap exceeds the usual gap (the median
    of the last `gapsLearned`), and a turn is dear when it costs more than
    half the usual gap or half the 40-per-second interval, whichever is
    longer. A late blank or a dear turn keeps the gate shut for as long
    again (at most `longestWait`: a turn that stalled, for a new window size
    say, says nothing about the frames after it), so that at least half of
    the thread stays free for input and for what input repaints. Views skip
    their frames while the gate is shut (the analyser drops frames, a click
    never waits for them); a cheap turn opens it at once.

    The gate thins frames, it never stops them: a view that has not asked
    for a repaint for `floorGap`, when the last timed turn ended that long
    ago too, repaints at its next blank whatever the gate says (when it has
    something new to show). However dear its frames, a view then still
    shows a change within about a tenth of a second plus two of its paints,
    and the thread stays free for `floorGap` between them.

    Message thread. */
namespace PacedFrames
{
/** Whether a paced repaint may be asked for at `nowSeconds`
    (high-resolution clock). */
bool isOpen (double nowSeconds) noexcept;

/** Whether a paced view that last asked for a repaint at
    `lastRepaintSeconds` may ask for one at `nowSeconds`: the gate is open,
    or `floorGap` has passed both since then and since the last timed turn
    ended. */
bool mayRepaint (double lastRepaintSeconds, double nowSeconds) noexcept;

/** A vertical blank at `nowSeconds` (the first of the views' calls in a
    blank counts, later ones within a millisecond are the same blank): a
    blank that comes more than `freeCost` later than the usual gap after the
    one before shuts the gate for the time it came late; then its gap is
    learned. */
void blank (double nowSeconds) noexcept;

/** The usual gap between vertical blanks (seconds): the median of the last
    `gapsLearned` gaps (`blankPeriod` before any), at most `longestWait`. */
double getUsualGap() noexcept;

/** The cost (seconds) above which a turn shuts the gate: half the usual gap
    between blanks, or `freeCost` when that is longer. */
double getDearCost() noexcept;

/** A paced view asked for a repaint at `nowSeconds`: the first in a turn
    has the turn's end timed (a message that runs once the paint is done;
    it also sends the finished frame to the screen at once, see
    WindowSystemInput). Allocates a message once per turn. */
void repaintAsked (double nowSeconds);

/** A turn asked at `askedSeconds` ended at `endSeconds`: shuts the gate until
    endSeconds + its cost (at most longestWait) when the cost is more than
    getDearCost(), else opens it. */
void turnTook (double askedSeconds, double endSeconds) noexcept;

/** One vertical blank of a paced view: hands on input Xlib has queued
    (WindowSystemInput), counts the blank, runs `handleBlank (now)` (the
    view's own blank handler, which may ask for a repaint) and, when that
    moved the view's `lastRepaintTime`, times the turn. */
template <typename HandleBlank>
void onVerticalBlank (const double& lastRepaintTime, HandleBlank&& handleBlank);

/** When the gate opens again (seconds; 0 while open). */
double getOpeningTime() noexcept;

/** Opens the gate and forgets any turn being timed and the gaps learned
    (tests). */
void reset() noexcept;

/** Repaints a second at most, and the least cost (seconds) above which a
    turn shuts the gate: half the interval. */
constexpr double maxRate = 40.0;
constexpr double freeCost = 0.5 / maxRate;
/** The longest the gate stays shut after a turn (seconds). */
constexpr double longestWait = 0.25;
/** The vertical blank's period on Linux (JUCE drives it with a 100 Hz timer
    where the display gives no rate, as under Xvfb; seconds): the usual gap
    until gaps have been seen. */
constexpr double blankPeriod = 0.01;
/** How many of the latest gaps between blanks the usual gap is learned from
    (a blank that came late now and then, or two that came in one turn of a
    host, leave it as it is). */
constexpr int gapsLearned = 15;
/** How long a paced view that has something new waits at most for a
    frame while the gate is shut, counted from its last repaint and from the
    end of the last timed turn (seconds). */
constexpr double floorGap = 0.05;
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
