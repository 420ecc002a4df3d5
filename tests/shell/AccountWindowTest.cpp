// The "My Account" window against the online service (a peer on 127.0.0.1):
// section tabs, the sign-in layout and its sliding pages, sign up, sign in,
// sign out and failed sign-ins, and the browser sign-in through the loopback
// listener with the test playing the browser.

#include "LoopbackTestSupport.h"
#include "ServiceUserTestSupport.h"

#include "services/MySharedData.h"
#include "shared/Notices.h"
#include "shell/AccountUI.h"
#include "shell/NewsList.h"
#include "shell/PartnerLoginManager.h"
#include "shell/UpdatePanel.h"
#include "shell/UserProfileLayout.h"
#include "shell/WebBrowser.h"
#include "support/TestHttpPeer.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"

#include <gtest/gtest.h>

namespace
{
using controltest::Mouse;
using orvane::test::runMessageLoopUntil;
using orvane::test::TestHttpPeer;
using shelltest::browserRequest;
using shelltest::findFreePorts;

/** Sends one request to 127.0.0.1:`port` as a browser does; the whole reply. */
juce::String browserGet (int port, const juce::String& target)
{
    // The request has a request line and a single Host header, ending with the blank line that
    // closes the header block.
    return browserRequest (port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

/** The account window as the header shows it: the account panel in a
    settings window (its focus timer stopped) on a host in a window of its own. */
struct AccountInSettingsWindow
{
    // Members are initialised in declaration order, so panel, settings and host all exist before
    // hostWindow's initialiser calls holdingSettings.
    AccountUI* panel = new AccountUI (nullptr);
    SettingsWindow* settings = new SettingsWindow ("My Account", panel, 1.0f);
    juce::Component host;
    orvane::test::TestWindow hostWindow { holdingSettings() };

private:
    // Runs while hostWindow is being constructed. It stops the timer, sizes host to 900 x 700 and
    // adds the settings window before the test window shows host.
    juce::Component& holdingSettings()
    {
        settings->stopTimer();
        host.setSize (900, 700);
        host.addAndMakeVisible (settings);
        return host;
    }
};

// Each test gets a fresh AccountUI in its own window with a Mouse on it, a browser opener that
// does nothing, and no pending or recorded notices. The peer and the shared user data come from
// ServiceUserTest.
class AccountWindowTest : public shelltest::ServiceUserTest
{
protected:
    void SetUp() override
    {
        ServiceUserTest::SetUp();
        // If the base SetUp skipped the test, none of the UI below is built.
        if (IsSkipped())
            return;
        // Sign-in buttons then open no real browser.
        WebBrowser::setOpener ([] (const juce::URL&) {});
        // Pending notices from earlier code are flushed into the record and then cleared, so
        // getRecorded holds only this test's notices.
        Notices::flushPending();
        Notices::clearRecorded();

        account = std::make_unique<AccountUI> (nullptr);
        window = std::make_unique<orvane::test::TestWindow> (*account);
        ASSERT_TRUE (window->waitUntilShowing());
        mouse = std::make_unique<Mouse> (*account);
    }

    void TearDown() override
    {
        // The mouse and the window both refer to account, so they are released first.
        mouse.reset();
        window.reset();
        account.reset();
        // Restores the default opener for later tests.
        WebBrowser::setOpener ({});
        ServiceUserTest::TearDown();
    }

    UserProfileLayout& profile() { return account->getProfilePage(); }
    LoginLayout& login() { return profile().getLoginLayout(); }
    LoginLayout::LoginFormContainer& form() { return login().getFormPage(); }

    /** Lets animations and posted updates run until `condition` holds. */
    bool settle (std::function<bool()> condition) { return runMessageLoopUntil (std::move (condition), 30000); }

    /** Types into a form field as a user does: a click opens its editor,
        the text goes in key by key, return ends the edit. */
    void typeInto (juce::Label& field, const juce::String& text)
    {
        // Clicking the label opens its inline editor. The SafePointer becomes null if that editor
        // is deleted during the typing.
        mouse->click (mouse->centreOf (field));
        juce::Component::SafePointer<juce::TextEditor> editor (field.getCurrentTextEditor());
        ASSERT_NE (editor, nullptr) << field.getText();
        // Ctrl+A followed by Delete clears the prompt or any earlier text, so the field ends up
        // holding exactly `text`.
        editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
        editor->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        for (auto c : text)
            editor->keyPressed (juce::KeyPress (0, {}, c));
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // The editor hands its text over when its posted return message arrives.
        ASSERT_TRUE (settle ([&] { return ! field.isBeingEdited(); }));
    }

    void openForm()
    {
        // The maker button slides the form page in. The form counts as open once it sits at x 0
        // and is fully opaque.
        mouse->click (mouse->centreOf (login().getPartnerPage().makerButton));
        ASSERT_TRUE (settle ([&] { return form().getX() == 0 && form().getAlpha() == 1.0f; }));
    }

    /** Closes the account's own window and shows the account as the header does. */
    std::unique_ptr<AccountInSettingsWindow> showInSettingsWindow()
    {
        // The fixture's mouse and window refer to account, so all three are dropped before the
        // settings-window version is built.
        mouse.reset();
        window.reset();
        account.reset();
        return std::make_unique<AccountInSettingsWindow>();
    }

    void snapshot (const char* name)
    {
        // The condition never holds, so the loop idles its whole timeout and the repaint lands
        // before the snapshot is taken.
        account->repaint();
        runMessageLoopUntil ([] { return false; }, 100);
        orvane::test::saveSnapshot (*account, name);
    }

    std::unique_ptr<AccountUI> account;
    std::unique_ptr<orvane::test::TestWindow> window;
    std::unique_ptr<Mouse> mouse;
};

//==============================================================================
TEST_F (AccountWindowTest, TabsChooseTheSectionShownInTheView)
{
    // Signed out, the viewport starts on the profile page.
    EXPECT_EQ (account->getViewport().getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
    EXPECT_EQ (account->getSelector().getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    EXPECT_EQ (account->getViewport().getViewedComponent(), &profile());
    snapshot ("account_signed_out");

    // Rows of 117 px; the pixel below 3 rows (352 is not a multiple of 3) is the last tab.
    struct Case { int y; int section; juce::Component* shown; };
    // Each case clicks y pixels below the selector's top. 1 and 116 fall in the first row, 122 in
    // the second, and 239 and 351 in the third. The final 116 click checks that the last pixel of
    // row one switches back to the profile page.
    const Case cases[] = { { 1, 0, &profile() }, { 117 + 5, 1, &account->getNewsList() },
                           { 234 + 5, 2, &account->getUpdatePanel() }, { 351, 2, &account->getUpdatePanel() },
                           { 116, 0, &profile() } };
    auto& selector = account->getSelector();
    for (const auto& c : cases)
    {
        mouse->click (mouse->centreOf (selector).withY (selector.getY() + c.y));
        EXPECT_EQ (selector.getSelectedSection(), c.section) << c.y;
        // The viewport changes its component after the click is handled, so the test waits for it.
        EXPECT_TRUE (settle ([&] { return account->getViewport().getViewedComponent() == c.shown; })) << c.y;
        EXPECT_TRUE (c.shown->isVisible()) << c.y;
    }
    // y 130 falls in the second row, which is the news section.
    mouse->click (mouse->centreOf (selector).withY (selector.getY() + 130));
    ASSERT_TRUE (settle ([&] { return account->getNewsList().isVisible(); }));
    snapshot ("account_news");
}

TEST_F (AccountWindowTest, SignedOutThePageShowsTheSignInLayoutAndItsPagesSlide)
{
    // 400 x 200 in the middle of the page; only the sign-in layout shows.
    EXPECT_TRUE (login().isVisible());
    EXPECT_FALSE (profile().getLoginButton().isVisible());
    EXPECT_EQ (login().getBounds().getWidth(), 400);
    EXPECT_EQ (login().getBounds().getHeight(), 200);
    auto& partners = login().getPartnerPage();
    // The two partner buttons are each 113 x 40 at y 42, side by side with 133 - 123 = 10 px
    // between them.
    EXPECT_EQ (partners.makerButton.getBounds(), juce::Rectangle<int> (20, 42, 113, 40));
    EXPECT_EQ (partners.googleButton.getBounds(), juce::Rectangle<int> (143, 42, 113, 40));
    EXPECT_FALSE (form().isVisible());

    openForm();
    // Section 1 is the form page. Once it has slid in, the partner page must be hidden or fully
    // transparent.
    EXPECT_EQ (login().getCurrentSection(), 1);
    EXPECT_FALSE (partners.isVisible() && partners.getAlpha() > 0.0f);
    // In login mode the form shows the mode toggle, the user and password fields and a "Login"
    // button, but no email field.
    EXPECT_EQ (form().loginToggle.getBounds(), juce::Rectangle<int> (200, 35, 160, 25));
    EXPECT_EQ (form().userField.getBounds(), juce::Rectangle<int> (40, 70, 320, 25));
    EXPECT_EQ (form().passwordField.getBounds(), juce::Rectangle<int> (40, 105, 320, 25));
    EXPECT_EQ (form().submitButton.getBounds(), juce::Rectangle<int> (40, 150, 320, 25));
    EXPECT_EQ (form().submitButton.getButtonText(), "Login");
    EXPECT_FALSE (form().emailField.isVisible());

    // A mode change resets the user field to the mode's prompt.
    mouse->click (mouse->centreOf (form().signUpButton));
    // Sign-up mode adds the email and confirm fields and relabels the submit button.
    EXPECT_TRUE (form().emailField.isVisible() && form().confirmField.isVisible());
    EXPECT_EQ (form().submitButton.getButtonText(), "Register");
    typeInto (form().userField, "neo");
    EXPECT_EQ (form().userField.getText(), "neo");
    // Switching to login and back to sign-up is the mode change that returns the user field to its
    // prompt.
    mouse->click (mouse->centreOf (form().loginToggle));
    mouse->click (mouse->centreOf (form().signUpButton));
    EXPECT_EQ (form().userField.getText(), "username");

    // A typed password is drawn as stars; an emptied field gets its prompt back.
    typeInto (form().passwordField, "hunter22");
    // Typing nothing empties the email field, which brings back its "email" prompt. The untouched
    // confirm field still shows its own prompt.
    typeInto (form().emailField, "");
    EXPECT_EQ (form().emailField.getText(), "email");
    EXPECT_EQ (form().confirmField.getText(), "password (confirm)");
    // getText returns the real password; only its drawing is masked.
    EXPECT_EQ (form().passwordField.getText(), "hunter22");
    snapshot ("account_sign_up_form");

    // The back button slides the partner page in again and returns the layout to section 0.
    mouse->click (mouse->centreOf (form().backButton));
    ASSERT_TRUE (settle ([&] { return partners.getX() == 0 && partners.getAlpha() == 1.0f; }));
    EXPECT_EQ (login().getCurrentSection(), 0);
}

TEST_F (AccountWindowTest, SignUpSignOutAndSignInSwitchThePage)
{
    // The id in this reply becomes the signed-in user's id, which the image box is later expected
    // to hold as 7.
    peer.setReply ("customer/register/", TestHttpPeer::Reply::json ("{\"id\":7,\"email\":\"neo@x.test\",\"name\":\"Neo\"}"));
    openForm();
    mouse->click (mouse->centreOf (form().signUpButton));
    typeInto (form().emailField, "neo@x.test");
    typeInto (form().userField, "neo");
    typeInto (form().passwordField, "s3cret!");
    typeInto (form().confirmField, "s3cret!");
    // The request list is read straight after the click with no wait, so the test expects the
    // register request to be sent before the click returns.
    mouse->click (mouse->centreOf (form().submitButton));

    auto sent = peer.getRequests ("customer/register/");
    ASSERT_EQ (sent.size(), 1u);
    // The form sends its fields as email, user_name and password.
    EXPECT_EQ (sent[0].field ("email"), "neo@x.test");
    EXPECT_EQ (sent[0].field ("user_name"), "neo");
    EXPECT_EQ (sent[0].field ("password"), "s3cret!");
    EXPECT_TRUE (shared->isLoggedIn());

    // Signed in: picture, name and "Logout"; the sign-in layout is gone.
    ASSERT_TRUE (settle ([&] { return profile().getLoginButton().isVisible(); }));
    EXPECT_FALSE (login().isVisible());
    EXPECT_EQ (profile().getLoginButton().getButtonText(), "Logout");
    EXPECT_EQ (profile().getNameEditor().getText(), "Neo");
    EXPECT_EQ (profile().getImageBox().getUserId(), 7);
    // The password is not kept in the form nor in the user data.
    EXPECT_EQ (form().passwordField.getText(), "password");
    EXPECT_FALSE (shared->getUserData().hasProperty ("password"));
    snapshot ("account_signed_in");

    // Logout: back to the sign-in layout.
    mouse->click (mouse->centreOf (profile().getLoginButton()));
    // Signing out takes effect at once; only the swap of pages waits for the message loop.
    EXPECT_FALSE (shared->isLoggedIn());
    ASSERT_TRUE (settle ([&] { return login().isVisible(); }));
    EXPECT_FALSE (profile().getLoginButton().isVisible());

    // The form is still there, in sign-up mode, its fields back to their prompts.
    EXPECT_EQ (login().getCurrentSection(), 1);
    EXPECT_EQ (form().emailField.getText(), "email");

    // Sign in again with a user name.
    peer.setReply ("customer/login/", TestHttpPeer::Reply::json ("{\"id\":7,\"email\":\"neo@x.test\",\"name\":\"Neo\"}"));
    // The login toggle puts the still-open sign-up form back into login mode.
    mouse->click (mouse->centreOf (form().loginToggle));
    EXPECT_EQ (form().submitButton.getButtonText(), "Login");
    typeInto (form().userField, "neo");
    typeInto (form().passwordField, "s3cret!");
    mouse->click (mouse->centreOf (form().submitButton));
    sent = peer.getRequests ("customer/login/");
    ASSERT_EQ (sent.size(), 1u);
    // The login request carries the typed user name under "email".
    EXPECT_EQ (sent[0].field ("email"), "neo");
    EXPECT_EQ (sent[0].field ("password"), "s3cret!");
    EXPECT_TRUE (shared->isLoggedIn());
    ASSERT_TRUE (settle ([&] { return profile().getLoginButton().isVisible() && ! login().isVisible(); }));
    // Flushing first means a late "Login Failed" notice would show up in the recorded list.
    Notices::flushPending();
    EXPECT_FALSE (Notices::getRecorded().contains ("Login Failed"));
}

TEST_F (AccountWindowTest, FailedSignInsSayLoginFailedAndLeaveTheFormUsable)
{
    using B = TestHttpPeer::Behaviour;
    struct Case { const char* name; TestHttpPeer::Reply reply; };
    // The replies cover different ways a login can fail: an error status, a 200 reply without an
    // id, a 500 reply that has an id, an HTML page, and a connection closed with no reply.
    const Case cases[] = {
        { "wrong password", TestHttpPeer::Reply::json ("{\"error\":\"wrong password\"}", 401) },
        { "no id", TestHttpPeer::Reply::json ("{\"email\":\"neo@x.test\"}") },
        { "server error", TestHttpPeer::Reply::json ("{\"id\":7}", 500) },
        { "html", TestHttpPeer::Reply::html ("<html><body>maintenance</body></html>") },
        { "dropped", TestHttpPeer::Reply::json ("{\"id\":7}").withBehaviour (B::closeWithoutReply) },
    };
    openForm();
    for (const auto& c : cases)
    {
        // Somebody signed in before: a login attempt starts by signing out.
        shared->getUserData().setProperty ("id", 3, nullptr);
        peer.setReply ("customer/login/", c.reply);
        Notices::flushPending();
        Notices::clearRecorded();

        // If an earlier failure left the form off screen, it is opened again before submitting.
        if (! form().isShowing())
            openForm();
        mouse->click (mouse->centreOf (form().submitButton));
        Notices::flushPending();
        EXPECT_TRUE (Notices::getRecorded().contains ("Login Failed")) << c.name;
        EXPECT_FALSE (shared->isLoggedIn()) << c.name;
        // After each failure the sign-in layout must still be shown, ready for the next attempt.
        ASSERT_TRUE (settle ([&] { return login().isVisible(); })) << c.name;
    }
    // The untouched form sent its prompts.
    EXPECT_EQ (peer.getRequests ("customer/login/")[0].field ("email"), "username or email");
    EXPECT_EQ (peer.getRequests ("customer/login/")[0].field ("password"), "password");
    snapshot ("account_login_failed");

    // Still usable: a good reply signs in.
    peer.setReply ("customer/login/", TestHttpPeer::Reply::json ("{\"id\":8,\"name\":\"Trin\"}"));
    // A reply with an id and a name but no email signs in, and this is checked straight after the
    // click.
    mouse->click (mouse->centreOf (form().submitButton));
    EXPECT_TRUE (shared->isLoggedIn());
}

TEST_F (AccountWindowTest, GoogleSignInCompletesThroughTheListener)
{
    // The first free port found must be positive; the manager is told to begin there.
    const int base = findFreePorts();
    ASSERT_GT (base, 0);
    juce::StringArray opened;
    int made = 0;
    // The layout calls this when it makes its partner-login manager. The counter shows whether a
    // second click made another manager, and the opener records each address instead of opening a
    // browser.
    login().onPartnerLoginMade = [&] (PartnerLoginManager& m)
    {
        ++made;
        m.firstPort = base;
        m.setBrowserOpener ([&] (const juce::URL& u) { opened.add (u.toString (true)); });
    };
    peer.setReply ("customer/google_login/",
                   TestHttpPeer::Reply::json ("{\"id\":11,\"email\":\"g@x.test\",\"name\":\"Gee\",\"sso_token\":\"tok-123\"}"));

    // Two clicks make one listener.
    mouse->click (mouse->centreOf (login().getPartnerPage().googleButton));
    mouse->click (mouse->centreOf (login().getPartnerPage().googleButton));
    EXPECT_EQ (made, 1);
    auto* manager = login().getPartnerLogin();
    ASSERT_NE (manager, nullptr);
    // Each click still hands an address to the opener, so one manager records two.
    ASSERT_EQ (opened.size(), 2);

    // The browser comes back with the code; the form exchanges it.
    const auto page = browserGet (manager->getPort(), "/?state=" + manager->getState() + "&code=c0de");
    // The listener's page reports success before the exchange with the service is checked.
    EXPECT_TRUE (page.contains ("Login Successful!"));
    ASSERT_TRUE (settle ([&] { return shared->isLoggedIn(); }));
    const auto sent = peer.getRequests ("customer/google_login/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].field ("code"), "c0de");
    EXPECT_EQ (sent[0].field ("redirect_uri"), "http://127.0.0.1:" + juce::String (manager->getPort()));
    ASSERT_TRUE (settle ([&] { return profile().getLoginButton().isVisible(); }));

    // The waiting page collects the token.
    EXPECT_TRUE (browserGet (manager->getPort(), "/sso-token?state=" + manager->getState()).contains ("tok-123"));
}
} // namespace

namespace
{
TEST_F (AccountWindowTest, AChosenPictureIsCroppedStoredUploadedAndShown)
{
    // The login reply has only id 7 and a name, which is enough to reach the signed-in page and
    // its image box.
    peer.setReply ("customer/login/", TestHttpPeer::Reply::json ("{\"id\":7,\"name\":\"Neo\"}"));
    peer.setReply ("registration/upload_profile_image/", TestHttpPeer::Reply::json ("{\"ok\":true}"));
    openForm();
    mouse->click (mouse->centreOf (form().submitButton));
    ASSERT_TRUE (settle ([&] { return profile().getImageBox().isShowing(); }));
    auto& box = profile().getImageBox();

    // Another user's picture (the service says the signed-in user is 8) opens no chooser.
    shared->getUserData().setProperty ("userId", 8, nullptr);
    mouse->click (mouse->centreOf (box));
    EXPECT_EQ (box.getChooser(), nullptr);

    // 300 x 200: red on the left and right 50 px, green in the middle square.
    juce::Image picture (juce::Image::RGB, 300, 200, true);
    {
        // The Graphics lives in its own scope, so drawing is finished before the image is saved.
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::red);
        g.setColour (juce::Colours::green);
        g.fillRect (50, 0, 200, 200);
    }
    const auto source = orvane::test::savePng (picture, "account_chosen_picture");
    const auto stored = UserImageBox::getProfileImageFile();
    // Removes any stored profile image from an earlier run, so the existsAsFile check below
    // reflects only this test.
    stored.deleteFile();

    // A file no image format reads changes nothing.
    const auto text = source.getSiblingFile ("not_a_picture.txt");
    text.replaceWithText ("hello");
    // Calls the chooser's callback directly, as if the user had picked this file.
    box.profileImageChosen (text);
    EXPECT_FALSE (stored.existsAsFile());
    EXPECT_TRUE (peer.getRequests ("registration/upload_profile_image/").empty());

    // The picture is cropped to its centred 200 x 200 square and scaled to 80 x 80, so its corners
    // and centre are all green. A kept red margin would show at (1, 1) or (78, 78).
    box.profileImageChosen (source);
    ASSERT_EQ (box.getImage().getWidth(), 80);
    EXPECT_EQ (box.getImage().getHeight(), 80);
    for (auto at : { juce::Point<int> (1, 1), juce::Point<int> (78, 78), juce::Point<int> (40, 40) })
        EXPECT_GT (box.getImage().getPixelAt (at.x, at.y).getGreen(), 100) << at.toString();
    // The file on disk holds the same 80 x 80 crop.
    const auto reread = juce::ImageFileFormat::loadFrom (stored);
    EXPECT_EQ (reread.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));

    // The service receives the stored file.
    const auto uploads = peer.getRequests ("registration/upload_profile_image/");
    ASSERT_EQ (uploads.size(), 1u);
    ASSERT_EQ (uploads[0].files.size(), 1u);
    EXPECT_EQ (uploads[0].files[0].field, "profile_image");
    juce::MemoryBlock storedBytes;
    stored.loadFileAsData (storedBytes);
    // The single file part, named profile_image, must match the stored file byte for byte.
    EXPECT_EQ (uploads[0].files[0].data, storedBytes);
    snapshot ("account_profile_picture");
}
} // namespace

namespace
{
// An all-green 60 x 60 PNG for the peer to serve as the user's picture. Its width shows when the
// downloaded picture has replaced whatever the box showed first.
juce::MemoryBlock greenPng()
{
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    juce::Graphics (image).fillAll (juce::Colours::green);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

TEST_F (AccountWindowTest, TheSignedInPageTakesTheUserInformationAndSendsEdits)
{
    // The user-info reply uses the keys userId, user_name and userHeadline, and points
    // profile_image at a PNG that the peer also serves.
    peer.setReply ("registration/get_user_info/",
                   TestHttpPeer::Reply::json ("{\"userId\":7,\"user_name\":\"neo\",\"userHeadline\":\"The one\","
                                              "\"profile_image\":\"" + peer.getBaseUrl() + "img/neo_7.png\"}"));
    peer.setReply ("img/neo_7.png", TestHttpPeer::Reply::bytes (greenPng(), "image/png"));
    peer.setReply ("registration/set_user_info/", TestHttpPeer::Reply::json ("{}"));

    // The window opened by somebody already signed in.
    mouse.reset();
    window.reset();
    account.reset();
    // Because id and email are set before the AccountUI exists, it is built signed in and asks for
    // user info with user_id 7.
    shared->getUserData().setProperty ("id", 7, nullptr);
    shared->getUserData().setProperty ("email", "neo@x.test", nullptr);
    account = std::make_unique<AccountUI> (nullptr);
    window = std::make_unique<orvane::test::TestWindow> (*account);
    ASSERT_TRUE (window->waitUntilShowing());
    mouse = std::make_unique<Mouse> (*account);

    EXPECT_EQ (profile().getLoginButton().getButtonText(), "Logout");
    // The wait ends once the reply's userId has been written into the shared user data.
    ASSERT_TRUE (settle ([&] { return shared->getUserData().getProperty ("userId").toString() == "7"; }));
    EXPECT_EQ (peer.getRequests ("registration/get_user_info/")[0].field ("user_id"), "7");
    ASSERT_TRUE (settle ([&] { return profile().getNameEditor().getText() == "neo"
                                      && profile().getHeadlineEditor().getText() == "The one"; }));

    // The picture comes through the download cache.
    auto& box = profile().getImageBox();
    ASSERT_TRUE (settle ([&] { return box.getImage().getWidth() == 60; }));
    EXPECT_GT (box.getImage().getPixelAt (30, 30).getGreen(), 100);
    snapshot ("account_user_information");

    // An edit is stored and sent when the editor loses the focus.
    auto& name = profile().getNameEditor();
    mouse->click (mouse->centreOf (name));
    // Ctrl+A selects the old name, so the typed text replaces it.
    name.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
    for (auto c : juce::String ("Thomas"))
        name.keyPressed (juce::KeyPress (0, {}, c));
    name.giveAwayKeyboardFocus();
    // The editor reports the focus loss through a posted message.
    ASSERT_TRUE (settle ([&] { return ! peer.getRequests ("registration/set_user_info/").empty(); }));
    const auto sent = peer.getRequests ("registration/set_user_info/");
    ASSERT_EQ (sent.size(), 1u);
    // The edit is sent as name, with the account's email as user_email, and is kept locally as
    // user_name.
    EXPECT_EQ (sent[0].field ("name"), "Thomas");
    EXPECT_EQ (sent[0].field ("user_email"), "neo@x.test");
    EXPECT_EQ (shared->getUserData().getProperty ("user_name").toString(), "Thomas");
}
} // namespace

namespace
{
TEST_F (AccountWindowTest, GoogleTakesTheSettingsWindowOffTheEditorAndHidesIt)
{
    const auto shown = showInSettingsWindow();
    ASSERT_TRUE (shown->hostWindow.waitUntilShowing());
    auto* settings = shown->settings;
    auto& host = shown->host;

    const int base = findFreePorts();
    ASSERT_GT (base, 0);
    juce::StringArray opened;
    auto& layout = shown->panel->getProfilePage().getLoginLayout();
    layout.onPartnerLoginMade = [&] (PartnerLoginManager& m)
    {
        m.firstPort = base;
        m.setBrowserOpener ([&] (const juce::URL& u) { opened.add (u.toString (true)); });
    };
    Mouse hostMouse (host);
    // The click goes through the host's mouse, because the account now sits in the settings window
    // on the host.
    hostMouse.click (hostMouse.centreOf (layout.getPartnerPage().googleButton));

    // Once the address has been opened, the settings window is on the desktop as a hidden floating
    // window, not on the host.
    EXPECT_EQ (opened.size(), 1);
    EXPECT_TRUE (settings->isOnDesktop());
    EXPECT_FALSE (settings->isVisible());
    EXPECT_TRUE (SettingsWindow::getFloatingWindows().contains (settings));
    // Removes the floating windows this test created, so none of them outlive it.
    SettingsWindow::removeAllFromDesktop();
}
} // namespace

namespace
{
TEST_F (AccountWindowTest, UserInfoBoxShowsAUserAndLetsOnlyTheOwnerEdit)
{
    // The signed-in id is 7, so only a box given id 7 may be edited.
    shared->getUserData().setProperty ("id", 7, nullptr);
    struct Case { const char* name; const char* json; juce::String shownName, headline; bool own; };
    // When present, label_name is shown instead of name ("Neo", not "neo"). A reply with no name
    // or headline shows "-" for each, and only the "own" case enables editing.
    const Case cases[] = {
        { "own", "{\"id\":7,\"userId\":7,\"name\":\"neo\",\"label_name\":\"Neo\",\"headline\":\"The one\"}", "Neo", "The one", true },
        { "other", "{\"id\":9,\"userId\":9,\"name\":\"smith\",\"headline\":\"Agent\"}", "smith", "Agent", false },
        { "no name", "{\"id\":9,\"userId\":9}", "-", "-", false },
    };
    for (const auto& c : cases)
    {
        // The box starts with user -1 and gets each reply through setInfo.
        UserInfoBox box (-1);
        box.setSize (300, 100);
        orvane::test::TestWindow boxWindow (box);
        ASSERT_TRUE (boxWindow.waitUntilShowing()) << c.name;
        auto reply = juce::ValueTree ("userData");
        auto parsed = juce::JSON::parse (c.json);
        // Copies each parsed JSON property onto a tree, which is the form setInfo takes.
        for (auto& p : parsed.getDynamicObject()->getProperties())
            reply.setProperty (p.name, p.value, nullptr);
        box.setInfo (reply);
        EXPECT_EQ (box.getNameEditor().getText(), c.shownName) << c.name;
        EXPECT_EQ (box.getHeadlineEditor().getText(), c.headline) << c.name;
        EXPECT_EQ (box.getNameEditor().isEnabled(), c.own) << c.name;
        // The image box takes its user from the reply's id.
        EXPECT_EQ (box.getImageBox().getUserId(), (int) reply.getProperty ("id")) << c.name;

        // A box 100 px high keeps its web address hidden after each layout pass.
        box.resized();
        EXPECT_FALSE (box.getUrlEditor().isVisible()) << c.name;
    }
}
} // namespace

namespace
{
/** A folder to put first on PATH, holding an "xdg-open" that records its
    arguments and ends with `exitCode`, or none at all (no opener installed).
    PATH is put back when it goes. */
class BrowserStub
{
public:
    // The script writes each argument on a line of its own, so an address split into several
    // arguments would show up as several lines in opened.txt.
    BrowserStub (bool present, int exitCode)
    {
        folder = juce::File::createTempFile ("browser-stub");
        folder.createDirectory();
        if (present)
        {
            auto script = folder.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + log().getFullPathName()
                                    + "\"; done\nexit " + juce::String (exitCode) + "\n", false, false, "\n");
            script.setExecutePermission (true);
        }
        // The saved PATH is replaced by this folder alone, so when no script is written no opener
        // program can be found.
        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
        // The system's opener, not a recording one.
        WebBrowser::setOpener ({});
    }

    ~BrowserStub()
    {
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File log() const { return folder.getChildFile ("opened.txt"); }

private:
    juce::File folder;
    juce::String previousPath;
};

// Starts a peer, takes its port and lets the peer go, leaving a port that nothing listens on.
int closedPort()
{
    TestHttpPeer gone;
    return gone.getPort();
}

TEST_F (AccountWindowTest, WithoutANetworkNewsAndUpdatesSayTheServiceCouldNotBeReached)
{
    // The sections ask when they are made: made again with nobody listening.
    window.reset();
    account.reset();
    ::setenv ("ORVANE_SERVICE_URL", ("http://127.0.0.1:" + juce::String (closedPort()) + "/").toRawUTF8(), 1);
    account = std::make_unique<AccountUI> (nullptr);
    window = std::make_unique<orvane::test::TestWindow> (*account);
    ASSERT_TRUE (window->waitUntilShowing());
    mouse = std::make_unique<Mouse> (*account);
    auto& selector = account->getSelector();

    // With tab rows of 117 px, y 130 is the news row and y 250 the updates row.
    mouse->click (mouse->centreOf (selector).withY (selector.getY() + 130));
    // Each section shows its status text only after its request to the closed port fails.
    ASSERT_TRUE (settle ([&] { return account->getNewsList().isVisible()
                                      && account->getNewsList().getStatusText().contains ("could not be reached"); }))
        << account->getNewsList().getStatusText();
    snapshot ("account_news_offline");

    mouse->click (mouse->centreOf (selector).withY (selector.getY() + 250));
    ASSERT_TRUE (settle ([&] { return account->getUpdatePanel().isVisible()
                                      && account->getUpdatePanel().getStatusText().contains ("could not be reached"); }))
        << account->getUpdatePanel().getStatusText();
    snapshot ("account_updates_offline");
}

TEST_F (AccountWindowTest, GoogleSignInWithoutABrowserKeepsTheWindowAndSaysSo)
{
    const auto shown = showInSettingsWindow();
    ASSERT_TRUE (shown->hostWindow.waitUntilShowing());
    auto* settings = shown->settings;
    auto& host = shown->host;
    Mouse hostMouse (host);

    const int base = findFreePorts();
    ASSERT_GT (base, 0);
    auto& layout = shown->panel->getProfilePage().getLoginLayout();
    // Only the first port is set. The manager gets no opener of its own, so opening goes through
    // WebBrowser, which each BrowserStub resets to the system's opener.
    layout.onPartnerLoginMade = [&] (PartnerLoginManager& m) { m.firstPort = base; };
    auto& partners = layout.getPartnerPage();

    struct Case { const char* name; bool present; int exitCode; };
    // The first case has no xdg-open on PATH; the second has an xdg-open that exits with status 3.
    for (const auto& c : { Case { "no opener program", false, 0 }, Case { "opener finds no browser", true, 3 } })
    {
        BrowserStub stub (c.present, c.exitCode);
        hostMouse.click (hostMouse.centreOf (partners.googleButton));
        // Either failure leaves the status saying no browser could be opened and keeps the
        // settings window shown.
        ASSERT_TRUE (settle ([&] { return partners.getStatus().contains ("none could be opened"); }))
            << c.name << ": " << partners.getStatus();
        EXPECT_TRUE (settings->isVisible()) << c.name;
        EXPECT_TRUE (settings->isShowing()) << c.name;
        auto* manager = layout.getPartnerLogin();
        ASSERT_NE (manager, nullptr);
        EXPECT_EQ (manager->getBrowserState(), PartnerLoginManager::BrowserState::failed) << c.name;
        // Nobody will come back to the listener: the port is free again.
        juce::StreamingSocket probe;
        // createListener succeeds only if the manager has given up its port.
        EXPECT_TRUE (probe.createListener (manager->getPort(), "127.0.0.1")) << c.name;
        if (c.present)
        {
            // The stub still received the sign-in address, so the failure came from its exit
            // status alone.
            EXPECT_TRUE (stub.log().loadFileAsString().startsWith ("https://accounts.google.com/")) << c.name;
        }
    }
    host.repaint();
    runMessageLoopUntil ([] { return false; }, 100);
    orvane::test::saveSnapshot (host, "account_google_no_browser");

    // With a browser the window steps out of its way; the address reached
    // the opener as one argument.
    {
        BrowserStub stub (true, 0);
        hostMouse.click (hostMouse.centreOf (partners.googleButton));
        ASSERT_TRUE (settle ([&] { return ! settings->isVisible(); })) << partners.getStatus();
        EXPECT_TRUE (partners.getStatus().contains ("web browser")) << partners.getStatus();
        const auto lines = juce::StringArray::fromLines (stub.log().loadFileAsString().trim());
        ASSERT_EQ (lines.size(), 1);
        EXPECT_TRUE (lines[0].contains ("redirect_uri=http%3A%2F%2F127.0.0.1%3A" + juce::String (layout.getPartnerLogin()->getPort())))
            << lines[0];
    }

    // The browser comes back, but the service can't be reached: the window
    // returns to say so.
    peer.setReply ("customer/google_login/",
                   TestHttpPeer::Reply::json ("{}").withBehaviour (TestHttpPeer::Behaviour::closeWithoutReply));
    // Uses the manager from the last click, whose listener is still waiting.
    auto* manager = layout.getPartnerLogin();
    // The page sent back is not checked; what matters is that the code exchange then fails on the
    // closed connection.
    browserGet (manager->getPort(), "/?state=" + manager->getState() + "&code=c0de");
    ASSERT_TRUE (settle ([&] { return settings->isVisible() && partners.getStatus().contains ("could not be reached"); }))
        << partners.getStatus();
    // A failed exchange leaves the user signed out.
    EXPECT_FALSE (shared->isLoggedIn());
    SettingsWindow::removeAllFromDesktop();
}
} // namespace
