#pragma once

// The message loop and the windows of hosted plug-ins' editors, for the
// hosted tests. Apart from HostedPlugins.h: its source includes JUCE's X11
// declarations, whose macros clash with juce_dsp.

#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hosted
{
/** Lets posted start-up work (settings, default preset) finish, as a host's
    idle message loop would. */
inline void settle()
{
    orvane::test::runMessageLoopUntil ([] { return false; }, 300);
}

/** JUCE's hosts show a plug-in's view embedded in an XEmbedComponent, which
    answers each notice of the embedded window's new geometry with work
    posted to the message thread that points at itself, and leaves that work
    posted when it is deleted (the work then runs on freed memory). This
    takes every notice the display has sent so far and runs the work posted
    for them, so that a view can go next. Message thread. */
void handleEmbeddedViewNotices();

/** Closes a hosted plug-in's editor as a host closes its window: the
    editor leaves the component that holds it, and `windowToClose` (when
    given) leaves the desktop; once the embedding has handled what the
    display said about that, the plug-in is told and the editor deleted, and
    the plug-in's posted work runs. */
void closeHostedEditor (juce::AudioProcessor& plugin, std::unique_ptr<juce::AudioProcessorEditor>& editor,
                        juce::Component* windowToClose);

/** The X error handler of a GTK 2 host (Ardour's), which ends the process
    on any error it did not ask to trap, on any connection: in place while
    this lives (the test program's own comes back after), it counts the
    errors of every connection but the test's own JUCE one (a hosted
    plug-in's), each of which would have ended such a host. Message
    thread. */
class GtkTwoHostErrorHandler
{
public:
    GtkTwoHostErrorHandler();
    ~GtkTwoHostErrorHandler();

    /** Errors that would have ended the host so far, and the request code
        of the last (0 for none). */
    int numFatal() const;
    int lastFatalRequest() const;

private:
    void* previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE (GtkTwoHostErrorHandler)
};
} // namespace hosted
