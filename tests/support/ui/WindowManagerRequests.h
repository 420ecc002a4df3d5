#pragma once

namespace juce
{
class Component;
}

namespace orvane::test
{
/** Asks the window manager to maximise `window` (on the desktop) both ways,
    or to end that, as its own title bar or a key of its own would; returns
    once the display server has the request. */
void askWindowManagerToMaximise (juce::Component& window, bool maximise);
} // namespace orvane::test
