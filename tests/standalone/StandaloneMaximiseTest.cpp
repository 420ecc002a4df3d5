// The standalone window's "+": the product's editor (modulation strip open)
// maximised inside the display's work area, and restored by "+" again or by
// a double-click on the title bar, through mouse events on the window; the
// window maximised by the window manager, and given back by it or by "+", a
// double-click on the title bar or a drag of the window's corner; a drag of
// the editor's own resize grip ending either maximise; and the modulation
// strip shown or hidden while maximised either way, on a screen where the
// strip decides whether the editor's width or its height meets the
// screen's.

#include "standalone/KW_Plugin_Standalone_Window.h"

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "services/MySharedData.h"
#include "shell/AP_Editor.h"
#include "standalone/ScreenMode.h"
#include "support/ui/WindowManagerRequests.h"
#include "ui/ControlTestSupport.h"
#include "ui/WindowManagerState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <utility>

namespace
{
using controltest::Mouse;
using orvane::test::runMessageLoopUntil;

struct ResizeCounter : juce::ComponentListener
{
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { resizes += wasResized ? 1 : 0; }
    int resizes = 0;
};

class StandaloneMaximise : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        processor.reset (createPluginFilter());
        // Every test starts from the editor's design size: the editor keeps
        // its last width in the shared settings, and an earlier test may
        // have left it maximised.
        if (auto shared = getSharedData())
        {
            auto settings = shared->getSettings (processor->getName());
            const juce::ScopedLock sl (MySharedData::getSettingsLock());
            settings.removeProperty ("width", nullptr);
        }
        editor = dynamic_cast<AP_Editor*> (processor->createEditor());
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<KW_Plugin_Standalone_Window> ("Orvane EQ", editor, getSharedData());
        ASSERT_TRUE (runMessageLoopUntil ([this] { return window->isShowing(); }, 30000));
        // The title bar's buttons answer only in the active window, as the
        // window a user clicks into is; whether the window manager has
        // handed this one the focus yet is not this test's subject.
        window->toFront (true);
        for (auto* b : { window->getMinimiseButton(), window->getMaximiseButton(), window->getCloseButton() })
            if (b != nullptr)
                b->setEnabled (true);
        mouse = std::make_unique<Mouse> (*window);
    }

    void TearDown() override
    {
        mouse.reset();
        window.reset();
        processor.reset();
    }

    juce::Component& strip() { return editor->getLayout().getModulationStrip(); }

    /** Waits until the window is at rest and `condition` holds. */
    bool atRest (const std::function<bool()>& condition = [] { return true; })
    {
        return orvane::test::waitUntilAtRest (*window, condition, 30000);
    }

    /** The window's inside: all but its border and title bar. */
    juce::Rectangle<int> inside()
    {
        return window->getContentComponentBorder().subtractedFrom (window->getLocalBounds());
    }

    /** Whether "+" shows the window maximised, as it is drawn. */
    bool plusShowsMaximised() const { return window->getMaximiseButton()->getToggleState(); }

    /** Two clicks on the title bar, the second in time for a double-click. */
    void doubleClickTitleBar()
    {
        const juce::Point<int> title (window->getWidth() / 3, KW_Plugin_Standalone_Window::titleBarHeight / 2 + 2);
        mouse->press (title);
        mouse->release (title);
        mouse->press (title, {}, true);
        mouse->release (title);
    }

    /** Drags the bottom-right corner of the window's border by `moves`, in steps. */
    void dragBottomRightCorner (juce::Point<int> moves)
    {
        drag ({ window->getWidth() - 2, window->getHeight() - 2 }, moves);
    }

    /** The editor's own resize grip in its bottom-right corner. */
    juce::Component* editorGrip() const
    {
        for (auto* child : editor->getChildren())
            if (auto* grip = dynamic_cast<juce::ResizableCornerComponent*> (child))
                return grip;
        return nullptr;
    }

    /** Drags the editor's grip by `moves`, in steps. */
    void dragEditorGrip (juce::Point<int> moves)
    {
        auto* grip = editorGrip();
        ASSERT_NE (grip, nullptr);
        ASSERT_TRUE (grip->isShowing());
        // Inside the grip's triangle, which alone takes presses.
        drag (window->getLocalPoint (grip, juce::Point<int> (grip->getWidth() - 4, grip->getHeight() - 4)), moves);
    }

    /** Presses at `from` (in the window), drags by `moves` in steps and lets go. */
    void drag (juce::Point<int> from, juce::Point<int> moves)
    {
        mouse->press (from);
        for (int step = 1; step <= 5; ++step)
            mouse->drag (from + moves * step / 5);
        mouse->release (from + moves);
    }

    void clickPlus()
    {
        auto* plus = window->getMaximiseButton();
        ASSERT_NE (plus, nullptr);
        mouse->click (mouse->centreOf (*plus));
    }

    /** The window lies inside the work area and the editor is as large as it
        allows there: it reaches the work area's width or its height. */
    void expectFitsTheWorkArea (const char* when)
    {
        const auto area = window->getWorkArea();
        const auto bounds = window->getScreenBounds();
        EXPECT_TRUE (area.contains (bounds)) << when << ": " << bounds.toString() << " in " << area.toString();
        EXPECT_TRUE (bounds.getWidth() >= area.getWidth() - 2 || bounds.getHeight() >= area.getHeight() - 2)
            << when << ": " << bounds.toString() << " in " << area.toString();
        if (strip().isShowing())
        {
            EXPECT_TRUE (area.contains (strip().getScreenBounds())) << when;
        }
    }

    std::unique_ptr<juce::AudioProcessor> processor;
    AP_Editor* editor = nullptr;
    std::unique_ptr<KW_Plugin_Standalone_Window> window;
    std::unique_ptr<Mouse> mouse;
    controltest::EditorShowing showing;
};

