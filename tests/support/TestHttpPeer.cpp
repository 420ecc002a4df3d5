/*
 * Serves the fake HTTP service over loopback TCP. The constructor binds a free port and starts
 * `acceptLoop`, which polls the listening socket every 100 ms and starts a thread running `serve`
 * for each connection. `serve` reads one request (headers, then a chunked or Content-Length body),
 * parses its query, form or multipart fields, and records it. It then writes the reply configured
 * for the path, shaped by its `Behaviour`. One mutex guards the recorded requests, the replies,
 * the open descriptors, `held` and the `released`/`stopping` flags; `changed` wakes waiters
 * whenever any of these moves, and `stop` ends the threads.
 */
#include "support/TestHttpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace orvane::test
{
namespace
{
/** Longest a connection waits for the next request bytes before giving up. */
constexpr int readTimeoutMs = 30000;
// Cap on bytes buffered while looking for the end of the headers; it is checked before each read,
// so the buffer can pass it by up to one 16384-byte chunk before the connection is dropped.
constexpr size_t maxHeaderBytes = 1 << 20;

// Loops because `send` may write fewer bytes than asked; MSG_NOSIGNAL turns a write to a closed
// socket into an error instead of a SIGPIPE that would end the test process. A send of zero bytes
// also counts as failure.
bool sendAll (int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto n = ::send (fd, p, size, MSG_NOSIGNAL);

        if (n <= 0)
            return false;

        p += n;
        size -= (size_t) n;
    }

    return true;
}

bool sendText (int fd, const std::string& text)
{
    return sendAll (fd, text.data(), text.size());
}

/** Reads at least one more byte into `buffer`; false on close, error or time-out. */
bool readMore (int fd, std::string& buffer)
{
    pollfd p { fd, POLLIN, 0 };

    // Polls first so a silent client gives up after `readTimeoutMs` instead of blocking forever;
    // `stop`'s shutdown also wakes this poll.
    if (::poll (&p, 1, readTimeoutMs) <= 0)
        return false;

    char chunk[16384];
    const auto n = ::recv (fd, chunk, sizeof (chunk), 0);

    if (n <= 0)
        return false;

    buffer.append (chunk, (size_t) n);
    return true;
}

juce::String decodeFormText (const std::string& text)
{
    // "+" is a blank, then %XX escapes (JUCE's own rule).
    return juce::URL::removeEscapeChars (juce::String::fromUTF8 (text.data(), (int) text.size()));
}

// Splits on '&' and then on the first '='; empty pairs are skipped, repeated names are kept in
// order, and empty text gives no fields. E.g. "a=1&&b" gives ("a","1") and ("b","").
TestHttpPeer::Fields parseForm (const std::string& text)
{
    TestHttpPeer::Fields fields;
    size_t start = 0;

    while (start <= text.size() && ! text.empty())
    {
        auto end = text.find ('&', start);
        if (end == std::string::npos)
            end = text.size();

        const auto pair = text.substr (start, end - start);

        if (! pair.empty())
        {
            const auto eq = pair.find ('=');
            if (eq == std::string::npos)
                fields.emplace_back (decodeFormText (pair), juce::String());
            else
                fields.emplace_back (decodeFormText (pair.substr (0, eq)), decodeFormText (pair.substr (eq + 1)));
        }

        // After the last pair `end` equals the size, so `start` becomes size + 1 and the loop
        // ends; with "a&" the trailing empty pair is read and skipped first.
        start = end + 1;
    }

    return fields;
}

// Returns the text between `name="` and the next quote, or empty when absent; e.g. `form-data;
// name="avatar"` with "name" gives "avatar".
juce::String headerAttribute (const juce::String& header, const juce::String& name)
{
    const auto key = name + "=\"";
    const auto index = header.indexOf (key);

    if (index < 0)
        return {};

    return header.substring (index + key.length()).upToFirstOccurrenceOf ("\"", false, false);
}

// Each part starts after "--boundary" plus CRLF and runs to the next "\r\n--boundary"; its headers
// end at a blank line. Parts with a filename go to `files`, the rest to `bodyFields`. A part
// without a blank line is skipped.
void parseMultipart (const std::string& body, const juce::String& boundaryText, TestHttpPeer::Request& request)
{
    const auto delimiter = "--" + boundaryText.toStdString();
    size_t pos = body.find (delimiter);

    while (pos != std::string::npos)
    {
        pos += delimiter.size();

        // "--boundary--" is the closing delimiter.
        if (body.compare (pos, 2, "--") == 0)
            return;

        if (body.compare (pos, 2, "\r\n") == 0)
            pos += 2;

        const auto next = body.find ("\r\n" + delimiter, pos);
        if (next == std::string::npos)
            return;

        const auto part = body.substr (pos, next - pos);
        const auto headerEnd = part.find ("\r\n\r\n");

        if (headerEnd != std::string::npos)
        {
            const auto headerText = juce::String::fromUTF8 (part.data(), (int) headerEnd);
            const auto content = part.substr (headerEnd + 4);

            juce::String disposition, mime;

            for (const auto& line : juce::StringArray::fromLines (headerText))
            {
                if (line.startsWithIgnoreCase ("Content-Disposition:"))
                    disposition = line;
                else if (line.startsWithIgnoreCase ("Content-Type:"))
                    mime = line.fromFirstOccurrenceOf (":", false, false).trim();
            }

            const auto name = headerAttribute (disposition, "name");

            if (disposition.contains ("filename=\""))
                request.files.push_back ({ name, headerAttribute (disposition, "filename"), mime,
                                           juce::MemoryBlock (content.data(), content.size()) });
            else
                request.bodyFields.emplace_back (name, juce::String::fromUTF8 (content.data(), (int) content.size()));
        }

        // Skips only the CRLF so `pos` lands on the next delimiter, which the top of the loop then
        // steps over.
        pos = next + 2;
    }
}

/** Decodes a chunked body that starts at `buffer[start]`, reading more as
    needed. */
bool readChunkedBody (int fd, std::string& buffer, size_t start, std::string& body)
{
    // Each chunk is a hex size line, CRLF, the data and CRLF; e.g. "5\r\nhello\r\n0\r\n\r\n"
    // yields "hello". `std::stoul` stops at the first non-hex character, so a size line "5;x"
    // still reads as 5.
    size_t pos = start;

    for (;;)
    {
        size_t lineEnd;
        while ((lineEnd = buffer.find ("\r\n", pos)) == std::string::npos)
            if (! readMore (fd, buffer))
                return false;

        const auto size = (size_t) std::stoul (buffer.substr (pos, lineEnd - pos), nullptr, 16);
        pos = lineEnd + 2;

        // Waits until the data and its closing CRLF are buffered; for the size-0 chunk that is
        // just the final blank line.
        while (buffer.size() < pos + size + 2)
            if (! readMore (fd, buffer))
                return false;

        if (size == 0)
            return true;

        body.append (buffer, pos, size);
        pos += size + 2;
    }
}

std::string statusLine (int status)
{
    // Reason phrases for the five codes the tests use; any other status gets "Status".
    const char* reason = status == 200 ? "OK"
                       : status == 307 ? "Temporary Redirect"
                       : status == 404 ? "Not Found"
                       : status == 500 ? "Internal Server Error"
                       : status == 503 ? "Service Unavailable"
                                       : "Status";
    return "HTTP/1.1 " + std::to_string (status) + " " + reason + "\r\n";
}
} // namespace

