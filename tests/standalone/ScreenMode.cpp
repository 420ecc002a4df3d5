/*
 * Shows the private test display's screen at another size through XRandR, as a monitor switched to
 * another mode would be. The constructor records the screen's pixel and millimetre size, the
 * pointer position, and the first crtc's mode, rotation and first output. It then creates a mode
 * named after the size asked for, adds it to that output and shows it. Finally it waits until both
 * the window manager's `_NET_WORKAREA` and JUCE's primary display report the new rectangle. The
 * destructor reverses this and waits for the earlier size; an early return anywhere leaves `mode`
 * at 0, so `isSet` stays false and the destructor only closes the display.
 */
#include "standalone/ScreenMode.h"

#include "support/TestDisplay.h"
#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <string>

namespace orvane::standalone_test
{
// Holds every Xlib and XRandR value, so the header needs none of their types; it is filled by the
// constructor and read again by the destructor.
struct ScreenMode::Connection
{
    ::Display* display = nullptr;
    ::Window root = 0;
    // The crtc whose mode is changed: always the screen resources' first crtc.
    RRCrtc crtc = 0;
    RROutput output = 0;
    // `mode` stays 0 until the test mode is created, and the destructor restores nothing while it
    // is 0.
    RRMode earlierMode = 0, mode = 0;
    Rotation rotation = RR_Rotate_0;
    // The size before the change, in pixels and millimetres, which the destructor puts back.
    int earlierWidth = 0, earlierHeight = 0, earlierWidthMm = 0, earlierHeightMm = 0;
    /** Where the pointer was (a smaller screen pulls it in from a corner). */
    int pointerX = 0, pointerY = 0;

    /** The work area the window manager announces for the first desktop. */
    juce::Rectangle<int> workArea() const
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const auto atom = XInternAtom (display, "_NET_WORKAREA", False);
        juce::Rectangle<int> area;

        // Asks for four 32-bit cardinals: x, y, width and height of the first desktop's work area.
        const auto read =
            XGetWindowProperty (display, root, atom, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data);
        // On any failure the rectangle stays empty, so `waitFor` keeps polling until its timeout.
        if (read == Success && data != nullptr && format == 32 && items >= 4)
        {
            // Xlib hands back format-32 items as `long` in memory, whatever the width of `long`,
            // so the data is read as `long` rather than `int`.
            const auto* values = reinterpret_cast<const long*> (data);
            area = { (int) values[0], (int) values[1], (int) values[2], (int) values[3] };
        }

        if (data != nullptr)
            XFree (data);
        return area;
    }

    /** The crtc shows `newMode`, on a screen of that size (the screen
        shrinks after the crtc and grows before it: the crtc always fits). */
    void show (RRMode newMode, int width, int height, int widthMm, int heightMm)
    {
        XWindowAttributes now {};
        XGetWindowAttributes (display, root, &now);
        // Going from 1920x1080 to 1280x720 counts as shrinking: the crtc changes first and the
        // screen after. When growing, the screen is enlarged first, because a crtc may not reach
        // past the screen's edge.
        const bool shrinking = width <= now.width && height <= now.height;
        if (! shrinking)
            XRRSetScreenSize (display, root, width, height, widthMm, heightMm);

        if (auto* resources = XRRGetScreenResourcesCurrent (display, root))
        {
            // The crtc is placed at 0,0 with its one output and its rotation kept.
            XRRSetCrtcConfig (display, resources, crtc, CurrentTime, 0, 0, newMode, rotation, &output, 1);
            XRRFreeScreenResources (resources);
        }

        if (shrinking)
            XRRSetScreenSize (display, root, width, height, widthMm, heightMm);
        // Flushes the requests and waits for the server, so the polling that follows sees their
        // effect.
        XSync (display, False);
    }

    /** Waits until the window manager and JUCE both work with `size`. */
    bool waitFor (juce::Rectangle<int> size, int timeoutMs)
    {
        return orvane::test::runMessageLoopUntil (
            [&]
            {
                // The cheap X property is checked first; JUCE's displays are refreshed only once
                // the window manager agrees.
                if (workArea() != size)
                    return false;
                // The displays are refreshed on every poll, since JUCE's cached list may still
                // hold the old size. The `const_cast` is needed because `getDisplays` returns a
                // const reference.
                const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
                const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
                return primary != nullptr && primary->userArea == size;
            },
            timeoutMs);
    }
};

