/*
 * Sends form POSTs to a configured web service and keeps their parsed replies for the owner to
 * collect. A request either runs at once on the caller's thread (`send`, `sendAndStore`,
 * `sendAndConvert`) or goes into `requestQueue`, which `run` drains one entry at a time on the
 * client's own thread. The 100 ms timer restarts that thread when entries arrive while it is
 * ending. Every network call goes through `runExchange`, which registers its stream with the
 * shared `StreamGuard` so a stop signal or the time-out can cut it off. Replies land in
 * `storedResponses`, keyed by address without fields, and are purged once they are older than
 * `maxResponseAgeMs`.
 */
#include "services/API_Adaptor.h"

#include "services/API_AdaptorInternals.h"
#include "services/MySharedData.h"
#include "shared/JsonToJuceReader.h"
#include "shared/Notices.h"
#include "shared/SafeValueTreeReader.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"
#include "shared/XmlTextCheck.h"

#include <mutex>
#include <vector>

//==============================================================================
namespace
{
// Used whenever no valid address is configured; its ".invalid" host makes `isUnreachable` refuse
// every request before any stream is opened.
const juce::String placeholderServiceAddress { "https://api.keldwright.invalid/" };

/** Scheme and host of an address ("http", "127.0.0.1"); the host keeps the
    brackets of an IPv6 literal. */
struct AddressParts
{
    juce::String scheme, host;
    bool valid = false;
};

AddressParts splitAddress (const juce::String& address)
{
    AddressParts parts;

    if (! address.contains ("://"))
        return parts;

    parts.scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    const auto authority = address.fromFirstOccurrenceOf ("://", false, false)
                               .upToFirstOccurrenceOf ("/", false, false)
                               .upToFirstOccurrenceOf ("?", false, false);

    // Rejecting "@" keeps a "user@host" form from having its user part taken as the host; blanks
    // and backslashes are refused as well.
    if (authority.isEmpty() || authority.containsAnyOf ("@ \t\r\n\\"))
        return parts;

    // A bracketed IPv6 literal keeps its brackets and drops only the port. "[::1]:8080" gives
    // "[::1]", which is the spelling `isLoopbackHost` compares against.
    parts.host = authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                                : authority.upToFirstOccurrenceOf (":", false, false);
    parts.valid = parts.host.isNotEmpty();
    return parts;
}

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost") || host == "[::1]";
}

/** A usable base address ending in "/", or empty. Passwords travel to it, so
    it must be https unless it is this machine. */
juce::String validatedServiceAddress (juce::String address)
{
    address = address.trim();

    if (address.isEmpty() || address.containsAnyOf ("?#"))
        return {};

    if (! address.endsWithChar ('/'))
        address << '/';

    const auto parts = splitAddress (address);

    if (! parts.valid)
        return {};

    if (parts.scheme == "https" || (parts.scheme == "http" && isLoopbackHost (parts.host)))
        return address;

    return {};
}
} // namespace

namespace api_adaptor_detail
{
// A single function-local static shared by every client in the process. Each read below takes its
// lock, because the tree can be replaced from another thread.
UserDataHolder& userDataHolder()
{
    static UserDataHolder holder;
    return holder;
}

juce::var readUserField (const juce::Identifier& name, const juce::var& fallback = {})
{
    auto& holder = userDataHolder();
    const juce::ScopedLock sl (holder.lock);
    return holder.tree.getProperty (name, fallback);
}

bool userHasField (const juce::Identifier& name)
{
    auto& holder = userDataHolder();
    const juce::ScopedLock sl (holder.lock);
    return holder.tree.hasProperty (name);
}

juce::String userEmail()
{
    return readUserField ("email").toString();
}

int userId()
{
    // Gives -1 when the tree has no "id" property, the same value callers treat as signed out.
    return (int) readUserField ("id", -1);
}

/** True for addresses that are never contacted: anything but http(s), and the
    reserved ".invalid" domain of the placeholder. */
bool isUnreachable (const juce::URL& url)
{
    // `toString (false)` leaves out the form fields, so only scheme and authority are checked.
    const auto parts = splitAddress (url.toString (false));

    if (! parts.valid || (parts.scheme != "http" && parts.scheme != "https"))
        return true;

    // Any host under the reserved ".invalid" domain, the placeholder included, is never contacted.
    return parts.host.endsWithIgnoreCase (".invalid");
}
} // namespace api_adaptor_detail

