// The X headers and JUCE's window-system singleton come with JUCE's own
// headers only when asked for before the first of them is included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/ui/WindowManagerRequests.h"

#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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

namespace
{
/** Sends JUCE's own requests to the display server and waits for its reply:
    every notice the server sent JUCE until then is read off the connection
    and handed on. */
void syncJuce()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }
    readWindowEvents();
}
} // namespace

bool waitForWindowManager (juce::Component& window, int timeoutMs)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;

    // JUCE's requests reach the server (which hands them to the window
    // manager) before the question does.
    syncJuce();

    auto& x = *juce::X11Symbols::getInstance();
    auto* own = x.xOpenDisplay (nullptr);
    if (own == nullptr)
        return false;

    const auto handle = (::Window) peer->getNativeHandle();
    const auto state = x.xInternAtom (own, "_NET_WM_STATE", False);
    x.xSelectInput (own, handle, PropertyChangeMask);

    // Taking away a state the window never has: the window manager changes
    // nothing but writes the window's state again, which it does only once
    // it has dealt with everything the server handed it before.
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = handle;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0; // remove
    e.xclient.data.l[1] = (long) x.xInternAtom (own, "_NET_WM_STATE_ABOVE", False);
    e.xclient.data.l[3] = 1; // from an application
    x.xSendEvent (own, x.xRootWindow (own, x.xDefaultScreen (own)), False,
                  SubstructureRedirectMask | SubstructureNotifyMask, &e);
    x.xSync (own, False);

    const bool answered = runMessageLoopUntil (
        [&]
        {
            while (x.xPending (own) > 0)
            {
                XEvent notice {};
                x.xNextEvent (own, &notice);
                if (notice.type == PropertyNotify && notice.xproperty.window == handle
                    && notice.xproperty.atom == state)
                    return true;
            }
            return false;
        },
        timeoutMs);

    x.xCloseDisplay (own);

    // What the window manager told JUCE before it answered.
    syncJuce();
    return answered;
}

bool waitUntilAtRest (juce::Component& window, const std::function<bool()>& condition, int timeoutMs)
{
    const auto contentBounds = [&window]
    {
        juce::Array<juce::Rectangle<int>> bounds;
        for (auto* child : window.getChildren())
            bounds.add (child->getBounds());
        return bounds;
    };

    return runMessageLoopUntil (
        [&]
        {
            if (window.getPeer() == nullptr || ! runPostedMessages (timeoutMs))
                return false;

            const auto before = window.getScreenBounds();
            const auto contentBefore = contentBounds();

            if (! waitForWindowManager (window, timeoutMs) || ! runPostedMessages (timeoutMs))
                return false;

            auto* peer = window.getPeer();
            const auto onScreen = peer != nullptr ? askWindowBounds (*peer) : std::nullopt;
            return onScreen && *onScreen == window.getScreenBounds() && window.getScreenBounds() == before
                   && contentBounds() == contentBefore && condition();
        },
        timeoutMs);
}

CompositingManagerStandIn::CompositingManagerStandIn() : owner (std::make_unique<juce::Component>())
{
    // An unmapped window of this process's is enough to own a selection.
    owner->setBounds (0, 0, 1, 1);
    owner->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    auto* peer = owner->getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* x = juce::X11Symbols::getInstance();
    const auto name = "_NET_WM_CM_S" + juce::String (x->xDefaultScreen (display));
    x->xSetSelectionOwner (display, juce::XWindowSystemUtilities::Atoms::getCreating (display, name.toRawUTF8()),
                           (::Window) peer->getNativeHandle(), CurrentTime);
    x->xSync (display, False);
}

CompositingManagerStandIn::~CompositingManagerStandIn()
{
    // The selection goes with the window that owns it.
    owner->removeFromDesktop();
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }
}
} // namespace orvane::test
