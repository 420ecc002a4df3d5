#pragma once

#include "core/InternalPlugin.h"

/** Background preset search of a processor ("Preset Searching"). This build
    holds the thread only; it has nothing to search and returns at once. Owned
    by its processor, which stops it before it goes. */
class InternalPlugin::PresetSearcher : public juce::Thread
{
public:
    explicit PresetSearcher (InternalPlugin& owner);
    ~PresetSearcher() override;

    void run() override {}

private:
    InternalPlugin& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSearcher)
};
