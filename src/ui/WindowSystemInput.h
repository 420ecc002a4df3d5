#pragma once

/** Input that the window system has delivered but nobody hands on.

    On Linux JUCE reads the X connection when its socket polls readable, but
    many X calls made in between (a wait for a paint's completion, a pointer
    query, any round trip) read whatever the server has sent into Xlib's own
    queue. A mouse click read that way sits there, the socket no longer
    readable, until more traffic happens to arrive: seconds on a quiet
    screen. The paced views call `handOnWaiting` from every vertical blank,
    so that nothing waits longer than a blank. Elsewhere it does nothing.

    Message thread. */
namespace WindowSystemInput
{
/** Sends the output JUCE left buffered (a paint's copy to the screen among
    it), and when events have been read off the connection and wait in the
    queue, has them dispatched by JUCE's own handler as soon as the present
    callback returns (never inside it, as an event may delete the window
    that is calling). At most one look per millisecond however many views
    call it; a look costs one non-blocking read. Allocates nothing. */
void handOnWaiting();

/** Dispatches the waiting events now, through JUCE's own handler. Only
    where nothing up the stack belongs to a window (tests, a message). */
void dispatchWaitingNow();

/** Events read off the connection that wait in the queue, without reading
    or sending anything. 0 without a display. */
int numWaiting();
} // namespace WindowSystemInput