ScreenMode::ScreenMode (int width, int height, int timeoutMs) : connection (std::make_unique<Connection>())
{
    auto& c = *connection;
    // Only a display of this process's own: never a desktop somebody works at.
    if (! orvane::test::hasPrivateDisplay())
        return;

    // A separate Xlib connection to the same display that JUCE uses.
    c.display = XOpenDisplay (std::getenv ("DISPLAY"));
    int eventBase = 0, errorBase = 0;

    if (c.display == nullptr || ! XRRQueryExtension (c.display, &eventBase, &errorBase))
        return;

    c.root = DefaultRootWindow (c.display);
    const int screen = DefaultScreen (c.display);
    c.earlierWidth = DisplayWidth (c.display, screen);
    c.earlierHeight = DisplayHeight (c.display, screen);
    c.earlierWidthMm = DisplayWidthMM (c.display, screen);
    c.earlierHeightMm = DisplayHeightMM (c.display, screen);
    {
        ::Window rootReturn = 0, child = 0;
        int x = 0, y = 0;
        unsigned int mask = 0;
        // The pointer is saved because a smaller screen pulls it inside; the destructor warps it
        // back.
        XQueryPointer (c.display, c.root, &rootReturn, &child, &c.pointerX, &c.pointerY, &x, &y, &mask);
    }

    auto* resources = XRRGetScreenResourcesCurrent (c.display, c.root);
    if (resources == nullptr || resources->ncrtc < 1)
    {
        if (resources != nullptr)
            XRRFreeScreenResources (resources);
        return;
    }

    // Only the first crtc and its first output are used; without an active mode or an output
    // nothing is created.
    c.crtc = resources->crtcs[0];
    if (auto* crtc = XRRGetCrtcInfo (c.display, resources, c.crtc))
    {
        c.earlierMode = crtc->mode;
        c.rotation = crtc->rotation;
        c.output = crtc->noutput > 0 ? crtc->outputs[0] : 0;
        XRRFreeCrtcInfo (crtc);
    }

    if (c.earlierMode != 0 && c.output != 0)
    {
        // For example, 1280 by 720 gives the mode name `1280x720_test`.
        const auto modeName = std::to_string (width) + "x" + std::to_string (height) + "_test";
        XRRModeInfo info {};
        info.width = (unsigned int) width;
        info.height = (unsigned int) height;
        // The totals equal the visible size, so there is no blanking. The dot clock of width times
        // height times 60 then gives 60 Hz; 1280x720 gives 55,296,000.
        info.hTotal = (unsigned int) width;
        info.vTotal = (unsigned int) height;
        info.dotClock = (unsigned long) width * (unsigned long) height * 60;
        info.name = const_cast<char*> (modeName.c_str());
        info.nameLength = (unsigned int) modeName.size();
        c.mode = XRRCreateMode (c.display, c.root, &info);
        XRRAddOutputMode (c.display, c.output, c.mode);
    }
    XRRFreeScreenResources (resources);

    if (c.mode == 0)
        return;

    // The millimetre size is scaled in proportion: 508 mm at 1920 px becomes 508 × 1280 / 1920 =
    // 338 mm at 1280 px, in integer arithmetic. `jmax` keeps the divisor from being zero.
    c.show (c.mode, width, height, c.earlierWidthMm * width / juce::jmax (1, c.earlierWidth),
            c.earlierHeightMm * height / juce::jmax (1, c.earlierHeight));
    // Set only if both the window manager and JUCE report the new area before the timeout.
    set = c.waitFor ({ 0, 0, width, height }, timeoutMs);
}

ScreenMode::~ScreenMode()
{
    auto& c = *connection;
    if (c.display == nullptr)
        return;

    if (c.mode != 0)
    {
        // The crtc goes back to the earlier mode first, so the test mode removed next is no longer
        // shown.
        c.show (c.earlierMode, c.earlierWidth, c.earlierHeight, c.earlierWidthMm, c.earlierHeightMm);
        XRRDeleteOutputMode (c.display, c.output, c.mode);
        XRRDestroyMode (c.display, c.mode);
        XWarpPointer (c.display, None, c.root, 0, 0, 0, 0, c.pointerX, c.pointerY);
        XSync (c.display, False);
        // The outcome is not checked; this only gives the window manager and JUCE up to 30 s to
        // take the earlier size again.
        c.waitFor ({ 0, 0, c.earlierWidth, c.earlierHeight }, 30000);
    }

    XCloseDisplay (c.display);
}
} // namespace orvane::standalone_test
