#include "services/API_Adaptor.h"

#include "services/MySharedData.h"
#include "shared/JsonToJuceReader.h"
#include "shared/Notices.h"
#include "shared/SafeValueTreeReader.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"
#include "shared/XmlTextCheck.h"

#include <mutex>
#include <vector>

#if JUCE_LINUX
#include <langinfo.h>
#include <locale.h>
#endif

//==============================================================================
/** Every network stream a client waits on is registered here, so that it can be
    cancelled from another thread: when its owner stops (client thread exit,
    download deleted) and when it runs past its deadline. The watch thread
    covers what curl's own time-outs don't (a server that trickles bytes
    forever). One guard is shared by all clients of the module; it lives while
    any client (or a client-less call) holds it. */
class API_Adaptor::StreamGuard : private juce::Thread
{
public:
    StreamGuard() : juce::Thread ("API watchdog") {}

    ~StreamGuard() override
    {
        signalThreadShouldExit();
        notify();
        // The watch loop never blocks for long, so this never kills it.
        stopThread (10000);
    }

    static std::shared_ptr<StreamGuard> get()
    {
        static std::mutex mutex;
        static std::weak_ptr<StreamGuard> shared;

        const std::lock_guard<std::mutex> lock (mutex);

        if (auto existing = shared.lock())
            return existing;

        auto created = std::make_shared<StreamGuard>();
        shared = created;
        return created;
    }

    /** `deadline` is a millisecond-counter value; 0 means none. */
    void add (juce::WebInputStream* stream, const void* owner, juce::uint32 deadline)
    {
        {
            const juce::ScopedLock sl (lock);
            entries.push_back ({ stream, owner, juce::Thread::getCurrentThread(), deadline, false });
        }

        if (! isThreadRunning())
            startThread (juce::Thread::Priority::low);

        notify();
    }

    void remove (juce::WebInputStream* stream)
    {
        const juce::ScopedLock sl (lock);

        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->stream == stream)
            {
                entries.erase (it);
                return;
            }
    }

    void clearDeadline (juce::WebInputStream* stream)
    {
        const juce::ScopedLock sl (lock);

        for (auto& e : entries)
            if (e.stream == stream)
                e.deadline = 0;
    }

    void cancelAllOf (const void* owner)
    {
        const juce::ScopedLock sl (lock);

        for (auto& e : entries)
            if (e.owner == owner && ! e.cancelled)
                cancel (e);
    }

    /** Cancels the streams that `thread` waits on. */
    void cancelAllOnThread (const juce::Thread* thread)
    {
        const juce::ScopedLock sl (lock);

        for (auto& e : entries)
            if (e.caller == thread && ! e.cancelled)
                cancel (e);
    }

private:
    struct Entry
    {
        juce::WebInputStream* stream;
        const void* owner;
        const juce::Thread* caller; ///< the thread waiting on the stream (null: not a juce::Thread)
        juce::uint32 deadline;
        bool cancelled;
    };

    static void cancel (Entry& e)
    {
        e.cancelled = true;
        e.stream->cancel();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            {
                const juce::ScopedLock sl (lock);
                const auto now = juce::Time::getMillisecondCounter();

                for (auto& e : entries)
                    if (! e.cancelled && e.deadline != 0 && (juce::int32) (now - e.deadline) >= 0)
                        cancel (e);
            }

            wait (200);
        }
    }

    juce::CriticalSection lock;
    std::vector<Entry> entries;
};

/** Result of one request. */
struct API_Adaptor::Exchange
{
    /** The server answered with a status line. */
    bool answered = false;
    /** A complete reply with a status in 200..299 arrived. */
    bool ok = false;
    int status = 0;
    /** The reply body when `ok`, else empty. */
    juce::String text;
};

//==============================================================================
namespace
{
const juce::String placeholderServiceAddress { "https://api.keldwright.invalid/" };

struct UserDataHolder
{
    juce::CriticalSection lock;
    juce::ValueTree tree { "userData" };
};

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
    return (int) readUserField ("id", -1);
}

/** Process-wide once-flags (one per loaded module). */
std::atomic<bool> sessionStarted { false };
std::atomic<bool> crashLogSent { false };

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

    if (authority.isEmpty() || authority.containsAnyOf ("@ \t\r\n\\"))
        return parts;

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

/** True for addresses that are never contacted: anything but http(s), and the
    reserved ".invalid" domain of the placeholder. */
bool isUnreachable (const juce::URL& url)
{
    const auto parts = splitAddress (url.toString (false));

    if (! parts.valid || (parts.scheme != "http" && parts.scheme != "https"))
        return true;

    return parts.host.endsWithIgnoreCase (".invalid");
}

bool isInsideDataRoots (const juce::File& file)
{
    return file.isAChildOf (userAppFolder) || file.isAChildOf (commonAppFolder);
}

juce::String operatingSystemField()
{
    return juce::SystemStats::getOperatingSystemName()
           + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}