TEST_F (StandaloneMaximise, PlusFitsTheWorkAreaWithTheStripOpenAndRestoresWhenPressedAgain)
{
    mouse->click (mouse->centreOf (editor->getLayout().getAutomationToolsButton()));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return strip().isShowing(); }, 30000));
    const auto before = window->getBounds();

    clickPlus();
    EXPECT_TRUE (window->isMaximised());
    EXPECT_GT (window->getWidth(), before.getWidth());
    expectFitsTheWorkArea ("maximised with the strip");
    EXPECT_TRUE (window->getMaximiseButton()->getToggleState());
    orvane::test::saveSnapshot (*window, "standalone_window_maximised_with_strip");

    // The strip closing and opening while maximised: the editor is fitted again.
    mouse->click (mouse->centreOf (editor->getLayout().getAutomationToolsButton()));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! strip().isShowing(); }, 30000));
    expectFitsTheWorkArea ("strip closed");
    mouse->click (mouse->centreOf (editor->getLayout().getAutomationToolsButton()));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return strip().isShowing(); }, 30000));
    expectFitsTheWorkArea ("strip opened again");

    clickPlus();
    EXPECT_FALSE (window->isMaximised());
    // Where the window comes to rest once the window manager has caught up.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return window->getBounds() == before; }, 30000))
        << window->getBounds().toString() << ", before " << before.toString();
    EXPECT_FALSE (window->getMaximiseButton()->getToggleState());
}

TEST_F (StandaloneMaximise, ADoubleClickOnTheTitleBarTogglesLikePlus)
{
    const auto before = window->getBounds();

    doubleClickTitleBar();
    // The title bar clicks "+" through a posted message.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return window->isMaximised(); }, 30000));
    expectFitsTheWorkArea ("double-clicked");

    doubleClickTitleBar();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! window->isMaximised(); }, 30000));
    // The window manager carries out the window's requests in its own time
    // and tells each result: while it catches up the window may be told of
    // one step of the way back (the earlier size, still at the top-left
    // corner), and comes to rest where it was.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return window->getBounds() == before; }, 30000))
        << window->getBounds().toString() << ", before " << before.toString();
}