//==============================================================================
TestHttpPeer::Fields TestHttpPeer::Request::fields() const
{
    auto all = queryFields;
    all.insert (all.end(), bodyFields.begin(), bodyFields.end());
    return all;
}

juce::StringArray TestHttpPeer::Request::fieldNames() const
{
    juce::StringArray names;
    for (const auto& f : fields())
        names.add (f.first);
    return names;
}

juce::String TestHttpPeer::Request::field (const juce::String& name) const
{
    for (const auto& f : fields())
        if (f.first == name)
            return f.second;
    return {};
}

bool TestHttpPeer::Request::hasField (const juce::String& name) const
{
    // True for a field that is present with an empty value.
    return fieldNames().contains (name);
}

TestHttpPeer::Reply TestHttpPeer::Reply::json (const juce::String& text, int status)
{
    Reply r;
    r.status = status;
    // Stores the UTF-8 bytes without a terminator; `contentType` keeps its "application/json"
    // default.
    r.body = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return r;
}

TestHttpPeer::Reply TestHttpPeer::Reply::html (const juce::String& text, int status)
{
    auto r = json (text, status);
    r.contentType = "text/html";
    return r;
}

TestHttpPeer::Reply TestHttpPeer::Reply::bytes (const juce::MemoryBlock& data, const juce::String& contentType)
{
    Reply r;
    r.contentType = contentType;
    r.body = data;
    return r;
}

