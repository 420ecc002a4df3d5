// The built LV2 plug-in in jalv.gtk3, a real LV2 host run as a user runs it,
// with the header's panels opened over its editor: JUCE's window embedded in
// jalv's, whose message loop turns only when jalv calls the editor's idle
// callback. Without a compositing manager a panel dims the editor alone, not
// jalv's own menu bar nor the rest of the desktop, sits in a window of its own
// centred over the editor and takes the keys; a press beside it closes it and
// the next press (on the header's menu button) works. With one, the panel
// covers the display and the same holds.

#include "support/TestDisplay.h"
#include "support/TestPictures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

#include "plugin/ExternalHost.h"
#include "plugin/JalvSession.h"
#include "plugin/ScreenCapture.h"
#include "plugin/ServerInput.h"

// Last: Xlib's macros clash with names in the headers above.
#include "plugin/LoadedXlib.h"

using namespace hosted;

namespace
{
using orvane::test::pictures::meanLevel;

constexpr int timeoutMs = 60000;
const auto otherProgramColour = juce::Colour (0xff20c040);

/** Another client of the display, on an X connection of its own: a plain
    window of one colour, exactly where asked (the window manager neither
    places nor focuses it), is what a user sees of the rest of the desktop;
    owning the `_NET_WM_CM_S0` selection is what a compositing manager
    announces (nothing is composited). What it made goes with it. */
class OtherClient
{
public:
    OtherClient()
    {
        if (x.load())
            display = x.openDisplay (nullptr);
    }