TEST_F (StandaloneMaximise, ResizingByHandEndsTheMaximisedState)
{
    clickPlus();
    ASSERT_TRUE (window->isMaximised());

    // A drag of the bottom-right border, as the window's resizer makes it.
    window->setBounds (window->getBounds().withSizeKeepingCentre (window->getWidth() - 200, window->getHeight() - 200));
    EXPECT_FALSE (window->isMaximised());

    // "+" then maximises again rather than jumping back.
    clickPlus();
    EXPECT_TRUE (window->isMaximised());
    expectFitsTheWorkArea ("maximised again");
}
TEST_F (StandaloneMaximise, TheWindowManagersMaximiseKeepsTheWindowAtItsSizeWithTheEditorFittedIn)
{
    const auto before = window->getBounds();
    const auto area = window->getWorkArea();

    orvane::test::askWindowManagerToMaximise (*window, true);
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        return WindowManagerState::holdsSize (*window) && window->getWidth() == area.getWidth()
               && window->getHeight() == area.getHeight() && inside().contains (editor->getBoundsInParent());
    }, 30000)) << window->getBounds().toString() << " in " << area.toString();
    EXPECT_TRUE (window->isMaximised());
    EXPECT_TRUE (plusShowsMaximised());

    // The editor as large as it allows inside, at the top, in the middle.
    const auto editorBounds = editor->getBoundsInParent();
    EXPECT_TRUE (editorBounds.getWidth() >= inside().getWidth() - 2 || editorBounds.getHeight() >= inside().getHeight() - 2)
        << editorBounds.toString() << " in " << inside().toString();
    EXPECT_EQ (editorBounds.getY(), inside().getY());
    EXPECT_LE (std::abs (editorBounds.getCentreX() - inside().getCentreX()), 1);

    // A window that answered the window manager's size with one of its own
    // would be refused and resized back again and again; this one stays.
    ResizeCounter counter;
    window->addComponentListener (&counter);
    runMessageLoopUntil ([] { return false; }, 1000);
    window->removeComponentListener (&counter);
    EXPECT_EQ (counter.resizes, 0);
    EXPECT_TRUE (inside().contains (editor->getBoundsInParent()));
    orvane::test::saveSnapshot (*window, "standalone_window_maximised_by_the_window_manager");

    // Given back, the window follows the editor again.
    orvane::test::askWindowManagerToMaximise (*window, false);
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        return ! WindowManagerState::holdsSize (*window) && editor->getBoundsInParent() == inside()
               && window->getWidth() == before.getWidth();
    }, 30000)) << window->getBounds().toString() << ", editor " << editor->getBoundsInParent().toString();
    EXPECT_EQ (window->getHeight(), before.getHeight());
    EXPECT_FALSE (window->isMaximised());
    EXPECT_FALSE (plusShowsMaximised());
}

//==============================================================================
enum class Maximiser
{
    plus,         ///< the window's own "+"
    windowManager ///< the window manager's maximise
};

/** What a user does in the window to end a maximise. */
enum class Unmaximiser
{
    plus,
    titleBarDoubleClick,
    cornerDrag, ///< the bottom-right corner of the window's border
    editorGrip  ///< the editor's own resize grip, in its bottom-right corner
};

