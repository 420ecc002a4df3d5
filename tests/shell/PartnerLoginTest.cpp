// The browser sign-in listener: a real socket on 127.0.0.1 that takes the
// authorisation code from the redirected browser, serves the waiting page,
// hands over the token, refuses anything else, and gives up when the browser
// never calls. The browser is a socket in the test.

#include "LoopbackTestSupport.h"

#include "shell/PartnerLoginManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using orvane::test::runMessageLoopUntil;
using shelltest::browserRequest;
using shelltest::findFreePorts;

juce::String get (const juce::String& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

struct ChangeCount : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class PartnerLogin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = findFreePorts();
        ASSERT_GT (base, 0);
        manager.firstPort = base;
        manager.setBrowserOpener ([this] (const juce::URL& url) { opened.add (url.toString (true)); });
        manager.addChangeListener (&changes);
    }

    void TearDown() override { manager.removeChangeListener (&changes); }

    juce::String stateQuery() const { return "state=" + manager.getState(); }

    int base = -1;
    PartnerLoginManager manager;
    juce::StringArray opened;
    ChangeCount changes;
};

//==============================================================================
TEST_F (PartnerLogin, TakesTheCodeServesTheWaitingPageAndHandsOverTheToken)
{
    // The first two ports are busy: the listener takes the third.
    juce::StreamingSocket busy1, busy2;
    ASSERT_TRUE (busy1.createListener (base, "127.0.0.1"));
    ASSERT_TRUE (busy2.createListener (base + 1, "127.0.0.1"));

    manager.startGoogleLogin();
    EXPECT_EQ (manager.getPort(), base + 2);
    ASSERT_EQ (opened.size(), 1);
    const juce::URL consent (opened[0]);
    EXPECT_TRUE (opened[0].startsWith ("https://accounts.google.com/o/oauth2/v2/auth?client_id="));
    EXPECT_TRUE (consent.getParameterValues().contains ("http://127.0.0.1:" + juce::String (base + 2)));
    EXPECT_TRUE (consent.getParameterValues().contains (manager.getState()));
    EXPECT_GE (manager.getState().length(), 32);

    // Before the code: polls, other paths and a foreign state get nothing.
    const int port = manager.getPort();
    EXPECT_EQ (browserRequest (port, get ("/sso-token?" + stateQuery())), "");
    EXPECT_EQ (browserRequest (port, get ("/favicon.ico")), "");
    EXPECT_EQ (browserRequest (port, get ("/?code=stolen&state=guess")), "");
    EXPECT_EQ (browserRequest (port, "POST /?code=x&" + stateQuery() + " HTTP/1.1\r\n\r\n"), "");

    // The redirect: the code with its escapes decoded, cut at "&".
    const auto page = browserRequest (port, get ("/?" + stateQuery() + "&code=4%2F0Ab+c%3D&scope=email"));
    EXPECT_TRUE (page.startsWith ("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE (page.contains ("Login Successful!"));
    EXPECT_TRUE (page.contains ("Redirecting you to your Keldwright account..."));
    EXPECT_TRUE (page.contains ("/auth/plugin-login/?token="));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return changes.count == 1; }, 30000));
    EXPECT_EQ (manager.getCode(), "4/0Ab c=");

    // A second code is not taken.
    EXPECT_EQ (browserRequest (port, get ("/?code=again&" + stateQuery())), "");
    EXPECT_EQ (manager.getCode(), "4/0Ab c=");

    // Polls: pending until the token is set, then the token, and the
    // listener closes.
    EXPECT_TRUE (browserRequest (port, get ("/sso-token?" + stateQuery())).endsWith ("{\"pending\":true}"));
    manager.setSsoToken ("tok\"en");
    const auto tokenReply = browserRequest (port, get ("/sso-token?" + stateQuery()));
    EXPECT_TRUE (tokenReply.startsWith ("HTTP/1.1 200 OK\r\nContent-Type: application/json"));
    EXPECT_EQ (juce::JSON::parse (tokenReply.fromFirstOccurrenceOf ("\r\n\r\n", false, false))["token"].toString(), "tok\"en");
    EXPECT_TRUE (manager.wasTokenDelivered());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! manager.isThreadRunning(); }, 30000));
    EXPECT_EQ (browserRequest (port, get ("/sso-token?" + stateQuery())), "<no connection>");
    runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (changes.count, 1);
    EXPECT_FALSE (manager.hasTimedOut());
}

TEST_F (PartnerLogin, ListensOnTheLoopbackAddressOnly)
{
    manager.startGoogleLogin();
    const int port = manager.getPort();

    int tried = 0;
    for (const auto& address : juce::IPAddress::getAllAddresses (false))
    {
        if (address.isNull() || address.toString().startsWith ("127."))
            continue;
        juce::StreamingSocket outside;
        EXPECT_FALSE (outside.connect (address.toString(), port, 2000)) << address.toString();
        ++tried;
    }
    if (tried == 0)
        GTEST_SKIP() << "this machine has no address but the loopback one";
}

TEST_F (PartnerLogin, GivesUpWhenTheBrowserNeverCallsAndCanStartAgain)
{
    manager.waitLimitMs = 200;
    manager.startGoogleLogin();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return changes.count == 1; }, 30000));
    EXPECT_TRUE (manager.hasTimedOut());
    EXPECT_EQ (manager.getCode(), "");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! manager.isThreadRunning(); }, 30000));

    // A new attempt listens again with a new state; the old state is refused.
    const auto oldState = manager.getState();
    manager.waitLimitMs = 300000;
    manager.startGoogleLogin();
    EXPECT_NE (manager.getState(), oldState);
    EXPECT_FALSE (manager.hasTimedOut());
    EXPECT_EQ (browserRequest (manager.getPort(), get ("/?code=c&state=" + oldState)), "");
    EXPECT_TRUE (browserRequest (manager.getPort(), get ("/?code=c&" + stateQuery())).contains ("Login Successful!"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return changes.count == 2; }, 30000));
    EXPECT_EQ (manager.getCode(), "c");
}

} // namespace
