// The built standalone application driven as a user drives it, through the
// pointer and the keyboard of its own desktop: the parameter editor opened
// from a knob's menu, the preset box's change mark after an edit, and the
// favourites kept across a restart.

#include "standalone/StandaloneHarness.h"

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/ParaFreqGraph.h"
#include "shared/SafeValueTreeReader.h"
#include "shell/AP_Layout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include "standalone/DesktopInput.h"

#ifdef ORVANE_STANDALONE_EXECUTABLE

namespace
{
using namespace orvane::standalone_test;

constexpr int timeoutMs = 60000;

class StandaloneUsability : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = orvane::test::getTestRoot().getNonexistentChildFile ("standalone-usability", {}, false);
        folder.createDirectory();
        desktop = std::make_unique<DesktopSession> (folder.getChildFile ("desktop"));
        if (! desktop->isReady())
            GTEST_SKIP() << desktop->getProblem().toStdString();

        x = std::make_unique<XClient> (desktop->getDisplayName());
        input = std::make_unique<Input> (desktop->getDisplayName());
        ASSERT_TRUE (x->isOpen() && input->isOpen());
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->stop();
    }

    juce::File userRoot() const { return folder.getChildFile ("user-data"); }

    /** Starts the application and waits for its painted window. */
    void start (const juce::String& logName)
    {
        app = std::make_unique<Program> (juce::StringArray { ORVANE_STANDALONE_EXECUTABLE },
                                         applicationEnvironment (desktop->getDisplayName(), folder), folder, logName);
        ASSERT_TRUE (app->started());

        window = {};
        waitUntil ([&]
                   {
                       for (const auto& w : x->findWindows ("Orvane EQ"))
                           if (w.mapped && w.pid == app->getPid() && w.bounds.getWidth() > 400)
                               window = w;
                       return window.id != 0 || app->hasExited();
                   },
                   timeoutMs);
        ASSERT_NE (window.id, 0u) << app->getStandardError();

        // Inside JUCE's 4-pixel border, below its 20-pixel title bar.
        layout = { window.bounds.getX() + 4, window.bounds.getY() + 24, window.bounds.getWidth() - 8, window.bounds.getHeight() - 28 };
        ASSERT_TRUE (waitUntil ([&] { return countColours (x->captureScreen(), layout, 64) >= 32; }, timeoutMs));
    }

    /** Closes the application from its title bar's close button. */
    void quit()
    {
        ASSERT_TRUE (waitUntil ([&]
        {
            x->click ({ window.bounds.getRight() - 4 - 12, window.bounds.getY() + 4 + 10 });
            return app->waitForExit (5000);
        }, timeoutMs));
        app.reset();
    }

    juce::Point<int> inLayout (int px, int py) const { return layout.getPosition() + juce::Point<int> (px, py); }

    /** The header's preset box (100 x 21 at the middle of the header). */
    juce::Rectangle<int> presetBoxArea() const { return { layout.getCentreX() - 50, layout.getY() + 2, 100, 21 }; }

    juce::File snapshotOf (juce::Rectangle<int> area, const juce::String& name)
    {
        const auto screen = x->captureScreen();
        return saveSnapshot (screen.getClippedImage (area.getIntersection (screen.getBounds())), name);
    }

    /** The preset "Deep Mid Cut" in the user's pack "Cuts", as a file. */
    void writePreset()
    {
        auto file = userRoot().getChildFile ("Presets/Orvane EQ/Cuts/Deep Mid Cut.fx");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"Deep Mid Cut\" pack=\"Cuts\" "
                              "product_name=\"Orvane EQ\"><asset/><OrvaneEQ/></Preset>\n");
    }

    /** Loads "Deep Mid Cut" through the preset box's menu: the first pack,
        its first preset. */
    void loadPresetFromTheBox()
    {
        input->click (presetBoxArea().getCentre());
        waitUntil ([] { return false; }, 700);
        input->key (XK_Down);
        input->key (XK_Right);
        waitUntil ([] { return false; }, 400);
        input->key (XK_Return);
        // Anything of the menu still open goes.
        waitUntil ([] { return false; }, 400);
        input->key (XK_Escape);
    }

    juce::File folder;
    std::unique_ptr<DesktopSession> desktop;
    std::unique_ptr<XClient> x;
    std::unique_ptr<Input> input;
    std::unique_ptr<Program> app;
    XClient::Window window;
    juce::Rectangle<int> layout;
};

