#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The custom scanner of the shared hosted-plug-in list.

    This build examines each file in the calling process with the format
    itself; a plug-in that crashes while it is examined takes the process with
    it. Called on the scanning thread. */
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    CustomPluginScanner() = default;

    /** Adds the types `format` finds in `fileOrIdentifier` to `result`.
        Always returns true (the file was examined). */
    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};
