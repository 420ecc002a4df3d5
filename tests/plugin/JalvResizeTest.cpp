// The built LV2 plug-in's editor in jalv, resized as a user resizes it: jalv's
// window through the window manager, the editor through its own corner. jalv
// grows its window when the editor asks for more room but never shrinks it
// by itself: the editor asks jalv's window to shrink as a drag of its border
// would. Whatever jalv answers, the editor stays whole inside the room it gives,
// a drag inward never makes it larger, and the width the next instance opens
// at fits that room too. The rows the editor opens under its header (Mix
// Mods, the favourites) change its height for the moment only: jalv closed
// with them open, the next instance opens at the size the user had; opened
// where the screen is too short for them, they narrow the editor rather than
// push jalv's window past the screen's bottom. Whatever width the settings
// remember (none, zero, less, or far too much), jalv opens with the editor
// whole on the screen.

#include "eq_editor/OrvaneEditor.h"
#include "shell/AP_Editor.h"
#include "shell/AP_Layout.h"
#include "support/TestDisplay.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "plugin/ExternalHost.h"
#include "plugin/JalvSession.h"
#include "plugin/ScreenCapture.h"
#include "plugin/ServerInput.h"

using namespace hosted;

namespace
{
// The editor's shape: its layout (the content at its design size, in a
// 4-pixel margin under the header) scaled to the editor's width, plus the
// foot.
constexpr int layoutWidth = OrvaneEditor::defaultWidth + 8;
constexpr int layoutBottom = AP_Layout::headerHeight + OrvaneEditor::defaultHeight + 4;
/** With the favourites row (and the gap under it) and the modulation strip
    (and its margins). */
constexpr int layoutBottomWithRows =
    layoutBottom + AP_Layout::quickLaunchHeight + 2 + AP_Layout::modulationStripHeight + 4;
/** Below 98.5 % of the design width the editor leaves its scaled layout. */
const int narrowestWhole = (int) std::ceil (0.985 * layoutWidth);

int editorHeightAt (int width, int bottom = layoutBottom)
{
    return (int) ((float) bottom * ((float) width / (float) layoutWidth) + (float) AP_Editor::footHeight);
}

/** Where the editor draws in `window`, JUCE's window in jalv: the window
    paints black around the editor. */
juce::Rectangle<int> drawnEditor (const juce::Image& window)
{
    if (! window.isValid())
        return {};

    int right = 0, bottom = 0;
    const juce::Image::BitmapData pixels (window, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < window.getHeight(); ++y)
        for (int x = window.getWidth(); --x >= 0;)
            if (pixels.getPixelColour (x, y).getARGB() != juce::Colours::black.getARGB())
            {
                right = juce::jmax (right, x + 1);
                bottom = y + 1;
                break;
            }
    return { right, bottom };
}

/** A cut-off editor shows a part of another shape than its own (for a
    layout ending at `bottom`). */
bool isWhole (juce::Rectangle<int> drawn, int bottom = layoutBottom)
{
    return drawn.getWidth() > 0 && std::abs (drawn.getHeight() - editorHeightAt (drawn.getWidth(), bottom)) <= 1;
}

struct Shown
{
    ScreenWindow room;
    /** What the room shows and where JUCE's window shows in it. */
    juce::Image image;
    juce::Rectangle<int> window, editor;
};

/** What jalv shows in its room for the editor once the editor has left
    `leaving` (when given) and the room, JUCE's window and the editor in it
    have kept their places for a while. */
Shown waitForRest (JalvSession& jalv, int timeoutMs, juce::Rectangle<int> leaving = {})
{
    Shown last;
    int unchanged = 0;
    waitUntil (
        [&]
        {
            juce::Thread::sleep (200);
            const auto windows = jalv.findWindows();
            const auto& room = windows.editorArea;
            // Beside JUCE's window, when that is smaller, jalv's room shows
            // its own background; beyond it the room cuts it off.
            const auto window = windows.editor.bounds.getIntersection (room.bounds) - room.bounds.getPosition();
            auto image = captureWindowArea (room.id, room.bounds.withZeroOrigin());
            const auto editor = image.isValid() ? drawnEditor (image.getClippedImage (window)) + window.getPosition()
                                                : juce::Rectangle<int>();
            const bool same = room.bounds == last.room.bounds && window == last.window && editor == last.editor
                              && ! editor.isEmpty() && editor != leaving;
            unchanged = same ? unchanged + 1 : 0;
            last = { room, image, window, editor };
            return unchanged >= 5;
        },
        timeoutMs);
    return last;
}

/** jalv's room for the editor reaches no further than the editor: no band
    of it beside or under the editor (jalv's window has followed the editor,
    smaller as well as larger). */
::testing::AssertionResult fillsTheRoom (const Shown& shown)
{
    const auto room = shown.room.bounds.withZeroOrigin();
    if (! shown.editor.isEmpty() && room.getRight() <= shown.editor.getRight()
        && room.getBottom() <= shown.editor.getBottom())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "jalv's room of " << room.getWidth() << " x " << room.getHeight()
                                         << " around the editor drawn to " << shown.editor.getRight() << " x "
                                         << shown.editor.getBottom();
}

/** Drags the corner triangle at the editor's bottom right by `by`, as a
    mouse does. */
void dragCorner (const ScreenWindow& room, juce::Rectangle<int> editor, juce::Point<int> by)
{
    const auto from = editor.getBottomRight() - juce::Point<int> (5, 5);
    serverPointerMove (room.id, from);
    juce::Thread::sleep (200);
    serverLeftButton (true);
    for (int step = 1; step <= 10; ++step)
    {
        juce::Thread::sleep (40);
        serverPointerMove (room.id, from + juce::Point<int> (by.x * step / 10, by.y * step / 10));
    }
    juce::Thread::sleep (200);
    serverLeftButton (false);
}

struct ResizeCase
{
    const char* name;
    /** jalv's window size set through the window manager first; (0, 0)
        leaves jalv's own. */
    juce::Point<int> windowSize;
    /** The drags of the corner, one after the other. */
    std::vector<juce::Point<int>> drags;
};

void PrintTo (const ResizeCase& resizeCase, std::ostream* os)
{
    *os << resizeCase.name;
}

class JalvResize : public InJalv<::testing::TestWithParam<ResizeCase>>
{
};

class JalvRows : public InJalv<>
{
};

/** Clicks at `point` of the native window `window`, as a mouse does: the
    pointer rests there a moment first (a popup menu picks the item under
    the pointer on a timer of its own) and the button is held a moment. */
void click (unsigned long window, juce::Point<int> point)
{
    serverPointerMove (window, point);
    juce::Thread::sleep (400);
    serverLeftButton (true);
    juce::Thread::sleep (100);
    serverLeftButton (false);
}

/** jalv's popup menu window, once one shows (id 0 when none came). */
ScreenWindow waitForMenu (JalvSession& jalv)
{
    ScreenWindow menu;
    waitUntil (
        [&]
        {
            for (const auto& w : findWindowsOfProcess (jalv.getHost().getPid()))
                if (w.viewable && w.name == "menu" && w.bounds.getHeight() > 10)
                    menu = w;
            return menu.id != 0;
        },
        60000);
    return menu;
}

/** Clicks the header of the editor shown at `editor` in `room` at `x` of
    the layout's design width, wherever the editor's scale puts it. */
void clickHeader (const ScreenWindow& room, juce::Rectangle<int> editor, int x)
{
    const float scale = (float) editor.getWidth() / (float) layoutWidth;
    click (room.id, editor.getPosition()
                        + juce::Point<int> (juce::roundToInt ((float) x * scale), juce::roundToInt (12.0f * scale)));
}

/** Whether the header's menu opens from its button on the editor shown at
    `editor` in `room`; Escape closes it again. */
bool headerMenuOpens (JalvSession& jalv, const ScreenWindow& room, juce::Rectangle<int> editor)
{
    clickHeader (room, editor, layoutWidth - 15);
    const bool opened = waitForMenu (jalv).id != 0;
    serverKey ("Escape", true);
    serverKey ("Escape", false);
    waitUntil (
        [&]
        {
            for (const auto& w : findWindowsOfProcess (jalv.getHost().getPid()))
                if (w.viewable && w.name == "menu" && w.bounds.getHeight() > 10)
                    return false;
            return true;
        },
        60000);
    return opened;
}

/** Opens the rows under the header of the editor shown at `editor` in
    `room`, as a user does: Mix Mods from the header's menu (its last item in
    a host: "My Account", "Colors", "Mix Mods"), the favourites from their
    toggle right of the preset buttons. */
void openRows (JalvSession& jalv, const ScreenWindow& room, juce::Rectangle<int> editor, bool strip, bool favourites)
{
    const float scale = (float) editor.getWidth() / (float) layoutWidth;
    const auto inHeader = [&] (int x)
    {
        return editor.getPosition()
               + juce::Point<int> (juce::roundToInt ((float) x * scale), juce::roundToInt (12.0f * scale));
    };
    if (strip)
    {
        click (room.id, inHeader (layoutWidth - 15));
        const auto menu = waitForMenu (jalv);
        ASSERT_NE (menu.id, 0u) << "the header's menu never opened";
        click (menu.id, { menu.bounds.getWidth() / 2, menu.bounds.getHeight() * 5 / 6 });
    }
    if (favourites)
        click (room.id, inHeader (layoutWidth / 2 + 156));
}
} // namespace