// "<territory> <language>-<territory>" as the user's environment names them.
// On Linux SystemStats reads these by switching the whole process to the
// user's locale and never switches it back, which would change how the host
// prints and parses numbers from then on; a locale object of our own leaves
// the process locale alone.
juce::String regionField()
{
#if JUCE_LINUX
    auto locale = ::newlocale (LC_ALL_MASK, "", static_cast<locale_t> (nullptr));

    if (locale == static_cast<locale_t> (nullptr))
        locale = ::newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));

    if (locale == static_cast<locale_t> (nullptr))
        return {};

    const auto territory = juce::String::fromUTF8 (::nl_langinfo_l (_NL_IDENTIFICATION_TERRITORY, locale));
    auto language = juce::String::fromUTF8 (::nl_langinfo_l (_NL_IDENTIFICATION_LANGUAGE, locale));
    ::freelocale (locale);

    if (territory.isNotEmpty())
        language << "-" << territory;

    return territory + " " + language;
#else
    return juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getDisplayLanguage();
#endif
}

juce::String applicationName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return {};
}

juce::String parameterValue (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}
} // namespace

//==============================================================================
juce::String API_Adaptor::replyTextFromBytes (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    auto* bytes = static_cast<const char*> (data);
    size_t length = 0;

    while (length < size && bytes[length] != 0)
        ++length;

    if (length >= 3 && (juce::uint8) bytes[0] == 0xef && (juce::uint8) bytes[1] == 0xbb
        && (juce::uint8) bytes[2] == 0xbf)
    {
        bytes += 3;
        length -= 3;
    }

    if (length == 0 || length > (size_t) std::numeric_limits<int>::max())
        return {};

    if (juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return juce::String::fromUTF8 (bytes, (int) length);

    std::vector<juce::juce_wchar> wide;
    wide.reserve (length + 1);

    for (size_t i = 0; i < length; ++i)
        wide.push_back ((juce::juce_wchar) (juce::uint8) bytes[i]);

    wide.push_back (0);
    return juce::String (
        juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (wide.data())));
}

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
    result.answered = result.status > 0;

    juce::MemoryBlock body;
    juce::HeapBlock<char> buffer (16384);
    bool tooLong = false;

    while (! stream.isExhausted())
    {
        const int n = stream.read (buffer.get(), 16384);

        if (n <= 0)
            break;

        if (body.getSize() + (size_t) n > (size_t) maxReplyBytes)
        {
            tooLong = true;
            break;
        }

        body.append (buffer.get(), (size_t) n);
    }

    result.ok = ! tooLong && ! stream.isError() && result.status >= 200 && result.status <= 299
                && ! (cancelled != nullptr && cancelled());

    if (result.ok)
        result.text = replyTextFromBytes (body.getData(), body.getSize());

    return result;
}

//==============================================================================
/** One download on a thread of its own, written through a temporary file: the
    target appears (or is replaced) only when the whole body arrived with a
    success status. */