TEST_F (StandaloneMaximise, PlusADoubleClickOnTheTitleBarOrADragOfTheBorderOrTheEditorsGripEndAMaximise)
{
    const auto area = window->getWorkArea();
    // Away from the work area's corner, where the window manager's maximise
    // puts the window, so that coming back shows in the place too.
    const auto place = area.getPosition() + juce::Point<int> (90, 60);
    window->setTopLeftPosition (place);
    ASSERT_TRUE (atRest ([&] { return window->getPosition() == place; }));
    const auto before = window->getBounds();
    const int editorWidthBefore = editor->getWidth();

    struct Row
    {
        Maximiser maximiser;
        Unmaximiser unmaximiser;
        const char* name;
    };
    constexpr Row rows[] = {
        { Maximiser::windowManager, Unmaximiser::plus, "window_manager_maximise_ended_by_plus" },
        { Maximiser::windowManager, Unmaximiser::titleBarDoubleClick,
          "window_manager_maximise_ended_by_title_bar_double_click" },
        { Maximiser::windowManager, Unmaximiser::cornerDrag, "window_manager_maximise_ended_by_corner_drag" },
        { Maximiser::windowManager, Unmaximiser::editorGrip, "window_manager_maximise_ended_by_editor_grip" },
        { Maximiser::plus, Unmaximiser::editorGrip, "plus_maximise_ended_by_editor_grip" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        if (row.maximiser == Maximiser::windowManager)
        {
            orvane::test::askWindowManagerToMaximise (*window, true);
            ASSERT_TRUE (
                atRest ([&] { return WindowManagerState::holdsSize (*window) && window->getBounds() == area; }))
                << window->getBounds().toString() << " in " << area.toString();
        }
        else
        {
            clickPlus();
            ASSERT_TRUE (atRest ([&] { return window->isMaximised() && area.contains (window->getBounds()); }))
                << window->getBounds().toString() << " in " << area.toString();
        }
        EXPECT_TRUE (window->isMaximised());
        EXPECT_TRUE (plusShowsMaximised());
        if (row.unmaximiser == Unmaximiser::plus)
            orvane::test::saveSnapshot (*window, "standalone_window_manager_maximised_plus_shows_it");

        const auto maximised = window->getBounds();
        // A drag asks for a width halfway between the maximised one and the
        // earlier one (the window's for the border, the editor's for its grip).
        const int editorWidth = editor->getWidth();
        const int draggedEditorWidth = (editorWidthBefore + editorWidth) / 2;
        const int draggedWidth = (before.getWidth() + maximised.getWidth()) / 2;

        switch (row.unmaximiser)
        {
            case Unmaximiser::plus: clickPlus(); break;
            case Unmaximiser::titleBarDoubleClick: doubleClickTitleBar(); break;
            case Unmaximiser::cornerDrag: dragBottomRightCorner ({ draggedWidth - maximised.getWidth(), -100 }); break;
            case Unmaximiser::editorGrip:
            {
                // The height shrinks by twice the share the width does: the
                // grip's fixed aspect ratio then keeps the dragged width and
                // takes the height from it.
                const int moveX = draggedEditorWidth - editorWidth;
                dragEditorGrip ({ moveX, 2 * moveX * editor->getHeight() / editorWidth });
                break;
            }
        }

        ASSERT_TRUE (atRest ([&] { return ! WindowManagerState::holdsSize (*window) && ! window->isMaximised(); }))
            << window->getBounds().toString() << (WindowManagerState::holdsSize (*window) ? ", held" : "")
            << (window->isMaximised() ? ", maximised" : "");
        EXPECT_FALSE (window->isMaximised());
        EXPECT_FALSE (plusShowsMaximised());
        EXPECT_EQ (editor->getBoundsInParent(), inside());

        switch (row.unmaximiser)
        {
            case Unmaximiser::plus:
            case Unmaximiser::titleBarDoubleClick:
                // Where and as large as it was before the window manager's maximise.
                EXPECT_EQ (window->getBounds(), before);
                break;
            case Unmaximiser::cornerDrag:
                // The dragged width at the maximised place, with the height the
                // editor takes for it.
                EXPECT_EQ (window->getPosition(), maximised.getPosition());
                EXPECT_EQ (window->getWidth(), draggedWidth);
                break;
            case Unmaximiser::editorGrip:
                // Around the editor at the dragged width, at the maximised place.
                EXPECT_EQ (window->getPosition(), maximised.getPosition());
                EXPECT_EQ (editor->getWidth(), draggedEditorWidth);
                break;
        }
        orvane::test::saveSnapshot (*window, juce::String ("standalone_") + row.name);

        window->setBounds (before);
        ASSERT_TRUE (atRest ([&] { return window->getBounds() == before; }));
    }
}

/** When the strip is shown or hidden against when the window is maximised. */
struct StripOrder
{
    const char* name;
    bool stripBefore; ///< the strip as the window is maximised
    bool stripAfter;  ///< the strip once it is
};

// The orders that leave the strip alone come first: what they show is what
// the others must show.
constexpr StripOrder stripOrders[] = {
    { "strip shown, then maximised", true, true },
    { "strip hidden, then maximised", false, false },
    { "maximised, then the strip shown", false, true },
    { "maximised, then the strip hidden", true, false },
};

/** What the user sees of the window and the editor in it. */
struct Seen
{
    juce::Rectangle<int> window; ///< on the screen
    juce::Rectangle<int> editor; ///< in the window
    float scale = 0.0f;          ///< of the editor's layout

    bool operator== (const Seen& other) const
    {
        return window == other.window && editor == other.editor && scale == other.scale;
    }

    std::string toString() const
    {
        return ("window " + window.toString() + ", editor " + editor.toString() + ", scale " + juce::String (scale, 4))
            .toStdString();
    }
};

/** The window maximised by "+" or by the window manager while the strip is
    shown or hidden, in every order, on a 16:9 screen (1280 x 720): without
    the strip the editor meets the screen's width, with it the height. */
class StandaloneMaximiseStrip : public StandaloneMaximise
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        // Before the window opens, so that it opens on the screen it stays on.
        screen = std::make_unique<orvane::standalone_test::ScreenMode> (1280, 720);
        if (! screen->isSet())
            GTEST_SKIP() << "needs a display of its own whose screen can be set to 1280 x 720";

        StandaloneMaximise::SetUp();
    }

    void TearDown() override
    {
        StandaloneMaximise::TearDown();
        screen.reset();
    }

    Seen seen() const
    {
        return { window->getScreenBounds(), editor->getBoundsInParent(), editor->getLayout().getTransform().mat00 };
    }

    bool stripShown() { return editor->getLayout().getAutomationToolsButton().getToggleState(); }

    /** Shows the strip through the header menu's "Mix Mods", or hides it
        with the header's strip button (the menu only shows it). */
    void setStrip (bool shown)
    {
        if (stripShown() == shown)
            return;

        auto& layout = editor->getLayout();

        if (! shown)
        {
            mouse->click (mouse->centreOf (layout.getAutomationToolsButton()));
            return;
        }

        int downs = 0;
        for (juce::PopupMenu::MenuItemIterator it (layout.buildMainMenu()); it.next();)
        {
            ++downs;
            if (it.getItem().itemID == AP_Layout::mixModsItem)
                break;
        }

        mouse->clickDirectly (layout.getMenuButton(), { 10, 10 });
        ASSERT_TRUE (
            runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 30000));
        auto* menu = juce::Component::getCurrentlyModalComponent();
        for (int i = 0; i < downs; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (runMessageLoopUntil ([this] { return stripShown(); }, 30000));
    }

    void maximise (bool on)
    {
        if (by == Maximiser::plus)
        {
            clickPlus();
            return;
        }

        orvane::test::askWindowManagerToMaximise (*window, on);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return WindowManagerState::holdsSize (*window) == on; }, 30000));
    }

    bool isMaximised() const
    {
        return by == Maximiser::plus ? window->isMaximised() : WindowManagerState::holdsSize (*window);
    }

    /** `c`'s bounds in the window. */
    juce::Rectangle<int> inWindow (juce::Component& c) const { return window->getLocalArea (&c, c.getLocalBounds()); }

    /** Nothing of the editor lies outside the window, nor the window outside
        the screen's work area. */
    void expectNothingCutOff()
    {
        const auto inside = window->getContentComponentBorder().subtractedFrom (window->getLocalBounds());
        const auto area = window->getWorkArea();
        auto* content = dynamic_cast<OrvaneEditor*> (editor->getContent());
        ASSERT_NE (content, nullptr);

        EXPECT_TRUE (area.contains (window->getScreenBounds()))
            << window->getScreenBounds().toString() << " in " << area.toString();
        EXPECT_TRUE (inside.contains (editor->getBoundsInParent()))
            << editor->getBoundsInParent().toString() << " in " << inside.toString();

        std::vector<std::pair<const char*, juce::Component*>> parts = {
            { "the menu button", &editor->getLayout().getMenuButton() },
            { "the side column's collapse button", &content->getCollapseButton() },
            { "the output meter", &content->getOutputMeter() },
            { "the graph", &content->getGraph() },
        };
        if (stripShown())
            parts.push_back ({ "the strip", &strip() });

        for (const auto& [name, part] : parts)
        {
            EXPECT_TRUE (part->isShowing()) << name;
            EXPECT_TRUE (inside.contains (inWindow (*part)))
                << name << " at " << inWindow (*part).toString() << " in " << inside.toString();
        }

        // The editor as large as it allows: it meets the inside's width or height.
        const auto bounds = editor->getBoundsInParent();
        EXPECT_TRUE (bounds.getWidth() >= inside.getWidth() - 2 || bounds.getHeight() >= inside.getHeight() - 2)
            << bounds.toString() << " in " << inside.toString();
    }

    std::unique_ptr<orvane::standalone_test::ScreenMode> screen;
    Maximiser by = Maximiser::plus;
};

