/*
 * Creates the preset-search thread; its destructor signals it and waits for it, with no timeout.
 */
#include "core/InternalPluginPresetSearcher.h"

InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& o)
    : juce::Thread ("Preset Searching"),
      owner (o)
{
    juce::ignoreUnused (owner);
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}
