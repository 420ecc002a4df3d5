// Input read off the display connection by some other call is handed on.

// GoogleTest first: the X headers define names (None, Bool) it uses.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/PacedFrames.h"
#include "ui/SyncRepaintComponent.h"
#include "ui/SyncRepaintProxy.h"
#include "ui/WindowSystemInput.h"

namespace
{
using orvane::test::haveWindowSystem;

struct PressCounter : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

/** Sends a button event to the window from outside JUCE, then makes Xlib
    read it into its queue with a round trip (as a wait for a paint's
    completion or a pointer query does), so that the socket is no longer
    readable and JUCE's loop alone would not see it. */
void sendAndReadIntoTheQueue (juce::Component& c, int type)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window) c.getPeer()->getNativeHandle();

    XEvent e {};
    e.xbutton.type = type;
    e.xbutton.display = display;
    e.xbutton.window = window;
    e.xbutton.x = 10;
    e.xbutton.y = 10;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    juce::X11Symbols::getInstance()->xSendEvent (display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace

TEST (WindowSystemInput, EventsAlreadyReadAreHandedOnFromTheNextBlank)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    PressCounter view;
    view.setSize (100, 60);
    orvane::test::TestWindow window (view);
    ASSERT_TRUE (window.waitUntilShowing());
    orvane::test::runMessageLoopUntil ([] { return WindowSystemInput::numWaiting() == 0; }, 2000);

    sendAndReadIntoTheQueue (view, ButtonPress);
    ASSERT_GT (WindowSystemInput::numWaiting(), 0) << "the round trip read the press into Xlib's queue";

    // What a paced view does on each vertical blank.
    WindowSystemInput::handOnWaiting();
    // (Other notices, the window manager's among them, may arrive meanwhile
    // and wait in turn: only the press is looked for.)
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return view.presses > 0; }, 10000));

    // The button goes up again, so that the mouse is left as it was.
    sendAndReadIntoTheQueue (view, ButtonRelease);
    WindowSystemInput::dispatchWaitingNow();
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
}

TEST (PacedFrames, ATurnDearerThanHalfTheIntervalShutsTheGateForAsLongAgain)
{
    PacedFrames::reset();
    struct View : SyncRepaintComponent
    {
    } view;

    // Cheap turns leave the gate open.
    PacedFrames::turnTook (10.0, 10.01);
    EXPECT_TRUE (PacedFrames::isOpen (10.01));

    // A turn of 60 ms shuts it for 60 ms after its end; views skip meanwhile.
    PacedFrames::turnTook (10.0, 10.06);
    EXPECT_NEAR (PacedFrames::getOpeningTime(), 10.12, 1e-9);
    view.handleVerticalBlank (10.1);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 0.0);
    view.handleVerticalBlank (10.121);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 10.121);

    juce::Component target;
    SyncRepaintProxy proxy (target);
    PacedFrames::turnTook (20.0, 20.03);
    proxy.handleVerticalBlank (20.05);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 0.0);
    proxy.handleVerticalBlank (20.061);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 20.061);

    // A cheap turn opens it again at once.
    PacedFrames::turnTook (30.0, 30.005);
    EXPECT_TRUE (PacedFrames::isOpen (30.005));
    PacedFrames::reset();
}

TEST (PacedFrames, ABlankThatComesLateShutsTheGateForTheTimeItCameLate)
{
    PacedFrames::reset();
    PacedFrames::blank (1.0);
    PacedFrames::blank (1.01); // on time
    EXPECT_TRUE (PacedFrames::isOpen (1.01));
    PacedFrames::blank (1.0105); // another view's call in the same blank
    PacedFrames::blank (1.08); // 60 ms late
    EXPECT_FALSE (PacedFrames::isOpen (1.13));
    EXPECT_TRUE (PacedFrames::isOpen (1.141));
    PacedFrames::blank (3.0); // a long stall shuts it for longestWait at most
    EXPECT_TRUE (PacedFrames::isOpen (3.0 + PacedFrames::longestWait + 0.001));
    PacedFrames::reset();
}

TEST (PacedFrames, OnScreenATurnIsTimedToTheEndOfItsPaint)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    PacedFrames::reset();

    /** Paints slowly: 40 ms a frame. */
    struct SlowView : SyncRepaintComponent
    {
        void paint (juce::Graphics& g) override
        {
            juce::Thread::sleep (40);
            g.fillAll (juce::Colours::darkgrey);
            ++paints;
        }
        int paints = 0;
    } view;
    view.setSize (200, 120);
    orvane::test::TestWindow window (view);
    ASSERT_TRUE (window.waitUntilShowing());

    // Once a paced frame has been painted and timed, the gate stays shut for
    // at least as long again after it.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return view.paints >= 3 && PacedFrames::getOpeningTime() > 0.0; }, 20000));
    EXPECT_FALSE (PacedFrames::isOpen (PacedFrames::getOpeningTime() - 0.03));
    PacedFrames::reset();
}
