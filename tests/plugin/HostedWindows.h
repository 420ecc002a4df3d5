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
} // namespace hosted