using namespace api_adaptor_detail;

//==============================================================================
juce::String API_Adaptor::replyTextFromBytes (const void* data, size_t size)
{
    // Null data or zero size gives an empty string rather than reading anything.
    if (data == nullptr || size == 0)
        return {};

    auto* bytes = static_cast<const char*> (data);
    size_t length = 0;

    // Only the bytes before the first zero are used: "ok\0junk" with size 7 gives a length of 2.
    while (length < size && bytes[length] != 0)
        ++length;

    if (length >= 3 && (juce::uint8) bytes[0] == 0xef && (juce::uint8) bytes[1] == 0xbb
        && (juce::uint8) bytes[2] == 0xbf)
    {
        bytes += 3;
        length -= 3;
    }

    // A length above `int`'s range can't be passed to the JUCE calls below, so it is treated like
    // an empty reply.
    if (length == 0 || length > (size_t) std::numeric_limits<int>::max())
        return {};

    if (juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return juce::String::fromUTF8 (bytes, (int) length);

    // For text that is not valid UTF-8, each byte becomes one code point (Latin-1), and a
    // terminating zero is added for the UTF-32 pointer.
    std::vector<juce::juce_wchar> wide;
    wide.reserve (length + 1);

    for (size_t i = 0; i < length; ++i)
        wide.push_back ((juce::juce_wchar) (juce::uint8) bytes[i]);

    wide.push_back (0);
    return juce::String (
        juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (wide.data())));
}

// Returns early, with only the fields set so far, when the address is unreachable, the request was
// cancelled or the connection fails. `ok` is set only for a complete 2xx body within the size
// limit.
API_Adaptor::Exchange API_Adaptor::runExchange (const juce::URL& url, bool usePost, int timeoutMs, StreamGuard& guard,
                                                const void* owner, const std::function<bool()>& cancelled)
{
    Exchange result;

    if (isUnreachable (url))
        return result;

    juce::WebInputStream stream (url, usePost);
    stream.withConnectionTimeout (timeoutMs);

    // A redirect could carry the form (a password) somewhere else, maybe in
    // clear; the service answers directly or the request fails.
    stream.withNumRedirectsToFollow (0);

    // A whole exchange is cut off after twice its time-out.
    guard.add (&stream, owner, juce::Time::getMillisecondCounter() + (juce::uint32) (2 * timeoutMs));

    // Removes the stream from the guard on every return path, so the guard never keeps a pointer
    // to this stack-local stream after it is gone.
    struct Unregister
    {
        StreamGuard& g;
        juce::WebInputStream* s;
        ~Unregister() { g.remove (s); }
    } unregister { guard, &stream };

    // A stop that came before the stream was registered.
    if (cancelled != nullptr && cancelled())
        return result;

    if (! stream.connect (nullptr))
        return result;

    result.status = stream.getStatusCode();
    // Any positive status counts as answered, even a 404; success is decided separately below.
    result.answered = result.status > 0;

    juce::MemoryBlock body;
    juce::HeapBlock<char> buffer (16384);
    bool tooLong = false;

    while (! stream.isExhausted())
    {
        const int n = stream.read (buffer.get(), 16384);

        if (n <= 0)
            break;

        // The check comes before the append, so `body` never grows past `maxReplyBytes`. With 100
        // bytes of room left, a 16384-byte read sets `tooLong` and the whole reply fails.
        if (body.getSize() + (size_t) n > (size_t) maxReplyBytes)
        {
            tooLong = true;
            break;
        }

        body.append (buffer.get(), (size_t) n);
    }

    // Cancellation is asked again here, so a stop that arrives during reading discards an
    // otherwise complete reply.
    result.ok = ! tooLong && ! stream.isError() && result.status >= 200 && result.status <= 299
                && ! (cancelled != nullptr && cancelled());

    if (result.ok)
        result.text = replyTextFromBytes (body.getData(), body.getSize());

    return result;
}

