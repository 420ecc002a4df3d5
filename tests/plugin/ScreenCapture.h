#pragma once

#include <juce_graphics/juce_graphics.h>

namespace hosted
{
/** What the X server shows in `area` of the screen (root window
    coordinates), as an RGB image, with everything the windows' children
    draw (a hosted plug-in's own embedded window included). A null image when
    there is no display or libX11 can't be loaded. */
juce::Image captureScreenArea (juce::Rectangle<int> area);

/** The screen where `area` of the native window `window` (an X window id;
    area in its own coordinates) lies: where the window manager put the
    window does not matter. */
juce::Image captureWindowArea (unsigned long window, juce::Rectangle<int> area);

/** Writes `image` as "<name>.png" into the build folder's "test-output". */
void writePng (const juce::Image& image, const juce::String& name);
} // namespace hosted