class API_Adaptor::Download : public juce::URL::DownloadTask,
                              private juce::Thread
{
public:
    Download (API_Adaptor& ownerToUse, const juce::URL& urlToFetch, const juce::File& taskTarget,
              std::shared_ptr<StreamGuard> guardToUse, bool mustBeXml)
        : juce::Thread ("API download"), owner (ownerToUse), url (urlToFetch), guard (std::move (guardToUse)),
          checkXml (mustBeXml)
    {
        targetLocation = taskTarget;
        writeFile = taskTarget.getFileExtension() == ".tmp"
                        ? taskTarget
                        : taskTarget.getSiblingFile ("." + taskTarget.getFileName() + ".part");
    }

    ~Download() override
    {
        signalThreadShouldExit();
        guard->cancelAllOf (this);
        // The cancel ends any network wait, so the thread ends on its own.
        waitForThreadToExit (-1);
    }

    void start() { startThread (juce::Thread::Priority::background); }

    /** The body has been handled (the completion call may still be running). */
    bool isComplete() const noexcept { return complete.load(); }
    /** The completion call has returned; the slot may be reused. */
    bool isSettled() const noexcept { return settled.load(); }

private:
    void run() override
    {
        const bool ok = fetch();

        if (! ok)
            writeFile.deleteFile();

        error = ! ok;
        finished = true;
        complete = true;

        if (! threadShouldExit())
            owner.finished (this, ok);

        settled = true;
    }

    bool fetch()
    {
        if (isUnreachable (url))
            return false;

        juce::WebInputStream stream (url, false);
        stream.withConnectionTimeout (downloadTimeoutMs);
        guard->add (&stream, this, juce::Time::getMillisecondCounter() + (juce::uint32) (2 * downloadTimeoutMs));

        struct Unregister
        {
            StreamGuard& g;
            juce::WebInputStream* s;
            ~Unregister() { g.remove (s); }
        } unregister { *guard, &stream };

        if (threadShouldExit() || ! stream.connect (nullptr))
            return false;

        httpCode = stream.getStatusCode();
        contentLength = stream.getTotalLength();

        if (httpCode < 200 || httpCode > 299)
            return false;

        // The body may take long; stalls are cut by the connection's speed limit.
        guard->clearDeadline (&stream);

        {
            writeFile.deleteFile();
            juce::FileOutputStream out (writeFile, 32768);

            if (! out.openedOk())
                return false;

            juce::HeapBlock<char> buffer (32768);

            while (! stream.isExhausted() && ! threadShouldExit())
            {
                const int n = stream.read (buffer.get(), 32768);

                if (n <= 0)
                    break;

                if (! out.write (buffer.get(), (size_t) n))
                    return false;

                downloaded += n;

                if (downloaded > maxDownloadBytes)
                    return false;

                owner.progress (this, downloaded, contentLength);
            }

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        if (threadShouldExit() || stream.isError())
            return false;

        if (contentLength > 0 && downloaded != contentLength)
            return false;

        if (checkXml && ! isReadableXml (writeFile))
            return false;

        if (writeFile != targetLocation)
            return writeFile.moveFileTo (targetLocation);

        return true;
    }

    /** Whether a downloaded preset is XML the reader takes. The body comes
        from the network: it is checked before JUCE's reader sees it, and
        parsed as text so that nothing it names outside itself is read. */
    static bool isReadableXml (const juce::File& file)
    {
        if (file.getSize() > maxXmlBytes)
            return false;

        return XmlTextCheck::parse (file.loadFileAsString(), maxXmlDepth) != nullptr;
    }

    static constexpr juce::int64 maxDownloadBytes = (juce::int64) 4 * 1024 * 1024 * 1024;
    static constexpr juce::int64 maxXmlBytes = 64 * 1024 * 1024;
    static constexpr int maxXmlDepth = 64;

    API_Adaptor& owner;
    const juce::URL url;
    std::shared_ptr<StreamGuard> guard;
    const bool checkXml;
    juce::File writeFile;
    std::atomic<bool> complete { false }, settled { false };
};

//==============================================================================
API_Adaptor::API_Adaptor() : juce::Thread ("API connection"), streamGuard (StreamGuard::get())
{
    storedResponses.ensureStorageAllocated (4);
    juce::Thread::addListener (this);

    if (userAppFolder.getChildFile ("crashLog").existsAsFile())
        sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    shuttingDown = true;
    stopTimer();

    // Cancels a request in flight (exitSignalSent), so the thread ends on its
    // own well within the time-out.
    stopThread (10000);
    juce::Thread::removeListener (this);
    masterReference.clear();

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

void API_Adaptor::exitSignalSent()
{
    streamGuard->cancelAllOf (this);
}

//==============================================================================
juce::String API_Adaptor::getServiceAddress()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("ORVANE_SERVICE_URL", {});

    if (fromEnvironment.isNotEmpty())
    {
        const auto address = validatedServiceAddress (fromEnvironment);
        return address.isNotEmpty() ? address : placeholderServiceAddress;
    }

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

//==============================================================================
API_Adaptor::Exchange API_Adaptor::post (const juce::URL& url, int timeoutMs)
{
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

    if (caller == this)
        caller = nullptr;

    CallerStop callerStop (*streamGuard, caller);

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
    if (shuttingDown)
        return;

    const auto key = url.toString (true);

    {
        const juce::ScopedLock sl (requestQueue.getLock());

        for (int i = requestQueue.size(); --i >= 0;)
            if (requestQueue.getReference (i).requestUrl.toString (true) == key)
                return;

        requestQueue.add ({ url, type, target == juce::File() ? juce::String() : target.getFullPathName() });
    }

    // A thread that is just ending may refuse to start; the timer tries again.
    if (isThreadRunning() || ! startThread())
        startTimer (100);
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

            if (requestQueue.isEmpty())
                return;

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

            addResponse (entry.requestUrl, reply.text);
            sendChangeMessage();
        }

        purgeOldResponses();
    }
}

void API_Adaptor::timerCallback()
{
    if (isThreadRunning())
        return;

    stopTimer();
    serviceQueue();
}

void API_Adaptor::serviceQueue()
{
    if (! shuttingDown && getNumQueuedRequests() > 0)
        startThread();

    purgeOldResponses();
}

API_Adaptor::Response API_Adaptor::send (const juce::URL& url, bool synchronous)
{
    if (! synchronous)
    {
        enqueueRequest (url, formPost, {});
        return {};
    }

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
        const auto key = url.toString (false);

        for (int i = storedResponses.size(); --i >= 0;)
            if (storedResponses.getReference (i).requestUrl.toString (false) == key)
                storedResponses.remove (i);

        // The stored tree is never handed out: readers get deep copies.
        auto stored = *response;
        stored.replyTree = response->replyTree.createCopy();
        storedResponses.add (stored);
    }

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

    for (int i = storedResponses.size(); --i >= 0;)
        if (now - storedResponses.getReference (i).receivedTime > maxResponseAgeMs)
            storedResponses.remove (i);
}

void API_Adaptor::clearAll()
{
    storedResponses.clear();
    requestQueue.clear();
}

