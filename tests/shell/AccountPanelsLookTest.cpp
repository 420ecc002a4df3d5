// How the account-related panels look to a user, against the online service
// (a peer on 127.0.0.1): the author box of the "Save Preset" panel signed in
// and signed out, and the update list when a newer version is offered and
// when the installed one is current. Each case saves a snapshot.

#include "ShellTestSupport.h"

#include "core/PresetTestSupport.h"
#include "eq/OrvaneEQAP.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/AP_Editor.h"
#include "shell/PresetSavePanel.h"
#include "shell/Screen.h"
#include "shell/UpdatePanel.h"
#include "support/TestHttpPeer.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using controltest::Mouse;
using orvane::test::runMessageLoopUntil;
using orvane::test::TestHttpPeer;
using orvane::test::TestWindow;
using shelltest::theOnlyScreen;

// Before each case this fixture points the service URL at the local peer, gives a default reply,
// and empties the preset folders.
class SavePanelAuthorBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);
        // Any request without a reply of its own gets "{}", so background calls such as the
        // user-info request succeed without a route.
        peer.setDefaultReply (TestHttpPeer::Reply::json ("{}"));
        presettest::clearPresetFolders();
        shared->settingsLoaded = false; // the user file is not this test's subject
    }

    void TearDown() override
    {
        // This also closes whatever the last loop iteration left open, for example when a failed
        // ASSERT_NE returned before that iteration's own closeEditor.
        closeEditor();
        shared->settingsLoaded = false;
        // Clears the shared user data so the id and names written by these cases don't reach later
        // tests.
        shared->getUserData().removeAllProperties (nullptr);
        ::unsetenv ("ORVANE_SERVICE_URL");
    }

    void closeEditor() { shelltest::closeEditorAndProduct (eq, editor, window); }

    /** Opens the editor and, through the header's save button, the panel. */
    PresetSavePanel* openPanel()
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        eq.reset (dynamic_cast<OrvaneEQAP*> (processor.release()));
        if (eq == nullptr)
            return nullptr;
        // The processor is prepared at 48000 Hz with 512-sample blocks and settled before its
        // editor is made.
        eq->prepareToPlay (48000.0, 512);
        presettest::settle (*eq);
        editor.reset (dynamic_cast<AP_Editor*> (eq->createEditorIfNeeded()));
        window = std::make_unique<TestWindow> (*editor);
        // Each failing step returns null, so the test's ASSERT_NE reports the failure instead of
        // dereferencing.
        if (! window->waitUntilShowing())
            return nullptr;
        Mouse mouse (*editor);
        // The save button shows the panel inside a SettingsWindow on the only Screen. The casts
        // below follow that chain and give null if any link is missing or of another type.
        mouse.click (mouse.centreOf (editor->getLayout().getSaveButton()));
        auto* screen = theOnlyScreen();
        auto* settingsWindow = screen != nullptr ? dynamic_cast<SettingsWindow*> (screen->getContent()) : nullptr;
        if (settingsWindow == nullptr)
            return nullptr;
        settingsWindow->stopTimer();
        return dynamic_cast<PresetSavePanel*> (settingsWindow->getContent());
    }

    // The shared data the panel reads its user information from. The test writes user properties
    // into it directly.
    std::shared_ptr<MySharedData> shared = getSharedData();
    TestHttpPeer peer;
    std::unique_ptr<OrvaneEQAP> eq;
    std::unique_ptr<AP_Editor> editor;
    std::unique_ptr<TestWindow> window;
};

