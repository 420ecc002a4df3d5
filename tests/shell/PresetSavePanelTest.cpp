// The "Save Preset" panel opened from the editor header: naming, tags,
// comments and pack of the current preset, the saved file, the upload to the
// online service (a peer on 127.0.0.1), and what happens when something is
// missing or goes wrong. Driven through real windows with mouse and key events.

#include "ShellTestSupport.h"

#include "core/PresetTestSupport.h"
#include "eq/OrvaneEQAP.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"
#include "shell/AP_Editor.h"
#include "shell/PresetSavePanel.h"
#include "shell/Screen.h"
#include "support/TestHttpPeer.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using controltest::Mouse;
using namespace shelltest;
using orvane::test::runMessageLoopUntil;
using orvane::test::TestHttpPeer;
using orvane::test::TestWindow;

/** The save panel of the only open Screen (its window kept in place), or null. */
PresetSavePanel* theOpenSavePanel() { return theOpenPanel<PresetSavePanel>(); }

/** Replaces an editor's text as a user does: a click into it, select-all,
    then one key press per character. */
void typeInto (Mouse& mouse, juce::TextEditor& editor, const juce::String& text)
{
    mouse.click (mouse.centreOf (editor));
    editor.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
    editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    for (auto c : text)
        editor.keyPressed (juce::KeyPress (0, {}, c));
}

/** An editor on screen with the peer as the online service, a user signed in
    (or not) and empty preset folders. */
class PresetSavePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);
        peer.setDefaultReply (TestHttpPeer::Reply::json ("{}"));
        presettest::clearPresetFolders();
        Notices::flushPending();
        Notices::clearRecorded();
        signIn ("u@x.test");
    }

    void TearDown() override
    {
        closeEditorAndProduct (eq, editor, window);
        signOut();
        ::unsetenv ("ORVANE_SERVICE_URL");
    }

    static juce::ValueTree user() { return getSharedData()->getUserData(); }

    // The user file is not this test's subject: changes of the user stay in
    // memory (the shared data writes it only once the settings are loaded).
    void signIn (const juce::String& email)
    {
        shared->settingsLoaded = false;
        user().setProperty ("id", 5, nullptr);
        user().setProperty ("email", email, nullptr);
        user().setProperty ("name", "Una User", nullptr);
    }

    void signOut()
    {
        shared->settingsLoaded = false;
        user().removeAllProperties (nullptr);
    }

    /** Opens the editor and, through the header's save button, the panel. */
    PresetSavePanel* openPanel()
    {
        if (eq == nullptr)
        {
            eq = makePreparedEQ();
            if (eq == nullptr)
                return nullptr;
            presettest::settle (*eq);
            editor.reset (dynamic_cast<AP_Editor*> (eq->createEditorIfNeeded()));
            window = std::make_unique<TestWindow> (*editor);
            // The user sees the editor before clicking in it.
            if (! window->waitUntilShowing()
                || ! runMessageLoopUntil ([this] { return UiSession::get (*shared).editorShowing.load(); }, 10000))
                return nullptr;
        }
        closeAllScreens();
        Mouse mouse (*editor);
        mouse.click (mouse.centreOf (editor->getLayout().getSaveButton()));
        return theOpenSavePanel();
    }

    juce::File savedFile (const juce::String& pack, const juce::String& name) const
    {
        return presetsFolder.get().getChildFile ("Orvane EQ").getChildFile (pack).getChildFile (name + ".fx");
    }

    std::shared_ptr<MySharedData> shared = getSharedData();
    TestHttpPeer peer;
    std::unique_ptr<OrvaneEQAP> eq;
    std::unique_ptr<AP_Editor> editor;
    std::unique_ptr<TestWindow> window;
};