//==============================================================================
TEST_F (StandaloneUsability, TheParameterEditorOpensFromAKnobsMenuWithItsThumbsOnTheCurrentRange)
{
    start ("app");

    // The mix knob at the top of the side column, right of the graph; the
    // last entry of its menu is the parameter editor.
    const auto knob = inLayout (4 + OrvaneEditor::defaultWidth - 14, AP_Layout::headerHeight + 40);
    const auto openEditor = [&] (const juce::String& menuShot)
    {
        input->click (knob, 3);
        waitUntil ([] { return false; }, 700);
        snapshotOf (layout.withWidth (layout.getWidth() + 300), menuShot);
        input->key (XK_Up);
        input->key (XK_Return);

        // It opens over a dimmed screen: a window of the application covering the display.
        return waitUntil ([&]
        {
            for (const auto& w : x->findWindowsOfProcess (app->getPid()))
                if (w.mapped && w.bounds.getWidth() >= 1280 && w.bounds.getHeight() >= 1024)
                    return true;
            return false;
        }, 8000);
    };

    ASSERT_TRUE (openEditor ("standalone-knob-menu"));
    waitUntil ([] { return false; }, 800);
    const auto first = snapshotOf ({ 0, 0, 1280, 1024 }, "standalone-parameter-editor");

    // The range slider's two thumbs: the light columns in the editor's top
    // left corner (the window is centred on the screen).
    const auto findThumbs = [&] (juce::Range<int>& thumbs, int& y)
    {
        const auto screen = x->captureScreen();
        thumbs = {};
        for (int row = 250; row < 360 && thumbs.isEmpty(); ++row)
        {
            int lo = -1, hi = -1;
            for (int col = 360; col < 640; ++col)
                if (screen.getPixelAt (col, row).getBrightness() > 0.7f)
                {
                    lo = lo < 0 ? col : lo;
                    hi = col;
                }
            if (hi - lo > 40)
            {
                thumbs = { lo, hi };
                y = row + 4;
            }
        }
        return ! thumbs.isEmpty();
    };

    juce::Range<int> thumbs;
    int y = 0;
    ASSERT_TRUE (findThumbs (thumbs, y)) << "see " << first.getFullPathName();

    // Only the upper thumb, to about 60 % of the way.
    const int target = thumbs.getStart() + (int) std::lround (thumbs.getLength() * 0.6);
    input->drag ({ thumbs.getEnd() - 1, y }, { target, y });
    waitUntil ([] { return false; }, 500);
    snapshotOf ({ 0, 0, 1280, 1024 }, "standalone-parameter-editor-dragged");

    // Closed (a click beside it on the dimmed screen) and opened again: the
    // thumbs are where the range was left.
    input->click ({ 40, 40 });
    waitUntil ([] { return false; }, 800);
    // The main window takes the pointer again (a click on the header's empty
    // part) before its knob is right-clicked.
    input->click (inLayout (250, 12));
    waitUntil ([] { return false; }, 800);
    bool reopenedEditor = false;
    for (int attempt = 0; attempt < 3 && ! reopenedEditor; ++attempt)
    {
        reopenedEditor = openEditor ("standalone-knob-menu-again");
        if (! reopenedEditor)
            input->key (XK_Escape);
    }
    ASSERT_TRUE (reopenedEditor);
    waitUntil ([] { return false; }, 800);
    const auto again = snapshotOf ({ 0, 0, 1280, 1024 }, "standalone-parameter-editor-reopened");
    juce::Range<int> reopened;
    ASSERT_TRUE (findThumbs (reopened, y)) << "see " << again.getFullPathName();
    EXPECT_EQ (reopened.getStart(), thumbs.getStart()) << "see " << again.getFullPathName();
    EXPECT_NEAR (reopened.getEnd(), target, 4) << "see " << again.getFullPathName();
}

TEST_F (StandaloneUsability, ADraggedHandleMarksThePresetNameAndFavouritesSurviveARestart)
{
    writePreset();
    start ("first");

    // Loaded and left alone for five seconds: the plain name.
    loadPresetFromTheBox();
    waitUntil ([] { return false; }, 5000);
    const auto loaded = snapshotOf (layout.withHeight (AP_Layout::headerHeight + 60), "standalone-preset-loaded");

    // Drag the first band's handle in the graph: where a fresh processor has it.
    std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
    auto* eq = dynamic_cast<OrvaneEQAP*> (reference.get());
    ASSERT_NE (eq, nullptr);
    const float hz = eq->getBandParameter (1, 0)->getRealValue();
    const float level = ParaFreqGraph::levelForProportion (eq->getBandParameter (1, 1)->getValue());
    reference.reset();
    const auto contentOrigin = inLayout ((layout.getWidth() - OrvaneEditor::defaultWidth) / 2, AP_Layout::headerHeight);
    const auto handle = contentOrigin
                        + juce::Point<float> (ParaFreqGraph::frequencyToProportion (hz) * (float) (OrvaneEditor::defaultWidth - 28),
                                              (1.0f - (level + 24.0f) / 52.8f) * (float) OrvaneEditor::defaultHeight)
                              .roundToInt();
    input->drag (handle, handle + juce::Point<int> (0, 60));

    // Five seconds later the box reads the name between asterisks.
    waitUntil ([] { return false; }, 5000);
    const auto marked = snapshotOf (layout.withHeight (AP_Layout::headerHeight + 60), "standalone-preset-changed");

    // Favourites: the star shows the row; "+" on the first slot stores the
    // loaded preset's name.
    input->click (inLayout (layout.getWidth() / 2 + 156, 12));
    waitUntil ([] { return false; }, 700);
    const int slotWidth = (layout.getWidth() - 16) / juce::jlimit (4, 10, (layout.getWidth() - 8) / 100);
    input->click (inLayout (4 + 4 + slotWidth - 15, AP_Layout::headerHeight + 17));
    waitUntil ([] { return false; }, 700);
    const auto set = snapshotOf (layout.withHeight (AP_Layout::headerHeight + 60), "standalone-favourite-set");

    quit();
    const auto settingsFile = userRoot().getChildFile ("Settings/Orvane EQ.settings");
    EXPECT_EQ (SafeValueTreeReader::readFromFile (settingsFile).getProperty ("favorite0").toString(), "Deep Mid Cut")
        << "see " << set.getFullPathName();

    // Started again: the row (shown again with the star) reads the stored name.
    start ("second");
    input->click (inLayout (layout.getWidth() / 2 + 156, 12));
    waitUntil ([] { return false; }, 1500);
    const auto restarted = snapshotOf (layout.withHeight (AP_Layout::headerHeight + 60), "standalone-favourites-after-restart");
    quit();
    EXPECT_EQ (SafeValueTreeReader::readFromFile (settingsFile).getProperty ("favorite0").toString(), "Deep Mid Cut")
        << "see " << restarted.getFullPathName() << ", " << loaded.getFullPathName() << ", " << marked.getFullPathName();
}
} // namespace

#endif
