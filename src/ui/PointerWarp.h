#pragma once

#include <juce_graphics/juce_graphics.h>

/** Moving the display's pointer on the user's behalf. Message thread. */
namespace PointerWarp
{
/** Moves the pointer to `target` only if it still lies within `tolerance`
    pixels (each way) of `restingAt` when the display server gets the move:
    the server looks and moves in one step, so a motion that reaches it first
    (the user's, or another program's) leaves the pointer where it went.
    Asking where the pointer is and then moving it would leave a gap in
    which such a motion is undone. Screen positions in JUCE's logical
    pixels. Sends the request without waiting for an answer. */
void moveIfStillAt (juce::Point<int> restingAt, int tolerance, juce::Point<int> target);
} // namespace PointerWarp
