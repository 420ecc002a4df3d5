// The update panel against the online service (a peer on 127.0.0.1): rows of
// installed and available versions with their state buttons, the product
// pages they open, installer files named by the service kept inside the
// updates folder, and the waiting state while no list has arrived.

#include "shared/SharedHeader.h"
#include "shell/UpdatePanel.h"
#include "shell/WebBrowser.h"
#include "support/TestHttpPeer.h"
#include "ui/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using controltest::Mouse;
using orvane::test::runMessageLoopUntil;
using orvane::test::TestHttpPeer;

// Skips without a display and points the service and product site at test addresses. It records
// the pages `WebBrowser` would open in `opened` and empties the updates folder, so each test
// starts with no installer files.
class UpdatePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);
        ::setenv ("ORVANE_PRODUCT_SITE_URL", "https://products.invalid", 1);
        // Clicking a product link then adds its URL to `opened` instead of opening anything;
        // `TearDown` resets the opener with an empty function.
        WebBrowser::setOpener ([this] (const juce::URL& u) { opened.add (u.toString (true)); });
        // Deleting and recreating the folder clears installers left by earlier tests, since what
        // the panel does with existing files is under test.
        updatesFolder.get().deleteRecursively();
        updatesFolder.get().createDirectory();
    }

    void TearDown() override
    {
        WebBrowser::setOpener ({});
        ::unsetenv ("ORVANE_SERVICE_URL");
        ::unsetenv ("ORVANE_PRODUCT_SITE_URL");
    }

    // Records an installed product the way the panel reads it: a child of the product's type
    // carrying a `version` property.
    static void addInstalled (juce::ValueTree user, const char* type, const char* version)
    {
        juce::ValueTree child (type);
        child.setProperty ("version", version, nullptr);
        user.appendChild (child, nullptr);
    }

    TestHttpPeer peer;
    juce::StringArray opened;
    controltest::EditorShowing showing;
};

TEST_F (UpdatePanelTest, ComparesInstalledAndAvailableVersionsAndOpensTheProductPage)
{
    const auto base = peer.getBaseUrl();
    peer.setReply ("updates/get_all_current_versions/",
                   TestHttpPeer::Reply::json ("[{\"product\":\"Orvane EQ\",\"version\":\"9.41\",\"download\":\"" + base + "files/EQ_Setup.exe\"},"
                                              "{\"product\":\"Keld Verb\",\"version\":\"9.37\",\"download\":\"" + base + "files/Verb.exe\"},"
                                              "{\"product\":\"Keld Comp\",\"version\":\"1.5\",\"download\":\"" + base + "files/Comp.pkg\"},"
                                              "{\"product\":\"Keld Amp\",\"version\":\"2\",\"download\":\"" + base + "files/Amp.exe\"}]"));
    // The Verb installer is for a version that is already installed, so the panel should delete
    // it. The Comp installer belongs to a product that is not installed, so it stays and its row
    // offers Install.
    updatesFolder.get().getChildFile ("Verb.exe").replaceWithText ("old installer");
    updatesFolder.get().getChildFile ("Comp.pkg").replaceWithText ("installer");

    juce::ValueTree user ("userData");
    // The type `OrvaneEQ` is looked up under the service's product name "Orvane EQ", as the check
    // on `getInstalledVersion` below shows.
    addInstalled (user, "OrvaneEQ", "9.37");
    addInstalled (user, "KeldVerb", "9.37");

    UpdatePanel panel (user);
    EXPECT_EQ (panel.getWidth(), 500);
    EXPECT_EQ (panel.getHeight(), 550);
    orvane::test::TestWindow window (panel);
    ASSERT_TRUE (window.waitUntilShowing());
    // Rows arrive only after the service's reply is handled on the message thread, so the test
    // waits for them for up to 30 s.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getNumRows() == 4; }, 30000));
    EXPECT_EQ (peer.getRequests ("updates/get_all_current_versions/")[0].field ("OS"), "Windows");

    struct Row { const char* text; bool enabled; };
    // EQ has 9.37 installed against 9.41 available, so Get Update; Verb has 9.37 against 9.37, so
    // Up To Date and disabled. Comp has no install but its installer is present, so Install; Amp
    // has neither, so Download.
    const Row rows[] = { { "Get Update", true }, { "Up To Date", false }, { "Install", true }, { "Download", true } };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (panel.getRowButton (i)->getButtonText(), juce::String (rows[i].text)) << i;
        EXPECT_EQ (panel.getRowButton (i)->isEnabled(), rows[i].enabled) << i;
        // Rows lie 22 px apart from y 34, so row 3 sits at y 100; the button sits at x 365 and the
        // link at x 20, both 113 by 20.
        EXPECT_EQ (panel.getRowButton (i)->getBounds(), juce::Rectangle<int> (365, 34 + 22 * i, 113, 20)) << i;
        EXPECT_EQ (panel.getProductLink (i)->getBounds(), juce::Rectangle<int> (20, 34 + 22 * i, 113, 20)) << i;
    }
    EXPECT_FLOAT_EQ (panel.getInstalledVersion ("Orvane EQ"), 9.37f);
    // A product with no child in the user tree reads as version 0.
    EXPECT_FLOAT_EQ (panel.getInstalledVersion ("Keld Amp"), 0.0f);
    EXPECT_FALSE (updatesFolder.get().getChildFile ("Verb.exe").exists()) << "an up-to-date installer goes";
    EXPECT_TRUE (updatesFolder.get().getChildFile ("Comp.pkg").exists());
    orvane::test::saveSnapshot (panel, "update_panel");

    Mouse mouse (panel);
    // Get Update opens the site URL followed by `/products/` and the type name, then hides the
    // panel.
    mouse.click (mouse.centreOf (*panel.getRowButton (0)));
    EXPECT_EQ (opened, juce::StringArray ("https://products.invalid/products/OrvaneEQ"));
    EXPECT_FALSE (panel.isVisible());
}

