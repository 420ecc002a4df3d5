/*
 * Builds the in-memory content catalogue and answers preset lookups under its re-entrant lock.
 */
#include "shared/LibraryManager.h"

LibraryManager::LibraryManager()
{
    // Each tree is inserted at index 0, so root ends up ordered AudioPacks, Packs, Presets,
    // Samples, Tracks.
    for (auto* tree : { &tracks, &samples, &presets, &packs, &audioPacks })
        root.addChild (*tree, 0, nullptr);

    loaded = true;
}

LibraryManager::~LibraryManager() = default;

juce::ValueTree LibraryManager::getPresetTree (const juce::String& product)
{
    const juce::ScopedLock sl (lock);

    if (product == "Grainhold")
        return samples;

    // An empty product name gives an invalid tree instead of creating an unnamed child.
    if (product.isEmpty())
        return {};

    return presets.getOrCreateChildWithName (product, nullptr);
}

juce::ValueTree LibraryManager::findPreset (const juce::String& product, const juce::String& presetName)
{
    const juce::ScopedLock sl (lock);
    return getPresetTree (product).getChildWithProperty ("name", presetName);
}
