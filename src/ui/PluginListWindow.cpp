/*
 * Opens a self-deleting window holding JUCE's plug-in list editor over the shared data's formats
 * and known list; without shared data it opens empty.
 */
#include "ui/PluginListWindow.h"

#include "services/MySharedData.h"
#include "shared/FrameworkLook.h"
#include "shared/SharedHeader.h"

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow (
        "Available Plugins",
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      sharedData (getSharedData())
{
    jassert (sharedData != nullptr);

    if (sharedData != nullptr)
    {
        auto* list =
            new juce::PluginListComponent (sharedData->pluginFormats, sharedData->knownPluginList,
                                           settingsFolder.getChildFile ("RecentlyCrashedPluginsList"), nullptr, true);
        // Scans run on a scanning thread, so the window stays responsive while
        // the scanner's child examines each file.
        list->setNumberOfThreadsForScanning (1);
        setContentOwned (list, true);
    }

    setVisible (true);
    setAlwaysOnTop (true);
    // Adds 20 px each way to the size the content gave it.
    setSize (getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);

    auto& look = getLookAndFeel();
    setBackgroundColour (look.findColour (FrameworkColourIds::backgroundColourId));
    setColour (juce::DocumentWindow::textColourId, look.findColour (FrameworkColourIds::accentColourId));
}

PluginListWindow::~PluginListWindow()
{
    // Deletes the list now, while sharedData, whose list and formats it refers to, is still alive;
    // the base class would only drop it after the members are gone.
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    // Nothing may touch the window after this.
    delete this;
}
