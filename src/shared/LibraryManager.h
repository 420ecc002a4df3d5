#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/** The process-wide catalogue of content: audio samples and tracks found on
    disk, preset records and packs per product, audio packs.

    This build keeps the catalogue in memory only: the trees start empty,
    nothing is read from or written to the library folder, no folder is
    scanned and the online service is never asked.

    Owned by the shared data object. Threads: any, under `lock`. */
class LibraryManager : public juce::ChangeBroadcaster
{
public:
    LibraryManager();
    ~LibraryManager() override;

    /** The tree of preset records of `product` (a child of "Presets", made
        when missing); "Samples" for the "Grainhold" product. Takes `lock`. */
    juce::ValueTree getPresetTree (const juce::String& product);

    /** The record in `getPresetTree (product)` whose "name" is `presetName`;
        invalid when there is none. Takes `lock`. */
    juce::ValueTree findPreset (const juce::String& product, const juce::String& presetName);

    /** "Library", holding "AudioPacks", "Packs", "Presets", "Samples", "Tracks". */
    juce::ValueTree root { "Library" };
    juce::ValueTree samples { "Samples" };
    juce::ValueTree tracks { "Tracks" };
    juce::ValueTree presets { "Presets" };
    juce::ValueTree packs { "Packs" };
    juce::ValueTree audioPacks { "AudioPacks" };
    juce::ValueTree searchResults { "searchResults" };

    /** User folders of audio content. */
    juce::StringArray pathList;

    /** Set once the stored catalogue has been read (at once here: nothing is stored). */
    std::atomic<bool> loaded { false };

    /** Guards the catalogue trees. Re-entrant. */
    juce::CriticalSection lock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
