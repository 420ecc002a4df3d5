// Notices and floating windows, driven on screen through JUCE's own event path.

#include "core/PassThroughPlugin.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using orvane::test::haveWindowSystem;
using orvane::test::runMessageLoopUntil;

// Returns the first top-level desktop component that is a DisplayWindow showing exactly `text`, or
// nullptr if there is none; the tests need it because a posted notice is only reachable through
// the desktop's component list.
DisplayWindow* findNotice (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* notice = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
            if (notice->getMessage() == text)
                return notice;
    return nullptr;
}

TEST (Notice, SizeFollowsTheText)
{
    // Each text is paired with the width the notice must take for it, while the height stays 60
    // whatever the text; the empty string checks the width a notice keeps with no text at all.
    for (auto [text, width] : { std::pair<const char*, int> { "0123456789", 230 }, { "", 80 }, { " Waiting for Midi ", 350 } })
    {
        // The notice is built but never put on the desktop, so these checks cover only what the
        // constructor sets; it is deleted at the end of each turn of the loop.
        auto* notice = new DisplayWindow (text);
        EXPECT_EQ (notice->getWidth(), width) << text;
        EXPECT_EQ (notice->getHeight(), 60);
        // Both flags start true, so a false read back can only come from the notice itself.
        bool clicks = true, childClicks = true;
        notice->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
        EXPECT_FALSE (notice->getWantsKeyboardFocus());
        EXPECT_TRUE (notice->isAlwaysOnTop());
        delete notice;
    }
}

TEST (Notice, PostedFromAWorkerThreadItShowsFadesAndDeletesItself)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // Start-up as in the product: the shared data installs the look.
    auto shared = getSharedData();
    // The worker is joined before the message loop runs, so the notice can appear only through a
    // message handled on the message thread.
    std::thread ([] { showDisplayMessage ("Preset Saved"); }).join();

    // A SafePointer becomes null when the notice deletes itself, so the later waits can see it go
    // without touching freed memory.
    juce::Component::SafePointer<DisplayWindow> notice;
    ASSERT_TRUE (runMessageLoopUntil ([&] { notice = findNotice ("Preset Saved"); return notice != nullptr; }, 10000));
    EXPECT_TRUE (notice->isOnDesktop());
    EXPECT_TRUE (notice->isAlwaysOnTop());

    const auto start = notice->getBounds();
    const auto shownAt = juce::Time::getMillisecondCounterHiRes();
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        EXPECT_LE (start.getCentre().getDistanceFrom (display->userArea.getCentre()), 2);
    }

    // Part way: smaller about the same centre, fainter.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice == nullptr || notice->getTicks() >= 5; }, 10000));
    ASSERT_NE (notice, nullptr);
    orvane::test::saveSnapshot (*notice, "notice-fading");
    EXPECT_LT (notice->getWidth(), start.getWidth());
    EXPECT_LE (notice->getBounds().getCentre().getDistanceFrom (start.getCentre()), 2);
    EXPECT_LT (notice->getAlpha(), 1.0f);

    // Gone by itself once the animation to half size and alpha 0 is over.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice == nullptr; }, 20000));
    // 1800 ms rather than 2000 leaves room for timer slack against the two-second fade.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - shownAt, 1800.0) << "the fade lasts two seconds";
    EXPECT_EQ (findNotice ("Preset Saved"), nullptr);
}

//==============================================================================
/** A host window for floating windows, with a focusable field so that the
    editor has focus as in use. */
struct Host : juce::Component
{
    // The 10 x 10 focusable field gives keyboard focus a place inside the host, so focus is held
    // as it is in use.
    Host()
    {
        setSize (700, 720);
        field.setWantsKeyboardFocus (true);
        addAndMakeVisible (field);
        field.setBounds (0, 0, 10, 10);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }

    juce::Component field;
};

juce::Component* makeContent (int w, int h)
{
    auto* c = new juce::Label ("content", "Settings content");
    c->setSize (w, h);
    return c;
}

/** A left-button event at `position` (relative to `host`'s window), as the
    windowing system delivers it (the pointer moves there). */