//==============================================================================
void API_Adaptor::downloadFile (const juce::URL& url)
{
    if (url.isEmpty())
        return;

    const auto scheme = url.getScheme().toLowerCase();

    if (scheme != "http" && scheme != "https")
        return;

    const auto target = urlToLocalFile (url);

    if (target == juce::File())
        return;

    queueDownload (url, target);
}

void API_Adaptor::downloadFile (const juce::String& url)
{
    downloadFile (juce::URL (url));
}

void API_Adaptor::queueDownload (const juce::URL& url, const juce::File& target)
{
    if (target == juce::File() || ! isInsideDataRoots (target))
        return;

    if (isDownloading (target.getFullPathName()))
        return;

    target.getParentDirectory().createDirectory();
    enqueueRequest (url, fileDownload, target);
}

juce::File API_Adaptor::urlToLocalFile (const juce::URL& url, bool allowCommonFolder) const
{
    if (url.toString (false) == getServiceUrl ("presets/download_preset/").toString (false))
    {
        const auto product = parameterValue (url, "product_name");
        const auto preset = parameterValue (url, "preset_name");

        if (! isSafeDataFileName (product) || ! isSafeDataFileName (preset))
            return {};

        const auto file = presetsFolder.getChildFile (product).getChildFile (preset + ".fx");
        return file.isAChildOf (presetsFolder) ? file : juce::File();
    }

    // Every component is decoded on its own and checked after decoding, so
    // no encoding ("%2e%2e", "%2F", "%7E") can step out of the folder.
    juce::StringArray components;

    for (const auto& raw : juce::StringArray::fromTokens (url.getSubPath (false), "/", {}))
        for (const auto& piece : juce::StringArray::fromTokens (juce::URL::removeEscapeChars (raw), "/", {}))
        {
            if (piece.isEmpty())
                continue;

            if (piece == "." || piece == ".." || piece.startsWithChar ('~') || piece.containsChar ('\\'))
                return {};

            components.add (piece);
        }

    if (components.isEmpty())
        return {};

    const auto originalName = components[components.size() - 1];

    for (auto& c : components)
    {
        c = c.replaceCharacter ('_', ' ').replaceCharacter ('+', ' ');

        if (c == "5462")
            c = "1";
    }

    const auto relativeFolder = components.joinIntoString ("/", 0, components.size() - 1);
    const auto fileName = components[components.size() - 1];

    const auto resolve = [&] (const juce::File& root) -> juce::File
    {
        const auto folder = relativeFolder.isEmpty() ? root : root.getChildFile (relativeFolder);

        // A preview stands for its full-quality sibling when that is here.
        if (originalName.endsWithIgnoreCase ("_p.mp3"))
        {
            const auto base =
                originalName.dropLastCharacters (6).replaceCharacter ('_', ' ').replaceCharacter ('+', ' ');

            for (const auto& extension : audioFileExtensions)
            {
                const auto candidate = folder.getChildFile (base + extension);

                if (candidate.existsAsFile())
                    return candidate;
            }
        }

        return folder.getChildFile (fileName);
    };

    auto result = resolve (downloadsFolder);

    if (allowCommonFolder && ! result.exists())
    {
        const auto common = resolve (commonDownloadsFolder);

        if (common.exists() && common.isAChildOf (commonDownloadsFolder))
            return common;
    }

    return result.isAChildOf (downloadsFolder) ? result : juce::File();
}

bool API_Adaptor::isDownloading (const juce::String& path) const
{
    const juce::ScopedLock sl (downloadLock);

    for (auto& task : downloadTasks)
        if (task != nullptr && ! task->isComplete()
            && (path.isEmpty() || task->getTargetLocation().getFullPathName().equalsIgnoreCase (path)))
            return true;

    return false;
}

