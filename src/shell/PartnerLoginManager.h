#pragma once

#include <juce_events/juce_events.h>

#include "shell/WebBrowser.h"

#include <atomic>
#include <functional>
#include <memory>

class MySharedData;

/** The browser half of the Google sign-in. `startGoogleLogin` opens Google's
    consent page in the user's browser with a redirect to a small HTTP
    listener on 127.0.0.1 (never on other interfaces), takes the authorisation
    code from the redirected browser, answers it with a "Login Successful!"
    page that waits for a single-sign-on token, and sends a change message.
    The sign-in form exchanges the code with the online service and hands the
    token back through `setSsoToken`; the page's next poll receives it.

    Only requests that carry this attempt's random "state" are answered, on
    127.0.0.1 only; everything else is closed without a reply. The listener
    gives up after `waitLimitMs` without a code (a change message with
    `hasTimedOut` set), and after the token has been delivered.

    All members but the thread's own: message thread. */
class PartnerLoginManager : public juce::Thread,
                            public juce::ChangeBroadcaster
{
public:
    PartnerLoginManager();
    ~PartnerLoginManager() override;

    /** Opens an address in a web browser that is taken to have opened it.
        Tests set one; the default is `WebBrowser::open`, which learns whether
        a browser took the address. */
    using BrowserOpener = std::function<void (const juce::URL&)>;
    void setBrowserOpener (BrowserOpener opener);

    /** Chooses a free port (firstPort .. firstPort + 5), starts listening and
        opens the consent page. A running attempt is ended first. When no port
        is free or no browser takes the page, the attempt ends there (see
        `onBrowserResult`, `hasTimedOut`). */
    void startGoogleLogin();

    /** Called on the message thread once it is known whether the consent page
        went to a browser (it may be called from within `startGoogleLogin`).
        On false the listener has already stopped. */
    std::function<void (bool opened)> onBrowserResult;

    /** Whether the current attempt's page reached a browser: not yet known,
        opened, or failed. */
    enum class BrowserState { none, opening, opened, failed };
    BrowserState getBrowserState() const noexcept { return browserState; }

    /** The token the waiting page polls for. */
    void setSsoToken (const juce::String& token);

    /** The code the browser brought (valid after the change message). */
    juce::String getCode() const;
    /** True when the attempt ended without a code within the wait limit. */
    bool hasTimedOut() const noexcept { return timedOut.load(); }
    /** True once the page has received the token. */
    bool wasTokenDelivered() const noexcept { return tokenDelivered.load(); }
    int getPort() const noexcept { return port; }
    /** The redirect address Google sends the browser back to. */
    juce::String getRedirectUri() const { return "http://127.0.0.1:" + juce::String (port); }
    /** The random value this attempt's requests must carry. */
    juce::String getState() const;

    /** The first port tried (8080 unless set). */
    int firstPort = 8080;
    /** How long the listener waits for the browser (ms). */
    int waitLimitMs = 300000;

    /** The consent address for a redirect port and state. */
    static juce::URL makeConsentUrl (int port, const juce::String& state);

    void run() override;

private:
    void stopListening();
    bool handleConnection (juce::StreamingSocket& connection);
    static juce::String waitingPage (const juce::String& state);

    void browserResult (int attempt, bool opened);

    std::unique_ptr<juce::StreamingSocket> listener;
    std::function<void (const juce::URL&, WebBrowser::Result)> openBrowser;
    int port = 8080;
    int attempts = 0;
    BrowserState browserState = BrowserState::none;

    mutable juce::CriticalSection lock;
    juce::String code, ssoToken, state;
    bool codeTaken = false;
    std::atomic<bool> tokenDelivered { false }, timedOut { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PartnerLoginManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartnerLoginManager)
};
