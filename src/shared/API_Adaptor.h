#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

/** Client of the maker's online service, one per owner (each processor has its
    own).

    This build carries the client's shape only: requests are accepted and
    dropped, nothing is sent over the network and no thread work is done. Stored
    replies, the reply callback and the process-wide user-data tree behave as the
    owners expect, so callers and their tests run unchanged. */
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread
{
public:
    /** Kinds of queued request. Stored values; append only. */
    enum RequestType
    {
        formPost = 1,
        fileDownload = 3
    };

    /** One stored reply, copied by value. */
    struct Response
    {
        int responseType = 0;
        juce::String replyText;
        juce::ValueTree replyTree { "response" };
        juce::uint32 receivedTime = 0;
        juce::URL requestUrl;
    };

    /** One queue entry. */
    struct QueuedRequest
    {
        juce::URL requestUrl;
        int requestType = formPost;
        juce::String targetPath;
    };

    /** Message thread (or the owner's thread). Does not start the thread. */
    API_Adaptor();
    ~API_Adaptor() override;

    /** Called after every stored reply on the thread that stored it. Empty by
        default; owners bind it to their reply handler. */
    std::function<void()> onResponse;

    /** Stored replies, oldest first. */
    juce::Array<Response, juce::CriticalSection> storedResponses;

    /** Parses nothing here: stores `text` with an empty "response" tree, then
        sends a change message and calls `onResponse`. Any thread. */
    void addResponse (const juce::URL& url, const juce::String& text);

    /** The stored reply at `index`, or a default Response. Any thread. */
    Response getResponse (int index) const;

    /** The newest stored reply, or a default Response. Any thread. */
    Response getLatestResponse() const;

    /** A copy of all stored replies; first purges old ones when 10 or more are stored. */
    juce::Array<Response> getResponses();

    /** Removes every stored reply for the same request URL (with parameters). */
    void removeResponse (const Response& response);

    /** Removes replies older than 5000 ms. */
    void purgeOldResponses();

    /** Empties the stored replies and the queue. */
    void clearAll();

    /** Queues a request unless an identical one is queued. Inert: nothing is sent. */
    void enqueueRequest (const juce::URL& url, int type, const juce::File& target);

    /** Number of requests waiting (tests and owners). */
    int getNumQueuedRequests() const;

    /** Queues a request for the signed-in user's account information (never sent here). */
    void requestUserInfoByEmail (const juce::String& email);

    /** Queues a usage-session request for `productName` at framework `version` (never sent here). */
    void startSession (const juce::String& productName, double version);

    /** Replaces the process-wide user-data tree (shares the object, not a copy). */
    static void setUserData (const juce::ValueTree& tree);

    /** The process-wide user-data tree ("userData" until replaced). */
    static juce::ValueTree getUserData();

    /** juce::ChangeListener: nothing. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** juce::Thread: serves nothing in this build and returns at once. */
    void run() override;

private:
    juce::Array<QueuedRequest, juce::CriticalSection> requestQueue;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