void API_Adaptor::startDownloadTask (const juce::URL& url, const juce::File& requestedTarget)
{
    auto target = requestedTarget;

    if (target.getFileName().containsChar ('_'))
        target = target.getSiblingFile (target.getFileName().replaceCharacter ('_', ' '));

    const auto extension = target.getFileExtension();
    const bool preset = extension.equalsIgnoreCase (".fx");
    const bool image = extension.equalsIgnoreCase (".png") || extension.equalsIgnoreCase (".jpg")
                       || extension.equalsIgnoreCase (".jpeg");

    juce::File taskTarget;

    if (! target.exists())
        taskTarget = (preset || image) ? juce::File (target.getFullPathName() + ".tmp") : target;
    else if (preset)
        taskTarget = juce::File (target.getFullPathName() + ".tmp");
    else
        return;

    if (! isInsideDataRoots (taskTarget) || isDownloading (taskTarget.getFullPathName()))
        return;

    taskTarget.getParentDirectory().createDirectory();

    auto task = std::make_unique<Download> (*this, url, taskTarget, streamGuard, preset);
    auto* started = task.get();
    std::vector<std::unique_ptr<Download>> toDelete;

    {
        const juce::ScopedLock sl (downloadLock);
        bool placed = false;

        for (auto& slot : downloadTasks)
            if (slot == nullptr || slot->isSettled())
            {
                toDelete.push_back (std::move (slot));
                slot = std::move (task);
                placed = true;
                break;
            }

        if (! placed && (int) downloadTasks.size() < maxDownloadTasks)
        {
            downloadTasks.push_back (std::move (task));
            placed = true;
        }

        if (placed)
            started->start();
    }

    // Finished tasks, and a task beyond the limit (cancelled before it ever
    // ran, without a completion call), are deleted outside the lock.
    task.reset();
    toDelete.clear();
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool success)
{
    if (success && task != nullptr)
    {
        const auto target = task->getTargetLocation();

        if (target.getFileExtension() == ".tmp")
        {
            const auto finalFile = target.getSiblingFile (target.getFileNameWithoutExtension());

            // An atomic rename: the good file is never missing or half written.
            if (target.existsAsFile() && target.replaceFileIn (finalFile))
                addResponse (juce::URL (finalFile), finalFile.getFullPathName());
        }
        else
        {
            addResponse (juce::URL (target), target.getFullPathName());
        }
    }

    downloadProgress = 0;
    sendChangeMessage();
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    if (totalLength == 0)
        downloadProgress = 100;
    else if (totalLength > 0)
        downloadProgress = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, bytesDownloaded * 100 / totalLength);
}

//==============================================================================
void API_Adaptor::setUserData (const juce::ValueTree& tree)
{
    auto& holder = userDataHolder();
    const juce::ScopedLock sl (holder.lock);
    holder.tree = tree;
}

juce::ValueTree API_Adaptor::getUserData()
{
    auto& holder = userDataHolder();
    const juce::ScopedLock sl (holder.lock);
    return holder.tree;
}

//==============================================================================
juce::ValueTree API_Adaptor::registerAccount (const juce::String& email, const juce::String& userName,
                                              const juce::String& password)
{
    const auto url = getServiceUrl ("customer/register/")
                         .withParameter ("email", email)
                         .withParameter ("password", password)
                         .withParameter ("user_name", userName);
    return sendAndConvert (url, 6000, "response");
}

juce::ValueTree API_Adaptor::login (const juce::String& email, const juce::String& password)
{
    const auto url =
        getServiceUrl ("customer/login/").withParameter ("email", email).withParameter ("password", password);
    return sendAndConvert (url, 8000, "response");
}

juce::ValueTree API_Adaptor::googleLogin (const juce::String& code, const juce::String& redirectUri)
{
    const auto url = getServiceUrl ("customer/google_login/")
                         .withParameter ("code", code)
                         .withParameter ("redirect_uri", redirectUri);
    return sendAndConvert (url, 8000, "tree");
}

juce::ValueTree API_Adaptor::requestUserInfoById (int id, bool synchronous)
{
    if (id < 1)
        return {};

    const auto url = getServiceUrl ("registration/get_user_info/").withParameter ("user_id", juce::String (id));

    if (synchronous)
        return sendAndConvert (url, 5000, "userData");

    enqueueRequest (url, formPost, {});
    return {};
}

juce::ValueTree API_Adaptor::requestUserInfoByEmail (const juce::String& email, bool synchronous)
{
    const auto url = getServiceUrl ("registration/get_user_info/").withParameter ("user_email", email);

    if (synchronous)
        return sendAndConvert (url, 6000, "userData");

    enqueueRequest (url, formPost, {});
    return {};
}

void API_Adaptor::setUserInfo (const juce::ValueTree& fields)
{
    auto url = getServiceUrl ("registration/set_user_info/").withParameter ("user_email", userEmail());

    for (int i = 0; i < fields.getNumProperties(); ++i)
    {
        const auto name = fields.getPropertyName (i);
        const auto value = fields.getProperty (name).toString();

        if (value.isNotEmpty())
            url = url.withParameter (name.toString(), value);
    }

    post (url, 3000);
}

void API_Adaptor::uploadProfileImage (const juce::File& image)
{
    const auto url = getServiceUrl ("registration/upload_profile_image/")
                         .withParameter ("user_email", userHasField ("email") ? userEmail() : juce::String ("none"))
                         .withFileToUpload ("profile_image", image, "image/jpeg");

    noteUpload (url);
    const auto reply = post (url, 10000);
    juce::ValueTree tree ("response");
    const bool isJson = reply.ok && JsonToJuceReader().parse (reply.text, tree);

    if (! isJson)
    {
        showDisplayMessage ("connection error");

        // Without any answer there is nobody to mail the report to.
        if (reply.answered)
            sendErrorEmail ("ERROR", "connection error trying to upload preset");

        return;
    }

    if (tree.hasProperty ("errorMessage"))
    {
        const auto message = tree.getProperty ("errorMessage").toString();
        showDisplayMessage (message);
        sendErrorEmail ("ERROR", "connection error " + message);
        return;
    }

    if (reply.text.trim().isNotEmpty())
        showDisplayMessage ("Profile Updated");
    else
        showDisplayMessage ("connection error");
}

