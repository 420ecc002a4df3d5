/*
 * Builds the panels the editor header opens, each as a new component the caller owns, for the
 * given processor. `PanelStandIn` paints a rounded panel-coloured placeholder with its title above
 * a smaller, dimmer description. Only the save-panel maker checks for a null processor.
 */
#include "shell/HeaderPanels.h"

#include "core/InternalPlugin.h"
#include "modulation_editor/ModRow.h"
#include "shell/AccountUI.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/PresetSavePanel.h"
#include "ui/StyleSheet.h"

PanelStandIn::PanelStandIn (const juce::String& titleText, const juce::String& descriptionText, int width, int height)
    : title (titleText), description (descriptionText)
{
    setName (titleText);
    setSize (width, height);
}

void PanelStandIn::paint (juce::Graphics& g)
{
    shiftColours();

    // The inset keeps the 1 px outline, drawn on the same rectangle, from being clipped at the
    // component edge.
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (findColour (StyleSheet::contrastColourId));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);

    auto text = getLocalBounds().reduced (12);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (15.0f));
    g.drawText (title, text.removeFromTop (24), juce::Justification::centredLeft);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.setFont (juce::Font (12.0f));
    // The description gets one line per 16 px left under the 24 px title, at least one; e.g. a 420
    // px-high panel leaves 396 - 24 = 372 px, so up to 23 lines.
    g.drawFittedText (description, text, juce::Justification::topLeft, juce::jmax (1, text.getHeight() / 16));
}

namespace HeaderPanels
{
juce::Component* makeModulationStrip (InternalPlugin* processor)
{
    return new ModRow (processor);
}

juce::Component* makePresetSavePanel (InternalPlugin* processor)
{
    if (processor == nullptr)
        return new PanelStandIn ("Save Preset", "No processor to save.", 300, 420);
    return new PresetSavePanel (processor);
}

juce::Component* makePresetBrowser (InternalPlugin* processor)
{
    return new PresetBrowserLayout (processor);
}

juce::Component* makeAccountPanel (InternalPlugin* processor)
{
    return new AccountUI (processor);
}
} // namespace HeaderPanels
