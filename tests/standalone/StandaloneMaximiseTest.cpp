// The standalone window's "+": the product's editor (modulation strip open)
// maximised inside the display's work area, and restored by "+" again or by
// a double-click on the title bar, through mouse events on the window; and
// the window maximised by the window manager.

#include "standalone/KW_Plugin_Standalone_Window.h"

#include "eq/OrvaneEQAP.h"
#include "services/MySharedData.h"
#include "shell/AP_Editor.h"
#include "support/ui/WindowManagerRequests.h"
#include "ui/ControlTestSupport.h"
#include "ui/WindowManagerState.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
    const juce::Point<int> title (window->getWidth() / 3, KW_Plugin_Standalone_Window::titleBarHeight / 2 + 2);
    const auto doubleClick = [&]
    {
        mouse->press (title);
        mouse->release (title);
        mouse->press (title, {}, true);
        mouse->release (title);
    };

    doubleClick();
    // The title bar clicks "+" through a posted message.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return window->isMaximised(); }, 30000));
    expectFitsTheWorkArea ("double-clicked");

    doubleClick();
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
    const auto inside = [this] { return window->getContentComponentBorder().subtractedFrom (window->getLocalBounds()); };

    orvane::test::askWindowManagerToMaximise (*window, true);
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        return WindowManagerState::holdsSize (*window) && window->getWidth() == area.getWidth()
               && window->getHeight() == area.getHeight() && inside().contains (editor->getBoundsInParent());
    }, 30000)) << window->getBounds().toString() << " in " << area.toString();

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
}
} // namespace