//==============================================================================
TEST_F (PresetSavePanelTest, SavesTheNamedPresetWithTagsAndCommentsAndUploadsIt)
{
    SKIP_WITHOUT_DISPLAY()

    auto* panel = openPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 300);
    EXPECT_EQ (panel->getHeight(), 420);
    EXPECT_TRUE (panel->getSaveButton().isEnabled());
    EXPECT_EQ (panel->getPackBox().getText(), "User");
    EXPECT_FALSE (panel->getPackBox().isEnabled()) << "only developers choose the pack";
    EXPECT_EQ (panel->getAuthorText(), "Una User");

    Mouse mouse (*openScreens()[0]);
    typeInto (mouse, panel->getNameEditor(), "warm_lowEnd");
    typeInto (mouse, panel->getTagsEditor(), "a, bass ,x,\"lo, fi\"");
    typeInto (mouse, panel->getCommentsEditor(), "for slow songs");
    orvane::test::saveSnapshot (*openScreens()[0]->getContent(), "shell_save_panel");

    juce::Component::SafePointer<PresetSavePanel> alive (panel);
    mouse.click (mouse.centreOf (panel->getSaveButton()));

    // The file is on disk under the formatted name, with the fields in it.
    const auto file = savedFile ("User", "Warm Low End");
    ASSERT_TRUE (file.existsAsFile());
    const auto saved = juce::ValueTree::fromXml (file.loadFileAsString());
    EXPECT_EQ (saved.getProperty ("name").toString(), "Warm Low End");
    EXPECT_EQ (saved.getProperty ("tags").toString(), "bass,\"lo, fi\"");
    EXPECT_EQ (saved.getProperty ("comments").toString(), "for slow songs");

    // The processor's current preset information carries them too.
    const auto meta = eq->getPresetMeta();
    EXPECT_EQ (meta.getProperty ("preset_name").toString(), "Warm Low End");
    EXPECT_EQ (meta.getProperty ("pack").toString(), "User");
    EXPECT_EQ (meta.getProperty ("product_name").toString(), "Orvane EQ");
    EXPECT_EQ (meta.getProperty ("product_version").toString(), juce::String (InternalPlugin::getVersion(), 2));
    EXPECT_EQ (meta.getProperty ("group").toString(), "");

    // The service received the preset with its file.
    const auto uploads = peer.getRequests ("presets/upload_preset/");
    ASSERT_EQ (uploads.size(), 1u);
    EXPECT_EQ (uploads[0].field ("name"), "Warm Low End");
    EXPECT_EQ (uploads[0].field ("tags"), "bass,\"lo, fi\"");
    EXPECT_EQ (uploads[0].field ("user_email"), "u@x.test");
    ASSERT_EQ (uploads[0].files.size(), 1u);
    EXPECT_EQ (uploads[0].files[0].field, "preset_file");
    EXPECT_EQ (uploads[0].files[0].data.toString(), file.loadFileAsString());

    // Listed, and the panel has gone with its window and screen.
    EXPECT_TRUE (eq->getPresetNames().contains ("Warm Low End"));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return alive == nullptr && openScreens().isEmpty(); }, 10000));
}

TEST_F (PresetSavePanelTest, TheKeyboardStartsInThePresetNameNotInTheAuthorBox)
{
    SKIP_WITHOUT_DISPLAY()

    // With the author's own information (its "userId" is the signed-in id)
    // the author box's texts are editable, and so could take the focus.
    struct Case { const char* label; int userId; bool ownAuthorInfo; };
    for (const auto& c : { Case { "own author info", 5, true }, Case { "someone else's info", 6, false },
                           Case { "author info without userId", -1, false } })
    {
        if (c.userId != -1)
            user().setProperty ("userId", c.userId, nullptr);
        else
            user().removeProperty ("userId", nullptr);

        auto* panel = openPanel();
        ASSERT_NE (panel, nullptr) << c.label;
        auto& authorName = panel->getUserBox().getNameEditor();
        EXPECT_EQ (authorName.isEnabled(), c.ownAuthorInfo) << c.label;

        ASSERT_TRUE (runMessageLoopUntil ([] { return juce::Component::getCurrentlyFocusedComponent() != nullptr; }, 10000)) << c.label;
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &panel->getNameEditor()) << c.label;

        // Typing straight away goes into the preset's name, never the author's.
        auto* screenPeer = openScreens()[0]->getPeer();
        ASSERT_NE (screenPeer, nullptr);
        screenPeer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
        for (auto ch : juce::String ("Night Drive"))
            screenPeer->handleKeyPress (juce::KeyPress ((int) ch, {}, ch));
        EXPECT_EQ (panel->getNameEditor().getText(), "Night Drive") << c.label;
        EXPECT_EQ (authorName.getText(), "Una User") << c.label;
        if (c.ownAuthorInfo)
            orvane::test::saveSnapshot (*openScreens()[0]->getContent(), "shell_save_panel_focus");
    }
    EXPECT_FALSE (user().hasProperty ("user_name")) << "the author's name was never edited";
}

TEST_F (PresetSavePanelTest, AnUntouchedNameOrNoSignedInUserSavesNothing)
{
    SKIP_WITHOUT_DISPLAY()

    // The untouched default name: a notice, the panel stays.
    auto* panel = openPanel();
    ASSERT_NE (panel, nullptr);
    Mouse mouse (*openScreens()[0]);
    typeInto (mouse, panel->getNameEditor(), "name");
    mouse.click (mouse.centreOf (panel->getSaveButton()));
    Notices::flushPending();
    EXPECT_TRUE (Notices::getRecorded().contains ("You must name the preset"));
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (theOpenSavePanel(), panel);

    // Signed out: the save button is disabled.
    signOut();
    panel = openPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->getSaveButton().isEnabled());
    EXPECT_EQ (panel->getAuthorText(), "-");
    EXPECT_TRUE (peer.getRequests ("presets/upload_preset/").empty());
}

