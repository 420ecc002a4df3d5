#include "shell/PartnerLoginManager.h"

#include "shell/WebBrowser.h"

namespace
{
// The product's OAuth client of the online service (installed application).
const char* const googleClientId = "41830572094-k7q2d9v4m1x8c3n6b0z5h2j7w4r9t1pe.apps.googleusercontent.com";

// A request head may hold at most 4095 bytes and must arrive within 5 s; a longer or slower head
// is judged on what was read.
constexpr int maxRequestBytes = 4095;
constexpr int readLimitMs = 5000;

juce::String accountSiteAddress()
{
    // An environment variable can replace the account site address.
    const auto configured = juce::SystemStats::getEnvironmentVariable ("ORVANE_ACCOUNT_SITE_URL", {}).trim();
    const auto address = configured.isNotEmpty() ? configured : juce::String ("https://account.keldwright.invalid");
    // Trailing slashes are removed so the page's "/static/..." and "/auth/..." paths join with a
    // single slash.
    return address.trimCharactersAtEnd ("/");
}

/** The request line's target ("/path?query"), or empty for anything but a
    GET of a complete request head. */
juce::String requestTarget (const juce::String& request)
{
    // Without a CRLF the request line is incomplete, and nothing is answered.
    if (! request.contains ("\r\n"))
        return {};

    const auto line = juce::StringArray::fromTokens (request.upToFirstOccurrenceOf ("\r\n", false, false), " ", {});
    // The first line must split into exactly three tokens: "GET /?code=x&state=y HTTP/1.1" gives
    // "/?code=x&state=y", while a POST or "HTTP/2" gives empty.
    if (line.size() != 3 || line[0] != "GET" || ! line[1].startsWithChar ('/') || ! line[2].startsWith ("HTTP/1."))
        return {};

    return line[1];
}

juce::String parameterOf (const juce::URL& url, const juce::String& name)
{
    const auto& names = url.getParameterNames();
    const int i = names.indexOf (name);
    // The value of the first parameter with that name, or empty when it is absent.
    return i >= 0 ? url.getParameterValues()[i] : juce::String();
}

void reply (juce::StreamingSocket& connection, const juce::String& contentType, const juce::String& body)
{
    // Every reply is a 200 with its Content-Length in UTF-8 bytes and Connection: close, since run
    // closes each connection after one exchange. no-store keeps the browser from caching the page
    // or the token.
    const auto text = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nCache-Control: no-store\r\n"
                      "Content-Length: " + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + body;
    connection.write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}
} // namespace

PartnerLoginManager::PartnerLoginManager()
    : juce::Thread ("Partner Login Listener")
{
    // The default opener reports through WebBrowser::open whether a browser took the address.
    openBrowser = [] (const juce::URL& url, WebBrowser::Result result) { WebBrowser::open (url, std::move (result)); };
}

void PartnerLoginManager::setBrowserOpener (BrowserOpener opener)
{
    // A null opener is skipped, and the result is always true, so this opener never reports a
    // failed browser.
    openBrowser = [opener] (const juce::URL& url, WebBrowser::Result result)
    {
        if (opener)
            opener (url);
        result (true);
    };
}

PartnerLoginManager::~PartnerLoginManager()
{
    stopListening();
}

void PartnerLoginManager::stopListening()
{
    // The thread is asked to exit and given up to 5 s; run and handleConnection wait in 100 ms
    // slices and check the exit flag between them.
    signalThreadShouldExit();
    stopThread (5000);
    // The socket is closed only after stopThread returns, because run uses it until then.
    if (listener != nullptr)
        listener->close();
    listener.reset();
}

juce::URL PartnerLoginManager::makeConsentUrl (int redirectPort, const juce::String& attemptState)
{
    // The redirect targets the loopback port the listener holds, response_type code asks for an
    // authorisation code, and state ties the redirect to this attempt.
    return juce::URL ("https://accounts.google.com/o/oauth2/v2/auth")
        .withParameter ("client_id", googleClientId)
        .withParameter ("redirect_uri", "http://127.0.0.1:" + juce::String (redirectPort))
        .withParameter ("response_type", "code")
        .withParameter ("scope", "email profile")
        .withParameter ("state", attemptState);
}

