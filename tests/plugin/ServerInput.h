#pragma once

#include <juce_graphics/juce_graphics.h>

namespace hosted
{
/** Input made by the X server itself (its XTEST extension), as a real mouse
    and keyboard make it: the server sends the events to whichever window is
    under the pointer, a hosted plug-in's own embedded window included, which
    the test's own JUCE peers can't hand events to. False when there is no
    display or libXtst can't be loaded. */
bool haveServerInput();

/** Moves the pointer to `position` in the native window `window` (an X
    window id; where the window manager put the window does not matter). */
void serverPointerMove (unsigned long window, juce::Point<int> position);

/** Where the pointer is now in the native window `window`. */
juce::Point<int> serverPointerIn (unsigned long window);

/** Presses or releases the left mouse button where the pointer is. */
void serverLeftButton (bool down);

/** Presses or releases the key named `keysym` ("Shift_L", "Control_L"). */
void serverKey (const char* keysym, bool down);
} // namespace hosted
