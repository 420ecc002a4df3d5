// The news list against the online service (a peer on 127.0.0.1): rows with
// pictures, headlines, bodies and action buttons; the layout follows the
// width; buttons open web pages through the browser opener or hand archives
// to the content library; bad replies leave the list empty.

#include "shell/NewsList.h"
#include "shell/WebBrowser.h"
#include "support/TestHttpPeer.h"
#include "ui/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using controltest::Mouse;
using orvane::test::runMessageLoopUntil;
using orvane::test::TestHttpPeer;

// Builds a 120 by 120 solid green image and returns it encoded as PNG bytes, so the peer can serve
// a real picture that the list can decode.
juce::MemoryBlock greenPng()
{
    juce::Image image (juce::Image::ARGB, 120, 120, true);
    juce::Graphics (image).fillAll (juce::Colours::green);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

class NewsListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a window system the test is skipped before the service address and opener are
        // touched, so TearDown then only resets what is already unset.
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);
        // Each address handed to the browser opener is recorded as text in `opened` instead of
        // starting a browser, so the clicks below can be checked.
        WebBrowser::setOpener ([this] (const juce::URL& u) { opened.add (u.toString (true)); });
        // This is the picture path that the first news entry names in `news_image`.
        peer.setReply ("img/news_1.png", TestHttpPeer::Reply::bytes (greenPng(), "image/png"));
    }

    void TearDown() override
    {
        WebBrowser::setOpener ({});
        ::unsetenv ("ORVANE_SERVICE_URL");
    }

    void serveNews (const juce::String& json) { peer.setReply ("marketing/get_news/", TestHttpPeer::Reply::json (json)); }

    TestHttpPeer peer;
    juce::StringArray opened;
    controltest::EditorShowing showing;
};

TEST_F (NewsListTest, ShowsTheEntriesWithPicturesAndTheirActionsDoWhatTheySay)
{
    const auto base = peer.getBaseUrl();
    // Four entries: a full one with picture and page link, a lower-case archive, an upper-case
    // archive name, and one with neither action nor picture.
    serveNews ("[{\"headline\":\"New pack\",\"body\":\"Forty new curves.\",\"action\":\"Read\","
               "\"action_url\":\"" + base + "blog/1\",\"news_image\":\"" + base + "img/news_1.png\"},"
               "{\"headline\":\"Free content\",\"action\":\"Get it\",\"action_url\":\"" + base + "packs/free.zip\"},"
               "{\"headline\":\"Shouting\",\"action\":\"Go\",\"action_url\":\"" + base + "SHOUT.ZIP\"},"
               "{\"headline\":\"Quiet\",\"body\":\"no picture, no button\"}]");

    NewsList list;
    list.setSize (380, 100);
    orvane::test::TestWindow window (list);
    ASSERT_TRUE (window.waitUntilShowing());
    // Entries arrive asynchronously from the peer, so the message loop runs until all four rows
    // exist or 30 seconds pass.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return list.getNumItems() == 4; }, 30000));
    // The request to the news endpoint must carry an `OS` form field of "Windows".
    EXPECT_EQ (peer.getRequests ("marketing/get_news/")[0].field ("OS"), "Windows");

    // Rows 2/5 of the width apart, the list grown to hold them.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (list.getItem (i)->getBounds(), juce::Rectangle<int> (2, (int) (i * 152.0f + 2), 366, 150)) << i;
    // Rows start at y = 2, 154, 306 and 458, each 150 high, so the last ends at 608; the expected
    // height adds 4 more, giving 612.
    EXPECT_EQ (list.getHeight(), 2 + 3 * 152 + 150 + 4);
    EXPECT_EQ (list.getItem (0)->getEntry().getProperty ("headline").toString(), "New pack");

    // The picture comes from the service.
    auto& picture = list.getItem (0)->getImageBox();
    // The picture loads after the row is created, so the loop waits for a valid display image
    // before its bounds are checked.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return picture.getDisplayImage().isValid(); }, 30000));
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (8, 8, 134, 134));
    list.repaint();
    // The predicate never holds, so the loop runs for its whole timeout and the repaint is
    // processed before the snapshot is taken.
    runMessageLoopUntil ([] { return false; }, 100);
    orvane::test::saveSnapshot (list, "news_list");

    // Buttons show only with an action.
    EXPECT_TRUE (list.getItem (0)->getActionButton().isVisible());
    EXPECT_EQ (list.getItem (0)->getActionButton().getButtonText(), "Read");
    EXPECT_FALSE (list.getItem (3)->getActionButton().isVisible());

    // A page opens in the browser; an archive goes to the library (no
    // browser); capital letters are not an archive.
    Mouse mouse (list);
    mouse.click (mouse.centreOf (list.getItem (0)->getActionButton()));
    mouse.click (mouse.centreOf (list.getItem (1)->getActionButton()));
    mouse.click (mouse.centreOf (list.getItem (2)->getActionButton()));
    // Only the page and the upper-case address reach the opener, in click order; the lower-case
    // `.zip` does not.
    EXPECT_EQ (opened, juce::StringArray (base + "blog/1", base + "SHOUT.ZIP"));
    // The archive instead shows up at the peer as a request for its path.
    EXPECT_TRUE (peer.waitForRequests ("packs/free.zip", 1, 30000));
}