    ~OtherClient()
    {
        if (display != nullptr)
            x.closeDisplay (display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    /** The whole screen, in root coordinates. */
    juce::Rectangle<int> getScreenBounds()
    {
        XWindowAttributes attributes {};
        x.getWindowAttributes (display, x.defaultRootWindow (display), &attributes);
        return { attributes.width, attributes.height };
    }

    void showWindow (juce::Rectangle<int> area, juce::Colour colour)
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = colour.getARGB() & 0xffffff; // the test display's 24-bit true colour
        const auto window = x.createWindow (display, x.defaultRootWindow (display), area.getX(), area.getY(),
                                            (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), 0,
                                            CopyFromParent, InputOutput, nullptr, // the parent's visual
                                            CWOverrideRedirect | CWBackPixel, &attributes);
        x.mapWindow (display, window);
        x.sync (display, False);
    }

    /** True once this client owns the selection. */
    bool announceCompositingManager()
    {
        XSetWindowAttributes attributes {};
        const auto owner = x.createWindow (display, x.defaultRootWindow (display), 0, 0, 1, 1, 0, 0, InputOnly,
                                           nullptr, 0, &attributes);
        const auto selection = x.internAtom (display, "_NET_WM_CM_S0", False);
        x.setSelectionOwner (display, selection, owner, CurrentTime);
        x.sync (display, False);
        return x.getSelectionOwner (display, selection) == owner;
    }

private:
    LoadedXlib x;
    Display* display = nullptr;
};

/** jalv's windows on screen named `name` (JUCE names a window after its
    component: "Screen" for a panel's, "menu", "Settings Window" for a panel
    torn off onto the desktop), but for a closed panel's kept 1 x 1 and out
    of sight until its button's release comes. */
juce::Array<ScreenWindow> shownWindows (JalvSession& jalv, const juce::String& name)
{
    juce::Array<ScreenWindow> shown;
    for (const auto& w : findWindowsOfProcess (jalv.getHost().getPid()))
        if (w.viewable && w.name == name && w.bounds.getWidth() > 1 && w.bounds.getHeight() > 1)
            shown.add (w);
    return shown;
}

/** jalv's own top-level window: the largest of its windows that holds the
    editor's. */
juce::Rectangle<int> findJalvWindow (JalvSession& jalv, juce::Rectangle<int> editor)
{
    juce::Rectangle<int> top;
    for (const auto& w : findWindowsOfProcess (jalv.getHost().getPid()))
        if (w.viewable && w.bounds.contains (editor)
            && w.bounds.getWidth() * w.bounds.getHeight() > top.getWidth() * top.getHeight())
            top = w.bounds;
    return top;
}

/** Presses the left button at `point` of the screen, holds it `holdMs` and
    lets go. `origin` is a native window and its place on screen. */
void press (const ScreenWindow& origin, juce::Point<int> point, int holdMs = 0)
{
    serverPointerMove (origin.id, point - origin.bounds.getPosition());
    serverLeftButton (true);
    if (holdMs > 0)
        juce::Thread::sleep (holdMs);
    serverLeftButton (false);
}
class JalvPanels : public InJalv<>
{
};
} // namespace

TEST_F (JalvPanels, HeaderPanelsDimOnlyTheEditorAndClosingOneBesideLeavesTheNextPressWorking)
{
    // The test display runs no compositing manager.
    OtherClient desktop;
    ASSERT_TRUE (desktop.isOpen());
    const auto screen = desktop.getScreenBounds();

    JalvSession jalv ("panels");
    ASSERT_TRUE (jalv.start()) << jalv.getProblem();

    // GTK lays out jalv's window, and the window manager places it, in their
    // own time: the editor is in place once jalv's menu bar shows above it
    // and neither has moved since the last look, and has painted once its
    // picture rests too.
    ScreenWindow editorWindow;
    juce::Rectangle<int> top;
    juce::Image before;
    waitUntil (
        [&]
        {
            juce::Thread::sleep (250);
            const auto lastEditor = editorWindow.bounds;
            const auto lastTop = top;
            editorWindow = jalv.waitForEditorWindow (timeoutMs);
            top = findJalvWindow (jalv, editorWindow.bounds);
            auto next = captureScreenArea (screen);
            const auto level = meanLevel (next, editorWindow.bounds);
            const bool resting = top.getY() < editorWindow.bounds.getY() && editorWindow.bounds == lastEditor
                                 && top == lastTop && level > 10.0 && level == meanLevel (before, lastEditor);
            before = next;
            return editorWindow.id == 0 || resting;
        },
        timeoutMs);
    ASSERT_NE (editorWindow.id, 0u) << jalv.getHost().getOutput();
    const auto editor = editorWindow.bounds;
    const auto menuBar = top.withBottom (editor.getY());
    ASSERT_GE (menuBar.getHeight(), 10) << "jalv's menu bar never showed above the editor, or they never came to rest";

    // Another program's window beside jalv's, on whichever side has room.
    const int side = 200;
    const int otherX = top.getX() >= side + 10 ? top.getX() - side - 10 : top.getRight() + 10;
    const juce::Rectangle<int> other (otherX, top.getCentreY() - side / 2, side, side);
    ASSERT_TRUE (screen.contains (other)) << "room for another program's window beside jalv's";
    desktop.showWindow (other, otherProgramColour);
    ASSERT_TRUE (waitUntil (
        [&]
        {
            before = captureScreenArea (screen);
            return before.getPixelAt (other.getCentreX(), other.getCentreY()) == otherProgramColour;
        },
        timeoutMs));

    // The header's buttons (21 pixels square, 2 below the editor's top): the
    // preset browser's and the save panel's beside the preset box in the
    // middle, the menu's at the right.
    const auto inEditor = [&] (int px, int py) { return editor.getPosition() + juce::Point<int> (px, py); };
    const auto browseButton = inEditor (editor.getWidth() / 2 + 85, 12);
    const auto saveButton = inEditor (editor.getWidth() / 2 + 106, 12);
    const auto menuButton = inEditor (editor.getWidth() - 15, 12);

    struct Case
    {
        const char* name;
        juce::Point<int> button;
        bool compositing; ///< a compositing manager runs
        bool typeName;    ///< the panel is the save panel, whose name field takes keys
    };
    const Case cases[] = { { "browser", browseButton, false, false },
                           { "save", saveButton, false, true },
                           { "browser_composited", browseButton, true, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<OtherClient> compositor;
        if (c.compositing)
        {
            compositor = std::make_unique<OtherClient>();
            ASSERT_TRUE (compositor->isOpen() && compositor->announceCompositingManager());
        }

        press (editorWindow, c.button);
        juce::Rectangle<int> panel;
        waitUntil (
            [&]
            {
                const auto shown = shownWindows (jalv, "Screen");
                panel = shown.isEmpty() ? juce::Rectangle<int>() : shown.getFirst().bounds;
                return ! panel.isEmpty();
            },
            timeoutMs);
        ASSERT_FALSE (panel.isEmpty()) << "no panel opened";

        juce::Image shot;
        if (c.compositing)
        {
            // Over the whole display, the other program's window dimmed too.
            EXPECT_EQ (panel, screen);
            EXPECT_TRUE (waitUntil (
                [&]
                {
                    shot = captureScreenArea (screen);
                    return shot.getPixelAt (other.getCentreX(), other.getCentreY()).getBrightness() < 0.35f;
                },
                timeoutMs))
                << "the other program's window is dimmed too";
        }
        else
        {
            // Centred over the editor, as far as the screen allows; the
            // editor beside it dimmed (once it has painted the dimming), not
            // blacked out; jalv's menu bar and the other program in sight.
            EXPECT_EQ (panel, panel.withCentre (editor.getCentre()).constrainedWithin (screen));
            const auto beside = juce::Rectangle<int>::leftTopRightBottom (editor.getX() + 4, editor.getY() + 40,
                                                                          panel.getX() - 4, editor.getBottom() - 10);
            ASSERT_GE (beside.getWidth(), 10) << "the panel leaves the editor's left side in sight";
            double ratio = 0.0;
            waitUntil (
                [&]
                {
                    shot = captureScreenArea (screen);
                    ratio = meanLevel (shot, beside) / meanLevel (before, beside);
                    return ratio > 0.2 && ratio < 0.45;
                },
                timeoutMs);
            EXPECT_GT (meanLevel (before, beside), 10.0);
            EXPECT_GT (ratio, 0.2) << "dimmed, not blacked out";
            EXPECT_LT (ratio, 0.45) << "dimmed";

            const auto menuBarBeside = menuBar.withRight (panel.getX()).reduced (2);
            EXPECT_GT (meanLevel (shot, menuBarBeside), 0.9 * meanLevel (before, menuBarBeside))
                << "jalv's menu bar is not dimmed";
            EXPECT_EQ (shot.getPixelAt (other.getCentreX(), other.getCentreY()), otherProgramColour);
        }
        writePng (shot, juce::String ("jalv_panel_") + c.name + "_open");

        // Keys reach the panel's window over the embedded editor: the save
        // panel's name field (20 pixels high at 30 in the panel, scaled by
        // 1.25 below the panel's title bar) shows them.
        if (c.typeName)
        {
            const auto nameField = juce::Rectangle<int> (panel.getX() + 4, panel.getY() + 60, panel.getWidth() - 8, 34);
            const auto untyped = captureScreenArea (nameField);
            for (int i = 0; i < 8; ++i)
            {
                serverKey ("W", true);
                serverKey ("W", false);
            }
            juce::Image typed;
            int changed = 0;
            waitUntil (
                [&]
                {
                    typed = captureScreenArea (nameField);
                    changed = 0;
                    for (int y = 0; y < nameField.getHeight(); ++y)
                        for (int px = 0; px < nameField.getWidth(); ++px)
                            changed += typed.getPixelAt (px, y) != untyped.getPixelAt (px, y) ? 1 : 0;
                    return changed > 200;
                },
                timeoutMs);
            writePng (typed, "jalv_panel_save_typed");
            EXPECT_GT (changed, 200) << "the name field shows the typed text";
        }

        // A press beside the panel (on the dimmed editor; with a compositing
        // manager on the other program's window), held while jalv's idle
        // turns, closes the panel: neither it nor a torn-off one stays.
        const auto besidePanel = c.compositing ? other.getCentre()
                                               : juce::Point<int> ((editor.getX() + panel.getX()) / 2,
                                                                   editor.getCentreY());
        press (editorWindow, besidePanel, 300);
        EXPECT_TRUE (waitUntil (
            [&] { return shownWindows (jalv, "Screen").isEmpty() && shownWindows (jalv, "Settings Window").isEmpty(); },
            timeoutMs))
            << "the panel stayed";

        // The next press works: the header's menu opens.
        press (editorWindow, menuButton);
        const bool menuOpened = waitUntil ([&] { return ! shownWindows (jalv, "menu").isEmpty(); }, timeoutMs);
        writePng (captureScreenArea (screen), juce::String ("jalv_panel_") + c.name + "_then_menu");
        EXPECT_TRUE (menuOpened) << "the header's menu did not open";

        serverKey ("Escape", true);
        serverKey ("Escape", false);
        ASSERT_TRUE (waitUntil ([&] { return shownWindows (jalv, "menu").isEmpty(); }, timeoutMs))
            << "the menu stayed";
    }

    jalv.stop();
}
