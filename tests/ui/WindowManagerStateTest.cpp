// Whether the window manager holds a window at its size.

#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "support/ui/WindowManagerRequests.h"
#include "ui/WindowManagerState.h"

#include <gtest/gtest.h>

namespace
{
using orvane::test::haveWindowSystem;
using orvane::test::runMessageLoopUntil;
} // namespace

TEST (WindowManagerState, AWindowIsHeldWhileTheWindowManagerKeepsItMaximised)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // A window the window manager may resize, as only such a one is maximised.
    juce::DocumentWindow view ("held", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    juce::Component child;
    child.setSize (300, 200);
    view.setResizable (true, false);
    view.setContentNonOwned (&child, true);
    view.setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&view] { return view.isShowing(); }, 30000));

    EXPECT_FALSE (WindowManagerState::holdsSize (view));
    // A component inside a window has no size of the window manager's.
    EXPECT_FALSE (WindowManagerState::holdsSize (child));

    orvane::test::askWindowManagerToMaximise (view, true);
    EXPECT_TRUE (runMessageLoopUntil ([&view] { return WindowManagerState::holdsSize (view); }, 30000));
    EXPECT_FALSE (WindowManagerState::holdsSize (child));

    orvane::test::askWindowManagerToMaximise (view, false);
    EXPECT_TRUE (runMessageLoopUntil ([&view] { return ! WindowManagerState::holdsSize (view); }, 30000));
}