TEST_F (NewsListTest, EmptyBrokenOrFailedRepliesLeaveTheListEmptyAndSayWhy)
{
    // The peer is created and destroyed inside the block, so its port is expected to have nothing
    // listening, which the offline case relies on.
    int closedPort = 0;
    {
        TestHttpPeer gone;
        closedPort = gone.getPort();
    }
    const auto closedAddress = "http://127.0.0.1:" + juce::String (closedPort) + "/";

    struct Case { const char* name; TestHttpPeer::Reply reply; const char* says; bool offline; };
    const Case cases[] = {
        { "no entries", TestHttpPeer::Reply::json ("[]"), "No news at the moment", false },
        { "html", TestHttpPeer::Reply::html ("<html><body>maintenance</body></html>"), "did not answer properly", false },
        { "server error", TestHttpPeer::Reply::json ("{\"error\":\"boom\"}", 500), "could not be reached", false },
        { "dropped", TestHttpPeer::Reply::json ("[]").withBehaviour (TestHttpPeer::Behaviour::closeWithoutReply),
          "could not be reached", false },
        { "no network", TestHttpPeer::Reply::json ("[]"), "could not be reached", true },
    };
    for (const auto& c : cases)
    {
        peer.setReply ("marketing/get_news/", c.reply);
        // Clearing earlier requests makes the wait below count only this case's request.
        peer.clearRequests();
        ::setenv ("ORVANE_SERVICE_URL", (c.offline ? closedAddress : peer.getBaseUrl()).toRawUTF8(), 1);
        NewsList list;
        list.setSize (380, 100);
        // Checked straight after construction, before the message loop has run.
        EXPECT_TRUE (list.getStatusText().contains ("Loading")) << c.name;
        // The offline case talks to the closed port, so the peer never sees a request and the wait
        // is skipped.
        if (! c.offline)
        {
            ASSERT_TRUE (peer.waitForRequests ("marketing/get_news/", 1, 30000)) << c.name;
        }
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! list.getStatusText().contains ("Loading"); }, 30000)) << c.name;
        EXPECT_TRUE (list.getStatusText().contains (c.says)) << c.name << ": " << list.getStatusText();
        EXPECT_EQ (list.getNumItems(), 0) << c.name;
        // With no rows the list keeps the 100 pixel height it was given.
        EXPECT_EQ (list.getHeight(), 100) << c.name;
    }
}

TEST (WebBrowserOpener, HandsOnlyPlainWebAddressesToTheSystem)
{
    juce::StringArray opened;
    WebBrowser::setOpener ([&] (const juce::URL& u) { opened.add (u.toString (true)); });
    struct Case { const char* address; bool opens; };
    // Only the two plain http and https addresses should open; file paths, bare paths, script
    // schemes, addresses with quotes and the empty address should be refused.
    for (const auto& c : { Case { "https://example.invalid/page", true }, Case { "http://127.0.0.1:9/x", true },
                           Case { "file:///etc/passwd", false }, Case { "/usr/bin/xterm", false },
                           Case { "javascript:alert(1)", false }, Case { "https://a.invalid/\"$(touch x)\"", false },
                           Case { "", false } })
        EXPECT_EQ (WebBrowser::open (juce::URL (c.address)), c.opens) << c.address;
    // Refused addresses never reach the opener, so it records exactly two.
    EXPECT_EQ (opened.size(), 2);
    // The recording opener captures a local array, so it is reset before that array goes out of
    // scope.
    WebBrowser::setOpener ({});
}
} // namespace
