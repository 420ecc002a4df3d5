#pragma once

// What the files of the online client share and nobody else sees: the stream
// watchdog, the result of one exchange, the download task, and the helpers
// for the process-wide user data. Included only by services/API_Adaptor*.cpp.

#include "services/API_Adaptor.h"
#include "shared/XmlTextCheck.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace api_adaptor_detail
{
struct UserDataHolder
{
    juce::CriticalSection lock;
    juce::ValueTree tree { "userData" };
};

/** The process-wide user-data tree with its lock. */
UserDataHolder& userDataHolder();

/** True when the user data has the property `name`. */
bool userHasField (const juce::Identifier& name);

/** The user data's "email" (empty when absent). */
juce::String userEmail();

/** The user data's "id", -1 when absent. */
int userId();

/** True for addresses that are never contacted: anything but http(s), and the
    reserved ".invalid" domain of the placeholder. */
bool isUnreachable (const juce::URL& url);
} // namespace api_adaptor_detail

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
        if (api_adaptor_detail::isUnreachable (url))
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
