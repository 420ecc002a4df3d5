#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The panels the editor header opens or holds that are built elsewhere:
    the modulation strip, the preset save panel, the preset browser and the
    account window. Each maker returns a new component of the panel's size
    (the caller owns it); until a panel exists, a `PanelStandIn` of that size
    takes its place and says what will be there. Message thread. */
namespace HeaderPanels
{
/** The "Automation & Mods" strip under the product component (its width is
    set by the header; 150 px high). */
juce::Component* makeModulationStrip (InternalPlugin* processor);
/** The "Save Preset" panel (300 x 420, a `PresetSavePanel`). */
juce::Component* makePresetSavePanel (InternalPlugin* processor);
/** The preset browser (550 x 600). */
juce::Component* makePresetBrowser (InternalPlugin* processor);
/** The "My Account" window (640 x 422). */
juce::Component* makeAccountPanel (InternalPlugin* processor);
} // namespace HeaderPanels

/** A placeholder of a panel's size: its title and a line saying what the
    panel will hold, on the panel colour. Message thread. */
class PanelStandIn : public ColorShiftingComponent
{
public:
    PanelStandIn (const juce::String& title, const juce::String& description, int width, int height);

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getDescription() const noexcept { return description; }

    void paint (juce::Graphics&) override;

private:
    juce::String title, description;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelStandIn)
};
