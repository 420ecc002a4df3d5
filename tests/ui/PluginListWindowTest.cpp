// The window of hostable plug-ins: what it shows, and that the engine's
// "manage plug-ins" command opens it through the toolkit's registration.

#include "ui/PluginListWindow.h"
#include "services/MySharedData.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Searches the desktop's top-level components and returns the first PluginListWindow, or null if
// there is none.
PluginListWindow* findPluginListWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<PluginListWindow*> (desktop.getComponent (i)))
            return window;
    return nullptr;
}
} // namespace

TEST (PluginListWindow, ShowsTheSharedListAlwaysOnTopWithOnlyACloseButton)
{
    if (! orvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display";

    ::setenv ("ORVANE_NO_CRASH_HANDLER", "1", 1);
    // Holds the shared data for the whole test, so its plug-in formats and known list stay alive.
    auto shared = getSharedData();

    // The SafePointer turns null once the window deletes itself, and the final check relies on
    // that.
    juce::Component::SafePointer<PluginListWindow> window (new PluginListWindow());
    ASSERT_NE (window, nullptr);

    EXPECT_EQ (window->getName(), "Available Plugins");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    EXPECT_NE (dynamic_cast<juce::PluginListComponent*> (window->getContentComponent()), nullptr);

    auto& look = window->getLookAndFeel();
    // Both colours must come from the window's look-and-feel, not from fixed values.
    EXPECT_EQ (window->getBackgroundColour(), look.findColour (10000));
    EXPECT_EQ (window->findColour (juce::DocumentWindow::textColourId), look.findColour (10005));

    // 20 pixels wider and taller than a window that just fits its content.
    const auto border = window->getContentComponentBorder();
    // A throwaway component built from the same formats and list gives the content's natural
    // width.
    EXPECT_EQ (window->getWidth(),
               juce::PluginListComponent (shared->pluginFormats, shared->knownPluginList, {}, nullptr).getWidth()
                   + border.getLeftAndRight() + 20);

    // Pressing close deletes the window, which clears the SafePointer.
    window->closeButtonPressed();
    EXPECT_EQ (window, nullptr);
}

TEST (PluginListWindow, TheManagePluginsCommandOpensOne)
{
    if (! orvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display";

    ::setenv ("ORVANE_NO_CRASH_HANDLER", "1", 1);
    auto shared = getSharedData();
    // No window may exist beforehand, so any window found afterwards was opened by the command.
    ASSERT_EQ (findPluginListWindow(), nullptr);

    // perform returns true only when the command was handled.
    EXPECT_TRUE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand)));

    // The command returns no window, so the test finds it on the desktop.
    juce::Component::SafePointer<PluginListWindow> window (findPluginListWindow());
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());

    window->closeButtonPressed();
    EXPECT_EQ (window, nullptr);
}