//==============================================================================
API_Adaptor::API_Adaptor() : juce::Thread ("API connection"), streamGuard (StreamGuard::get())
{
    storedResponses.ensureStorageAllocated (4);
    juce::Thread::addListener (this);

    // An existing crash log is sent from the constructor, so every new client checks for one.
    if (userAppFolder.getChildFile ("crashLog").existsAsFile())
        sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    {
        // Setting the flag under `threadStartLock` means no `startThreadUnlessShuttingDown` call
        // can start the thread after this block.
        const juce::ScopedLock sl (threadStartLock);
        shuttingDown = true;
    }
    stopTimer();

    // Cancels a request in flight (exitSignalSent), so the thread ends on its
    // own well within the time-out.
    stopThread (10000);
    juce::Thread::removeListener (this);
    masterReference.clear();

    // The tasks are moved out under the lock and deleted after it is released, so the lock is not
    // held while each deletion waits for its thread.
    std::vector<std::unique_ptr<Download>> tasks;
    {
        const juce::ScopedLock sl (downloadLock);
        tasks.swap (downloadTasks);
    }
    // Deleting a task cancels it and waits for its thread; no lock is held.
    tasks.clear();

    storedResponses.clear();
    requestQueue.clear();
}

// Cancels every stream registered under this client, including synchronous posts running on
// callers' threads, because `post` registers them with `this` as owner.
void API_Adaptor::exitSignalSent()
{
    streamGuard->cancelAllOf (this);
}

//==============================================================================
juce::String API_Adaptor::getServiceAddress()
{
    // The environment variable is read on every call. When it is set but invalid, the placeholder
    // is used and the settings file is not consulted.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("ORVANE_SERVICE_URL", {});

    if (fromEnvironment.isNotEmpty())
    {
        const auto address = validatedServiceAddress (fromEnvironment);
        return address.isNotEmpty() ? address : placeholderServiceAddress;
    }

    // Read once per process by this static initialiser; later edits to the settings file are not
    // seen.
    static const juce::String fromSettings = []
    {
        const auto stored = SafeValueTreeReader::readFromFile (settingsFolder.getChildFile ("Online.settings"));
        return validatedServiceAddress (stored.getProperty ("serviceAddress").toString());
    }();

    return fromSettings.isNotEmpty() ? fromSettings : placeholderServiceAddress;
}

juce::URL API_Adaptor::getServiceUrl (const juce::String& path)
{
    return juce::URL (getServiceAddress() + path);
}

juce::String API_Adaptor::getServicePath (const juce::URL& url)
{
    const auto base = getServiceAddress();
    const auto address = url.toString (false);
    return address.startsWith (base) ? address.substring (base.length()) : juce::String();
}

bool API_Adaptor::isServicePath (const juce::URL& url, const char* path)
{
    return getServicePath (url) == path;
}

//==============================================================================
API_Adaptor::Exchange API_Adaptor::post (const juce::URL& url, int timeoutMs)
{
    // `takeUpload` removes the key, so a later post of the same URL counts as an upload only if it
    // was noted again.
    const bool uploading = takeUpload (url);

    if (uploading)
        ++uploadsInFlight;

    // A request made on a worker thread of the caller's (a purchase, say)
    // also ends as soon as that thread is asked to stop, so its owner never
    // waits out the time-out to join it.
    struct CallerStop : juce::Thread::Listener
    {
        CallerStop (StreamGuard& g, juce::Thread* t) : guard (g), thread (t)
        {
            if (thread != nullptr)
                thread->addListener (this);
        }

        ~CallerStop() override
        {
            if (thread != nullptr)
                thread->removeListener (this);
        }

        void exitSignalSent() override { guard.cancelAllOnThread (thread); }

        StreamGuard& guard;
        juce::Thread* thread;
    };

    auto* caller = juce::Thread::getCurrentThread();

    // The client's own thread is already covered by `exitSignalSent`, so a listener is attached
    // only to some other caller thread.
    if (caller == this)
        caller = nullptr;

    CallerStop callerStop (*streamGuard, caller);

    // A stop of either this client's thread or the calling thread cancels the exchange.
    auto result = runExchange (url, true, timeoutMs, *streamGuard, this,
                               [this, caller]
                               { return threadShouldExit() || (caller != nullptr && caller->threadShouldExit()); });

    if (uploading)
        --uploadsInFlight;

    return result;
}

void API_Adaptor::noteUpload (const juce::URL& url)
{
    const juce::ScopedLock sl (uploadKeysLock);
    uploadKeys.add (url.toString (true));
}

