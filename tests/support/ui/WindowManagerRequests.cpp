// The X headers and JUCE's window-system singleton come with JUCE's own
// headers only when asked for before the first of them is included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/ui/WindowManagerRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::test
{
void askWindowManagerToMaximise (juce::Component& window, bool maximise)
{
    auto* peer = window.getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || display == nullptr)
        return;

    using juce::XWindowSystemUtilities::Atoms;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* x = juce::X11Symbols::getInstance();

    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = (::Window) peer->getNativeHandle();
    e.xclient.message_type = Atoms::getCreating (display, "_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = maximise ? 1 : 0; // add or remove
    e.xclient.data.l[1] = (long) Atoms::getCreating (display, "_NET_WM_STATE_MAXIMIZED_VERT");
    e.xclient.data.l[2] = (long) Atoms::getCreating (display, "_NET_WM_STATE_MAXIMIZED_HORZ");
    e.xclient.data.l[3] = 1; // from an application
    x->xSendEvent (display, x->xRootWindow (display, x->xDefaultScreen (display)), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
    x->xSync (display, False);
}
} // namespace orvane::test
