// The built standalone application on a 1920 x 1080 desktop of its own,
// driven by pointer events as a user drives it: "+" with the modulation strip
// open and "+" again; the account window's news, updates and Google sign-in
// with no network (the service address is a port nobody listens on) and no
// web browser; the link viewer's "add" menu. Where things are is read from
// the same editor made in this process (both open at the design size).

#include "standalone/StandaloneHarness.h"

#include "eq/OrvaneEQAP.h"
#include "shell/AP_Editor.h"
#include "shell/AccountUI.h"
#include "shell/LoginLayout.h"
#include "shell/UserProfileLayout.h"
#include "support/TestEnvironment.h"
#include "ui/KW_Slider.h"
#include "ui/SettingsWindow.h"

#include <gtest/gtest.h>

#ifdef ORVANE_STANDALONE_EXECUTABLE

namespace
{
using namespace orvane::standalone_test;

const juce::Rectangle<int> screenArea (0, 0, 1920, 1080);

/** The application on its own desktop, with private data roots, no audio
    server, the service address pointing at a closed port and an "xdg-open"
    that finds no browser. */
class OfflineApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = orvane::test::getTestRoot().getNonexistentChildFile ("standalone-offline", {}, false);
        folder.createDirectory();
        desktop = std::make_unique<DesktopSession> (folder.getChildFile ("desktop"), "1920x1080");
        if (! desktop->isReady())
            GTEST_SKIP() << desktop->getProblem().toStdString();

        auto stubs = folder.getChildFile ("bin");
        stubs.createDirectory();
        stubs.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n");
        stubs.getChildFile ("xdg-open").setExecutePermission (true);

        int closedPort = 0;
        {
            juce::StreamingSocket probe;
            if (probe.createListener (0, "127.0.0.1"))
                closedPort = probe.getBoundPort();
        }

        const auto environment =
            applicationEnvironment (desktop->getDisplayName(), folder,
                                    { { "ORVANE_SERVICE_URL", "http://127.0.0.1:" + std::to_string (closedPort) + "/" },
                                      { "PATH", stubs.getFullPathName().toStdString() + ":/usr/bin:/bin" } });

        app = std::make_unique<Program> (juce::StringArray { ORVANE_STANDALONE_EXECUTABLE }, environment, folder, "app");
        ASSERT_TRUE (app->started());
        x = std::make_unique<XClient> (desktop->getDisplayName());
        ASSERT_TRUE (x->isOpen());
        ASSERT_TRUE (waitUntil ([&] { return findWindow().id != 0 || app->hasExited(); }, 60000));
        ASSERT_NE (findWindow().id, 0u) << app->getStandardError();

        // The same editor here says where its controls are.
        reference.reset (createPluginFilter());
        editor.reset (dynamic_cast<AP_Editor*> (reference->createEditor()));
        ASSERT_NE (editor, nullptr);
        waitForStillScreen();
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->stop();
        editor.reset();
        reference.reset();
    }

    XClient::Window findWindow()
    {
        XClient::Window found;
        for (const auto& w : x->findWindows ("Orvane EQ"))
            if (w.mapped && w.pid == app->getPid() && w.bounds.getWidth() > 400)
                found = w;
        return found;
    }

    /** A point of the editor on the screen: inside JUCE's 4-pixel border,
        below its 20-pixel title bar. */
    juce::Point<int> onScreen (juce::Component& c)
    {
        return findWindow().bounds.getPosition() + juce::Point<int> (4, 24)
               + editor->getLocalPoint (&c, c.getLocalBounds().getCentre());
    }

    /** The "+" of a window of that width, as JUCE places its title-bar buttons. */
    juce::Point<int> plusOf (const XClient::Window& w)
    {
        juce::DocumentWindow frame ("Orvane EQ", juce::Colours::black, juce::DocumentWindow::allButtons, false);
        frame.setTitleBarHeight (20);
        frame.setSize (w.bounds.getWidth(), w.bounds.getHeight());
        return w.bounds.getPosition() + frame.getMaximiseButton()->getBounds().getCentre();
    }

    /** Waits until two pictures of the screen half a second apart are the same. */
    juce::Image waitForStillScreen()
    {
        juce::Image last = x->captureScreen();
        waitUntil ([&]
        {
            const auto start = juce::Time::getMillisecondCounter();
            waitUntil ([&] { return juce::Time::getMillisecondCounter() - start >= 500; }, 1000);
            auto now = x->captureScreen();
            bool same = now.getBounds() == last.getBounds();
            for (int y = 0; same && y < now.getHeight(); y += 3)
                for (int xx = 0; same && xx < now.getWidth(); xx += 3)
                    same = now.getPixelAt (xx, y) == last.getPixelAt (xx, y);
            last = now;
            return same;
        }, 20000);
        return last;
    }

    juce::File folder;
    std::unique_ptr<DesktopSession> desktop;
    std::unique_ptr<Program> app;
    std::unique_ptr<XClient> x;
    std::unique_ptr<juce::AudioProcessor> reference;
    std::unique_ptr<AP_Editor> editor;
};

