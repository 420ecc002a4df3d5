#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::test
{
/** What the X server holds of `peer`'s window now, after every drawing
    request this process has sent: the window's pixels at its own size
    (opaque). Empty without an X display. Message thread. */
juce::Image captureWindowPixels (juce::ComponentPeer& peer);

/** Waits, without running the message loop, until the X server has finished
    copying the window's paints onto it (JUCE paints a window again only
    then), at most `timeoutMs`. True when none is left. Message thread. */
bool waitForFinishedPaints (juce::ComponentPeer& peer, int timeoutMs = 10000);
} // namespace orvane::test