TEST_P (JalvResize, TheEditorStaysWholeInsideJalvsWindowAndIsRememberedAtASizeThatFits)
{
    const auto& row = GetParam();
    JalvSession jalv (row.name);
    ASSERT_TRUE (jalv.start()) << jalv.getProblem();
    ASSERT_NE (jalv.waitForEditorWindow (120000).id, 0u) << jalv.getHost().getOutput();

    // The editor opens at its own size first; the window manager's size
    // comes after, as a user's would.
    Shown shown = waitForRest (jalv, 120000);
    juce::Rectangle<int> opened;
    if (! row.windowSize.isOrigin())
    {
        opened = shown.editor;
        ASSERT_TRUE (jalv.resizeWithWindowManager (row.windowSize, 60000))
            << "jalv's window is " << jalv.findWindows().topLevel.bounds.toString();
    }

    const auto showAtRest = [&] (const juce::String& step, juce::Rectangle<int> leaving)
    {
        shown = waitForRest (jalv, 60000, leaving);
        writePng (shown.image, juce::String ("jalv_resize_") + row.name + "_" + step);
        EXPECT_TRUE (isWhole (shown.editor))
            << step << ": " << shown.editor.getWidth() << " x " << shown.editor.getHeight() << " show in jalv's "
            << shown.room.bounds.getWidth() << " x " << shown.room.bounds.getHeight();
        EXPECT_TRUE (fillsTheRoom (shown)) << step;
    };

    showAtRest ("start", opened);
    for (size_t i = 0; i < row.drags.size(); ++i)
    {
        const auto by = row.drags[i];
        const auto before = shown.editor;
        dragCorner (shown.room, before, by);
        showAtRest ("drag" + juce::String ((int) i + 1), before);

        if (by.x < 0 && by.y < 0)
            EXPECT_LT (shown.editor.getWidth(), before.getWidth()) << "dragged inward by " << by.toString();
        else
            EXPECT_GT (shown.editor.getWidth(), before.getWidth()) << "dragged outward by " << by.toString();
    }

    // The next instance opens at the width the editor had, which fits. (A
    // loaded machine may take long to end jalv, which saves it on the way.)
    jalv.stop (120000);
    const int remembered = jalv.readProductSettings().getProperty ("width", 0);
    EXPECT_GT (remembered, 0);
    EXPECT_LE (remembered, shown.editor.getWidth());
    EXPECT_LE (remembered, shown.room.bounds.getWidth());
    EXPECT_LE (editorHeightAt (remembered), shown.room.bounds.getHeight());
}