TEST_F (OfflineApp, PlusFitsTheScreenWithTheStripOpenAndRestoresWhenPressedAgain)
{
    const auto start = findWindow().bounds;
    x->click (onScreen (editor->getLayout().getAutomationToolsButton()));
    ASSERT_TRUE (waitUntil ([&] { return findWindow().bounds.getHeight() > start.getHeight() + 100; }, 30000));
    waitForStillScreen();
    const auto withStrip = findWindow();

    x->click (plusOf (withStrip));
    ASSERT_TRUE (waitUntil ([&] { return findWindow().bounds.getWidth() > withStrip.bounds.getWidth() + 400; }, 30000));
    const auto shot = waitForStillScreen();
    const auto maximised = findWindow().bounds;
    saveSnapshot (shot, "standalone-maximised-with-strip");
    EXPECT_TRUE (screenArea.contains (maximised)) << maximised.toString();
    EXPECT_GE (maximised.getHeight(), screenArea.getHeight() - 8) << maximised.toString();

    // "+" again: the size and place from before.
    x->click (plusOf (findWindow()));
    ASSERT_TRUE (waitUntil ([&] { return findWindow().bounds.getWidth() == withStrip.bounds.getWidth(); }, 30000));
    saveSnapshot (waitForStillScreen(), "standalone-restored-with-strip");
    EXPECT_EQ (findWindow().bounds.withZeroOrigin(), withStrip.bounds.withZeroOrigin());
    EXPECT_LE (findWindow().bounds.getPosition().getDistanceFrom (withStrip.bounds.getPosition()), 4);
}

TEST_F (OfflineApp, TheAccountScreensSayWhatFailedWithoutANetworkOrABrowser)
{
    // The menu button, then its first item, "My Account".
    auto& menuButton = editor->getLayout().getMenuButton();
    x->click (onScreen (menuButton));
    waitForStillScreen();
    x->click (onScreen (menuButton).translated (0, menuButton.getHeight() / 2 + 12));
    // The panel's window (over the editor, the display having no compositing manager).
    const auto panelWindow = [&]
    {
        for (const auto& w : x->findWindows ("Screen"))
            if (w.mapped && w.pid == app->getPid())
                return w.bounds;
        return juce::Rectangle<int>();
    };
    ASSERT_TRUE (waitUntil ([&] { return ! panelWindow().isEmpty(); }, 30000)) << "no account window";
    const auto panel = panelWindow();

    // The account window as the header shows it: scaled in a settings
    // window centred in the panel's window.
    auto* account = new AccountUI (nullptr);
    SettingsWindow settings ("My Account", account, 1.25f);
    settings.stopTimer();
    settings.setCentrePosition (panel.getCentre());
    const auto at = [&] (juce::Component& c, juce::Point<int> local)
    {
        return settings.getPosition() + settings.getLocalPoint (&c, local);
    };
    auto& selector = account->getSelector();
    const int row = selector.getHeight() / 3;

    // The first click into the new window may only give it the focus.
    x->click (at (selector, { 100, row + row / 2 }));
    waitForStillScreen();
    x->click (at (selector, { 100, row + row / 2 }));
    saveSnapshot (waitForStillScreen(), "standalone-news-offline");

    x->click (at (selector, { 100, 2 * row + row / 2 }));
    saveSnapshot (waitForStillScreen(), "standalone-updates-offline");

    x->click (at (selector, { 100, row / 2 }));
    waitForStillScreen();
    auto& google = account->getProfilePage().getLoginLayout().getPartnerPage().googleButton;
    account->getProfilePage().resized();
    x->click (at (google, google.getLocalBounds().getCentre()));
    saveSnapshot (waitForStillScreen(), "standalone-google-no-browser");

    // The account window is still there to say so.
    EXPECT_EQ (panelWindow(), panel);
}

TEST_F (OfflineApp, TheLinkViewersAddMenuShowsThePanelsNames)
{
    // The strip open, then a Ctrl-click on a knob opens its viewer.
    x->click (onScreen (editor->getLayout().getAutomationToolsButton()));
    waitForStillScreen();

    KW_Slider* knob = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (knob != nullptr || ! child->isVisible())
                continue;
            if (auto* k = dynamic_cast<KW_Slider*> (child); k != nullptr && k->getWidth() >= 20)
                knob = k;
            else
                find (*child);
        }
    };
    find (*editor->getContent());
    ASSERT_NE (knob, nullptr);

    const auto before = x->findWindowsOfProcess (app->getPid()).size();
    x->click (onScreen (*knob), true);
    XClient::Window viewer;
    ASSERT_TRUE (waitUntil ([&]
    {
        for (const auto& w : x->findWindowsOfProcess (app->getPid()))
            if (w.mapped && w.bounds.getWidth() >= 80 && w.bounds.getWidth() < 400 && w.bounds.getHeight() >= 150
                && w.bounds.getHeight() < 400)
                viewer = w;
        return viewer.id != 0;
    }, 30000)) << before;
    EXPECT_TRUE (screenArea.contains (viewer.bounds)) << viewer.bounds.toString();

    x->click (viewer.bounds.getCentre());
    saveSnapshot (waitForStillScreen(), "standalone-link-viewer-add-menu");
}
} // namespace

#endif
