#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::test
{
/** A small HTTP/1.1 server on 127.0.0.1 that stands in for the online service
    in tests: started on a free port when constructed, stopped (every
    connection closed, every thread joined) when destroyed.

    It records every request (method, path, query and body fields in their
    order, file parts of multipart forms) and answers each path with a reply
    the test sets, which can misbehave on demand: an error status with a body,
    a delay before the headers, a stall after them, a connection closed without
    a reply, a body cut off half way, or a slow chunked body. Every connection
    is served on its own thread, so a held reply never blocks another request.

    Replies are sent with "Connection: close". Paths are given without the
    leading "/" (as the client's service paths are), e.g. "customer/login/";
    a path with "/" in front means the same.

    Held replies (a delay of 0, a stall, a slow body held after its first
    chunk) wait until `release` is called or the peer stops; nothing in the
    peer depends on timing otherwise. All members: any thread. */
class TestHttpPeer
{
public:
    using Fields = std::vector<std::pair<juce::String, juce::String>>;

    struct FilePart
    {
        juce::String field, filename, mimeType;
        juce::MemoryBlock data;
    };

    /** One recorded request. */
    struct Request
    {
        juce::String method;
        /** The path without the leading "/" and without the query. */
        juce::String path;
        Fields queryFields;
        /** Form fields of a url-encoded body, or the plain parts of a
            multipart body, in order. */
        Fields bodyFields;
        std::vector<FilePart> files;
        /** Header names in lower case. */
        juce::StringPairArray headers;
        juce::MemoryBlock body;

        /** Query fields, then body fields. */
        Fields fields() const;
        juce::StringArray fieldNames() const;
        /** The first field of that name (query or body), or empty. */
        juce::String field (const juce::String& name) const;
        bool hasField (const juce::String& name) const;
    };

    enum class Behaviour
    {
        /** Headers and the whole body at once. */
        normal,
        /** Waits `delayMs` (0: until released) before anything is sent. */
        delayBeforeHeaders,
        /** Sends the headers (with the full length), then waits until released
            before the body. */
        stallAfterHeaders,
        /** Closes the connection without a byte of reply. */
        closeWithoutReply,
        /** Announces the full length, sends the first half of the body and
            closes. */
        dropMidBody,
        /** Chunked body in pieces of `chunkBytes`, `delayMs` apart; with
            `holdAfterFirstChunk` it waits for a release after the first. */
        slowChunked,
        /** Like `slowChunked` but with a Content-Length header, so the client
            knows the total. */
        slowWithLength
    };

    struct Reply
    {
        int status = 200;
        juce::String contentType { "application/json" };
        juce::MemoryBlock body;
        Behaviour behaviour = Behaviour::normal;
        int delayMs = 0;
        int chunkBytes = 1024;
        bool holdAfterFirstChunk = false;
        /** Further header lines, e.g. { "Location", "http://..." }. */
        std::vector<std::pair<juce::String, juce::String>> extraHeaders;

        static Reply json (const juce::String& text, int status = 200);
        static Reply html (const juce::String& text, int status = 200);
        static Reply bytes (const juce::MemoryBlock& data, const juce::String& contentType = "application/octet-stream");

        Reply withBehaviour (Behaviour b, int delay = 0) const;
        Reply withChunks (int bytesPerChunk, int delayBetweenMs, bool holdAfterFirst) const;
        Reply withHeader (const juce::String& name, const juce::String& value) const;
    };

    TestHttpPeer();
    ~TestHttpPeer();

    int getPort() const noexcept { return port; }
    /** "http://127.0.0.1:<port>/". */
    juce::String getBaseUrl() const;

    /** The reply for `path` from now on. */
    void setReply (const juce::String& path, Reply reply);
    /** The reply for paths without one of their own (404 "not found" at first). */
    void setDefaultReply (Reply reply);

    /** Lets every held reply, now and later, go on. */
    void release();

    std::vector<Request> getRequests() const;
    /** The requests for one path, in arrival order. */
    std::vector<Request> getRequests (const juce::String& path) const;
    void clearRequests();

    /** Waits until at least `count` requests for `path` (any path when empty)
        have been recorded; false after `timeoutMs`. */
    bool waitForRequests (const juce::String& path, int count, int timeoutMs) const;

    /** Waits until at least `count` replies are being held; false after
        `timeoutMs`. */
    bool waitForHeldReplies (int count, int timeoutMs) const;

    /** Closes the listening socket and every connection and joins all threads.
        Called by the destructor. */
    void stop();

private:
    void acceptLoop();
    void serve (int fd);
    bool holdUntilReleased (int timeoutMs);
    Reply replyFor (const juce::String& path) const;
    static juce::String normalisePath (const juce::String& path);

    int listenFd = -1;
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    bool released = false;
    int held = 0;

    std::map<juce::String, Reply> replies;
    Reply defaultReply;
    std::vector<Request> requests;
    std::vector<int> openFds;
    std::vector<std::thread> connections;
    std::thread acceptor;
};
} // namespace orvane::test
