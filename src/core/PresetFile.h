#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Reading and writing preset files (".fx": the XML form of one "Preset" tree).

    Preset files come from anywhere (the user's folders, packs, the online
    service), so the reader trusts nothing: it takes at most `maxFileBytes`,
    passes the text through XmlTextCheck before JUCE's XML parser sees it
    (which refuses document type declarations, nesting deeper than
    `maxNestingDepth`, and every damaged shape the parser could loop on or
    read past the end of), and accepts only a "Preset" root with at least one
    child element.
    A refused file is never changed, moved or deleted.

    The writer replaces a file only after the whole new content was written
    (through a temporary file beside it), so a failed or interrupted write
    leaves the previous file as it was.

    Any thread; everything here allocates and does file I/O. */
namespace PresetFile
{
    /** Largest preset file taken, in bytes. */
    constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    /** Deepest element nesting taken (the root is depth 1). Saved presets
        reach about 6. */
    constexpr int maxNestingDepth = 64;

    /** The tree in `file`, or an invalid tree; `problem` (when given) then
        gets a short reason ("missing", "empty", "too large", "not a preset"
        ...). */
    juce::ValueTree read (const juce::File& file, juce::String* problem = nullptr);

    /** The same for the text of a file. */
    juce::ValueTree parse (const juce::String& text, juce::String* problem = nullptr);

    /** Writes the XML of `preset` to `target` through a temporary file and
        sets its modification time to now. The target's folder is created.
        Returns false (and leaves any old target untouched) on failure. */
    bool write (const juce::ValueTree& preset, const juce::File& target);
} // namespace PresetFile
