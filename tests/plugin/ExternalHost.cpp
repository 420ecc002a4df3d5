/*
 * Finds the X11 windows that belong to one process id. Xlib is used through a LoadedXlib object;
 * if it cannot be loaded or no display opens, the result is empty. From the root window, walk
 * visits every window depth-first, and for each whose _NET_WM_PID equals the process id it records
 * the window id, its rectangle in root coordinates, whether it is viewable, and its WM_NAME.
 */
#include "plugin/ExternalHost.h"
#include "plugin/LoadedXlib.h"

#include <X11/Xatom.h>

#include <functional>

namespace hosted
{
//==============================================================================
namespace
{
// Calls visit on a window before its children; if XQueryTree fails, the children are not visited,
// and the child array is freed only after the recursion has finished with it.
void walk (LoadedXlib& x, Display* display, ::Window window, const std::function<void (::Window)>& visit)
{
    visit (window);

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x.queryTree (display, window, &root, &parent, &children, &count) == 0)
        return;

    for (unsigned int i = 0; i < count; ++i)
        walk (x, display, children[i], visit);
    if (children != nullptr)
        x.free (children);
}
// Returns the WM_NAME text only when the property is 8-bit; any other format, or a failed read,
// gives an empty string.
juce::String readName (LoadedXlib& x, Display* display, ::Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::String name;

    // JUCE writes WM_NAME typed UTF8_STRING (and no _NET_WM_NAME).
    if (x.getWindowProperty (display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &items,
                             &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (format == 8)
            name = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items);
        x.free (data);
    }
    return name;
}
} // namespace

juce::Array<ScreenWindow> findWindowsOfProcess (pid_t pid)
{
    juce::Array<ScreenWindow> found;
    LoadedXlib x;
    if (! x.load())
        return found;

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return found;

    const auto root = x.defaultRootWindow (display);
    const auto pidAtom = x.internAtom (display, "_NET_WM_PID", False);

    walk (x, display, root,
          [&] (::Window window)
          {
              Atom type = 0;
              int format = 0;
              unsigned long items = 0, remaining = 0;
              unsigned char* data = nullptr;
              long owner = 0;

              // Xlib hands 32-bit format properties back as an array of longs, hence one item of
              // format 32 read as an unsigned long.
              if (x.getWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                       &remaining, &data)
                      == Success
                  && data != nullptr)
              {
                  if (items == 1 && format == 32)
                      owner = (long) *reinterpret_cast<unsigned long*> (data);
                  x.free (data);
              }

              XWindowAttributes attributes {};
              // Windows owned by another process, or whose attributes cannot be read, are skipped;
              // their children are still visited by walk.
              if (owner != (long) pid || x.getWindowAttributes (display, window, &attributes) == 0)
                  return;

              int rootX = 0, rootY = 0;
              ::Window child = 0;
              // The attributes' position is relative to the parent, so the window origin is
              // converted to root coordinates here.
              x.translateCoordinates (display, window, root, 0, 0, &rootX, &rootY, &child);
              found.add ({ (unsigned long) window,
                           { rootX, rootY, attributes.width, attributes.height },
                           attributes.map_state == IsViewable,
                           readName (x, display, window) });
          });

    // found already holds copies of every name, so the display can be closed before returning.
    x.closeDisplay (display);
    return found;
}
} // namespace hosted