void API_Adaptor::sendErrorEmail (const juce::String& subject, const juce::String& message)
{
    const auto url =
        getServiceUrl ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message);

    const auto guard = StreamGuard::get();
    runExchange (url, true, 5000, *guard, nullptr, nullptr);
}

//==============================================================================
namespace
{
/** "user_email" of the preset requests: only for a signed-in user. */
juce::URL withSignedInEmail (juce::URL url)
{
    const auto email = userEmail();

    if (email.isNotEmpty() && email != MySharedData::notSignedInEmail)
        url = url.withParameter ("user_email", email);

    return url;
}

/** "email" of the clip and search requests: when not empty. */
juce::URL withNonEmptyEmail (juce::URL url, const char* field = "email")
{
    const auto email = userEmail();
    return email.isNotEmpty() ? url.withParameter (field, email) : url;
}
} // namespace

API_Adaptor::Response API_Adaptor::requestPresetById (int presetId, bool synchronous)
{
    const auto url =
        withSignedInEmail (getServiceUrl ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId)));
    return send (url, synchronous);
}

API_Adaptor::Response API_Adaptor::requestPresetByName (const juce::String& productName, const juce::String& presetName,
                                                        bool synchronous)
{
    const auto url = withSignedInEmail (getServiceUrl ("presets/get_preset/")
                                            .withParameter ("preset_name", presetName)
                                            .withParameter ("product_name", productName));
    return send (url, synchronous);
}

void API_Adaptor::requestPackById (int packId)
{
    enqueueRequest (getServiceUrl ("presets/get_pack/").withParameter ("id", juce::String (packId)), formPost, {});
}

void API_Adaptor::requestPackByName (const juce::String& productName, const juce::String& packName)
{
    enqueueRequest (getServiceUrl ("presets/get_pack/")
                        .withParameter ("product_name", productName)
                        .withParameter ("pack_name", packName),
                    formPost, {});
}

void API_Adaptor::requestPackPresets (int packId)
{
    currentQuery.packId = packId;
    currentQuery.pageNumber = 0;
    currentQuery.pageCount = 1;
    currentQuery.searchKind = 2;
    currentQuery.searchText = {};

    const auto url = withNonEmptyEmail (getServiceUrl ("presets/get_presets/")
                                            .withParameter ("pack_id", juce::String (packId))
                                            .withParameter ("search", {})
                                            .withParameter ("page", "1"),
                                        "user_email");
    enqueueRequest (url, formPost, {});
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName,
                                  const juce::String& packName)
{
    const auto preset = formatPresetName (presetName);
    const auto product = productName.startsWith ("KW ") ? productName.substring (3) : productName;

    // Names come from the service: none may step out of the presets folder.
    if (! isSafeDataFileName (preset) || ! isSafeDataFileName (product)
        || (packName.isNotEmpty() && ! isSafeDataFileName (packName)))
        return;

    const auto url = getServiceUrl ("presets/download_preset/")
                         .withParameter ("preset_name", preset)
                         .withParameter ("product_name", product);

    auto folder = presetsFolder.getChildFile (product);

    if (packName.isNotEmpty())
        folder = folder.getChildFile (packName);

    queueDownload (url, folder.getChildFile (preset + ".fx"));
}

API_Adaptor::Response API_Adaptor::uploadPreset (const juce::ValueTree& presetInfo, const juce::File& presetFile,
                                                 bool synchronous)
{
    auto url = getServiceUrl ("presets/upload_preset/");

    for (int i = 0; i < presetInfo.getNumProperties(); ++i)
    {
        const auto name = presetInfo.getPropertyName (i).toString();
        const auto value = presetInfo.getProperty (presetInfo.getPropertyName (i)).toString();

        if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned") || name.isEmpty() || value.isEmpty())
            continue;

        url = url.withParameter (name, value);
    }

    const auto asset = presetInfo.getChildWithName ("asset");

    if (const int assetId = readStoredInt (asset, "id", -1); assetId != -1)
        url = url.withParameter ("asset_id", juce::String (assetId));

    url = url.withParameter ("user_email", userEmail()).withFileToUpload ("preset_file", presetFile, "txt");

    noteUpload (url);
    return send (url, synchronous);
}

bool API_Adaptor::purchasePreset (int presetId)
{
    if (userId() == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return false;
    }

    return purchase (getServiceUrl ("presets/purchase/")
                         .withParameter ("user_id", juce::String (userId()))
                         .withParameter ("preset_id", juce::String (presetId)),
                     true);
}

bool API_Adaptor::purchasePack (int packId)
{
    if (userId() == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return false;
    }

    return purchase (getServiceUrl ("presets/purchase_pack/")
                         .withParameter ("user_id", juce::String (userId()))
                         .withParameter ("pack_id", juce::String (packId)),
                     false);
}

