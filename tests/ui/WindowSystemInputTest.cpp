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

    // A turn of 60 ms shuts it for 60 ms after its end.
    PacedFrames::turnTook (10.0, 10.06);
    EXPECT_NEAR (PacedFrames::getOpeningTime(), 10.12, 1e-9);
    EXPECT_FALSE (PacedFrames::isOpen (10.119));
    EXPECT_TRUE (PacedFrames::isOpen (10.121));

    // Views skip while it is shut, but one that has had no frame for
    // floorGap, counted from its last repaint and from the end of the dear
    // turn, has one whatever the gate says: the floor under it.
    PacedFrames::turnTook (11.0, 11.1);
    view.handleVerticalBlank (11.12);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 0.0);
    view.handleVerticalBlank (11.16);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 11.16);
    view.handleVerticalBlank (11.19);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 11.16);
    view.handleVerticalBlank (11.201);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 11.201);

    juce::Component target;
    SyncRepaintProxy proxy (target);
    PacedFrames::turnTook (20.0, 20.1);
    proxy.handleVerticalBlank (20.12);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 0.0);
    proxy.handleVerticalBlank (20.16);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 20.16);
    proxy.handleVerticalBlank (20.19);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 20.16);
    proxy.handleVerticalBlank (20.201);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 20.201);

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

/** A host turns the loop, and with it the vertical blank, at its own rate
    (an LV2 host calls the editor's idle callback 30 or 10 times a second):
    the gaps between its blanks are learned, neither they nor a turn that
    takes 40 % of them are read as late or dear, and each blank has a frame
    (at most 40 a second). A blank that comes late for that rate still
    shuts the gate. */
TEST (PacedFrames, TheGateFollowsTheRateAtWhichTheLoopTurns)
{
    struct Case
    {
        double period;
        int minFramesInASecond;
    };

    for (const auto c : { Case { 0.01, 30 }, Case { 1.0 / 30.0, 29 }, Case { 0.1, 10 } })
    {
        SCOPED_TRACE (c.period);
        PacedFrames::reset();
        struct View : SyncRepaintComponent
        {
        } view;

        // The host's timer wanders a little (+-2 ms around its period).
        juce::Random jitter (7);
        double t = 100.0, last = 0.0;
        int frames = 0;

        while (t < 102.0)
        {
            PacedFrames::blank (t);
            view.handleVerticalBlank (t);
            if (view.getLastRepaintTime() != last)
            {
                last = view.getLastRepaintTime();
                frames += t >= 101.0 ? 1 : 0;
                PacedFrames::turnTook (t, t + 0.4 * c.period);
            }
            t += c.period + (jitter.nextDouble() - 0.5) * 0.004;
        }

        EXPECT_NEAR (PacedFrames::getUsualGap(), c.period, 0.0025);
        EXPECT_GE (frames, c.minFramesInASecond);
        EXPECT_LE (frames, 41);

        // A blank 50 ms later than the host's rate shuts it for a while.
        const double late = t + 0.05;
        PacedFrames::blank (late);
        EXPECT_FALSE (PacedFrames::isOpen (late + 0.001));
        EXPECT_TRUE (PacedFrames::isOpen (late + PacedFrames::longestWait + 0.001));
    }
    PacedFrames::reset();
}

/** However the measurements read, a view with something new to show has a
    frame at least `floorGap` after its last one and the end of the last
    timed turn: here every turn takes 80 ms (each dear, each followed by a
    late blank), which the gate alone answers with 80 ms more of waiting. */
TEST (PacedFrames, ViewsKeepGettingFramesHoweverDearTheirTurns)
{
    PacedFrames::reset();
    struct View : SyncRepaintComponent
    {
    } view;

    const double cost = 0.08;
    double t = 50.0, last = 0.0, longestWithout = 0.0;
    int frames = 0;

    while (t < 52.0)
    {
        PacedFrames::blank (t);
        view.handleVerticalBlank (t);
        if (view.getLastRepaintTime() != last)
        {
            if (last > 0.0)
                longestWithout = juce::jmax (longestWithout, t - last);
            last = t;
            ++frames;
            // The thread paints until the turn ends; the next blank comes then.
            PacedFrames::turnTook (t, t + cost);
            t += cost;
            EXPECT_FALSE (PacedFrames::isOpen (t + 0.001)) << "each turn is dear";
        }
        else
        {
            t += PacedFrames::blankPeriod;
        }
    }

    EXPECT_GE (frames, 10);
    EXPECT_LE (longestWithout, cost + PacedFrames::floorGap + PacedFrames::blankPeriod + 1e-6);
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