TestHttpPeer::Reply TestHttpPeer::Reply::withBehaviour (Behaviour b, int delay) const
{
    auto r = *this;
    r.behaviour = b;
    r.delayMs = delay;
    return r;
}

TestHttpPeer::Reply TestHttpPeer::Reply::withChunks (int bytesPerChunk, int delayBetweenMs, bool holdAfterFirst) const
{
    auto r = *this;
    // At least 1, so the chunk loop in `serve` always advances.
    r.chunkBytes = juce::jmax (1, bytesPerChunk);
    // Shares `delayMs` with `delayBeforeHeaders`; here it is the pause after each chunk.
    r.delayMs = delayBetweenMs;
    r.holdAfterFirstChunk = holdAfterFirst;
    return r;
}

TestHttpPeer::Reply TestHttpPeer::Reply::withHeader (const juce::String& name, const juce::String& value) const
{
    auto r = *this;
    r.extraHeaders.emplace_back (name, value);
    return r;
}

//==============================================================================
TestHttpPeer::TestHttpPeer()
{
    // Unknown paths get a plain-text 404 until `setDefaultReply` replaces it.
    defaultReply = Reply::json ("not found", 404);
    defaultReply.contentType = "text/plain";

    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, read back by `getsockname` below.
    address.sin_port = 0;

    if (::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listenFd, 128) != 0)
    {
        ::close (listenFd);
        // On failure `port` stays 0 and no acceptor thread runs; `stop` then has nothing to join
        // or close.
        listenFd = -1;
        return;
    }

    socklen_t length = sizeof (address);
    ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length);
    port = ntohs (address.sin_port);

    // Started last, once `listenFd` and `port` are final, since the loop reads `listenFd` without
    // the lock.
    acceptor = std::thread ([this] { acceptLoop(); });
}

TestHttpPeer::~TestHttpPeer()
{
    stop();
}

juce::String TestHttpPeer::getBaseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port) + "/";
}

juce::String TestHttpPeer::normalisePath (const juce::String& path)
{
    return path.trimCharactersAtStart ("/");
}

void TestHttpPeer::setReply (const juce::String& path, Reply reply)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Normalised, so "/a/" and "a/" share one entry.
    replies[normalisePath (path)] = std::move (reply);
}

void TestHttpPeer::setDefaultReply (Reply reply)
{
    const std::lock_guard<std::mutex> lock (mutex);
    defaultReply = std::move (reply);
}

void TestHttpPeer::release()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Never reset: every later hold returns at once.
        released = true;
    }
    changed.notify_all();
}

std::vector<TestHttpPeer::Request> TestHttpPeer::getRequests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

std::vector<TestHttpPeer::Request> TestHttpPeer::getRequests (const juce::String& path) const
{
    const auto wanted = normalisePath (path);
    std::vector<Request> result;

    const std::lock_guard<std::mutex> lock (mutex);
    for (const auto& r : requests)
        if (r.path == wanted)
            result.push_back (r);
    return result;
}

void TestHttpPeer::clearRequests()
{
    const std::lock_guard<std::mutex> lock (mutex);
    requests.clear();
}

bool TestHttpPeer::waitForRequests (const juce::String& path, int count, int timeoutMs) const
{
    const auto wanted = normalisePath (path);
    std::unique_lock<std::mutex> lock (mutex);

    // With a predicate, `wait_for` returns the predicate's value at time-out. An empty path counts
    // requests for every path.
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&]
    {
        const auto n = std::count_if (requests.begin(), requests.end(),
                                      [&] (const Request& r) { return wanted.isEmpty() || r.path == wanted; });
        return n >= count;
    });
}

bool TestHttpPeer::waitForHeldReplies (int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return held >= count; });
}

