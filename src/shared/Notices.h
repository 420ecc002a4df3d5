#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Shows a short self-dismissing notice to the user.

    Any thread, the audio thread included: off the message thread the text
    (up to Notices::maxNoticeLength bytes of UTF-8) is copied into a fixed
    lock-free ring and delivered later on the message thread; nothing is
    allocated and nothing blocks. When the ring is full the notice is dropped. */
void showDisplayMessage (const juce::String& text);

/** The same for a UTF-8 text; chosen for literals, so that audio-thread
    callers build no juce::String. */
void showDisplayMessage (const char* text);

/** The delivery side of showDisplayMessage. All members: message thread. */
struct Notices
{
    /** Receives each delivered notice on the message thread. */
    using Sink = std::function<void (const juce::String&)>;

    static constexpr int maxNoticeLength = 255;
    static constexpr int ringSize = 64;

    /** Installs a sink and returns the previous one; an empty sink restores
        the default, which records the texts. */
    static Sink setSink (Sink newSink);

    /** Delivers every pending notice to the sink now. */
    static void flushPending();

    /** Starts the timer that delivers notices posted from other threads.
        Idempotent; called by whatever first runs on the message thread. */
    static void startDelivery();

    /** The texts the default sink recorded, oldest first (at most 32). */
    static juce::StringArray getRecorded();
    static void clearRecorded();
};
