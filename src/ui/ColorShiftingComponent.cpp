/*
 * Derives a component's colours from its parent's through one hue, saturation and brightness
 * shift, and gates timer-driven refreshes on whether the component is on screen. A refused refresh
 * sets a private flag. catchUpIfRefreshSkipped later clears that flag and calls the virtual
 * catchUpWithModel once the component is ready again.
 */
#include "ui/ColorShiftingComponent.h"

#include "services/MySharedData.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

#include <utility>

ColorShiftingComponent::ColorShiftingComponent()
    : sharedData (getSharedData())
{
}

ColorShiftingComponent::~ColorShiftingComponent()
{
    sharedData.reset();
}

juce::Colour ColorShiftingComponent::shift (juce::Colour c) const
{
    // The hue turns by hueShift, then saturation and brightness are multiplied; with the defaults
    // one level takes brightness 0.8 to 0.76.
    return c.withRotatedHue (hueShift)
            .withMultipliedSaturation (saturationFactor)
            .withMultipliedBrightness (brightnessFactor);
}

void ColorShiftingComponent::shiftColours()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    // The parent's colour as it answers itself: its own, else its look-and-feel's.
    const auto parentColour = [parent] (int id) { return parent->findColour (id, false); };
    // Parent look-ups pass false, so colours come from the parent itself or its look-and-feel,
    // never from the parent's own ancestors.
    const auto shifted = [&] (int id) { return shift (parentColour (id)); };

    // When this seed already equals the shifted parent seed, every other colour is taken as
    // current, which keeps repeated paints from redoing all the setColour calls.
    if (shifted (StyleSheet::seedColourId) == findColour (StyleSheet::seedColourId))
        return;

    for (int id : { StyleSheet::seedColourId, StyleSheet::panelColourId, StyleSheet::highlightColourId,
                    StyleSheet::backgroundColourId, StyleSheet::contrastColourId, StyleSheet::deepColourId,
                    StyleSheet::accentGlazeColourId, StyleSheet::accentLightColourId })
        setColour (id, shifted (id));

    // The two text colours are shifted once and reused for each widget's text id below.
    const auto text = shifted (StyleSheet::textColourId);
    const auto textAlt = shifted (StyleSheet::textAltColourId);
    setColour (StyleSheet::textColourId, text);
    setColour (StyleSheet::textAltColourId, textAlt);

    using namespace juce;
    setColour (ComboBox::outlineColourId, shifted (ComboBox::outlineColourId));
    setColour (ComboBox::textColourId, text);

    setColour (ListBox::backgroundColourId, shifted (ListBox::backgroundColourId));
    setColour (ListBox::outlineColourId, shifted (ListBox::outlineColourId));
    setColour (ListBox::textColourId, text);

    for (int id : { Slider::backgroundColourId, Slider::thumbColourId, Slider::trackColourId,
                    Slider::rotarySliderFillColourId, Slider::rotarySliderOutlineColourId })
        setColour (id, shifted (id));
    setColour (Slider::textBoxTextColourId, text);
    for (int id : { Slider::textBoxBackgroundColourId, Slider::textBoxHighlightColourId, Slider::textBoxOutlineColourId })
        setColour (id, shifted (id));

    // Text editors and labels take shifted style-sheet colours instead of their own ids, so they
    // follow the panel's background, contrast and highlight.
    setColour (TextEditor::backgroundColourId, shifted (StyleSheet::backgroundColourId));
    setColour (TextEditor::textColourId, text);
    setColour (TextEditor::highlightColourId, text.withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, textAlt);
    setColour (TextEditor::focusedOutlineColourId, shifted (StyleSheet::contrastColourId));
    setColour (TextEditor::outlineColourId, shifted (StyleSheet::highlightColourId));

    setColour (Label::backgroundColourId, shifted (StyleSheet::backgroundColourId));
    setColour (Label::textColourId, text);
    setColour (Label::outlineColourId, Colours::transparentBlack);
}

bool ColorShiftingComponent::isReadyToRepaint()
{
    auto* peer = getPeer();

    const bool ready = peer != nullptr && peer->getNativeHandle() != nullptr
                       && juce::Time::getApproximateMillisecondCounter() > 500 && sharedData != nullptr
                       && UiSession::get (*sharedData).isEditorShowingFor (*this) && getWidth() > 0 && getHeight() > 0;
    // Each refusal is remembered so that catchUpIfRefreshSkipped can redo the work later.
    if (! ready)
        refreshRefused = true;
    return ready;
}

void ColorShiftingComponent::catchUpIfRefreshSkipped()
{
    // The flag is cleared before readiness is checked. If the component is still not ready,
    // isReadyToRepaint sets the flag again, so a pending catch-up is not lost.
    if (! std::exchange (refreshRefused, false))
        return;

    if (isReadyToRepaint())
        catchUpWithModel();
}
