#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** "Available Plugins": a window listing the plug-ins the system can host, with
    JUCE's list component for scanning and removing entries. Always on top. It
    deletes itself when closed; the creator keeps no pointer. Message thread. */
class PluginListWindow : public juce::DocumentWindow
{
public:
    PluginListWindow (juce::AudioPluginFormatManager& formats, juce::KnownPluginList& list);
    ~PluginListWindow() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