bool API_Adaptor::takeUpload (const juce::URL& url)
{
    const juce::ScopedLock sl (uploadKeysLock);
    const auto index = uploadKeys.indexOf (url.toString (true));

    if (index < 0)
        return false;

    uploadKeys.remove (index);
    return true;
}

void API_Adaptor::enqueueRequest (const juce::URL& url, int type, const juce::File& target)
{
    // Once destruction has begun, new requests are dropped silently.
    if (shuttingDown)
        return;

    const auto key = url.toString (true);

    {
        const juce::ScopedLock sl (requestQueue.getLock());

        // The duplicate check compares the full URL text, fields included. An entry already taken
        // by `run` is no longer in the array, so it does not count.
        for (int i = requestQueue.size(); --i >= 0;)
            if (requestQueue.getReference (i).requestUrl.toString (true) == key)
                return;

        requestQueue.add ({ url, type, target == juce::File() ? juce::String() : target.getFullPathName() });
    }

    // A thread that is just ending may refuse to start; the timer tries again.
    if ((isThreadRunning() || ! startThreadUnlessShuttingDown()) && ! shuttingDown)
        startTimer (100);
}

bool API_Adaptor::startThreadUnlessShuttingDown()
{
    // Shares the lock with the destructor's `shuttingDown` write, so the check and the start
    // happen as one step.
    const juce::ScopedLock sl (threadStartLock);
    return ! shuttingDown && startThread();
}

int API_Adaptor::getNumQueuedRequests() const
{
    return requestQueue.size();
}

void API_Adaptor::run()
{
    // Keeps the queue serviced once this thread ends. Started unconditionally:
    // starting takes the timers' lock, while asking whether it runs would read
    // the period the message thread writes, without it.
    startTimer (100);

    while (! threadShouldExit())
    {
        QueuedRequest entry;

        {
            const juce::ScopedLock sl (requestQueue.getLock());

            // An empty queue ends the thread. The timer started above restarts it for entries that
            // arrive afterwards.
            if (requestQueue.isEmpty())
                return;

            // The entry is removed under the lock, before the slow network call, so the lock is
            // never held across it.
            entry = requestQueue.removeAndReturn (0);
        }

        if (entry.requestType == fileDownload)
        {
            startDownloadTask (entry.requestUrl, juce::File (entry.targetPath));
            sendChangeMessage();
        }
        else
        {
            const auto reply = post (entry.requestUrl, queuedTimeoutMs);

            // Asked to stop: the reply is discarded without a change message.
            if (threadShouldExit())
                return;

            // Reached only when no stop was requested; the reply is stored, with its `onResponse`
            // call, before listeners are told.
            addResponse (entry.requestUrl, reply.text);
            sendChangeMessage();
        }

        // Runs after each entry, so untaken replies age out even while the queue is busy.
        purgeOldResponses();
    }
}

void API_Adaptor::timerCallback()
{
    // Waits until the thread has fully ended, because a thread still running can't be restarted.
    // `serviceQueue` then picks up requests queued meanwhile.
    if (isThreadRunning())
        return;

    stopTimer();
    serviceQueue();
}

void API_Adaptor::serviceQueue()
{
    if (getNumQueuedRequests() > 0)
        startThreadUnlessShuttingDown();

    purgeOldResponses();
}

API_Adaptor::Response API_Adaptor::send (const juce::URL& url, bool synchronous)
{
    if (! synchronous)
    {
        enqueueRequest (url, formPost, {});
        return {};
    }

    // The reply is stored before the change message, so listeners find it; a dropped reply makes
    // the caller get the default Response.
    auto stored = sendAndStore (url, sendTimeoutMs);
    sendChangeMessage();
    return stored != nullptr ? *stored : Response();
}

std::unique_ptr<API_Adaptor::Response> API_Adaptor::sendAndStore (const juce::URL& url, int timeoutMs)
{
    const auto reply = post (url, timeoutMs);
    return storeResponse (url, reply.text);
}

juce::ValueTree API_Adaptor::sendAndConvert (const juce::URL& url, int timeoutMs, const juce::Identifier& treeType)
{
    const auto reply = post (url, timeoutMs);
    juce::ValueTree tree (treeType);
    JsonToJuceReader().parse (reply.text, tree);
    return tree;
}

