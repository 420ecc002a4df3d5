#include "core/InternalPlugin.h"

// The host chunk. This build writes the meta properties in a "state" tree and
// reads nothing back; the plug-in state node is written by the host-state code.

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree root ("state");
    {
        const juce::ScopedLock sl (stateLock);
        root.copyPropertiesFrom (meta, nullptr);
    }

    juce::MemoryOutputStream out (destData, false);
    root.writeToStream (out);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    juce::ignoreUnused (data, sizeInBytes);
}
