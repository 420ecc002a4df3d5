// The X headers and JUCE's window-system singleton come with JUCE's own
// headers only when asked for before the first of them is included.
#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "ui/WindowSystemInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace
{
#if JUCE_LINUX
::Display* connection()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

/** Dispatches from a message of its own, after the callback that found the
    events has returned. */
class Dispatcher : public juce::AsyncUpdater
{
public:
    void handleAsyncUpdate() override { WindowSystemInput::dispatchWaitingNow(); }
};

Dispatcher& dispatcher()
{
    // Never destroyed: the last view may leave during the process's exit.
    static auto* instance = new Dispatcher();
    return *instance;
}
#endif
} // namespace

namespace WindowSystemInput
{
void handOnWaiting()
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    static double lastLook = 0.0;
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now - lastLook < 1.0)
        return;
    lastLook = now;

    auto* display = connection();
    if (display == nullptr)
        return;

    int waiting = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        // Sends what is buffered and reads what has come, without blocking.
        waiting = juce::X11Symbols::getInstance()->xPending (display);
    }

    if (waiting > 0)
        dispatcher().triggerAsyncUpdate();
#endif
}

void dispatchWaitingNow()
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* display = connection())
        if (numWaiting() > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
#endif
}

int numWaiting()
{
#if JUCE_LINUX
    if (auto* display = connection())
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }
#endif
    return 0;
}
} // namespace WindowSystemInput