bool API_Adaptor::purchase (const juce::URL& url, bool alreadyOwnedIsSuccess)
{
    const auto reply = post (url, 20000);
    storeResponse (url, reply.text);

    juce::ValueTree tree ("tree");
    JsonToJuceReader().parse (reply.text, tree);

    if (tree.hasProperty ("balance"))
    {
        // Kept as the service sent it (a price such as 9.99 stays exact).
        auto& holder = userDataHolder();
        {
            const juce::ScopedLock sl (holder.lock);
            holder.tree.setProperty ("balance", tree.getProperty ("balance"), nullptr);
        }

        showDisplayMessage ("Purchase Complete!");
        sendChangeMessage();
        return true;
    }

    if (tree.hasProperty ("error_message"))
    {
        const auto message = tree.getProperty ("error_message").toString();

        if (alreadyOwnedIsSuccess && message == "Already Owned")
            return true;

        showDisplayMessage (message);
        return false;
    }

    showDisplayMessage ("Purchase Failed!");
    return false;
}

//==============================================================================
void API_Adaptor::requestAudioInfo (int clipId, bool synchronous, bool owned)
{
    if (clipId < 1)
        return;

    auto url = getServiceUrl ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));

    if (owned)
        url = url.withParameter ("owned", "1");

    url = withNonEmptyEmail (url);

    if (synchronous)
        sendAndStore (url, 3000);
    else
        enqueueRequest (url, formPost, {});
}

juce::ValueTree API_Adaptor::requestAudioInfoByFilename (const juce::String& fileName, bool synchronous,
                                                         const juce::String& packName)
{
    if (fileName.isEmpty())
        return {};

    auto url = getServiceUrl ("clip/get_audio_info/");

    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);

    if (userHasField ("email"))
        url = url.withParameter ("email", userEmail());

    url = url.withParameter ("filename", fileName.retainCharacters (
                                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- ."));

    if (! synchronous)
    {
        enqueueRequest (url, formPost, {});
        return {};
    }

    auto stored = sendAndStore (url, 3000);
    sendChangeMessage();
    return stored != nullptr ? stored->replyTree : juce::ValueTree();
}

void API_Adaptor::downloadAudio (int clipId, const juce::String& packName, bool owned)
{
    if (clipId == -1)
        return;

    auto url = getServiceUrl ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));

    if (userHasField ("email"))
        url = url.withParameter ("email", userEmail());

    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);

    if (owned)
        url = url.withParameter ("owned", "1");

    const auto tree = sendAndConvert (url, 10000, "resp");

    juce::String link;

    if (tree.hasProperty ("download_link"))
        link = tree.getProperty ("download_link").toString();
    else if (tree.hasProperty ("preview_link"))
        link = tree.getProperty ("preview_link").toString();

    if (link.isNotEmpty())
        downloadFile (juce::URL (link));
}

void API_Adaptor::requestAudioPackInfo (int packId)
{
    enqueueRequest (getServiceUrl ("clip/get_pack_info/").withParameter ("id", juce::String (packId)), formPost, {});
}

void API_Adaptor::requestAudioPackInfoByName (const juce::String& packName)
{
    enqueueRequest (getServiceUrl ("clip/get_pack_info/").withParameter ("name", packName), formPost, {});
}

void API_Adaptor::purchaseClip (int clipId)
{
    if (clipId == -1)
        return;

    if (userId() == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return;
    }

    enqueueRequest (getServiceUrl ("clip/purchase/")
                        .withParameter ("user_id", juce::String (userId()))
                        .withParameter ("clip_id", juce::String (clipId)),
                    formPost, {});
}

void API_Adaptor::searchPackAudio (int packId, int page)
{
    currentQuery.packId = packId;
    currentQuery.pageNumber = 0;
    currentQuery.pageCount = 1;
    currentQuery.searchKind = 0;
    currentQuery.searchText = {};

    // Inside a plug-in there is no application object; the query names the
    // product the search is for.
    auto platform = applicationName();

    if (platform.isEmpty())
        platform = currentQuery.platformName;

    const auto url = withNonEmptyEmail (getServiceUrl ("audioclip/search_audio/")
                                            .withParameter ("pack", juce::String (packId))
                                            .withParameter ("search", {})
                                            .withParameter ("searchPlatform", platform)
                                            .withParameter ("page", juce::String (page)));
    enqueueRequest (url, formPost, {});
}

//==============================================================================
namespace
{
juce::URL withArtistTypeGenreEmail (juce::URL url, const API_Adaptor::SearchQuery& q)
{
    if (q.artistId != -1)
        url = url.withParameter ("artist", juce::String (q.artistId));
    else if (q.artistName.isNotEmpty())
        url = url.withParameter ("artist", q.artistName);

    if (q.clipType.isNotEmpty())
        url = url.withParameter ("type", q.clipType);

    if (q.genreName.isNotEmpty())
        url = url.withParameter ("genre", q.genreName);

    return withNonEmptyEmail (url);
}
} // namespace

