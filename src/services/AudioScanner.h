#pragma once

#include <juce_core/juce_core.h>

class LibraryManager;

/** Walks folders for audio files ("Audio Scanner") and records each file the
    format manager can read: shorter than a minute as a sample, longer as a
    track. Files directly inside a folder named "Vastrel" and previews (names
    ending in "_p") are skipped.

    The library's lock is taken per file, not for the whole walk, so lookups
    on the message thread never wait for a long scan. Owned by its manager;
    stopped cooperatively (the walk looks at `threadShouldExit` before every
    file). */
class AudioScanner : public juce::Thread
{
public:
    AudioScanner (LibraryManager& manager, juce::Array<juce::File> folders);
    ~AudioScanner() override;

    void run() override;

    /** The folders of this scan, in order. */
    const juce::Array<juce::File>& getFolders() const noexcept { return folders; }

private:
    void scanFile (const juce::File& file);

    LibraryManager& manager;
    const juce::Array<juce::File> folders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioScanner)
};
