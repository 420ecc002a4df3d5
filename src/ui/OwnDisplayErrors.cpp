// The X headers and JUCE's window-system singleton come with JUCE's own
// headers only when asked for before the first of them is included.
#if defined(__linux__)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "ui/OwnDisplayErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace
{
std::atomic<int> numTaken { 0 };

#if JUCE_LINUX
using Handler = int (*) (::Display*, XErrorEvent*);
using SetHandler = Handler (*) (Handler);

std::atomic<::Display*> ownDisplay { nullptr };
std::atomic<Handler> displaced { nullptr };
/** libX11's own setter, kept for the unload (JUCE's table of X functions
    may be gone by then; the library itself stays, the host uses it). */
std::atomic<SetHandler> setHandler { nullptr };

int takeOrHandOn (::Display* display, XErrorEvent* event)
{
    if (display != nullptr && display == ownDisplay.load())
    {
        ++numTaken;
        return 0;
    }

    // A handler put in front of this one that hands on to it again would
    // otherwise go round forever.
    thread_local bool handingOn = false;
    const auto next = displaced.load();
    if (next == nullptr || next == takeOrHandOn || handingOn)
        return 0;

    handingOn = true;
    const int result = next (display, event);
    handingOn = false;
    return result;
}

/** Puts the displaced handler back when the library unloads, unless
    another has come in front since (which may hand on to this one: it is
    left as it is). */
struct Restorer
{
    ~Restorer()
    {
        if (auto set = setHandler.load())
            if (const auto current = set (displaced.load()); current != takeOrHandOn)
                set (current);
    }
};

Restorer restorer;
#endif
} // namespace

namespace OwnDisplayErrors
{
void keepFromHost()
{
#if JUCE_LINUX
    JUCE_ASSERT_MESSAGE_THREAD

    if (juce::JUCEApplicationBase::isStandaloneApp())
        return;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    auto set = juce::X11Symbols::getInstance()->xSetErrorHandler;

    if (display == nullptr || set == nullptr)
        return;

    ownDisplay = display;
    setHandler = set;

    if (const auto previous = set (takeOrHandOn); previous != takeOrHandOn)
        displaced = previous;
#endif
}

int numKept()
{
    return numTaken.load();
}
} // namespace OwnDisplayErrors