void mouse (juce::Component& host, juce::Point<int> position, bool down)
{
    // Events go through the host's native peer; ASSERT_NE in a void helper only returns from this
    // function, and the calling test carries on.
    auto* peer = host.getPeer();
    ASSERT_NE (peer, nullptr);
    // Down sends the left-button modifier and up sends none, which is read as a release; two downs
    // in a row at different points make a drag.
    const auto mods = down ? juce::ModifierKeys::leftButtonModifier : 0;
    orvane::test::deliverPointerEvent (*peer, position.toFloat(), juce::ModifierKeys (mods));
    // Lets the messages the event queued be handled before the caller checks the result.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

TEST (FloatingWindow, SizeAndContentPlacement)
{
    auto* window = new SettingsWindow ("Save", makeContent (400, 500), 1.0f);
    // Stopping the focus timer keeps the window from tearing itself off while the layout is
    // measured.
    window->stopTimer();
    // The frame adds 4 px left, right and bottom and 28 px on top: 400 + 8 = 408 and 28 + 500 + 4
    // = 532.
    EXPECT_EQ (window->getWidth(), 408);
    EXPECT_EQ (window->getHeight(), 532);
    EXPECT_EQ (window->getContent()->getBoundsInParent(), juce::Rectangle<int> (4, 28, 400, 500));
    EXPECT_EQ (window->getName(), "Settings Window");
    EXPECT_EQ (window->getCloseButton().getBounds(), juce::Rectangle<int> (408 - 22, 2, 20, 20));
    EXPECT_EQ (window->getDesktopButton().getBounds(), juce::Rectangle<int> (408 - 44, 2, 20, 20));
    delete window;

    auto* scaled = new SettingsWindow ("Browser", makeContent (400, 500), 1.25f);
    scaled->stopTimer();
    // Only the content is scaled and the frame is not: 400 × 1.25 + 8 = 508 and 500 × 1.25 + 32 =
    // 657.
    EXPECT_EQ (scaled->getWidth(), 508);
    EXPECT_EQ (scaled->getHeight(), 657);
    EXPECT_EQ (scaled->getContent()->getBoundsInParent().getPosition(), juce::Point<int> (4, 28));

    // The content grows: the window re-centres in its parent and keeps its layout.
    juce::Component parent;
    parent.setSize (1000, 1000);
    parent.addAndMakeVisible (scaled);
    scaled->getContent()->setSize (200, 100);
    // 200 × 1.25 + 8 = 258 and 100 × 1.25 + 32 = 157; re-centring in the 1000-px parent gives x =
    // (1000 - 258) / 2 = 371.
    EXPECT_EQ (scaled->getWidth(), 258);
    EXPECT_EQ (scaled->getHeight(), 157);
    EXPECT_EQ (scaled->getX(), (1000 - 258) / 2);
    delete scaled;
}

TEST (FloatingWindow, TitleBarPressTearsOffAndDragsInOneGesture)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    Host host;
    orvane::test::TestWindow hostWindow (host);
    ASSERT_TRUE (hostWindow.waitUntilShowing());

    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Save Preset", makeContent (300, 200), 1.0f));
    window->stopTimer(); // the focus rule is tested on its own below
    host.addAndMakeVisible (window.getComponent());
    window->setTopLeftPosition (60, 80);
    orvane::test::saveSnapshot (host, "floating-window-inside");

    // A press below the title bar on the window itself does nothing.
    mouse (host, { 62, 80 + 100 }, true);
    mouse (host, { 62, 80 + 100 }, false);
    EXPECT_FALSE (window->isOnDesktop());
    EXPECT_EQ (window->getParentComponent(), &host);

    // A press on the title bar tears it off in place; the same drag moves it.
    const auto screenBefore = window->getScreenPosition();
    // y 90 is 10 px into the title bar; the button stays down for the drag that follows.
    mouse (host, { 150, 90 }, true);
    ASSERT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getParentComponent(), nullptr);
    EXPECT_EQ (window->getScreenPosition(), screenBefore);
    EXPECT_FALSE (window->getDesktopButton().isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (SettingsWindow::getFloatingWindows().contains (window.getComponent()));

    // The pointer goes from (150, 90) to (190, 130) with the button held, an offset of (40, 40),
    // which the torn-off window must follow.
    mouse (host, { 170, 100 }, true);
    mouse (host, { 190, 130 }, true);
    mouse (host, { 190, 130 }, false);
    EXPECT_EQ (window->getScreenPosition(), screenBefore + juce::Point<int> (40, 40));

    // A new desktop window shows asynchronously, so the snapshot waits for it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window->isShowing(); }, 30000));
    orvane::test::saveSnapshot (*window, "floating-window-torn-off");

    // Torn off once, never twice in the list; "X" closes it.
    SettingsWindow::moveToDesktop (window.getComponent());
    EXPECT_EQ (SettingsWindow::getFloatingWindows().size(), 1);
    window->getCloseButton().triggerClick();
    // The close deletes the window later on the message loop, hence the wait.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window == nullptr; }, 5000));
    EXPECT_TRUE (SettingsWindow::getFloatingWindows().isEmpty());
}

