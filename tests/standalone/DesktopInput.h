// Pointer and keyboard of a test desktop, for the tests that drive the built
// application as a user does. Xlib's headers come in after JUCE's (their
// macros clash with JUCE's names), so include this last.

#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

namespace orvane::standalone_test
{
/** Pointer and keyboard of a display, through the XTest extension. */
class Input
{
public:
    explicit Input (const juce::String& displayName) : display (XOpenDisplay (displayName.toRawUTF8())) {}
    ~Input()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    void move (juce::Point<int> where)
    {
        XTestFakeMotionEvent (display, -1, where.x, where.y, CurrentTime);
        flushAndPause();
    }

    void button (unsigned int number, bool down)
    {
        XTestFakeButtonEvent (display, number, down ? True : False, CurrentTime);
        flushAndPause();
    }

    void click (juce::Point<int> where, unsigned int number = 1)
    {
        move (where);
        button (number, true);
        button (number, false);
    }

    /** Presses, moves in steps and releases the left button. */
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        move (from);
        button (1, true);
        for (int i = 1; i <= 10; ++i)
            move (from + (to - from) * i / 10);
        button (1, false);
    }

    void key (KeySym symbol)
    {
        const auto code = XKeysymToKeycode (display, symbol);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        flushAndPause();
    }

private:
    void flushAndPause()
    {
        XFlush (display);
        ::usleep (30000); // lets the application take each event in turn
    }

    Display* display = nullptr;
};
} // namespace orvane::standalone_test
