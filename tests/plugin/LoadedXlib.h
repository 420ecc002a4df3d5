// Xlib loaded at run time, so that the test program needs no link-time X
// dependency. Only the files that talk to X include this (Xlib's macros
// clash with JUCE's names).

#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <type_traits>

namespace hosted
{
/** The Xlib functions the hosted tests use, from libX11 opened once. */
struct LoadedXlib
{
    // Each pointer stays null until `load` sets it, and is usable only after `load` returns true;
    // a failed `load` can leave some pointers set and others null.
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    ::Window (*defaultRootWindow) (Display*) = nullptr;
    int (*sync) (Display*, int) = nullptr;
    // XFree, for memory that Xlib hands back, such as the child list from `queryTree` or the data
    // from `getWindowProperty`.
    int (*free) (void*) = nullptr;
    Bool (*translateCoordinates) (Display*, ::Window, ::Window, int, int, int*, int*, ::Window*) = nullptr;
    Status (*queryTree) (Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
    Status (*getWindowAttributes) (Display*, ::Window, XWindowAttributes*) = nullptr;
    int (*getWindowProperty) (Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    KeySym (*stringToKeysym) (const char*) = nullptr;
    KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;
    Status (*sendEvent) (Display*, ::Window, Bool, long, XEvent*) = nullptr;
    ::Window (*createWindow) (Display*, ::Window, int, int, unsigned int, unsigned int, unsigned int, int,
                              unsigned int, Visual*, unsigned long, XSetWindowAttributes*) = nullptr;
    int (*mapWindow) (Display*, ::Window) = nullptr;
    int (*setSelectionOwner) (Display*, Atom, ::Window, Time) = nullptr;
    ::Window (*getSelectionOwner) (Display*, Atom) = nullptr;
    Bool (*queryPointer) (Display*, ::Window, ::Window*, ::Window*, int*, int*, int*, int*, unsigned int*) = nullptr;

    /** Every function found. */
    bool load()
    {
        // Static, so libX11 is opened on the first call only and shared by every `LoadedXlib`. It
        // is never closed, so the pointers stay valid for the whole process. A failed first open
        // is kept, so every later `load` returns false without trying again.
        static void* library = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return false;

        bool found = true;
        // Casts the `dlsym` result to the member's exact pointer type. `remove_reference_t` is
        // needed because `f` is deduced as a reference. A missing name turns `found` false, but
        // the lookups go on, so every name that does exist is still set.
        const auto symbol = [&found] (auto& f, const char* name)
        {
            f = reinterpret_cast<std::remove_reference_t<decltype (f)>> (::dlsym (library, name));
            found = found && f != nullptr;
        };
        symbol (openDisplay, "XOpenDisplay");
        symbol (closeDisplay, "XCloseDisplay");
        symbol (defaultRootWindow, "XDefaultRootWindow");
        symbol (sync, "XSync");
        symbol (free, "XFree");
        symbol (translateCoordinates, "XTranslateCoordinates");
        symbol (queryTree, "XQueryTree");
        symbol (getWindowAttributes, "XGetWindowAttributes");
        symbol (getWindowProperty, "XGetWindowProperty");
        symbol (internAtom, "XInternAtom");
        symbol (getImage, "XGetImage");
        symbol (stringToKeysym, "XStringToKeysym");
        symbol (keysymToKeycode, "XKeysymToKeycode");
        symbol (sendEvent, "XSendEvent");
        symbol (createWindow, "XCreateWindow");
        symbol (mapWindow, "XMapWindow");
        symbol (setSelectionOwner, "XSetSelectionOwner");
        symbol (getSelectionOwner, "XGetSelectionOwner");
        symbol (queryPointer, "XQueryPointer");
        // True only when none of the lookups came back null.
        return found;
    }
};
} // namespace hosted
