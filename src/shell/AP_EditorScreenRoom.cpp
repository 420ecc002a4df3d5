// The X headers and JUCE's window-system singleton come with JUCE's own
// headers only when asked for before the first of them is included.
#if defined(__linux__)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "shell/AP_EditorScreenRoom.h"

#include "ui/EmbeddingWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace AP_EditorScreenRoom
{
std::optional<int> tallestOnScreen (const juce::Component& editor)
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = editor.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto* x11 = juce::X11Symbols::getInstance();

    if (peer == nullptr || display == nullptr || ! editor.isShowing())
        return std::nullopt;

    const auto window = (::Window) peer->getNativeHandle();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    // The outermost window around the editor's: the window manager's frame
    // of the editor's own window or of the host's that holds it (a window
    // without a window manager is its own outermost one).
    ::Window root = 0, outer = window;
    for (;;)
    {
        ::Window parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x11->xQueryTree (display, outer, &root, &parent, &children, &count) == 0)
            return std::nullopt;
        if (children != nullptr)
            x11->xFree (children);
        if (parent == 0 || parent == root)
            break;
        outer = parent;
    }

    XWindowAttributes outerAttributes {};
    int windowX = 0, windowY = 0;
    ::Window child = 0;
    if (x11->xGetWindowAttributes (display, outer, &outerAttributes) == 0
        || x11->xTranslateCoordinates (display, window, root, 0, 0, &windowX, &windowY, &child) == 0)
        return std::nullopt;

    // In the display server's pixels: the editor in its window, and what
    // the outermost window shows below the room the editor has there (a
    // host may give it more than it takes, and grows its window only for
    // an editor taller than that).
    const auto scale = peer->getPlatformScaleFactor();
    const auto inWindow = peer->getComponent().getLocalPoint (&editor, juce::Point<int>());
    const auto hostArea = EmbeddingWindow::findArea (editor);
    const int top = windowY + juce::roundToInt (inWindow.y * scale);
    const int roomHeight = juce::jmax (editor.getHeight(), hostArea.has_value() ? hostArea->getHeight() : 0);
    const int outerBottom = outerAttributes.y + outerAttributes.height + 2 * outerAttributes.border_width;
    const int below = juce::jmax (0, outerBottom - (top + juce::roundToInt (roomHeight * scale)));

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* screen = displays.getDisplayForPoint ({ windowX, top }, true);
    if (screen == nullptr || screen->userArea.isEmpty())
        return std::nullopt;

    const int workBottom = displays.logicalToPhysical (screen->userArea, screen).getBottom();
    return juce::jmax (0, (int) ((workBottom - top - below) / scale));
#else
    juce::ignoreUnused (editor);
    return std::nullopt;
#endif
}
} // namespace AP_EditorScreenRoom
