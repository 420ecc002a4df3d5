// libXtst is loaded at run time, as libX11 is.

#include "plugin/ServerInput.h"

#include "plugin/LoadedXlib.h"

namespace hosted
{
namespace
{
struct Xtest
{
    LoadedXlib x11;
    int (*fakeMotion) (Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (Display*, unsigned int, int, unsigned long) = nullptr;
    int (*fakeKey) (Display*, unsigned int, int, unsigned long) = nullptr;
    Display* display = nullptr;

    Xtest()
    {
        auto* xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (xtst == nullptr || ! x11.load())
            return;

        fakeMotion = reinterpret_cast<decltype (fakeMotion)> (::dlsym (xtst, "XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<decltype (fakeButton)> (::dlsym (xtst, "XTestFakeButtonEvent"));
        fakeKey = reinterpret_cast<decltype (fakeKey)> (::dlsym (xtst, "XTestFakeKeyEvent"));

        if (fakeMotion && fakeButton && fakeKey)
            display = x11.openDisplay (nullptr);
    }

    /** Every request sent is done (the server has made its events). */
    void flush() { x11.sync (display, False); }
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
    x.x11.translateCoordinates (x.display, (::Window) window, x.x11.defaultRootWindow (x.display), position.x,
                                position.y, &rootX, &rootY, &child);
    x.fakeMotion (x.display, -1, rootX, rootY, 0);
    x.flush();
}

juce::Point<int> serverPointerIn (unsigned long window)
{
    auto& x = xtest();
    if (x.display == nullptr)
        return {};

    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    x.x11.queryPointer (x.display, (::Window) window, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
    return { windowX, windowY };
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

    x.fakeKey (x.display, x.x11.keysymToKeycode (x.display, x.x11.stringToKeysym (keysym)), down ? True : False, 0);
    x.flush();
}
} // namespace hosted