TestHttpPeer::Reply TestHttpPeer::replyFor (const juce::String& path) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto it = replies.find (path);
    return it != replies.end() ? it->second : defaultReply;
}

// Counts itself in `held` and notifies so `waitForHeldReplies` sees it, then waits for release or
// stop. With a positive `timeoutMs` it returns true after that time even without a release, so a
// positive delay simply sleeps. Returns false only when stopping, and callers then send nothing
// more.
bool TestHttpPeer::holdUntilReleased (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    ++held;
    changed.notify_all();

    const auto done = [this] { return released || stopping; };

    if (timeoutMs > 0)
        changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), done);
    else
        changed.wait (lock, done);

    --held;
    return ! stopping;
}

void TestHttpPeer::stop()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);

        // Makes a second call, such as the destructor after an explicit `stop`, do nothing.
        if (stopping)
            return;

        stopping = true;

        // Wakes every connection blocked in a read or a write.
        for (auto fd : openFds)
            ::shutdown (fd, SHUT_RDWR);
    }

    changed.notify_all();

    // The acceptor is joined before the connection threads so none is added to `connections` while
    // they are joined.
    if (acceptor.joinable())
        acceptor.join();

    for (auto& t : connections)
        if (t.joinable())
            t.join();

    if (listenFd >= 0)
        ::close (listenFd);

    listenFd = -1;
}

void TestHttpPeer::acceptLoop()
{
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (stopping)
                return;
        }

        pollfd p { listenFd, POLLIN, 0 };

        if (::poll (&p, 1, 100) <= 0)
            continue;

        // Accepted sockets are close-on-exec, like the listening one.
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

        if (fd < 0)
            continue;

        // Checking `stopping` and adding to `openFds` under one lock means `stop` either shuts
        // this socket down or the loop closes it here.
        const std::lock_guard<std::mutex> lock (mutex);

        if (stopping)
        {
            ::close (fd);
            return;
        }

        openFds.push_back (fd);
        // Finished threads stay in `connections` until `stop` joins them.
        connections.emplace_back ([this, fd] { serve (fd); });
    }
}