void PartnerLoginManager::startGoogleLogin()
{
    // The earlier attempt's thread and socket are released before the shared fields are reset.
    stopListening();

    {
        const juce::ScopedLock sl (lock);
        code.clear();
        ssoToken.clear();
        codeTaken = false;
        // Two random UUIDs without dashes, 64 hex characters in all.
        state = juce::Uuid().toDashedString().removeCharacters ("-") + juce::Uuid().toDashedString().removeCharacters ("-");
    }
    tokenDelivered = false;
    timedOut = false;
    browserState = BrowserState::opening;
    // A new number for each attempt lets browserResult ignore a late result from an earlier one.
    const int attempt = ++attempts;

    // The first free port of six, bound to the loopback address only; the
    // thread keeps this socket, so no other program can take the port between
    // the probe and the listening.
    for (port = firstPort; port <= firstPort + 5; ++port)
    {
        listener = std::make_unique<juce::StreamingSocket>();
        // A busy port fails createListener: with 8080 and 8081 taken, the listener ends up on
        // 8082.
        if (listener->createListener (port, "127.0.0.1"))
            break;
        listener.reset();
    }
    // When no port was free, the loop leaves port at firstPort + 6, and this clamps it back to the
    // last port tried.
    port = juce::jmin (port, firstPort + 5);

    // No free port: the attempt ends at once with hasTimedOut set and a change message, and no
    // browser is opened.
    if (listener == nullptr)
    {
        timedOut = true;
        browserState = BrowserState::none;
        sendChangeMessage();
        return;
    }

    // The thread starts before the browser opens, so the redirect finds a listener.
    startThread();
    // The browser callback may arrive after the manager is gone; the weak reference then makes it
    // do nothing.
    juce::WeakReference<PartnerLoginManager> self (this);
    openBrowser (makeConsentUrl (port, getState()), [self, attempt] (bool opened)
    {
        if (auto* manager = self.get())
            manager->browserResult (attempt, opened);
    });
}

void PartnerLoginManager::browserResult (int attempt, bool opened)
{
    // A later attempt has taken over: this result is no longer news.
    if (attempt != attempts || browserState != BrowserState::opening)
        return;

    browserState = opened ? BrowserState::opened : BrowserState::failed;

    // Nobody will be redirected here: the port is given back at once.
    if (! opened)
        stopListening();

    // onBrowserResult is optional, and on failure it runs after the listener has stopped.
    if (onBrowserResult)
        onBrowserResult (opened);
}

void PartnerLoginManager::setSsoToken (const juce::String& token)
{
    const juce::ScopedLock sl (lock);
    ssoToken = token;
}

juce::String PartnerLoginManager::getCode() const
{
    const juce::ScopedLock sl (lock);
    return code;
}

juce::String PartnerLoginManager::getState() const
{
    const juce::ScopedLock sl (lock);
    return state;
}

void PartnerLoginManager::run()
{
    // One deadline for the whole attempt, counted from the thread's start; a negative waitLimitMs
    // counts as zero.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitLimitMs);

    while (! threadShouldExit())
    {
        bool haveCode;
        {
            const juce::ScopedLock sl (lock);
            haveCode = codeTaken;
        }

        // Once a code has been taken, the deadline no longer applies, and the thread waits for the
        // token poll until it is stopped.
        if (! haveCode && juce::Time::getMillisecondCounter() >= deadline)
        {
            timedOut = true;
            // The change message reaches listeners asynchronously on the message thread.
            sendChangeMessage();
            break;
        }

        // Waits in short slices, so that a stop or the deadline is noticed.
        if (listener->waitUntilReady (true, 100) != 1)
            continue;

        // Each connection serves one request and is closed straight after it; true from
        // handleConnection means the token went out and the attempt is over.
        std::unique_ptr<juce::StreamingSocket> connection (listener->waitForNextConnection());
        if (connection == nullptr)
            continue;

        const bool finished = handleConnection (*connection);
        connection->close();

        if (finished)
            break;
    }

    // Nobody is served any more: the port is given back at once.
    listener->close();
}

