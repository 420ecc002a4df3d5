// Moving the pointer back for the user only while it rests where it was.

// GoogleTest first: the X headers define names (None, Bool) it uses.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/ui/UiTestSupport.h"
#include "ui/PointerWarp.h"

namespace
{
using orvane::test::haveWindowSystem;

/** A second connection to the display: another program, or the user's own
    pointer, as far as the product's connection can tell. */
struct OtherProgram
{
    OtherProgram() : display (juce::X11Symbols::getInstance()->xOpenDisplay (nullptr)) {}
    ~OtherProgram()
    {
        if (display != nullptr)
            x().xCloseDisplay (display);
    }

    static juce::X11Symbols& x() { return *juce::X11Symbols::getInstance(); }
    ::Window root() const { return x().xRootWindow (display, x().xDefaultScreen (display)); }

    void movePointerTo (juce::Point<int> p) const
    {
        x().xWarpPointer (display, None, root(), 0, 0, 0, 0, p.x, p.y);
        x().xSync (display, False);
    }

    juce::Point<int> pointer() const
    {
        ::Window r = 0, child = 0;
        int rootX = -1, rootY = -1, winX = 0, winY = 0;
        unsigned int mask = 0;
        x().xQueryPointer (display, root(), &r, &child, &rootX, &rootY, &winX, &winY, &mask);
        return { rootX, rootY };
    }

    ::Display* display;
};

/** Waits until the server has handled everything the product's connection
    has sent. */
void syncProductsConnection()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace

TEST (PointerWarp, ThePointerMovesOnlyIfTheServerFindsItWhereItRested)
{
    if (! haveWindowSystem() || juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    OtherProgram other;
    ASSERT_NE (other.display, nullptr);

    const juce::Point<int> restedAt (200, 200), target (600, 500);
    const struct
    {
        const char* what;
        juce::Point<int> pointer;
        bool moved;
    } cases[] = {
        { "where it rested", restedAt, true },
        { "two pixels off each way", restedAt.translated (2, -2), true },
        { "five pixels off", restedAt.translated (5, 0), false },
        { "on another control", { 700, 120 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        other.movePointerTo (c.pointer);
        PointerWarp::moveIfStillAt (restedAt, 3, target);
        syncProductsConnection();
        EXPECT_EQ (other.pointer(), c.moved ? target : c.pointer);
    }

    // The pointer rests when the product decides, and the user moves it on
    // before the server gets the move: it stays where the user took it. The
    // other program holds the server while the product sends the move, so
    // its own motion comes first whatever the machine's load.
    other.movePointerTo (restedAt);
    OtherProgram::x().xGrabServer (other.display);
    OtherProgram::x().xSync (other.display, False);
    PointerWarp::moveIfStillAt (restedAt, 3, target);
    const juce::Point<int> movedOn (700, 120);
    other.movePointerTo (movedOn);
    OtherProgram::x().xUngrabServer (other.display);
    OtherProgram::x().xSync (other.display, False);
    syncProductsConnection();
    EXPECT_EQ (other.pointer(), movedOn) << "the move reached the server after the user's";
}
