/*
 * Shows a dimmed busy overlay while the weakly held processor uploads or saves, and checks it
 * every 100 ms. tick asks getBusyText, shows or hides the component and advances the dot counter.
 * paint draws getDisplayedText centred in a box. The resize hooks keep the overlay covering its
 * parent or the primary display's work area.
 */
#include "shell/NotificationScreen.h"

#include "core/InternalPlugin.h"
#include "services/API_Adaptor.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

NotificationScreen::NotificationScreen (InternalPlugin* p)
    : processor (p)
{
    startTimer (100);
    toFront (false);
    setAlwaysOnTop (true);
    // Clicks pass through to the layout underneath.
    setInterceptsMouseClicks (false, false);
    // A placeholder size: resized replaces it with the parent's area or the display's area.
    setSize (10, 10);
}

NotificationScreen::~NotificationScreen()
{
    stopTimer();
}

juce::String NotificationScreen::getBusyText() const
{
    auto* p = processor.get();
    if (p == nullptr)
        return {};

    // Uploading is checked first, so when both are under way the overlay says Uploading.
    if (p->apiAdaptor.isUploading())
        return " Uploading ";

    if (p->isSaving())
        return " Saving ";

    return {};
}

juce::String NotificationScreen::getDisplayedText() const
{
    const auto text = getBusyText();
    if (text.isEmpty())
        return {};

    // dots cycles through 0..3, so each side gets one to four dots: dots = 1 gives ".. Saving ..".
    const auto row = juce::String::repeatedString (".", dots + 1);
    return row + text + row;
}

void NotificationScreen::tick()
{
    // Once the processor is gone, the visibility stays as it was and the dots stop.
    if (processor.get() == nullptr)
        return;

    const bool busy = getBusyText().isNotEmpty();
    setVisible (busy);

    if (busy)
    {
        repaint();
        // The dots advance only while busy.
        dots = (dots + 1) % 4;
    }
}

void NotificationScreen::resized()
{
    juce::Rectangle<int> area;

    if (auto* parent = getParentComponent())
        area = parent->getLocalBounds();
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea.withZeroOrigin();

    // An empty area, with no parent and no display, leaves the bounds alone, and unchanged bounds
    // are not set again.
    if (! area.isEmpty() && getBounds() != area)
        setBounds (area);
}

void NotificationScreen::parentSizeChanged()
{
    resized();
}

void NotificationScreen::parentHierarchyChanged()
{
    resized();
}

void NotificationScreen::paint (juce::Graphics& g)
{
    const auto text = getDisplayedText();
    if (text.isEmpty())
        return;

    shiftColours();

    const float w = (float) getWidth(), h = (float) getHeight();
    // The box is at most 210 x 90 and at most half the overlay in each direction: a 300 x 150
    // overlay gets a 150 x 75 box.
    const float bw = juce::jmin (210.0f, w / 2.0f), bh = juce::jmin (90.0f, h / 2.0f);

    g.fillAll (findColour (StyleSheet::backgroundColourId).withAlpha (0.5f));
    drawBox (g, { w / 2.0f - bw / 2.0f, h / 2.0f - bh / 2.0f, bw, bh }, findColour (StyleSheet::panelColourId));

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (15.0f));
    // The text sits in a 20 px row at the vertical centre, as wide as the box.
    g.drawText (text, juce::Rectangle<float> (w / 2.0f - bw / 2.0f, h / 2.0f - 10.0f, bw, 20.0f), juce::Justification::centred, true);
}