TEST_F (UpdatePanelTest, SaysWhyThereIsNoListAndAsksAgain)
{
    // An empty list and an HTML page both count as "no product list", while a 503 and a dropped
    // connection both count as unreachable.
    struct Case { const char* name; TestHttpPeer::Reply reply; const char* says; };
    const Case cases[] = {
        { "empty list", TestHttpPeer::Reply::json ("[]"), "sent no product list" },
        { "html", TestHttpPeer::Reply::html ("<html>maintenance</html>"), "sent no product list" },
        { "server error", TestHttpPeer::Reply::json ("{}", 503), "could not be reached" },
        { "dropped", TestHttpPeer::Reply::json ("[]").withBehaviour (TestHttpPeer::Behaviour::closeWithoutReply),
          "could not be reached" },
    };
    for (const auto& c : cases)
    {
        // Clearing first means the count of two below belongs to this case alone.
        peer.clearRequests();
        peer.setReply ("updates/get_all_current_versions/", c.reply);
        UpdatePanel panel (juce::ValueTree ("userData"));
        // The reply is taken on the message thread: until the loop turns, the
        // panel is still asking, however quickly the service answered.
        EXPECT_TRUE (panel.getStatusText().contains ("Checking Online")) << c.name;
        orvane::test::TestWindow window (panel);
        ASSERT_TRUE (window.waitUntilShowing());
        // A second request shows the panel asked again after the failed answer; by then the status
        // must give the reason.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return peer.getRequests ("updates/get_all_current_versions/").size() >= 2; }, 60000))
            << c.name;
        EXPECT_TRUE (panel.getStatusText().contains (c.says)) << c.name << ": " << panel.getStatusText();
        EXPECT_EQ (panel.getNumRows(), 0) << c.name;
        // A failed list leaves the panel open, unlike a click on a row button.
        EXPECT_TRUE (panel.isVisible());
    }
}

TEST_F (UpdatePanelTest, WithoutANetworkItSaysSoAtOnceAndListsOnceTheServiceAnswers)
{
    // Nothing listens on the address: every request is refused.
    int closedPort = 0;
    {
        // The peer is destroyed at the end of this block, leaving a port on which nothing listens.
        TestHttpPeer gone;
        closedPort = gone.getPort();
    }
    ::setenv ("ORVANE_SERVICE_URL", ("http://127.0.0.1:" + juce::String (closedPort) + "/").toRawUTF8(), 1);

    UpdatePanel panel (juce::ValueTree ("userData"));
    panel.setSize (380, 372);
    orvane::test::TestWindow window (panel);
    ASSERT_TRUE (window.waitUntilShowing());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getStatusText().contains ("could not be reached"); }, 30000))
        << panel.getStatusText();
    // The repaint, and 100 ms of message loop whose condition is never true, let the new status be
    // drawn before the snapshot.
    panel.repaint();
    runMessageLoopUntil ([] { return false; }, 100);
    orvane::test::saveSnapshot (panel, "update_panel_offline");

    // The service is back: the next attempt lists the products.
    peer.setReply ("updates/get_all_current_versions/",
                   TestHttpPeer::Reply::json ("[{\"product\":\"Orvane EQ\",\"version\":\"9.41\",\"download\":\"\"}]"));
    ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);
    // The service URL is changed only in the environment, so the panel's next attempt must read it
    // afresh to get this list.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getNumRows() == 1; }, 60000));
    EXPECT_EQ (panel.getStatusText(), juce::String());
}

TEST (UpdatePanelFiles, InstallerNamesStayInsideTheUpdatesFolder)
{
    const auto folder = updatesFolder.get();
    // A folder named like the last case's installer, to check below that it survives.
    folder.getChildFile ("Setup.exe").createDirectory();
    struct Case { const char* address; const char* name; };
    // A plain name is kept; percent escapes are decoded and the query is dropped. Any `..` form,
    // an escaped backslash path, an empty name, and `Setup.exe` (a folder here) all give an empty
    // `File`.
    for (const auto& c : { Case { "https://h.invalid/files/Tool_Setup.exe", "Tool_Setup.exe" },
                           Case { "https://h.invalid/files/My%20Tool.exe?x=1", "My Tool.exe" },
                           Case { "https://h.invalid/files/..", "" },
                           Case { "https://h.invalid/files/%2e%2e", "" },
                           Case { "https://h.invalid/files/a%5c..%5cb.exe", "" },
                           Case { "https://h.invalid/files/", "" },
                           Case { "https://h.invalid/Setup.exe", "" } })
    {
        // `getDownloadFile` is static, so no panel or service is needed for these cases.
        const auto file = UpdatePanel::getDownloadFile (juce::URL (c.address));
        if (juce::String (c.name).isEmpty())
            EXPECT_EQ (file, juce::File()) << c.address;
        else
            EXPECT_EQ (file, folder.getChildFile (c.name)) << c.address;
    }
    EXPECT_TRUE (folder.getChildFile ("Setup.exe").isDirectory()) << "a folder of that name is never deleted";
}
} // namespace