TEST_F (StandaloneMaximiseStrip, EveryOrderOfMaximisingAndShowingTheStripEndsInTheSameWindowAndLayout)
{
    // The window's un-maximised bounds with the strip hidden and shown; the
    // window near the top, where it fits with the strip too.
    std::map<bool, juce::Rectangle<int>> restored;
    window->setTopLeftPosition (window->getWorkArea().getPosition() + juce::Point<int> (60, 20));
    ASSERT_TRUE (atRest());
    restored[false] = window->getBounds();
    setStrip (true);
    ASSERT_TRUE (atRest ([&] { return window->getBounds() != restored[false]; }));
    restored[true] = window->getBounds();

    for (const auto maximiser : { Maximiser::plus, Maximiser::windowManager })
    {
        by = maximiser;
        const juce::String byName (by == Maximiser::plus ? "plus" : "window_manager");
        // What the orders without a change while maximised show.
        std::map<bool, Seen> expected;

        for (const auto& order : stripOrders)
        {
            SCOPED_TRACE (byName + ": " + order.name);

            setStrip (order.stripBefore);
            ASSERT_TRUE (atRest ([&] { return window->getBounds() == restored[order.stripBefore]; }))
                << window->getBounds().toString() << ", expected " << restored[order.stripBefore].toString();

            maximise (true);
            ASSERT_TRUE (atRest ([&] { return isMaximised(); }));
            setStrip (order.stripAfter);

            const bool first = expected.count (order.stripAfter) == 0;
            const auto matches = [&] { return first || seen() == expected[order.stripAfter]; };
            EXPECT_TRUE (atRest ([&] { return isMaximised() && stripShown() == order.stripAfter && matches(); }))
                << seen().toString() << ", expected "
                << (first ? std::string ("-") : expected[order.stripAfter].toString());
            EXPECT_TRUE (isMaximised());

            // The strip's boxes glide to their places; the picture shows where they end.
            EXPECT_TRUE (
                runMessageLoopUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 30000));
            orvane::test::saveSnapshot (*window, "standalone_maximised_by_" + byName + "_"
                                                     + juce::String (order.name).replace (",", "").replace (" ", "_"));
            expectNothingCutOff();
            if (first)
                expected[order.stripAfter] = seen();

            // Given back, the window takes the un-maximised size for the strip
            // it shows now, where it was.
            maximise (false);
            EXPECT_TRUE (atRest ([&] { return ! isMaximised() && window->getBounds() == restored[order.stripAfter]; }))
                << window->getBounds().toString() << ", expected " << restored[order.stripAfter].toString();
            EXPECT_EQ (editor->getBoundsInParent(),
                       window->getContentComponentBorder().subtractedFrom (window->getLocalBounds()));
        }

        // The screen's shape is what this test is about: with the strip the
        // editor is narrower, as the work area's height holds it back.
        EXPECT_LT (expected[true].editor.getWidth(), expected[false].editor.getWidth());
    }
}
} // namespace
