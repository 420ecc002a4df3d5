#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

/** "Available Plugins": the plug-ins the system can host (the shared data's
    list and formats) in JUCE's list editor, for scanning and removing entries.
    Always on top, with only a close button; closing it deletes it, so the
    creator keeps no pointer. Several may be open at once. Plug-ins that crashed
    a scan are remembered in settingsFolder / "RecentlyCrashedPluginsList".
    Message thread. */
class PluginListWindow : public juce::DocumentWindow
{
public:
    /** Opens the window on the desktop. Takes the shared data for its life;
        must not be called while the shared data is being built. */
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;

private:
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