INSTANTIATE_TEST_SUITE_P (
    Drags, JalvResize,
    ::testing::Values (ResizeCase { "InwardInAWindowSetByTheWindowManager", { 1200, 675 }, { { -200, -100 } } },
                       ResizeCase { "OutwardThenInward", {}, { { 200, 100 }, { -200, -100 } } }),
    [] (const ::testing::TestParamInfo<ResizeCase>& param) { return std::string (param.param.name); });

TEST_F (JalvRows, QuittingWithRowsOpenKeepsTheSizeTheNextInstancesOpenAt)
{
    struct Step
    {
        const char* name;
        bool strip, favourites;
    };
    // Each step is a new instance in the same data folders: the first one
    // opens at the design size and the user drags it larger; the last one is
    // quit untouched.
    const Step steps[] = {
        { "mixmods", true, false }, { "favourites", false, true }, { "both", true, true }, { "untouched", false, false }
    };

    JalvSession jalv ("rows");
    juce::Rectangle<int> chosen;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        ASSERT_TRUE (jalv.start()) << jalv.getProblem();
        ASSERT_NE (jalv.waitForEditorWindow (120000).id, 0u) << jalv.getHost().getOutput();

        auto shown = waitForRest (jalv, 120000);
        writePng (shown.image, juce::String ("jalv_rows_") + step.name + "_opened");
        EXPECT_TRUE (isWhole (shown.editor)) << shown.editor.getWidth() << " x " << shown.editor.getHeight();
        if (chosen.isEmpty())
        {
            EXPECT_EQ (shown.editor.getWidth(), layoutWidth);
            const auto opened = shown.editor;
            dragCorner (shown.room, opened, { 150, 80 });
            shown = waitForRest (jalv, 60000, opened);
            chosen = shown.editor;
            ASSERT_GT (chosen.getWidth(), opened.getWidth());
        }
        else
        {
            // Every later instance opens whole at the size chosen.
            EXPECT_EQ (shown.editor.getWidth(), chosen.getWidth());
            EXPECT_EQ (shown.editor.getHeight(), chosen.getHeight());
        }

        if (step.strip || step.favourites)
        {
            const auto before = shown.editor;
            openRows (jalv, shown.room, before, step.strip, step.favourites);
            shown = waitForRest (jalv, 60000, before);
            writePng (shown.image, juce::String ("jalv_rows_") + step.name + "_open");
            EXPECT_EQ (shown.editor.getWidth(), before.getWidth());
            EXPECT_GT (shown.editor.getHeight(), before.getHeight());
        }

        // Closed by its window, as a user closes it.
        EXPECT_TRUE (jalv.closeWithWindowManager (120000));
        jalv.stop();
        const auto settings = jalv.readProductSettings();
        EXPECT_EQ ((int) settings["width"], chosen.getWidth());
        EXPECT_EQ ((int) settings["height"], chosen.getHeight());
    }
}