//==============================================================================
void API_Adaptor::addResponse (const juce::URL& url, const juce::String& text)
{
    storeResponse (url, text);
}

std::unique_ptr<API_Adaptor::Response> API_Adaptor::storeResponse (const juce::URL& url, const juce::String& text)
{
    // Once a stop or shutdown has begun, and for texts starting with "file", nothing is stored or
    // reported and a null pointer is returned.
    if (threadShouldExit() || shuttingDown)
        return {};

    if (text.startsWith ("file"))
        return {};

    auto response = std::make_unique<Response>();
    response->replyText = text;
    response->requestUrl = url;
    JsonToJuceReader().parse (text, response->replyTree);
    response->receivedTime = juce::Time::getMillisecondCounter();

    {
        const juce::ScopedLock sl (storedResponses.getLock());
        // The key leaves out fields, so a new reply for a path replaces older ones for that path
        // whatever their fields. `removeResponse`, by contrast, matches the full text.
        const auto key = url.toString (false);

        for (int i = storedResponses.size(); --i >= 0;)
            if (storedResponses.getReference (i).requestUrl.toString (false) == key)
                storedResponses.remove (i);

        // The stored tree is never handed out: readers get deep copies.
        auto stored = *response;
        stored.replyTree = response->replyTree.createCopy();
        storedResponses.add (stored);
    }

    // The callback is copied under its lock and called after releasing it, so it may call
    // `setOnResponse` or take long without blocking writers.
    std::function<void()> callback;
    {
        const juce::ScopedLock sl (responseCallbackLock);
        callback = onResponse;
    }

    if (callback)
        callback();

    return response;
}

void API_Adaptor::setOnResponse (std::function<void()> callback)
{
    const juce::ScopedLock sl (responseCallbackLock);
    onResponse = std::move (callback);
}

namespace
{
API_Adaptor::Response copyOf (const API_Adaptor::Response& r)
{
    auto copy = r;
    copy.replyTree = r.replyTree.createCopy();
    return copy;
}
} // namespace

API_Adaptor::Response API_Adaptor::getResponse (int index) const
{
    const juce::ScopedLock sl (storedResponses.getLock());

    // `isPositiveAndBelow` also rejects negative indexes, which give the default Response.
    if (juce::isPositiveAndBelow (index, storedResponses.size()))
        return copyOf (storedResponses.getReference (index));

    return {};
}

API_Adaptor::Response API_Adaptor::getLatestResponse() const
{
    const juce::ScopedLock sl (storedResponses.getLock());

    if (storedResponses.isEmpty())
        return {};

    return copyOf (storedResponses.getReference (storedResponses.size() - 1));
}

juce::Array<API_Adaptor::Response> API_Adaptor::getResponses()
{
    const juce::ScopedLock sl (storedResponses.getLock());

    // `purgeOldResponses` takes the same lock again; `juce::CriticalSection` is re-entrant, so
    // this does not deadlock.
    if (storedResponses.size() >= 10)
        purgeOldResponses();

    juce::Array<Response> copy;
    copy.ensureStorageAllocated (storedResponses.size());

    for (auto& r : storedResponses)
        copy.add (copyOf (r));

    return copy;
}

void API_Adaptor::removeResponse (const Response& response)
{
    // Built before taking the lock; matching uses the full URL text with fields and ignores case.
    const auto key = response.requestUrl.toString (true);
    const juce::ScopedLock sl (storedResponses.getLock());

    for (int i = storedResponses.size(); --i >= 0;)
        if (storedResponses.getReference (i).requestUrl.toString (true).equalsIgnoreCase (key))
            storedResponses.remove (i);
}

void API_Adaptor::purgeOldResponses()
{
    const juce::ScopedLock sl (storedResponses.getLock());
    const auto now = juce::Time::getMillisecondCounter();

    // A reply received at 6500 ms is removed at 12000 ms, since 5500 exceeds 5000.
    for (int i = storedResponses.size(); --i >= 0;)
        if (now - storedResponses.getReference (i).receivedTime > maxResponseAgeMs)
            storedResponses.remove (i);
}

void API_Adaptor::clearAll()
{
    // Each array is cleared under its own lock, so the two clears are not one atomic step for
    // other threads.
    storedResponses.clear();
    requestQueue.clear();
}
