/*
 * Builds the "Available Plugins" window around JUCE's plug-in list component, showing and scanning
 * the shared known list, and frees itself when its close button is pressed.
 */
#include "shared/PluginListWindow.h"

#include "shared/SharedHeader.h"
#include "shared/FrameworkLook.h"

PluginListWindow::PluginListWindow (juce::AudioPluginFormatManager& formats, juce::KnownPluginList& list)
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (FrameworkColourIds::backgroundColourId),
                            juce::DocumentWindow::closeButton)
{
    setTitleBarTextCentred (false);
    setColour (juce::DocumentWindow::textColourId, juce::LookAndFeel::getDefaultLookAndFeel().findColour (FrameworkColourIds::accentColourId));

    // Plug-ins that crashed the last scan are remembered here and skipped.
    const auto deadMansPedal = settingsFolder.getChildFile ("RecentlyCrashedPluginsList");

    // The window owns the component, so the component is destroyed with the window, while the
    // format manager and list it refers to must outlive both.
    setContentOwned (new juce::PluginListComponent (formats, list, deadMansPedal, nullptr, true), true);
    setResizable (true, false);
    setUsingNativeTitleBar (false);
    setAlwaysOnTop (true);
    centreWithSize (600, 400);
    setVisible (true);
}

PluginListWindow::~PluginListWindow() = default;

void PluginListWindow::closeButtonPressed()
{
    // The window frees itself, so it must be created with new, and nothing may touch it after this
    // returns.
    delete this;
}
