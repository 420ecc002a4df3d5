#include "ui/DisplayWindow.h"

namespace
{
constexpr int tickMs = 50;
constexpr int animationMs = 2000;
} // namespace

DisplayWindow::DisplayWindow (const juce::String& message)
    : text (message)
{
    setSize (15 * message.length() + 80, 60);
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setOpaque (false);
    startTimer (tickMs);
}

DisplayWindow::~DisplayWindow()
{
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const float alpha = juce::jlimit (0.0f, 1.0f, 1.0f - (float) ticks / 15.0f);
    const auto& lf = getLookAndFeel();
    const auto area = getLocalBounds().toFloat().reduced (1.0f);

    g.setColour (lf.findColour (juce::ResizableWindow::backgroundColourId).withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (lf.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
    g.setFont (juce::Font ((float) getHeight() * 0.4f));
    g.drawFittedText (text, getLocalBounds().reduced (8, 4), juce::Justification::centred, 1);
}

void DisplayWindow::timerCallback()
{
    ++ticks;

    if (! shown)
    {
        shown = true;

        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            setCentrePosition (display->userArea.getCentre());

        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks);
        setVisible (true);

        auto target = getBounds().withSizeKeepingCentre (getWidth() / 2, getHeight() / 2);
        juce::Desktop::getInstance().getAnimator().animateComponent (this, target, 1.0f, animationMs, false, 1.0, 1.0);
        repaint();
        return;
    }

    repaint();

    if (! juce::Desktop::getInstance().getAnimator().isAnimating (this))
    {
        stopTimer();
        delete this;
    }
}
