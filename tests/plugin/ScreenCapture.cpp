#include "plugin/ScreenCapture.h"
#include "plugin/LoadedXlib.h"
#include "support/TestDisplay.h"

// Hosted editors are captured from the screen: this program gets a display
// of its own.
bool orvane::test::testsOpenWindows()
{
    return true;
}

namespace hosted
{
namespace
{
juce::Image capture (unsigned long window, juce::Rectangle<int> area)
{
    LoadedXlib x;
    if (area.isEmpty() || ! x.load())
        return {};

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return {};

    x.sync (display, False);
    const auto root = x.defaultRootWindow (display);

    // From the screen, not from the window itself: an embedded plug-in view
    // may use a visual of another depth, which a window's own image leaves
    // undefined.
    if (window != 0)
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        x.translateCoordinates (display, (::Window) window, root, area.getX(), area.getY(), &rootX, &rootY, &child);
        area.setPosition (rootX, rootY);
    }

    auto* image = x.getImage (display, root, area.getX(), area.getY(),
                              (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    juce::Image result;

    if (image != nullptr)
    {
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

        for (int yy = 0; yy < area.getHeight(); ++yy)
            for (int xx = 0; xx < area.getWidth(); ++xx)
            {
                const auto p = XGetPixel (image, xx, yy);
                result.setPixelAt (xx, yy, juce::Colour ((juce::uint8) ((p & image->red_mask) >> 16),
                                                         (juce::uint8) ((p & image->green_mask) >> 8),
                                                         (juce::uint8) (p & image->blue_mask)));
            }

        XDestroyImage (image);
    }

    x.closeDisplay (display);
    return result;
}
} // namespace

juce::Image captureScreenArea (juce::Rectangle<int> area)
{
    return capture (0, area);
}

juce::Image captureWindowArea (unsigned long window, juce::Rectangle<int> area)
{
    return capture (window, area);
}

void writePng (const juce::Image& image, const juce::String& name)
{
    // An empty picture (nothing was captured) would make libpng abort the
    // whole test program.
    if (! image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return;

    // The build folder is the nearest one above the test program that holds
    // CMake's cache.
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    while (! folder.getChildFile ("CMakeCache.txt").existsAsFile() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    folder = folder.getChildFile ("test-output");
    folder.createDirectory();

    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace hosted
