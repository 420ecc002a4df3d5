/*
 * Walks the given folders recursively on its own thread. Every file the manager's format manager
 * can open with a positive sample rate is filed as a track or a sample, by its length in seconds.
 * The walk checks threadShouldExit before each folder and each file, so the destructor's signal
 * stops it within one file and the wait then returns.
 */
#include "services/AudioScanner.h"

#include "services/LibraryManager.h"

AudioScanner::AudioScanner (LibraryManager& m, juce::Array<juce::File> foldersToScan)
    : juce::Thread ("Audio Scanner"), manager (m), folders (std::move (foldersToScan))
{
}

AudioScanner::~AudioScanner()
{
    signalThreadShouldExit();
    // -1 waits without a limit, because run keeps calling into the manager until it returns.
    waitForThreadToExit (-1);
}

void AudioScanner::run()
{
    const auto wildcard = manager.formatManager.getWildcardForAllFormats();

    for (const auto& folder : folders)
    {
        if (threadShouldExit())
            return;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, wildcard, juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            if (threadShouldExit())
                return;

            scanFile (entry.getFile());
        }
    }
}

void AudioScanner::scanFile (const juce::File& file)
{
    // Only files directly in a "Vastrel" folder are left out; previews too.
    if (file.getParentDirectory().getFileName() == "Vastrel" || file.getFileNameWithoutExtension().endsWith ("_p"))
        return;

    double seconds = 0.0;
    {
        std::unique_ptr<juce::AudioFormatReader> reader (manager.formatManager.createReaderFor (file));

        if (reader == nullptr || ! (reader->sampleRate > 0.0))
            return;

        // Example: 2,646,000 samples at 44100 Hz give 60.0 seconds.
        seconds = (double) reader->lengthInSamples / reader->sampleRate;
    }

    // Compared as a number (a header may claim any length): whole seconds
    // from trackSeconds on make a track.
    if (seconds >= (double) LibraryManager::trackSeconds)
        manager.addTrackFile (file);
    else
        manager.addSampleFile (file);
}