bool PartnerLoginManager::handleConnection (juce::StreamingSocket& connection)
{
    // Only the browser on this machine: the listener is bound to 127.0.0.1.
    if (connection.getHostName() != "127.0.0.1")
        return false;

    // The request head, up to its blank line, within a byte and a time limit.
    juce::MemoryBlock head;
    char buffer[1024];
    // Each read is capped so the head never grows past maxRequestBytes.
    const auto readDeadline = juce::Time::getMillisecondCounter() + (juce::uint32) readLimitMs;

    while ((int) head.getSize() < maxRequestBytes && ! threadShouldExit()
           && juce::Time::getMillisecondCounter() < readDeadline)
    {
        // A socket error ends the read; an idle 100 ms wait loops back to check the exit flag and
        // the deadline.
        const int ready = connection.waitUntilReady (true, 100);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;

        const int n = connection.read (buffer, juce::jmin ((int) sizeof (buffer), maxRequestBytes - (int) head.getSize()), false);
        if (n <= 0)
            break;
        head.append (buffer, (size_t) n);
        // Reading stops at the blank line that ends the head, and any body is not read.
        if (head.toString().contains ("\r\n\r\n"))
            break;
    }

    // An incomplete, non-GET or malformed head is closed without a reply.
    const auto target = requestTarget (head.toString());
    if (target.isEmpty())
        return false;

    // The target is parsed on the loopback host so its path and query can be read.
    const juce::URL url ("http://127.0.0.1" + target);
    const auto path = url.getSubPath (false);
    const auto attemptState = getState();

    // Every answer needs this attempt's state, so a page left from an earlier attempt or any other
    // local request gets nothing.
    if (parameterOf (url, "state") != attemptState)
        return false;

    // The redirect arrives at the root path with a code. Only the first non-empty code is kept,
    // and repeats are ignored.
    if (path.isEmpty() && url.getParameterNames().contains ("code"))
    {
        const auto received = parameterOf (url, "code");
        {
            const juce::ScopedLock sl (lock);
            if (codeTaken || received.isEmpty())
                return false;
            code = received;
            codeTaken = true;
        }

        // The page's script then polls /sso-token with the same state; returning false keeps the
        // listener running for that poll.
        reply (connection, "text/html; charset=utf-8", waitingPage (attemptState));
        sendChangeMessage();
        return false;
    }

    // Token polls are answered only after a code was taken, and until setSsoToken has run they get
    // {"pending":true} and poll again.
    if (path == "sso-token")
    {
        juce::String token;
        {
            const juce::ScopedLock sl (lock);
            if (! codeTaken)
                return false;
            token = ssoToken;
        }

        if (token.isEmpty())
        {
            reply (connection, "application/json", "{\"pending\":true}");
            return false;
        }

        auto body = std::make_unique<juce::DynamicObject>();
        body->setProperty ("token", token);
        reply (connection, "application/json", juce::JSON::toString (juce::var (body.release()), true));
        // This is set before returning true, so run stops listening after this reply.
        tokenDelivered = true;
        return true;
    }

    // Any other path is closed without an answer.
    return false;
}

juce::String PartnerLoginManager::waitingPage (const juce::String& attemptState)
{
    const auto site = accountSiteAddress();

    // The page loads its theme from the account site and polls /sso-token with the attempt's state
    // every 500 ms, or 1 s after a failed fetch. Once it gets a token, it sends the browser to the
    // site's plugin-login path with the token URL-encoded.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Keldwright</title>"
           "<link rel=\"stylesheet\" href=\"" + site + "/static/theme.css\">"
           "<style>.spinner { margin:20px auto; width:40px; height:40px; border:4px solid #445; "
           "border-top:4px solid #ff9; border-radius:50%; animation:spin 0.8s linear infinite; } "
           "@keyframes spin { to { transform:rotate(360deg); } }</style>"
           "<script>function pollToken() {"
           " fetch('/sso-token?state=" + attemptState + "').then(function (r) { return r.json(); })"
           ".then(function (j) { if (j.token) { window.location = '" + site + "/auth/plugin-login/?token=' + encodeURIComponent (j.token); }"
           " else { setTimeout (pollToken, 500); } })"
           ".catch(function () { setTimeout (pollToken, 1000); }); }"
           " window.onload = pollToken;</script></head>"
           "<body style=\"text-align:center\"><br><br><h2>Login Successful!</h2>"
           "<p>Redirecting you to your Keldwright account...</p><div class=\"spinner\"></div></body></html>";
}
