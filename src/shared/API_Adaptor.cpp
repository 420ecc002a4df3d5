/*
 * Holds the service client's reply store, request queue and process-wide user-data tree, while
 * queued requests are only kept and the thread does nothing. Replies enter through addResponse,
 * which stores them, posts a change message and calls onResponse. Readers copy replies out under
 * the array's lock, and purging drops any reply older than 5000 ms.
 */
#include "shared/API_Adaptor.h"

namespace
{
// No service is configured in this build; queued requests are never sent.
const juce::String placeholderBase { "https://service.invalid/" };

// Function-local statics are built on first use (thread-safely since C++11), so no static
// initialisation order across files matters.
juce::ValueTree& userDataTree()
{
    static juce::ValueTree tree { "userData" };
    return tree;
}

juce::CriticalSection& userDataLock()
{
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

class API_Adaptor::Download {};
class API_Adaptor::StreamGuard {};

API_Adaptor::API_Adaptor()
    : juce::Thread ("API connection")
{
    storedResponses.ensureStorageAllocated (4);
}

API_Adaptor::~API_Adaptor()
{
    // Cleared first so no reply callback can reach an owner being torn down;
    // masterReference.clear() at the end makes every weak reference to this client null.
    onResponse = nullptr;
    signalThreadShouldExit();
    // run() returns at once, so this never has to kill anything.
    stopThread (10000);
    masterReference.clear();
}

void API_Adaptor::addResponse (const juce::URL& url, const juce::String& text)
{
    Response r;
    r.replyText = text;
    r.receivedTime = juce::Time::getMillisecondCounter();
    r.requestUrl = url;
    storedResponses.add (r);
    sendChangeMessage();

    // The callback is copied, so it stays callable even if it reassigns onResponse while running.
    if (auto callback = onResponse)
        callback();
}

API_Adaptor::Response API_Adaptor::getResponse (int index) const
{
    const juce::ScopedLock sl (storedResponses.getLock());
    if (juce::isPositiveAndBelow (index, storedResponses.size()))
        return storedResponses.getReference (index);
    return {};
}

API_Adaptor::Response API_Adaptor::getLatestResponse() const
{
    const juce::ScopedLock sl (storedResponses.getLock());
    if (storedResponses.isEmpty())
        return {};
    return storedResponses.getLast();
}

juce::Array<API_Adaptor::Response> API_Adaptor::getResponses()
{
    const juce::ScopedLock sl (storedResponses.getLock());
    // JUCE's CriticalSection is re-entrant, so purgeOldResponses can take the same lock again
    // here.
    if (storedResponses.size() >= 10)
        purgeOldResponses();

    juce::Array<Response> copy;
    for (auto& r : storedResponses)
        copy.add (r);
    return copy;
}

void API_Adaptor::removeResponse (const Response& response)
{
    const juce::ScopedLock sl (storedResponses.getLock());
    // Walks backwards so a removal doesn't shift the entries still to visit; replies match by full
    // URL text including parameters.
    for (int i = storedResponses.size(); --i >= 0;)
        if (storedResponses.getReference (i).requestUrl.toString (true) == response.requestUrl.toString (true))
            storedResponses.remove (i);
}

void API_Adaptor::purgeOldResponses()
{
    const juce::ScopedLock sl (storedResponses.getLock());
    const auto now = juce::Time::getMillisecondCounter();
    // The uint32 subtraction stays right across counter wrap-around: received at 0xFFFFFF00 with
    // now at 1000 gives 1256 ms.
    for (int i = storedResponses.size(); --i >= 0;)
        if (now - storedResponses.getReference (i).receivedTime > 5000)
            storedResponses.remove (i);
}

void API_Adaptor::clearAll()
{
    storedResponses.clear();
    requestQueue.clear();
}

void API_Adaptor::enqueueRequest (const juce::URL& url, int type, const juce::File& target)
{
    const juce::ScopedLock sl (requestQueue.getLock());
    const auto text = url.toString (true);
    // Duplicates are judged by URL text and type only: the same URL as formPost and as
    // fileDownload makes two entries, while a second target file for a queued download is dropped.
    for (auto& q : requestQueue)
        if (q.requestUrl.toString (true) == text && q.requestType == type)
            return;

    requestQueue.add ({ url, type, target.getFullPathName() });
}

int API_Adaptor::getNumQueuedRequests() const
{
    return requestQueue.size();
}

juce::ValueTree API_Adaptor::requestUserInfoByEmail (const juce::String& email, bool)
{
    enqueueRequest (juce::URL (placeholderBase + "users/get_user_info/").withParameter ("email", email),
                    formPost, {});
    return {};
}

void API_Adaptor::startSession (const juce::String& productName, double version)
{
    enqueueRequest (juce::URL (placeholderBase + "users/start_session/")
                        .withParameter ("product", productName)
                        .withParameter ("version", juce::String (version)),
                    formPost, {});
}

void API_Adaptor::setUserData (const juce::ValueTree& tree)
{
    const juce::ScopedLock sl (userDataLock());
    // ValueTree is a shared handle, so every later getUserData sees edits made through the tree
    // passed here.
    userDataTree() = tree;
}

juce::ValueTree API_Adaptor::getUserData()
{
    const juce::ScopedLock sl (userDataLock());
    return userDataTree();
}

void API_Adaptor::run()
{
}

void API_Adaptor::serviceQueue() {}
void API_Adaptor::timerCallback() {}
void API_Adaptor::finished (juce::URL::DownloadTask*, bool) {}
void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64, juce::int64) {}
void API_Adaptor::exitSignalSent() {}
