/*
 * Examines each plug-in file in this process by asking its format for every type, then reports
 * success.
 */
#include "shared/CustomPluginScanner.h"

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    format.findAllTypesForFile (result, fileOrIdentifier);
    return true;
}
