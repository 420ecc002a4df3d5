// The X headers and JUCE's window-system singleton come with JUCE's own
// headers only when asked for before the first of them is included.
#if defined(__linux__)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "ui/PointerWarp.h"

#include <juce_gui_basics/juce_gui_basics.h>

void PointerWarp::moveIfStillAt (juce::Point<int> restingAt, int tolerance, juce::Point<int> target)
{
    const auto area = juce::Rectangle<int> (restingAt, restingAt).expanded (tolerance);

#if JUCE_LINUX
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto from = displays.logicalToPhysical (area.getTopLeft().toFloat()).roundToInt();
    const auto to = displays.logicalToPhysical (area.getBottomRight().toFloat()).roundToInt();
    const auto destination = displays.logicalToPhysical (target.toFloat()).roundToInt();

    auto& x = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto root = x.xRootWindow (display, x.xDefaultScreen (display));

    // With a source rectangle the server moves the pointer only while it
    // lies inside it (X.Org counts the far edge in).
    x.xWarpPointer (display, root, root, from.x, from.y, (unsigned int) (to.x - from.x),
                    (unsigned int) (to.y - from.y), destination.x, destination.y);
    x.xFlush (display);
#else
    if (area.toFloat().contains (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()))
        juce::Desktop::setMousePosition (target);
#endif
}