TEST_F (JalvRows, JalvsWindowFollowsTheRowsOpeningAndClosing)
{
    JalvSession jalv ("rows-follow");
    ASSERT_TRUE (jalv.start()) << jalv.getProblem();
    ASSERT_NE (jalv.waitForEditorWindow (120000).id, 0u) << jalv.getHost().getOutput();
    auto shown = waitForRest (jalv, 120000);
    const auto opened = shown.editor;
    EXPECT_TRUE (fillsTheRoom (shown)) << "opened";

    // The favourites, then Mix Mods, each opened and closed again: jalv's
    // window grows with them and shrinks back, and the editor fills it.
    for (const bool strip : { false, true })
    {
        SCOPED_TRACE (strip ? "Mix Mods" : "favourites");
        auto before = shown.editor;
        openRows (jalv, shown.room, before, strip, ! strip);
        shown = waitForRest (jalv, 60000, before);
        EXPECT_GT (shown.editor.getHeight(), before.getHeight());
        EXPECT_TRUE (fillsTheRoom (shown)) << "open";

        before = shown.editor;
        clickHeader (shown.room, before, strip ? 72 : layoutWidth / 2 + 156);
        shown = waitForRest (jalv, 60000, before);
        writePng (shown.image, juce::String ("jalv_rows_follow_closed_") + (strip ? "mixmods" : "favourites"));
        EXPECT_EQ (shown.editor, opened);
        EXPECT_TRUE (fillsTheRoom (shown)) << "closed";
    }

    EXPECT_TRUE (jalv.closeWithWindowManager (120000));
    jalv.stop();
}

//==============================================================================
struct RememberedSize
{
    const char* name;
    juce::var width, height;
};

void PrintTo (const RememberedSize& size, std::ostream* os)
{
    *os << size.name;
}

class JalvRememberedSize : public InJalv<::testing::TestWithParam<RememberedSize>>
{
};

TEST_P (JalvRememberedSize, OpensWholeOnTheScreenAndIsSavedAsASizeThatDoes)
{
    const auto& row = GetParam();
    JalvSession jalv (juce::String ("size-") + row.name);
    juce::ValueTree settings ("Orvane EQ");
    settings.setProperty ("width", row.width, nullptr);
    settings.setProperty ("height", row.height, nullptr);
    jalv.writeProductSettings (settings);
    ASSERT_TRUE (jalv.start()) << jalv.getProblem();

    const auto shown = waitForRest (jalv, 120000);
    writePng (shown.image, juce::String ("jalv_size_remembered_") + row.name);
    const auto frame = jalv.findFrame();
    const auto area = JalvSession::findWorkArea();
    EXPECT_TRUE (isWhole (shown.editor)) << shown.editor.getWidth() << " x " << shown.editor.getHeight()
                                         << " show in jalv's " << shown.room.bounds.getWidth() << " x "
                                         << shown.room.bounds.getHeight();
    EXPECT_GE (shown.editor.getWidth(), narrowestWhole);
    EXPECT_TRUE (area.contains (frame)) << "jalv's window at " << frame.toString() << " in the work area "
                                        << area.toString();
    EXPECT_TRUE (headerMenuOpens (jalv, shown.room, shown.editor)) << "the header's menu";

    // What the next instance opens at is the size this one had.
    EXPECT_TRUE (jalv.closeWithWindowManager (120000));
    jalv.stop();
    const auto saved = jalv.readProductSettings();
    EXPECT_EQ ((int) saved["width"], shown.editor.getWidth());
    EXPECT_EQ ((int) saved["height"], shown.editor.getHeight());
}