TEST_F (SavePanelAuthorBoxTest, ShowsTheSignedInUsersInfoBoxOrDashesWhenSignedOut)
{
    // pictureOf is the user id the image box should hold: 5 for the signed-in user, or -1 when
    // nobody is signed in.
    struct Case { const char* snapshot; bool signedIn; const char* name; const char* headline; int pictureOf; };
    for (const auto& c : { Case { "save_panel_signed_in", true, "Una User", "Mixes at night", 5 },
                           Case { "save_panel_signed_out", false, "-", "-", -1 } })
    {
        shared->settingsLoaded = false; // keeps these changes in memory
        auto user = shared->getUserData();
        user.removeAllProperties (nullptr);
        if (c.signedIn)
        {
            user.setProperty ("id", 5, nullptr);
            user.setProperty ("email", "u@x.test", nullptr);
            user.setProperty ("name", "Una User", nullptr);
            user.setProperty ("headline", "Mixes at night", nullptr);
        }

        auto* panel = openPanel();
        ASSERT_NE (panel, nullptr) << c.snapshot;
        auto& box = panel->getUserBox();
        EXPECT_TRUE (box.isVisible());
        // The box sits at (10, 316) in the panel and is 280 x 100, with its picture 92 px square
        // inset by 4 px. It must not overlap the save button, which is enabled only when a user is
        // signed in.
        EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (10, 316, 280, 100)) << c.snapshot;
        EXPECT_EQ (box.getNameEditor().getText(), juce::String (c.name)) << c.snapshot;
        EXPECT_EQ (box.getHeadlineEditor().getText(), juce::String (c.headline)) << c.snapshot;
        EXPECT_EQ (box.getImageBox().getUserId(), c.pictureOf) << c.snapshot;
        EXPECT_EQ (box.getImageBox().getBounds(), juce::Rectangle<int> (4, 4, 92, 92));
        EXPECT_EQ (panel->getSaveButton().isEnabled(), c.signedIn) << c.snapshot;
        EXPECT_FALSE (box.getBounds().intersects (panel->getSaveButton().getBounds())) << c.snapshot;

        // The signed-in user's picture is asked for by id; nobody's is not.
        if (c.signedIn)
        {
            // Requests reach the peer from the message loop, so this lambda is polled until a
            // user-info request carrying user_id 5 shows up.
            const auto askedFor5 = [&]
            {
                for (const auto& r : peer.getRequests ("registration/get_user_info/"))
                    if (r.field ("user_id") == "5")
                        return true;
                return false;
            };
            EXPECT_TRUE (runMessageLoopUntil (askedFor5, 30000));
        }

        // Signed out, the box's texts are never taken for the account's:
        // a name field that loses the focus writes nothing and sends nothing.
        if (! c.signedIn)
        {
            // Moving the focus from the name editor to the headline editor makes the name editor
            // lose it. That focus loss is what sends an edit when a user is signed in.
            box.getNameEditor().grabKeyboardFocus();
            box.getHeadlineEditor().grabKeyboardFocus();
            // The condition never holds, so the loop runs its whole timeout, giving any posted
            // focus-loss message time to arrive.
            runMessageLoopUntil ([] { return false; }, 200);
            EXPECT_FALSE (shared->getUserData().hasProperty ("user_name"));
            EXPECT_TRUE (peer.getRequests ("registration/set_user_info/").empty());
        }

        // The snapshot covers the whole settings-window content, not just the box.
        orvane::test::saveSnapshot (*theOnlyScreen()->getContent(), c.snapshot);
        closeEditor();
        // Forgets the signed-in case's requests, so the signed-out case's check for set_user_info
        // requests starts from none.
        peer.clearRequests();
    }
}

// This fixture points the service at the local peer and starts each test with an empty updates
// folder.
class UpdatePanelLookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);
        updatesFolder.get().deleteRecursively();
        updatesFolder.get().createDirectory();
    }

    void TearDown() override { ::unsetenv ("ORVANE_SERVICE_URL"); }

    TestHttpPeer peer;
    controltest::EditorShowing showing;
};

TEST_F (UpdatePanelLookTest, ANewerVersionOffersTheUpdateTheSameVersionIsUpToDate)
{
    struct Case { const char* snapshot; const char* available; const char* button; bool enabled; };
    for (const auto& c : { Case { "update_panel_newer", "9.41", "Get Update", true },
                           Case { "update_panel_same", "9.37", "Up To Date", false } })
    {
        // The service offers one product at version 9.41 or 9.37, with its download on the peer.
        // The installed version recorded below is 9.37, so only the first case is newer.
        peer.setReply ("updates/get_all_current_versions/",
                       TestHttpPeer::Reply::json (juce::String ("[{\"product\":\"Orvane EQ\",\"version\":\"") + c.available
                                                  + "\",\"download\":\"" + peer.getBaseUrl() + "files/EQ_Setup.exe\"}]"));
        // The installed version sits in a child tree of the user tree, which is passed to the
        // panel.
        juce::ValueTree user ("userData");
        juce::ValueTree installed ("OrvaneEQ");
        installed.setProperty ("version", "9.37", nullptr);
        user.appendChild (installed, nullptr);

        UpdatePanel panel (user);
        TestWindow window (panel);
        ASSERT_TRUE (window.waitUntilShowing());
        // Rows appear only after the peer's reply is handled, so the test waits until exactly one
        // row exists.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getNumRows() == 1; }, 30000)) << c.snapshot;

        auto* button = panel.getRowButton (0);
        auto* link = panel.getProductLink (0);
        EXPECT_EQ (button->getButtonText(), juce::String (c.button)) << c.snapshot;
        EXPECT_EQ (button->isEnabled(), c.enabled) << c.snapshot;
        EXPECT_EQ (link->getButtonText(), "Orvane EQ");
        // Whichever text it shows, the row button must fit inside the panel and stay clear of the
        // product link.
        EXPECT_TRUE (panel.getLocalBounds().contains (button->getBounds())) << c.snapshot;
        EXPECT_FALSE (link->getBounds().intersects (button->getBounds()));
        EXPECT_EQ (panel.getHeight(), 550);
        orvane::test::saveSnapshot (panel, c.snapshot);
    }
}
} // namespace
