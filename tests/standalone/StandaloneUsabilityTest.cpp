// The built standalone application driven as a user drives it, through the
// pointer and the keyboard of its own desktop: the parameter editor opened
// from a knob's menu, the preset box's change mark after an edit, the
// favourites kept across a restart, the size kept across restarts whatever
// rows were open when the window closed, remembered sizes of any value and a
// window manager's resize to a sliver leaving the editor whole on screen, the
// rows opening low on the screen keeping the window on it, and the header's
// panels, closed by a press beside them, with and without a compositing
// manager.

#include "standalone/StandaloneHarness.h"

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/ParaFreqGraph.h"
#include "shared/SafeValueTreeReader.h"
#include "shell/AP_Editor.h"
#include "shell/AP_Layout.h"
#include "support/TestEnvironment.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "standalone/DesktopInput.h"

#include <X11/Xatom.h>

#ifdef ORVANE_STANDALONE_EXECUTABLE

namespace
{
using orvane::test::pictures::meanLevel;

using namespace orvane::standalone_test;

constexpr int timeoutMs = 60000;

/** A plain window of another program, one colour, exactly where asked (the
    window manager neither places nor focuses it): what a user sees of the
    rest of the desktop. It goes with the object. */
class OtherProgramWindow
{
public:
    OtherProgramWindow (const juce::String& displayName, juce::Rectangle<int> area, juce::Colour colour)
        : display (XOpenDisplay (displayName.toRawUTF8()))
    {
        if (display == nullptr)
            return;

        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = colour.getARGB() & 0xffffff; // the test display's 24-bit true colour
        const auto window = XCreateWindow (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                           (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), 0,
                                           CopyFromParent, InputOutput, nullptr, // the parent's visual
                                           CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~OtherProgramWindow()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

private:
    Display* display = nullptr;
};

/** What a compositing manager announces on a display: this owns the
    `_NET_WM_CM_S0` selection while it lives. Nothing is composited. */
class CompositingManagerStandIn
{
public:
    explicit CompositingManagerStandIn (const juce::String& displayName)
        : display (XOpenDisplay (displayName.toRawUTF8()))
    {
        if (display == nullptr)
            return;

        owner = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner (display, XInternAtom (display, "_NET_WM_CM_S0", False), owner, CurrentTime);
        XSync (display, False);
    }

    ~CompositingManagerStandIn()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool ownsSelection() const
    {
        return display != nullptr
               && XGetSelectionOwner (display, XInternAtom (display, "_NET_WM_CM_S0", False)) == owner;
    }

private:
    Display* display = nullptr;
    ::Window owner = 0;
};

const auto otherProgramColour = juce::Colour (0xff20c040);

class StandaloneUsability : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = orvane::test::getTestRoot().getNonexistentChildFile ("standalone-usability", {}, false);
        folder.createDirectory();
        desktop = std::make_unique<DesktopSession> (folder.getChildFile ("desktop"), screenSize);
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

    /** A point of the header at `px` of the layout's design width, wherever
        the editor's scale puts it. */
    juce::Point<int> inHeader (int px) const
    {
        const float scale = (float) layout.getWidth() / (float) (OrvaneEditor::defaultWidth + 8);
        return inLayout (juce::roundToInt ((float) px * scale), juce::roundToInt (12.0f * scale));
    }

    /** The header's preset box (100 x 21 at the middle of the header). */
    juce::Rectangle<int> presetBoxArea() const { return { layout.getCentreX() - 50, layout.getY() + 2, 100, 21 }; }

    juce::File snapshotOf (juce::Rectangle<int> area, const juce::String& name)
    {
        const auto screen = x->captureScreen();
        return saveSnapshot (screen.getClippedImage (area.getIntersection (screen.getBounds())), name);
    }

    /** The application's windows on screen named `name` (JUCE names a
        window after its component: "Screen" for a panel's, "menu"). */
    juce::Array<XClient::Window> shownWindows (const juce::String& name)
    {
        juce::Array<XClient::Window> shown;
        for (const auto& w : x->findWindows (name))
            if (w.mapped && w.pid == app->getPid())
                shown.add (w);
        return shown;
    }

    /** The window a panel opened in, once it shows (up to `ms`). */
    juce::Rectangle<int> waitForPanel (int ms = timeoutMs)
    {
        juce::Rectangle<int> panel;
        waitUntil (
            [&]
            {
                for (const auto& w : shownWindows ("Screen"))
                    if (w.bounds.getWidth() > 1)
                        panel = w.bounds;
                return ! panel.isEmpty();
            },
            ms);
        return panel;
    }

    bool waitForNoPanel()
    {
        return waitUntil ([&] { return x->findWindows ("Screen").isEmpty(); }, timeoutMs);
    }

    /** A point of the editor's window beside `panel` (which lies over it). */
    juce::Point<int> besidePanel (juce::Rectangle<int> panel) const
    {
        if (panel.getX() - window.bounds.getX() >= window.bounds.getRight() - panel.getRight())
            return { (window.bounds.getX() + panel.getX()) / 2, window.bounds.getCentreY() };
        return { (panel.getRight() + window.bounds.getRight()) / 2, window.bounds.getCentreY() };
    }

    /** The header's buttons, in the layout's coordinates. */
    juce::Point<int> browseButton() const { return inLayout (layout.getWidth() / 2 + 85, 12); }
    juce::Point<int> saveButton() const { return inLayout (layout.getWidth() / 2 + 106, 12); }
    juce::Point<int> menuButton() const { return inHeader (OrvaneEditor::defaultWidth + 8 - 15); }
    juce::Point<int> favouritesButton() const { return inHeader ((OrvaneEditor::defaultWidth + 8) / 2 + 156); }
    /** The "Automation Tools" toggle, which hides the modulation strip. */
    juce::Point<int> stripButton() const { return inHeader (72); }

    /** Presses the header's menu button; true once the menu shows. The menu
        goes again. */
    bool menuOpensFromTheHeader (const juce::String& shot)
    {
        input->click (menuButton());
        const bool opened = waitUntil ([&] { return ! shownWindows ("menu").isEmpty(); }, timeoutMs);
        snapshotOf ({ 0, 0, 1 << 14, 1 << 14 }, shot); // the whole screen, whatever its size
        input->key (XK_Escape);
        waitUntil ([&] { return shownWindows ("menu").isEmpty(); }, timeoutMs);
        return opened;
    }

    /** Picks the header menu's entry `position` (1 the first: "My Account",
        "Audio & Midi", "Colors", "Mix Mods") with the keys. */
    void chooseFromMenu (int position)
    {
        input->click (menuButton());
        waitUntil ([&] { return ! shownWindows ("menu").isEmpty(); }, timeoutMs);
        for (int i = 0; i < position; ++i)
            input->key (XK_Down);
        input->key (XK_Return);
    }

    /** Opens "My Account" from the header's menu. */
    void openAccount() { chooseFromMenu (1); }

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

    /** The test display's screen, set before `SetUp`. */
    juce::String screenSize = "1280x1024";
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
    juce::Rectangle<int> panel;
    const auto openEditor = [&] (const juce::String& menuShot)
    {
        input->click (knob, 3);
        waitUntil ([] { return false; }, 700);
        snapshotOf (layout.withWidth (layout.getWidth() + 300), menuShot);
        input->key (XK_Up);
        input->key (XK_Return);

        // It opens in a panel over the dimmed editor.
        panel = waitForPanel (8000);
        return ! panel.isEmpty();
    };

    ASSERT_TRUE (openEditor ("standalone-knob-menu"));
    waitUntil ([] { return false; }, 800);
    const auto first = snapshotOf ({ 0, 0, 1280, 1024 }, "standalone-parameter-editor");

    // The range slider's two thumbs: the light columns in the editor's top
    // left corner (the window is centred in the panel's).
    const auto findThumbs = [&] (juce::Range<int>& thumbs, int& y)
    {
        const auto screen = x->captureScreen();
        const auto centre = panel.getCentre();
        thumbs = {};
        for (int row = centre.y - 262; row < centre.y - 152 && thumbs.isEmpty(); ++row)
        {
            int lo = -1, hi = -1;
            for (int col = centre.x - 280; col < centre.x; ++col)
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

    // Closed (a click beside it on the dimmed editor) and opened again: the
    // thumbs are where the range was left.
    input->click (besidePanel (panel));
    ASSERT_TRUE (waitForNoPanel());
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

//==============================================================================
// The rows under the header (Mix Mods, the favourites) make the window taller
// for the moment only: closed with them open, and then closed untouched, the
// application opens again at the size it had.
TEST_F (StandaloneUsability, QuittingWithRowsOpenKeepsTheSizeTheNextStartsOpenAt)
{
    struct Step
    {
        const char* name;
        bool strip, favourites;
    };
    const Step steps[] = {
        { "mixmods", true, false }, { "favourites", false, true }, { "both", true, true }, { "untouched", false, false }
    };

    const auto settingsFile = userRoot().getChildFile ("Settings/Orvane EQ.settings");
    juce::Rectangle<int> designLayout;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        start (step.name);
        snapshotOf (window.bounds, juce::String ("standalone-rows-") + step.name + "-opened");
        if (designLayout.isEmpty())
            designLayout = layout;
        EXPECT_EQ (layout.getWidth(), OrvaneEditor::defaultWidth + 8);
        EXPECT_EQ (layout.withZeroOrigin(), designLayout.withZeroOrigin());

        if (step.strip || step.favourites)
        {
            const auto before = window.bounds;
            if (step.strip)
                chooseFromMenu (4);
            if (step.favourites)
                input->click (inLayout (layout.getWidth() / 2 + 156, 12));

            // The window grows for the rows and keeps its width.
            EXPECT_TRUE (waitUntil (
                [&]
                {
                    for (const auto& w : x->findWindows ("Orvane EQ"))
                        if (w.mapped && w.pid == app->getPid() && w.bounds.getHeight() > before.getHeight())
                            window = w;
                    return window.bounds.getHeight() > before.getHeight();
                },
                timeoutMs));
            waitUntil ([] { return false; }, 700);
            snapshotOf (window.bounds, juce::String ("standalone-rows-") + step.name + "-open");
            EXPECT_EQ (window.bounds.getWidth(), before.getWidth());
        }

        quit();
        const auto settings = SafeValueTreeReader::readFromFile (settingsFile);
        EXPECT_EQ ((int) settings["width"], designLayout.getWidth());
        EXPECT_EQ ((int) settings["height"], designLayout.getHeight());
    }
}

//==============================================================================
// Without a compositing manager (the test display has none) a panel dims the
// editor's window only: the rest of the desktop stays in sight. Each panel
// of the header closes on a press beside it, on the dimmed editor, and the
// next press works: the header's menu opens.
TEST_F (StandaloneUsability, HeaderPanelsDimOnlyTheEditorAndClosingOneBesideLeavesTheNextPressWorking)
{
    start ("app");
    ASSERT_GE (window.bounds.getX(), 220) << "room for another program's window beside the editor";
    const juce::Rectangle<int> other (window.bounds.getX() - 210, window.bounds.getCentreY() - 100, 200, 200);
    OtherProgramWindow otherProgram (desktop->getDisplayName(), other, otherProgramColour);
    const auto before = x->captureScreen();
    ASSERT_EQ (before.getPixelAt (other.getCentreX(), other.getCentreY()), otherProgramColour);

    struct Case
    {
        const char* name;
        std::function<void()> open;
        bool editorShowsBeside; ///< the panel leaves part of the editor's inside in sight
    };
    const Case cases[] = { { "browser", [&] { input->click (browseButton()); }, true },
                           { "save", [&] { input->click (saveButton()); }, true },
                           { "account", [&] { openAccount(); }, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        const auto panel = waitForPanel();
        ASSERT_FALSE (panel.isEmpty());
        EXPECT_TRUE (window.bounds.contains (panel.getCentre())) << panel.toString();

        // The other program stays in sight; the editor beside the panel is
        // dimmed (once it has painted the dimming), not blacked out.
        const auto beside = juce::Rectangle<int>::leftTopRightBottom (layout.getX() + 4, layout.getY() + 40,
                                                                      panel.getX() - 4, layout.getBottom() - 10);
        juce::Image shot;
        double ratio = 0.0;
        waitUntil (
            [&]
            {
                shot = x->captureScreen();
                ratio = c.editorShowsBeside ? meanLevel (shot, beside) / meanLevel (before, beside) : 0.3;
                return ratio > 0.2 && ratio < 0.45;
            },
            timeoutMs);
        saveSnapshot (shot, juce::String ("standalone-panel-") + c.name + "-open");
        EXPECT_EQ (shot.getPixelAt (other.getCentreX(), other.getCentreY()), otherProgramColour);
        if (c.editorShowsBeside)
        {
            EXPECT_GT (meanLevel (before, beside), 10.0);
            EXPECT_GT (ratio, 0.2) << "dimmed, not blacked out";
            EXPECT_LT (ratio, 0.45) << "dimmed";
        }

        // Keys reach the panel's text field: the save panel's name takes them.
        if (juce::String (c.name) == "save")
        {
            // The name field: 20 px high at 30 px in the panel, scaled by 1.25
            // below the window's title bar.
            const auto name = juce::Rectangle<int> (panel.getX() + 4, panel.getY() + 60, panel.getWidth() - 8, 34);
            const auto untyped = x->captureScreen().getClippedImage (name).createCopy();
            for (int i = 0; i < 8; ++i)
                input->key (XK_W);
            juce::Image typed;
            int changed = 0;
            waitUntil (
                [&]
                {
                    typed = x->captureScreen().getClippedImage (name);
                    changed = 0;
                    for (int y = 0; y < name.getHeight(); ++y)
                        for (int px = 0; px < name.getWidth(); ++px)
                            changed += typed.getPixelAt (px, y) != untyped.getPixelAt (px, y) ? 1 : 0;
                    return changed > 200;
                },
                timeoutMs);
            saveSnapshot (typed, "standalone-panel-save-typed");
            EXPECT_GT (changed, 200) << "the name field shows the typed text";
        }

        // A press beside the panel closes it, and the next press works.
        input->click (besidePanel (panel));
        ASSERT_TRUE (waitForNoPanel());
        EXPECT_TRUE (menuOpensFromTheHeader (juce::String ("standalone-panel-") + c.name + "-then-menu"));
    }

    // Torn off by a drag of its title bar, the panel lives on by itself where
    // the drag left it; the dimming goes, and the next press works.
    input->click (browseButton());
    const auto panel = waitForPanel();
    ASSERT_FALSE (panel.isEmpty());
    const auto title = panel.getPosition() + juce::Point<int> (panel.getWidth() / 3, 10);
    input->drag (title, title + juce::Point<int> (-120, 40));
    ASSERT_TRUE (waitForNoPanel());
    juce::Rectangle<int> torn;
    EXPECT_TRUE (waitUntil (
        [&]
        {
            const auto shown = shownWindows ("Settings Window");
            torn = shown.isEmpty() ? juce::Rectangle<int>() : shown.getFirst().bounds;
            return torn.getPosition() == panel.getPosition() + juce::Point<int> (-120, 40);
        },
        timeoutMs))
        << torn.toString();
    EXPECT_TRUE (menuOpensFromTheHeader ("standalone-panel-torn-off-then-menu"));
}

// With a compositing manager the panel dims the whole display as before, and
// a press beside it leaves the next press working there too.
TEST_F (StandaloneUsability, WithACompositingManagerAPanelDimsTheDisplayAndClosingItBesideLeavesTheNextPressWorking)
{
    start ("app");
    CompositingManagerStandIn compositor (desktop->getDisplayName());
    ASSERT_TRUE (compositor.ownsSelection());
    const juce::Rectangle<int> other (10, 10, 120, 120);
    OtherProgramWindow otherProgram (desktop->getDisplayName(), other, otherProgramColour);

    input->click (browseButton());
    const auto panel = waitForPanel();
    EXPECT_EQ (panel, juce::Rectangle<int> (0, 0, 1280, 1024));
    juce::Image shot;
    const auto dimmed = [&]
    {
        shot = x->captureScreen();
        return shot.getPixelAt (other.getCentreX(), other.getCentreY()).getBrightness() < 0.35f;
    };
    EXPECT_TRUE (waitUntil (dimmed, timeoutMs)) << "the other program's window is dimmed too";
    saveSnapshot (shot, "standalone-panel-composited-open");

    // Pressed beside the editor too, on the desktop, and held a while: the
    // release comes long after the press closed the panel.
    input->move ({ 640, 10 });
    input->button (1, true);
    waitUntil ([] { return false; }, 400);
    input->button (1, false);
    ASSERT_TRUE (waitForNoPanel());
    EXPECT_TRUE (menuOpensFromTheHeader ("standalone-panel-composited-then-menu"));
}

//==============================================================================
// Sizes on a 1920 x 1080 screen. Whatever width the settings remember, and
// however small the window manager makes the window, the editor shows whole
// (the header with its menu, the graph and the side column) inside the work
// area, and what is saved opens whole again; the rows opening where the
// screen below the window is too short for them narrow the editor instead of
// pushing the window past the screen's bottom.

constexpr int layoutWidth = OrvaneEditor::defaultWidth + 8;
constexpr int bottomWithoutRows = AP_Layout::headerHeight + OrvaneEditor::defaultHeight + AP_Layout::contentMargin;
/** With the favourites row (and the gap under it) and the modulation strip
    (and its margins). */
constexpr int bottomWithRows =
    bottomWithoutRows + AP_Layout::quickLaunchHeight + 2 + AP_Layout::modulationStripHeight + 4;
/** Below 98.5 % of the design width the editor leaves its scaled layout. */
const int narrowestWhole = (int) std::ceil (0.985 * layoutWidth);

/** The editor's height at `width`: its layout, ending at `bottom`, scaled to
    that width, plus the foot. */
int editorHeightAt (int width, int bottom)
{
    return (int) ((float) bottom * ((float) width / (float) layoutWidth) + (float) AP_Editor::footHeight);
}

class StandaloneSizes : public StandaloneUsability
{
protected:
    StandaloneSizes() { screenSize = "1920x1080"; }

    juce::File settingsFile() const { return userRoot().getChildFile ("Settings/Orvane EQ.settings"); }

    /** The settings file as a former run would have left it, remembering
        `width` x `height`. */
    void remember (const juce::var& width, const juce::var& height)
    {
        juce::ValueTree settings ("Orvane EQ");
        settings.setProperty ("width", width, nullptr);
        settings.setProperty ("height", height, nullptr);
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().deleteFile();
        juce::FileOutputStream out (settingsFile());
        ASSERT_TRUE (out.openedOk());
        settings.writeToStream (out);
    }

    juce::Point<int> saved() const
    {
        const auto settings = SafeValueTreeReader::readFromFile (settingsFile());
        return { (int) settings["width"], (int) settings["height"] };
    }

    /** The work area the window manager announces (_NET_WORKAREA). */
    juce::Rectangle<int> workArea() const
    {
        auto* display = XOpenDisplay (desktop->getDisplayName().toRawUTF8());
        if (display == nullptr)
            return {};

        juce::Rectangle<int> area;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_WORKAREA", False), 0,
                                4, False, XA_CARDINAL, &type, &format, &items, &remaining, &data)
                == Success
            && data != nullptr)
        {
            const auto* values = reinterpret_cast<const long*> (data);
            if (items >= 4 && format == 32)
                area = { (int) values[0], (int) values[1], (int) values[2], (int) values[3] };
            XFree (data);
        }
        XCloseDisplay (display);
        return area;
    }

    /** Asks the window manager to give the application's window `size`
        and, when given, the place `topLeft`, as a user's tool (source 2)
        does. */
    void askWindowManager (std::optional<juce::Point<int>> topLeft, std::optional<juce::Point<int>> size)
    {
        auto* display = XOpenDisplay (desktop->getDisplayName().toRawUTF8());
        ASSERT_NE (display, nullptr);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (::Window) window.id;
        event.xclient.message_type = XInternAtom (display, "_NET_MOVERESIZE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = StaticGravity | (2L << 12) | (topLeft.has_value() ? (1L << 8) | (1L << 9) : 0)
                                  | (size.has_value() ? (1L << 10) | (1L << 11) : 0);
        event.xclient.data.l[1] = topLeft.has_value() ? topLeft->x : 0;
        event.xclient.data.l[2] = topLeft.has_value() ? topLeft->y : 0;
        event.xclient.data.l[3] = size.has_value() ? size->x : 0;
        event.xclient.data.l[4] = size.has_value() ? size->y : 0;
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                    &event);
        XSync (display, False);
        XCloseDisplay (display);
    }

    /** Waits until the application's window (the largest it shows, of any
        size) has kept its bounds for a second, other than `leaving`. */
    bool settle (juce::Rectangle<int> leaving = {})
    {
        XClient::Window last;
        int unchanged = 0;
        waitUntil (
            [&]
            {
                juce::Thread::sleep (200);
                XClient::Window found;
                for (const auto& w : x->findWindows ("Orvane EQ"))
                    if (w.mapped && w.pid == app->getPid()
                        && w.bounds.getWidth() * w.bounds.getHeight()
                               >= found.bounds.getWidth() * found.bounds.getHeight())
                        found = w;
                const bool same = found.id != 0 && found.bounds == last.bounds && found.bounds != leaving;
                unchanged = same ? unchanged + 1 : 0;
                last = found;
                return unchanged >= 5 || app->hasExited();
            },
            timeoutMs);
        window = last;
        layout = { window.bounds.getX() + 4, window.bounds.getY() + 24, window.bounds.getWidth() - 8,
                   window.bounds.getHeight() - 28 };
        return unchanged >= 5;
    }

    /** Starts the application and waits for its window at rest, painted. */
    void startAndSettle (const juce::String& logName)
    {
        app = std::make_unique<Program> (juce::StringArray { ORVANE_STANDALONE_EXECUTABLE },
                                         applicationEnvironment (desktop->getDisplayName(), folder), folder, logName);
        ASSERT_TRUE (app->started());
        ASSERT_TRUE (settle()) << app->getStandardError();
        waitUntil ([&] { return countColours (x->captureScreen(), layout, 64) >= 32; }, timeoutMs);
    }

    /** The window as the user sees it, into the build's test output. */
    juce::File shoot (const juce::String& name)
    {
        const auto screen = x->captureScreen();
        const juce::File file (juce::File (ORVANE_TEST_OUTPUT_DIR).getChildFile (name + ".png"));
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (
                screen.getClippedImage (window.bounds.getIntersection (screen.getBounds())), out);
        return file;
    }

    /** The window lies inside the work area, and the editor in it, inside
        the border and title bar, has its own shape for a layout ending at
        `bottom` (header and all, scaled) at a width that shows it whole. */
    void expectWholeInWorkArea (const juce::String& when, const juce::File& shot, int bottom = bottomWithoutRows)
    {
        const auto area = workArea();
        EXPECT_TRUE (area.contains (window.bounds))
            << when << ": the window at " << window.bounds.toString() << " in the work area " << area.toString()
            << ", see " << shot.getFullPathName();
        EXPECT_GE (layout.getWidth(), narrowestWhole) << when << ", see " << shot.getFullPathName();
        EXPECT_NEAR (layout.getHeight(), editorHeightAt (layout.getWidth(), bottom), 1)
            << when << ": the editor is " << layout.getWidth() << " x " << layout.getHeight() << ", see "
            << shot.getFullPathName();
    }
};

TEST_F (StandaloneSizes, AnyRememberedSizeOpensWholeInsideTheWorkAreaAndIsSavedAsOneThatDoes)
{
    struct Case
    {
        const char* name;
        juce::var width, height;
    };
    const Case cases[] = { { "zero", 0, 0 }, { "negative", -50, -30 }, { "one", 1, 1 }, { "huge", 20000, 11000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        remember (c.width, c.height);
        startAndSettle (c.name);
        const auto shot = shoot (juce::String ("standalone_size_remembered_") + c.name);
        expectWholeInWorkArea ("opened", shot);
        EXPECT_TRUE (menuOpensFromTheHeader (juce::String ("standalone_size_remembered_") + c.name + "_menu"))
            << "the header's menu, see " << shot.getFullPathName();

        quit();
        EXPECT_EQ (saved().toString(), juce::Point<int> (layout.getWidth(), layout.getHeight()).toString());
    }
}

TEST_F (StandaloneSizes, AWindowManagersResizeToASliverStopsAtTheWholeEditorWhichIsWhatOpensNext)
{
    startAndSettle ("full");
    const auto opened = window.bounds;

    askWindowManager (std::nullopt, juce::Point<int> (8, 28));
    ASSERT_TRUE (settle (opened)) << window.bounds.toString();
    const auto shot = shoot ("standalone_size_sliver");
    expectWholeInWorkArea ("resized to a sliver", shot);
    EXPECT_EQ (layout.getWidth(), narrowestWhole) << "see " << shot.getFullPathName();
    EXPECT_TRUE (menuOpensFromTheHeader ("standalone_size_sliver_menu")) << "see " << shot.getFullPathName();

    quit();
    EXPECT_EQ (saved().toString(),
               juce::Point<int> (narrowestWhole, editorHeightAt (narrowestWhole, bottomWithoutRows)).toString());

    startAndSettle ("after-sliver");
    expectWholeInWorkArea ("opened again", shoot ("standalone_size_sliver_reopened"));
    EXPECT_EQ (layout.getWidth(), narrowestWhole);
    quit();
}

TEST_F (StandaloneSizes, RowsOpeningWhereTheScreenIsTooShortNarrowTheEditorAndClosingThemGivesTheWidthBack)
{
    struct Case
    {
        const char* name;
        int chosenWidth;
        bool atTheBottom; ///< moved there by the window manager, else where it opened
    };
    // Wide enough that the rows make the window taller than the screen; and
    // at the design width at the screen's bottom, where even the narrowest
    // whole editor with its rows needs the window to move up.
    const Case cases[] = { { "wide", 1509, false }, { "low", layoutWidth, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String name ("standalone_size_rows_" + juce::String (c.name));
        remember (c.chosenWidth, editorHeightAt (c.chosenWidth, bottomWithoutRows));
        startAndSettle (c.name);
        if (c.atTheBottom)
        {
            const auto opened = window.bounds;
            askWindowManager (juce::Point<int> (opened.getX(), workArea().getBottom() - opened.getHeight()),
                              std::nullopt);
            ASSERT_TRUE (settle (opened));
        }
        expectWholeInWorkArea ("opened", shoot (name + "_closed"));
        ASSERT_EQ (layout.getWidth(), c.chosenWidth);
        ASSERT_GT (layout.getY() + editorHeightAt (c.chosenWidth, bottomWithRows), workArea().getBottom());

        // Mix Mods from the header's menu, then the favourites (their toggle
        // has moved if the editor narrowed for the strip).
        auto before = window.bounds;
        chooseFromMenu (4);
        ASSERT_TRUE (settle (before));
        before = window.bounds;
        input->click (favouritesButton());
        ASSERT_TRUE (settle (before));

        const auto shot = shoot (name + "_open");
        expectWholeInWorkArea ("the rows open", shot, bottomWithRows);
        EXPECT_LT (layout.getWidth(), c.chosenWidth) << "see " << shot.getFullPathName();

        // Closed again, the editor takes the width chosen back.
        before = window.bounds;
        input->click (favouritesButton());
        ASSERT_TRUE (settle (before));
        before = window.bounds;
        input->click (stripButton());
        ASSERT_TRUE (settle (before));
        expectWholeInWorkArea ("the rows closed", shoot (name + "_closed_again"));
        EXPECT_EQ (layout.getWidth(), c.chosenWidth);

        quit();
        EXPECT_EQ (saved().toString(),
                   juce::Point<int> (c.chosenWidth, editorHeightAt (c.chosenWidth, bottomWithoutRows)).toString());
    }
}
} // namespace

#endif
