#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** One stored reply of the online client (`API_Adaptor::Response`), copied by
    value. Declared on its own so that code handing replies around needs only
    this header, not the whole client. The default reply (out-of-range index,
    queued `send`, dropped reply) has type 0, empty text, an empty "response"
    tree, time 0 and an empty URL. */
struct ApiResponse
{
    /** 0 for every reply the client stores. */
    int responseType = 0;
    /** The reply body; for a finished download the local file's full path. */
    juce::String replyText;
    /** The reply converted by `JsonToJuceReader`; no properties and no
        children when the text is empty or not JSON. */
    juce::ValueTree replyTree { "response" };
    /** `juce::Time::getMillisecondCounter` when stored. */
    juce::uint32 receivedTime = 0;
    /** The request it answers, with its form fields; for a download the
        "file" URL of the local file. */
    juce::URL requestUrl;
};
