/*
 * Checks two windows on a real display. A notice puts itself on the desktop asynchronously,
 * ignores mouse clicks, and removes and deletes itself within four seconds.
 * SettingsWindow::removeAllFromDesktop must still work after one detached window has been
 * destroyed. Both tests skip without a display.
 */
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using orvane::test::haveDisplay;

TEST (DisplayWindow, ShowsItselfShrinksAndDeletesItself)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto& desktop = juce::Desktop::getInstance();
    const int before = desktop.getNumComponents();

    juce::Component::SafePointer<DisplayWindow> notice (new DisplayWindow ("Preset Saved"));
    // "Preset Saved" has 12 characters, so the width is 15 × 12 + 80 = 260.
    EXPECT_EQ (notice->getWidth(), 15 * 12 + 80);
    EXPECT_EQ (notice->getHeight(), 60);
    EXPECT_FALSE (notice->isOnDesktop());

    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return notice != nullptr && notice->isOnDesktop(); }, 1000));
    EXPECT_TRUE (notice->isAlwaysOnTop());
    bool clicks = true, childClicks = true;
    notice->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    // The SafePointer goes null when the notice deletes itself, and the desktop's component count
    // returns to its earlier value.
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return notice == nullptr; }, 4000));
    EXPECT_EQ (desktop.getNumComponents(), before);
}

TEST (SettingsWindow, RemoveAllFromDesktopSkipsDeletedWindows)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    SettingsWindow kept;
    kept.setSize (100, 100);
    kept.detachToDesktop();

    {
        // This window is detached and then destroyed at the end of the block, before the static
        // removal runs.
        SettingsWindow gone;
        gone.setSize (100, 100);
        gone.detachToDesktop();
    }

    ASSERT_TRUE (kept.isOnDesktop());
    SettingsWindow::removeAllFromDesktop();
    EXPECT_FALSE (kept.isOnDesktop());
}
} // namespace
