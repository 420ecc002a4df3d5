// Xlib and libXtst are loaded at run time, as for the screen captures; their
// headers stay in this file (their macros clash with JUCE's).

#include "plugin/ServerInput.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace hosted
{
namespace
{
struct Xtest
{
    Display* (*openDisplay) (const char*) = nullptr;
    ::Window (*defaultRootWindow) (Display*) = nullptr;
    int (*sync) (Display*, int) = nullptr;
    int (*translateCoordinates) (Display*, ::Window, ::Window, int, int, int*, int*, ::Window*) = nullptr;
    KeySym (*stringToKeysym) (const char*) = nullptr;
    KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;
    int (*fakeMotion) (Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (Display*, unsigned int, int, unsigned long) = nullptr;
    int (*fakeKey) (Display*, unsigned int, int, unsigned long) = nullptr;
    Display* display = nullptr;

    Xtest()
    {
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        auto* xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr)
            return;

        openDisplay = reinterpret_cast<decltype (openDisplay)> (::dlsym (x11, "XOpenDisplay"));
        defaultRootWindow = reinterpret_cast<decltype (defaultRootWindow)> (::dlsym (x11, "XDefaultRootWindow"));
        sync = reinterpret_cast<decltype (sync)> (::dlsym (x11, "XSync"));
        translateCoordinates = reinterpret_cast<decltype (translateCoordinates)> (::dlsym (x11, "XTranslateCoordinates"));
        stringToKeysym = reinterpret_cast<decltype (stringToKeysym)> (::dlsym (x11, "XStringToKeysym"));
        keysymToKeycode = reinterpret_cast<decltype (keysymToKeycode)> (::dlsym (x11, "XKeysymToKeycode"));
        fakeMotion = reinterpret_cast<decltype (fakeMotion)> (::dlsym (xtst, "XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<decltype (fakeButton)> (::dlsym (xtst, "XTestFakeButtonEvent"));
        fakeKey = reinterpret_cast<decltype (fakeKey)> (::dlsym (xtst, "XTestFakeKeyEvent"));

        if (openDisplay && defaultRootWindow && sync && translateCoordinates && stringToKeysym && keysymToKeycode
            && fakeMotion && fakeButton && fakeKey)
            display = openDisplay (nullptr);
    }

    /** Every request sent is done (the server has made its events). */
    void flush() { sync (display, False); }
};

Xtest& xtest()
{
    // One connection of its own for the program's life.
    static Xtest instance;
    return instance;
}
} // namespace

bool haveServerInput()
{
    return xtest().display != nullptr;
}

void serverPointerMove (unsigned long window, juce::Point<int> position)
{
    auto& x = xtest();
    if (x.display == nullptr)
        return;

    int rootX = 0, rootY = 0;
    ::Window child = 0;
    x.translateCoordinates (x.display, (::Window) window, x.defaultRootWindow (x.display), position.x, position.y, &rootX, &rootY, &child);
    x.fakeMotion (x.display, -1, rootX, rootY, 0);
    x.flush();
}

void serverLeftButton (bool down)
{
    auto& x = xtest();
    if (x.display == nullptr)
        return;

    x.fakeButton (x.display, 1, down ? True : False, 0);
    x.flush();
}

void serverKey (const char* keysym, bool down)
{
    auto& x = xtest();
    if (x.display == nullptr)
        return;

    x.fakeKey (x.display, x.keysymToKeycode (x.display, x.stringToKeysym (keysym)), down ? True : False, 0);
    x.flush();
}
} // namespace hosted