void TestHttpPeer::serve (int fd)
{
    // Removes the descriptor from `openFds` before closing it, so `stop` never shuts down a reused
    // descriptor number.
    const auto finish = [this, fd]
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            openFds.erase (std::remove (openFds.begin(), openFds.end(), fd), openFds.end());
        }
        ::close (fd);
    };

    std::string buffer;
    size_t headerEnd;

    // The buffer may already hold body bytes after the blank line; the body readers below start
    // from `headerEnd + 4`.
    while ((headerEnd = buffer.find ("\r\n\r\n")) == std::string::npos)
        if (buffer.size() > maxHeaderBytes || ! readMore (fd, buffer))
            return finish();

    Request request;
    const auto headerText = juce::String::fromUTF8 (buffer.data(), (int) headerEnd);
    const auto lines = juce::StringArray::fromLines (headerText);
    // E.g. "POST /customer/login/?a=1 HTTP/1.1" gives method "POST", path "customer/login/" and
    // query field ("a","1").
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
    request.method = requestLine[0];
    const auto target = requestLine[1];
    request.path = normalisePath (target.upToFirstOccurrenceOf ("?", false, false));

    if (target.containsChar ('?'))
        request.queryFields = parseForm (target.fromFirstOccurrenceOf ("?", false, false).toStdString());

    // Names are stored lower-cased; for a repeated header `set` keeps the last value.
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].containsChar (':'))
            request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                                 lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    // Clients that wait for 100 Continue would otherwise not send their body.
    if (request.headers["expect"].equalsIgnoreCase ("100-continue"))
        sendText (fd, "HTTP/1.1 100 Continue\r\n\r\n");

    std::string body;
    const auto bodyStart = headerEnd + 4;

    if (request.headers["transfer-encoding"].containsIgnoreCase ("chunked"))
    {
        if (! readChunkedBody (fd, buffer, bodyStart, body))
            return finish();
    }
    else
    {
        // A missing Content-Length reads as 0, so the body is empty.
        const auto length = (size_t) request.headers["content-length"].getLargeIntValue();

        while (buffer.size() < bodyStart + length)
            if (! readMore (fd, buffer))
                return finish();

        body = buffer.substr (bodyStart, length);
    }

    request.body = juce::MemoryBlock (body.data(), body.size());
    const auto contentType = request.headers["content-type"];

    if (contentType.startsWithIgnoreCase ("multipart/form-data"))
        parseMultipart (body, contentType.fromFirstOccurrenceOf ("boundary=", false, true).trim(), request);
    else if (contentType.startsWithIgnoreCase ("application/x-www-form-urlencoded"))
        request.bodyFields = parseForm (body);

    // Looked up before the request is recorded, so a `setReply` made after `waitForRequests`
    // returns affects only later requests.
    const auto reply = replyFor (request.path);

    {
        const std::lock_guard<std::mutex> lock (mutex);
        requests.push_back (std::move (request));
    }
    // Wakes `waitForRequests`.
    changed.notify_all();

    const auto* data = static_cast<const char*> (reply.body.getData());
    const auto size = reply.body.getSize();

    auto headers = statusLine (reply.status) + "Content-Type: " + reply.contentType.toStdString() + "\r\n"
                 + "Connection: close\r\n";

    for (const auto& [name, value] : reply.extraHeaders)
        headers += (name + ": " + value + "\r\n").toStdString();

    switch (reply.behaviour)
    {
        // Nothing is sent; `finish` closes the socket.
        case Behaviour::closeWithoutReply:
            break;

        case Behaviour::delayBeforeHeaders:
            // A `delayMs` of 0 waits until `release` or stop; a positive one waits up to that
            // long.
            if (holdUntilReleased (reply.delayMs))
                sendText (fd, headers + "Content-Length: " + std::to_string (size) + "\r\n\r\n")
                    && sendAll (fd, data, size);
            break;

        case Behaviour::stallAfterHeaders:
            if (sendText (fd, headers + "Content-Length: " + std::to_string (size) + "\r\n\r\n")
                && holdUntilReleased (0))
                sendAll (fd, data, size);
            break;

        case Behaviour::dropMidBody:
            // Half rounded down: an 11-byte body sends 5 bytes after announcing 11.
            sendText (fd, headers + "Content-Length: " + std::to_string (size) + "\r\n\r\n")
                && sendAll (fd, data, size / 2);
            break;

        case Behaviour::slowChunked:
        case Behaviour::slowWithLength:
        {
            const bool chunked = reply.behaviour == Behaviour::slowChunked;

            if (! sendText (fd, headers + (chunked ? std::string ("Transfer-Encoding: chunked\r\n\r\n")
                                                   : "Content-Length: " + std::to_string (size) + "\r\n\r\n")))
                break;

            bool ok = true;

            // E.g. 2500 bytes in chunks of 1024 go out as 1024, 1024 and 452 bytes, with chunked
            // size lines "400", "400" and "1c4".
            for (size_t pos = 0; ok && pos < size; pos += (size_t) reply.chunkBytes)
            {
                const auto n = std::min ((size_t) reply.chunkBytes, size - pos);

                if (chunked)
                {
                    char sizeLine[32];
                    std::snprintf (sizeLine, sizeof (sizeLine), "%zx\r\n", n);
                    ok = sendText (fd, sizeLine) && sendAll (fd, data + pos, n) && sendText (fd, "\r\n");
                }
                else
                {
                    ok = sendAll (fd, data + pos, n);
                }

                // Holding after the first chunk replaces that chunk's delay; later chunks, the
                // last included, are each followed by `delayMs`.
                if (ok && pos == 0 && reply.holdAfterFirstChunk)
                    ok = holdUntilReleased (0);
                else if (ok && reply.delayMs > 0)
                {
                    std::unique_lock<std::mutex> lock (mutex);
                    // Only a stop ends this wait early; `release` does not shorten it.
                    changed.wait_for (lock, std::chrono::milliseconds (reply.delayMs), [this] { return stopping; });
                    ok = ! stopping;
                }
            }

            if (ok && chunked)
                sendText (fd, "0\r\n\r\n");
            break;
        }

        case Behaviour::normal:
        default:
            sendText (fd, headers + "Content-Length: " + std::to_string (size) + "\r\n\r\n")
                && sendAll (fd, data, size);
            break;
    }

    finish();
}
} // namespace orvane::test
