/*
 * Runs the colour panel: three sliders form an HSV seed colour, which goes to the panel's style
 * sheet and then, through a look-and-feel change, to the whole top-level component. Two things
 * close the panel: a 100 ms timer that reads the pointer state kept by the enter and exit
 * handlers, and focus changes, which close it later once the focus is really gone. Both end in
 * close, which detaches and deletes the panel. Painting draws a hue strip, captions and a gradient
 * border that brightens on hover and press.
 */
#include "shell/ColorShifter.h"

#include "ui/StyleSheet.h"

namespace
{
void setUpSlider (juce::Slider& slider, double minimum, double maximum, double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (minimum, maximum, 0.0);
    slider.setValue (juce::jlimit (minimum, maximum, value), juce::dontSendNotification);
}
} // namespace

ColorShifter::ColorShifter (juce::Colour seed)
{
    // Nested listening makes enter, exit and drag on any slider reach the panel's own handlers
    // too.
    addMouseListener (this, true);

    setUpSlider (colourSlider, 0.0, 1.0, seed.getHue());
    setUpSlider (saturationSlider, 0.1, 0.66, seed.getSaturation());
    setUpSlider (brightnessSlider, 0.05, 0.95, seed.getBrightness());

    for (auto* slider : { &colourSlider, &saturationSlider, &brightnessSlider })
    {
        slider->addListener (this);
        addAndMakeVisible (slider);
    }

    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setSize (150, 150);
    startTimer (100);
}

ColorShifter::~ColorShifter()
{
    stopTimer();
    removeMouseListener (this);
    for (auto* slider : { &colourSlider, &saturationSlider, &brightnessSlider })
        slider->removeListener (this);
}

juce::Colour ColorShifter::getColour() const
{
    return juce::Colour::fromHSV ((float) colourSlider.getValue(), (float) saturationSlider.getValue(),
                                  (float) brightnessSlider.getValue(), 1.0f);
}

void ColorShifter::applyColour()
{
    const auto colour = getColour();
    repaint();

    // With any other look-and-feel the seed stays as it is, but the editor is still told to
    // refresh.
    if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        style->setSeedColour (colour);

    // The whole editor takes the new palette at once.
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void ColorShifter::sliderValueChanged (juce::Slider*)
{
    applyColour();
}

void ColorShifter::mouseDrag (const juce::MouseEvent&)
{
    applyColour();
}

void ColorShifter::mouseEnter (const juce::MouseEvent&)
{
    // Because children's events arrive here as well, moving from the panel onto a slider ends with
    // an enter, so pointerInside stays true.
    pointerSeen = true;
    pointerInside = true;
}

void ColorShifter::mouseExit (const juce::MouseEvent&)
{
    pointerSeen = true;
    pointerInside = false;
}

void ColorShifter::checkPointer()
{
    // The pointer may have arrived without an enter event reaching the
    // panel yet (it was over a child when the panel opened).
    if (! pointerSeen && isMouseOver (true))
        pointerSeen = pointerInside = true;

    // Nothing seen yet, or the last event an enter: the panel stays. Seen and last event an exit:
    // it closes.
    if (! pointerSeen || pointerInside)
        return;

    close();
}

void ColorShifter::close()
{
    // The timer stops before deletion, so no tick reaches a deleted panel.
    stopTimer();

    // Deleting here is safe: nothing of the panel is touched afterwards.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    // The panel deletes itself, so each caller returns right after close without touching members.
    delete this;
}

void ColorShifter::focusLost (FocusChangeType)
{
    closeUnlessFocused();
}

void ColorShifter::focusOfChildComponentChanged (FocusChangeType)
{
    closeUnlessFocused();
}

void ColorShifter::closeUnlessFocused()
{
    if (hasKeyboardFocus (true))
        return;

    // Not from inside the focus change: once the call has returned, and only
    // when the focus has not come back meanwhile.
    juce::Component::SafePointer<ColorShifter> safe (this);
    // The SafePointer becomes null if the timer deleted the panel first, and the deferred call
    // then does nothing.
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* panel = safe.getComponent())
            if (! panel->hasKeyboardFocus (true))
                panel->close();
    });
}

void ColorShifter::resized()
{
    const int w = getWidth();
    // The height less 8 px is split into three rows, and each 15 px slider starts half a row down
    // plus 4. Example: a height of 150 gives rows of about 47.3 and sliders at y 27, 75 and 122.
    const float rowHeight = (float) (getHeight() - 8) / 3.0f;
    colourSlider.setBounds (10, (int) (rowHeight * 0.5f + 4.0f), w - 20, 15);
    saturationSlider.setBounds (10, (int) (rowHeight * 1.5f + 4.0f), w - 20, 15);
    brightnessSlider.setBounds (10, (int) (rowHeight * 2.5f + 4.0f), w - 20, 15);
    repaint();
}

void ColorShifter::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));

    // A hue strip under the hue slider: red through every hue back to red.
    const auto strip = juce::Rectangle<int> (colourSlider.getX(), colourSlider.getBottom(), colourSlider.getWidth(), 4);
    // The stops are red at both ends and at each tenth of the panel width, each rotated a further
    // 0.1 in hue; the strip shows the part that lies under the slider.
    juce::ColourGradient hues (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, (float) getWidth(), 0.0f, false);
    for (int i = 1; i <= 9; ++i)
        hues.addColour ((double) i / 10.0, juce::Colours::red.withRotatedHue ((float) i / 10.0f));
    g.setGradientFill (hues);
    g.fillRect (strip);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    const std::pair<juce::Slider*, const char*> captions[] = { { &colourSlider, "Color" },
                                                               { &saturationSlider, "Saturation" },
                                                               { &brightnessSlider, "Brightness" } };
    for (const auto& [slider, text] : captions)
        g.drawText (text, slider->getX(), slider->getY() - 14, slider->getWidth(), 12, juce::Justification::centred, true);

    if (getWidth() < 8 || getHeight() < 8)
        return;

    auto top = findColour (StyleSheet::highlightColourId).withMultipliedBrightness (0.5f);
    // The bottom hue turns with the width: 150 px rotates it by 0.01.
    auto bottom = findColour (StyleSheet::panelColourId).withRotatedHue ((float) getWidth() / 15000.0f);

    // Press and hover multiply together: both at once take the top to 0.5 × 1.2 × 1.4 = 0.84 of
    // the highlight's brightness.
    if (isMouseButtonDown (true))
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }

    if (isMouseOver (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) getHeight(), false));
    g.drawRect (getLocalBounds(), 2);
}