void API_Adaptor::searchAudio (const SearchQuery& query)
{
    currentQuery = query;
    auto url = getServiceUrl ("audioclip/search_audio/").withParameter ("search", query.searchText);

    if (query.packId != -1)
        url = url.withParameter ("pack_id", juce::String (query.packId));
    else if (query.packName.isNotEmpty())
        url = url.withParameter ("pack_name", query.packName);

    if (query.pageCount > 0)
        url = url.withParameter ("page", juce::String (query.pageNumber));

    if (query.bpmLow >= 80.0f)
        url = url.withParameter ("bpm_low", juce::String (query.bpmLow));

    if (query.bpmHigh >= 85.0f)
        url = url.withParameter ("bpm_high", juce::String (query.bpmHigh));

    enqueueRequest (withArtistTypeGenreEmail (url, query), formPost, {});
}

void API_Adaptor::searchAudioPacks (const SearchQuery& query)
{
    currentQuery = query;
    auto url = getServiceUrl ("clip/search_packs/")
                   .withParameter ("search", query.searchText)
                   .withParameter ("searchPlatform", query.platformName);

    if (query.pageCount > 0)
        url = url.withParameter ("page", juce::String (query.pageNumber));

    if (query.bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", juce::String (query.bpmLow));

    if (query.bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", juce::String (query.bpmHigh));

    enqueueRequest (withArtistTypeGenreEmail (url, query), formPost, {});
}

void API_Adaptor::searchPresets (const SearchQuery& query)
{
    currentQuery = query;
    auto url = getServiceUrl ("presets/get_presets/")
                   .withParameter ("product_name", query.platformName)
                   .withParameter ("user_email", userEmail())
                   .withParameter ("page", juce::String (query.pageNumber));

    if (query.packId != -1)
        url = url.withParameter ("pack_id", juce::String (query.packId));

    if (query.searchText.isNotEmpty())
        url = url.withParameter ("search", query.searchText);

    if (query.ownedOnly)
        url = url.withParameter ("owned_only", "1");

    enqueueRequest (url, formPost, {});
}

void API_Adaptor::searchPresetPacks (const SearchQuery& query)
{
    currentQuery = query;
    const auto url = withNonEmptyEmail (getServiceUrl ("presets/search_packs/")
                                            .withParameter ("search", query.searchText)
                                            .withParameter ("product_name", query.platformName)
                                            .withParameter ("page", juce::String (query.pageNumber)));
    enqueueRequest (url, formPost, {});
}

void API_Adaptor::search (const SearchQuery& query, bool clear)
{
    if (clear)
        clearAll();

    currentQuery = query;

    switch (query.searchKind)
    {
        case 0:
            searchAudio (query);
            searchAudioPacks (query);
            break;

        case 1: searchAudioPacks (query); break;

        case 2:
            searchPresets (query);
            searchPresetPacks (query);
            break;

        case 3: searchPresetPacks (query); break;

        default: break;
    }
}

void API_Adaptor::searchNextPage()
{
    if (currentQuery.pageNumber >= currentQuery.pageCount)
        return;

    auto next = currentQuery;
    ++next.pageNumber;
    search (next, false);
}

//==============================================================================
void API_Adaptor::requestCurrentVersions()
{
    enqueueRequest (getServiceUrl ("updates/get_all_current_versions/").withParameter ("OS", "Windows"), formPost, {});
}

void API_Adaptor::startSession (const juce::String& productName, double version)
{
    if (sessionStarted.exchange (true))
        return;

    const auto url = getServiceUrl ("usage/start_session/")
                         .withParameter ("user_email", userEmail())
                         .withParameter ("product_name", productName)
                         .withParameter ("version", juce::String (version, 2))
                         .withParameter ("OS", operatingSystemField())
                         .withParameter ("region", regionField());
    enqueueRequest (url, formPost, {});
}

void API_Adaptor::sendCrashLog()
{
    if (crashLogSent.exchange (true))
        return;

    const auto url =
        getServiceUrl ("crashlogs/report_crash/")
            .withParameter ("product_name", "API")
            .withParameter ("version", "1")
            .withParameter ("OS", operatingSystemField())
            .withParameter ("user_email",
                            userHasField ("email") ? userEmail() : juce::String (MySharedData::notSignedInEmail));

    juce::WeakReference<API_Adaptor> weakThis (this);

    juce::MessageManager::callAsync (
        [weakThis, url]
        {
            if (auto* client = weakThis.get())
                client->uploadCrashLog (url);
        });
}

void API_Adaptor::uploadCrashLog (const juce::URL& url)
{
    const auto log = userAppFolder.getChildFile ("crashLog");

    if (! log.existsAsFile())
        return;

    const auto upload = url.withFileToUpload ("crash_file", log, "text/plain");
    noteUpload (upload);
    const auto reply = post (upload, 4000);

    // Deleted only once the service has taken it; otherwise the next run
    // tries again.
    juce::ValueTree ignored ("response");

    if (reply.ok && reply.text.trim().isNotEmpty() && JsonToJuceReader().parse (reply.text, ignored))
        log.deleteFile();
}
