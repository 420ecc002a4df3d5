// JUCE's X11 window system (its display connection and Xlib entry points),
// which juce_gui_basics declares only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/HostedWindows.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>

namespace hosted
{
namespace
{
std::atomic<::Display*> testsOwnDisplay { nullptr };
std::atomic<int> numFatalErrors { 0 }, lastFatalRequestCode { 0 };

int endTheHostOnAnyError (::Display* display, XErrorEvent* event)
{
    if (display != testsOwnDisplay.load())
    {
        ++numFatalErrors;
        lastFatalRequestCode = event != nullptr ? (int) event->request_code : 0;
    }
    return 0;
}
} // namespace

GtkTwoHostErrorHandler::GtkTwoHostErrorHandler()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    testsOwnDisplay = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    numFatalErrors = 0;
    lastFatalRequestCode = 0;
    previous = reinterpret_cast<void*> (juce::X11Symbols::getInstance()->xSetErrorHandler (endTheHostOnAnyError));
}

GtkTwoHostErrorHandler::~GtkTwoHostErrorHandler()
{
    juce::X11Symbols::getInstance()->xSetErrorHandler (reinterpret_cast<XErrorHandler> (previous));
}

int GtkTwoHostErrorHandler::numFatal() const
{
    return numFatalErrors.load();
}

int GtkTwoHostErrorHandler::lastFatalRequest() const
{
    return lastFatalRequestCode.load();
}

void handleEmbeddedViewNotices()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display != nullptr)
    {
        int connection = -1;
        {
            // After the round trip every request sent is done, and every
            // notice it caused is on its way to (or in) JUCE's queue.
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            juce::X11Symbols::getInstance()->xSync (display, False);
            connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
        }
        // JUCE's reader hands every queued notice on now, not when the
        // connection next wakes the message loop.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    }

    // The work the embedding posted in answer.
    orvane::test::runPostedMessages();
}

void closeHostedEditor (juce::AudioProcessor& plugin, std::unique_ptr<juce::AudioProcessorEditor>& editor,
                        juce::Component* windowToClose)
{
    if (editor == nullptr)
        return;

    if (auto* parent = editor->getParentComponent())
        parent->removeChildComponent (editor.get());
    if (windowToClose != nullptr)
        windowToClose->removeFromDesktop();

    handleEmbeddedViewNotices();
    plugin.editorBeingDeleted (editor.get());
    editor.reset();
    settle();
}
} // namespace hosted