INSTANTIATE_TEST_SUITE_P (Sizes, JalvRememberedSize,
                          ::testing::Values (RememberedSize { "Zero", 0, 0 }, RememberedSize { "Negative", -50, -30 },
                                             RememberedSize { "One", 1, 1 }, RememberedSize { "Huge", 20000, 11000 }),
                          [] (const ::testing::TestParamInfo<RememberedSize>& param)
                          { return std::string (param.param.name); });

TEST_F (JalvRows, RowsTooTallForTheScreenNarrowTheEditorInsteadOfPushingJalvsWindowPastTheBottom)
{
    // As wide as the screen holds, and at its top: with the rows the editor
    // and jalv's window around it would be taller than the work area.
    JalvSession jalv ("rows-tall");
    ASSERT_TRUE (jalv.start()) << jalv.getProblem();
    ASSERT_NE (jalv.waitForEditorWindow (120000).id, 0u) << jalv.getHost().getOutput();
    auto shown = waitForRest (jalv, 120000);
    const auto area = JalvSession::findWorkArea();
    const int chosenWidth = area.getWidth() - 4;
    ASSERT_TRUE (jalv.moveWithWindowManager (area.getPosition(), 60000,
                                             juce::Point<int> (chosenWidth, editorHeightAt (chosenWidth) + 60)))
        << "jalv's window at " << jalv.findFrame().toString();
    shown = waitForRest (jalv, 60000, shown.editor);
    ASSERT_EQ (shown.editor.getWidth(), chosenWidth);
    const int editorTop = shown.room.bounds.getY();
    ASSERT_GT (editorTop + editorHeightAt (chosenWidth, layoutBottomWithRows), area.getBottom());

    // Mix Mods, then the favourites (whose toggle has moved if the editor
    // narrowed for the strip).
    auto before = shown.editor;
    openRows (jalv, shown.room, before, true, false);
    shown = waitForRest (jalv, 60000, before);
    before = shown.editor;
    openRows (jalv, shown.room, before, false, true);
    shown = waitForRest (jalv, 60000, before);
    writePng (shown.image, "jalv_size_rows_tall_open");
    EXPECT_TRUE (isWhole (shown.editor, layoutBottomWithRows))
        << shown.editor.getWidth() << " x " << shown.editor.getHeight();
    EXPECT_LT (shown.editor.getWidth(), chosenWidth);
    EXPECT_GE (shown.editor.getWidth(), narrowestWhole);
    EXPECT_TRUE (fillsTheRoom (shown)) << "narrowed for the rows";
    EXPECT_TRUE (area.contains (jalv.findFrame())) << "jalv's window at " << jalv.findFrame().toString();

    // Closed again (the favourites' toggle, then the strip's), the editor
    // takes the width chosen back.
    before = shown.editor;
    clickHeader (shown.room, before, layoutWidth / 2 + 156);
    shown = waitForRest (jalv, 60000, before);
    before = shown.editor;
    clickHeader (shown.room, before, 72);
    shown = waitForRest (jalv, 60000, before);
    writePng (shown.image, "jalv_size_rows_tall_closed");
    EXPECT_TRUE (isWhole (shown.editor)) << shown.editor.getWidth() << " x " << shown.editor.getHeight();
    EXPECT_EQ (shown.editor.getWidth(), chosenWidth);
    EXPECT_TRUE (fillsTheRoom (shown)) << "rows closed";
    EXPECT_TRUE (area.contains (jalv.findFrame())) << "jalv's window at " << jalv.findFrame().toString();

    EXPECT_TRUE (jalv.closeWithWindowManager (120000));
    jalv.stop();
    EXPECT_EQ ((int) jalv.readProductSettings()["width"], chosenWidth);
}
