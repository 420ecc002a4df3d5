// The built standalone application, started as a user's desktop starts it: a
// child process on its own X display with a window manager, no sound card.

#include "standalone/StandaloneHarness.h"

#include "shared/SafeValueTreeReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#ifdef ORVANE_STANDALONE_EXECUTABLE

namespace
{
using namespace orvane::standalone_test;

constexpr int startTimeoutMs = 60000;

/** One desktop and one private set of data folders per test. */
class StandaloneProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = orvane::test::getTestRoot().getNonexistentChildFile ("standalone", {}, false);
        folder.createDirectory();
        desktop = std::make_unique<DesktopSession> (folder.getChildFile ("desktop"));

        if (! desktop->isReady())
            GTEST_SKIP() << desktop->getProblem().toStdString();
    }

    std::map<std::string, std::string> appEnvironment (const std::map<std::string, std::string>& extra = {}) const
    {
        // The application runs as users run it (its own crash handler too).
        std::map<std::string, std::string> overrides { { "ORVANE_NO_CRASH_HANDLER", "" } };

        for (const auto& [k, v] : extra)
            overrides[k] = v;

        return applicationEnvironment (desktop->getDisplayName(), folder, overrides);
    }

    juce::File userRoot() const { return folder.getChildFile ("user-data"); }

    std::unique_ptr<Program> startApp (const juce::String& logName, const juce::StringArray& extraArguments = {},
                                       const std::map<std::string, std::string>& extraEnvironment = {})
    {
        juce::StringArray arguments { ORVANE_STANDALONE_EXECUTABLE };
        arguments.addArray (extraArguments);
        return std::make_unique<Program> (arguments, appEnvironment (extraEnvironment), folder, logName);
    }

    /** The application's main window once it is on screen. */
    XClient::Window waitForMainWindow (XClient& x, Program& app)
    {
        XClient::Window found;
        waitUntil ([&]
                   {
                       for (const auto& w : x.findWindows ("Orvane EQ"))
                           if (w.mapped && w.pid == app.getPid() && w.bounds.getWidth() > 400)
                               found = w;
                       return found.id != 0 || app.hasExited();
                   },
                   startTimeoutMs);

        if (found.id == 0)
            for (const auto& w : x.findWindows ("Orvane EQ"))
                ADD_FAILURE() << "window " << w.id << " pid " << w.pid << " mapped " << w.mapped
                              << " bounds " << w.bounds.toString() << " (app pid " << app.getPid() << ")";

        return found;
    }

    /** Clicks the close button of JUCE's title bar (the right-most button,
        1.2 title-bar heights wide, inside the 4-pixel border) until the
        application has ended; a click that reaches a window still settling
        on the desktop is repeated. True when the application ended. */
    static bool closeFromTitleBar (XClient& x, const XClient::Window& window, Program& app)
    {
        return waitUntil ([&]
                          {
                              x.click ({ window.bounds.getRight() - 4 - 12, window.bounds.getY() + 4 + 10 });
                              return app.waitForExit (5000);
                          },
                          startTimeoutMs);
    }

    juce::File folder;
    std::unique_ptr<DesktopSession> desktop;
};

