// JUCE's window-system singleton and the X headers come with JUCE's own
// headers only when asked for before the first of them is included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowPixels.h"

namespace orvane::test
{
juce::Image captureWindowPixels (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto bounds = peer.getBounds();
    if (display == nullptr || bounds.isEmpty())
        return {};

    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    x->xSync (display, False);

    auto* image = x->xGetImage (display, (::Window) peer.getNativeHandle(), 0, 0, (unsigned int) bounds.getWidth(),
                                (unsigned int) bounds.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    juce::Image result (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
    for (int y = 0; y < bounds.getHeight(); ++y)
        for (int xx = 0; xx < bounds.getWidth(); ++xx)
        {
            const auto p = XGetPixel (image, xx, y);
            result.setPixelAt (xx, y,
                               juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                             (juce::uint8) (p & 0xff)));
        }

    x->xDestroyImage (image);
    return result;
}

bool waitForFinishedPaints (juce::ComponentPeer& peer, int timeoutMs)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return true;

    const auto window = (::Window) peer.getNativeHandle();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        {
            const juce::XWindowSystemUtilities::ScopedXLock xLock;
            juce::X11Symbols::getInstance()->xSync (windowSystem->getDisplay(), False);
        }

        windowSystem->processPendingPaintsForWindow (window);
        if (windowSystem->getNumPaintsPendingForWindow (window) == 0)
            return true;

        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (5);
    }
}
} // namespace orvane::test
