#pragma once

namespace juce
{
class Component;
}

/** Whether a mouse button holds `owner`'s own resize grip (the corner JUCE
    gives a resizable editor), through which only the user sizes it: a size
    asked for meanwhile is the user's, not a host's or a window manager's.
    Message thread. */
bool isOwnResizeGripHeld (const juce::Component& owner);