TEST_F (StandaloneProcess, StartsWithoutSoundCardShowsTheEditorAndQuitsFromTheCloseButton)
{
    // An argument that is not the scanner's child command line starts the
    // normal application.
    auto app = startApp ("app", { "--KwScannerNot:p1234" });
    ASSERT_TRUE (app->started());

    XClient x (desktop->getDisplayName());
    ASSERT_TRUE (x.isOpen());

    const auto window = waitForMainWindow (x, *app);
    ASSERT_NE (window.id, 0u) << app->getStandardError();

    // Editor (the 800 x 400 product component in the header frame: 808 x 433)
    // plus JUCE's title bar and border.
    EXPECT_EQ (window.bounds.getWidth(), 808 + 8);
    EXPECT_EQ (window.bounds.getHeight(), 433 + 20 + 8);

    // It says that there is no sound.
    EXPECT_TRUE (waitUntil ([&] { return app->getStandardError().contains ("No audio device could be opened"); }, startTimeoutMs))
        << app->getStandardError();

    // The editor is painted: a wide range of colours inside the window.
    juce::Image screen;
    const bool painted = waitUntil ([&]
                                    {
                                        screen = x.captureScreen();
                                        return countColours (screen, window.bounds.reduced (4, 30)) >= 16;
                                    },
                                    startTimeoutMs);
    const auto snapshot = saveSnapshot (screen.getClippedImage (window.bounds.expanded (10).getIntersection (screen.getBounds())),
                                        "standalone-window");
    EXPECT_TRUE (painted) << "see " << snapshot.getFullPathName();
    EXPECT_TRUE (snapshot.existsAsFile());

    ASSERT_TRUE (closeFromTitleBar (x, window, *app)) << "the close button did not end the application";
    EXPECT_EQ (app->getTermSignal(), 0);
    EXPECT_EQ (app->getExitCode(), 0) << app->getStandardError();
    EXPECT_TRUE (x.findWindowsOfProcess (app->getPid()).isEmpty());
}

TEST_F (StandaloneProcess, OpensTheSavedAudioDeviceAndSavesItAgainOnClose)
{
    const auto serverName = "orvane-test-" + std::to_string (::getpid());
    orvane::test::DummyJackServer jack (serverName, folder);

    if (! jack.isReady())
        GTEST_SKIP() << "no JACK server could be started";

    const std::map<std::string, std::string> useServer { { "JACK_DEFAULT_SERVER", serverName } };
    const auto settingsFile = userRoot().getChildFile ("Settings/Orvane EQ.settings");
    XClient x (desktop->getDisplayName());

    auto runUntilClosed = [&] (const juce::String& name, const juce::String& expectedStatus)
    {
        auto app = startApp (name, {}, useServer);
        const auto window = waitForMainWindow (x, *app);
        ASSERT_NE (window.id, 0u) << app->getStandardError();

        // The application plays through the server.
        EXPECT_TRUE (waitUntil ([&] { return jack.listPorts().contains ("Orvane EQ:out_1"); }, startTimeoutMs))
            << jack.listPorts().joinIntoString (", ");
        EXPECT_TRUE (app->getStandardError().contains (expectedStatus)) << app->getStandardError();

        ASSERT_TRUE (closeFromTitleBar (x, window, *app));
        EXPECT_EQ (app->getExitCode(), 0) << app->getStandardError();
    };

    // Nothing saved: the default devices (ALSA has no card here; the JACK
    // server's device is the one that works).
    runUntilClosed ("first-run", "(JACK), 48000 Hz, 512 samples, default set-up");

    // A set-up chosen in an earlier run, kept as "audioDevice" in the
    // application's settings file.
    juce::XmlElement chosen ("DEVICESETUP");
    chosen.setAttribute ("deviceType", "JACK");
    chosen.setAttribute ("audioOutputDeviceName", "system");
    chosen.setAttribute ("audioInputDeviceName", "system");
    juce::ValueTree settings ("Orvane EQ");
    settings.setProperty ("audioDevice", chosen.toString(), nullptr);
    {
        settingsFile.getParentDirectory().createDirectory();
        settingsFile.deleteFile();
        juce::FileOutputStream out (settingsFile);
        ASSERT_TRUE (out.openedOk());
        settings.writeToStream (out);
    }

    runUntilClosed ("second-run", "(JACK), 48000 Hz, 512 samples, saved set-up");

    // Closing the window stored the device that was open, with its rate (a
    // block size is stored only when it differs from the device's default).
    const auto stored = SafeValueTreeReader::readFromFile (settingsFile);
    const auto state = juce::parseXML (stored.getProperty ("audioDevice").toString());
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (state->getStringAttribute ("audioOutputDeviceName"), "system");
    EXPECT_EQ (state->getIntAttribute ("audioDeviceRate"), 48000);
}
} // namespace

#endif