TEST_F (PresetSavePanelTest, ARenameMakesANewOnlinePresetASaveUnderTheSameNameDoesNot)
{
    SKIP_WITHOUT_DISPLAY()

    struct Case { const char* typed; bool keepsIdentity; };
    for (const auto& c : { Case { "lead 1", true }, Case { "Lead 2", false } })
    {
        ASSERT_NE (openPanel(), nullptr);
        auto meta = eq->getPresetMeta();
        meta.setProperty ("name", "Lead 1", nullptr);
        meta.setProperty ("preset_name", "Lead 1", nullptr);
        for (auto* key : { "id", "AssetId", "userId", "pack_id" })
            meta.setProperty (key, 42, nullptr);

        auto* panel = openPanel();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getNameEditor().getText(), "Lead 1");
        Mouse mouse (*openScreens()[0]);
        typeInto (mouse, panel->getNameEditor(), c.typed);
        mouse.click (mouse.centreOf (panel->getSaveButton()));

        for (auto* key : { "id", "AssetId", "userId", "pack_id" })
            EXPECT_EQ (meta.hasProperty (key), c.keepsIdentity) << c.typed << " " << key;
        EXPECT_EQ (meta.getProperty ("name").toString(), formatPresetName (c.typed));
        EXPECT_TRUE (savedFile ("User", formatPresetName (c.typed)).existsAsFile()) << c.typed;
        presettest::settle (*eq);
    }
}

TEST_F (PresetSavePanelTest, AFailedOrBrokenUploadKeepsTheLocalPreset)
{
    SKIP_WITHOUT_DISPLAY()

    struct Case { const char* name; TestHttpPeer::Reply reply; };
    const Case cases[] = {
        { "Server Error", TestHttpPeer::Reply::json ("{\"error_message\":\"boom\"}", 500) },
        { "Html Reply", TestHttpPeer::Reply::html ("<html><body>gateway</body></html>", 502) },
        { "Dropped", TestHttpPeer::Reply::json ("{}").withBehaviour (TestHttpPeer::Behaviour::closeWithoutReply) },
    };

    for (const auto& c : cases)
    {
        peer.setReply ("presets/upload_preset/", c.reply);
        auto* panel = openPanel();
        ASSERT_NE (panel, nullptr);
        Mouse mouse (*openScreens()[0]);
        typeInto (mouse, panel->getNameEditor(), c.name);
        mouse.click (mouse.centreOf (panel->getSaveButton()));

        EXPECT_TRUE (savedFile ("User", c.name).existsAsFile()) << c.name;
        EXPECT_TRUE (eq->getPresetNames().contains (c.name)) << c.name;
        presettest::settle (*eq);
    }
    EXPECT_EQ (peer.getRequests ("presets/upload_preset/").size(), 3u);
}

TEST_F (PresetSavePanelTest, ADeveloperSavesIntoAPackOfTheirChoice)
{
    SKIP_WITHOUT_DISPLAY()

    presettest::writeMinimalPreset (presetsFolder.get(), "Orvane EQ", "Bright Pack", "Shine", "OrvaneEQ");
    signIn ("dev@keldwright.invalid");

    auto* panel = openPanel();
    ASSERT_NE (panel, nullptr);
    auto& box = panel->getPackBox();
    EXPECT_TRUE (box.isEnabled());
    EXPECT_TRUE (box.isTextEditable());
    EXPECT_EQ (box.getItemText (box.getNumItems() - 1), "User");
    EXPECT_TRUE (box.getItemText (0) == "Bright Pack" || box.getItemText (1) == "Bright Pack");

    Mouse mouse (*openScreens()[0]);
    typeInto (mouse, panel->getNameEditor(), "Glow");
    box.setText ("New Pack", juce::dontSendNotification);
    mouse.click (mouse.centreOf (panel->getSaveButton()));

    EXPECT_TRUE (savedFile ("New Pack", "Glow").existsAsFile());
    EXPECT_EQ (eq->getPresetMeta().getProperty ("pack").toString(), "New Pack");
}

TEST (PresetSavePanelTags, AreTrimmedShortOnesDroppedAndQuotedCommasKept)
{
    struct Case { const char* typed; const char* stored; };
    for (const auto& c : { Case { "a, bass ,x", "bass" },
                           Case { "warm,  dark  ,", "warm,dark" },
                           Case { "\"lo, fi\", pad", "\"lo, fi\",pad" },
                           Case { "", "" },
                           Case { " , ,", "" } })
        EXPECT_EQ (PresetSavePanel::cleanTags (c.typed), juce::String (c.stored)) << c.typed;
}
} // namespace
