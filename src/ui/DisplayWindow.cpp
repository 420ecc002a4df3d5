/*
 * Shows a self-deleting notice. The constructor sizes and centres it and starts a 50 ms timer. The
 * first tick puts it on the desktop and starts a 2000 ms shrink-and-fade. Later ticks count frames
 * for paint's colour fade and delete the window once the animation ends.
 */
#include "ui/DisplayWindow.h"

#include "ui/StyleSheet.h"

namespace
{
constexpr int tickMs = 50;
constexpr int fadeMs = 2000;
} // namespace

DisplayWindow::DisplayWindow (const juce::String& text)
    : message (text)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);

    // A five-character text gives 155 x 60 pixels.
    const auto size = sizeFor (text.length());
    setSize (size.getWidth(), size.getHeight());

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setCentrePosition (display->userArea.getCentre());

    setVisible (true);
    startTimer (tickMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    animator.cancelAllAnimations (false);
}

void DisplayWindow::timerCallback()
{
    if (! isOnDesktop())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary
                      | juce::ComponentPeer::windowIgnoresKeyPresses
                      | juce::ComponentPeer::windowIgnoresMouseClicks);

        // The target is half the size about the same centre; for 155 x 60 it is 77 x 30, offset by
        // 38 and 15.
        const auto target = juce::Rectangle<int> (getX() + getWidth() / 4, getY() + getHeight() / 4,
                                                  getWidth() / 2, getHeight() / 2);
        // Alpha goes to 0 over fadeMs, starting at speed 0.1 and ending at full speed 1.0.
        animator.animateComponent (this, target, 0.0f, fadeMs, false, 0.1, 1.0);
        return;
    }

    ++ticks;

    if (! animator.isAnimating (this))
        delete this;
}

void DisplayWindow::paint (juce::Graphics& g)
{
    shiftColours();

    const auto w = (float) getWidth(), h = (float) getHeight();
    // a falls from 1 to 0 over 15 ticks (750 ms) and then goes negative. The brightness clamp
    // turns the fill black from then on, while the hue turn of a x 0.2 keeps changing.
    const float a = 1.0f - (float) ticks / 15.0f;
    const float hue = a * 0.2f;
    const auto brightness = [] (float factor) { return juce::jmax (0.0f, factor); };

    const auto fill = findColour (StyleSheet::highlightColourId).withRotatedHue (hue);
    g.setGradientFill (juce::ColourGradient (fill.withMultipliedBrightness (brightness (a * 0.8f)), w / 3.0f, h / 3.0f,
                                             fill.withMultipliedBrightness (brightness (a * 0.5f)), w, h, true));
    g.fillAll();

    const auto edge = findColour (StyleSheet::contrastColourId).withRotatedHue (hue);
    g.setGradientFill (juce::ColourGradient (edge, w / 3.0f, h / 3.0f, edge.withMultipliedBrightness (1.6f), w, h, true));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (findColour (StyleSheet::textColourId).withRotatedHue (hue));
    // The bold font is half the window's height, 30 pixels for the usual 60.
    g.setFont (juce::Font (h * 0.5f, juce::Font::bold));
    g.drawFittedText (message, getLocalBounds(), juce::Justification::centred, 1, 0.1f);
}