TEST (FloatingWindow, DesktopButtonContentHidingAndFocusLoss)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    Host host;
    orvane::test::TestWindow hostWindow (host);
    ASSERT_TRUE (hostWindow.waitUntilShowing());

    // "Desktop" tears off.
    juce::Component::SafePointer<SettingsWindow> first (new SettingsWindow ("One", makeContent (200, 100), 1.0f));
    first->stopTimer();
    host.addAndMakeVisible (first.getComponent());
    first->getDesktopButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return first->isOnDesktop(); }, 5000));

    // Hiding the content deletes the window.
    first->getContent()->setVisible (false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return first == nullptr; }, 5000));

    // Nothing has keyboard focus: the window leaves the editor within a tick.
    juce::Component::SafePointer<SettingsWindow> second (new SettingsWindow ("Two", makeContent (200, 100), 1.0f));
    host.addAndMakeVisible (second.getComponent());
    // (Focus is taken away on every turn: the window manager may hand it back.)
    ASSERT_TRUE (runMessageLoopUntil ([&] { juce::Component::unfocusAllComponents(); return second->isOnDesktop(); }, 5000));
    EXPECT_FALSE (second->isTimerRunning());

    // Deleting a torn-off window directly also takes it off the floating list.
    delete second.getComponent();
    EXPECT_TRUE (SettingsWindow::getFloatingWindows().isEmpty());
}

TEST (FloatingWindow, TheMasterProcessorClosesTornOffWindowsWhenItGoes)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto processor = createPassThrough (true);
    ASSERT_TRUE (processor->isMasterProcessor());

    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Browser", makeContent (200, 100), 1.0f));
    window->stopTimer();
    SettingsWindow::moveToDesktop (window.getComponent());
    ASSERT_TRUE (window->isOnDesktop());

    // No message loop runs after the reset, so the window must already be deleted during the
    // processor's destruction.
    processor.reset();
    EXPECT_EQ (window, nullptr) << "nobody else owns a torn-off window";
    EXPECT_TRUE (SettingsWindow::getFloatingWindows().isEmpty());
}

TEST (Box, RoundedPadWithGradientOutlines)
{
    // The image starts fully transparent, so any pixel the box does not paint keeps alpha 0.
    juce::Image image (juce::Image::ARGB, 120, 60, true);
    {
        juce::Graphics g (image);
        drawBox (g, { 0.0f, 0.0f, 120.0f, 60.0f }, juce::Colour (0xff406080));
    }
    // An unpainted corner shows the rounding, the exact fill colour at the centre shows the fill,
    // and a painted pixel on row 1 that differs from the fill shows the outline.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    EXPECT_EQ (image.getPixelAt (60, 30), juce::Colour (0xff406080)) << "filled";
    EXPECT_NE (image.getPixelAt (60, 1), juce::Colour (0xff406080)) << "outlined";
    EXPECT_GT (image.getPixelAt (60, 1).getAlpha(), 0);
}
} // namespace
