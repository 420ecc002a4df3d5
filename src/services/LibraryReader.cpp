/*
 * Runs the catalogue read on its own thread. When the read completes, it clears the per-run server
 * marks and sets `loaded` under the manager's lock, then wakes waiters and notifies listeners.
 */
#include "services/LibraryReader.h"

#include "services/LibraryManager.h"

LibraryReader::LibraryReader (LibraryManager& m) : juce::Thread ("Library Reader"), manager (m)
{
}

LibraryReader::~LibraryReader()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void LibraryReader::run()
{
    const bool complete = manager.readCatalogue (this);

    if (complete)
    {
        // "checkedServer" marks live for one run: the service is asked again.
        const juce::ScopedLock sl (manager.lock);
        manager.clearCheckedServer (manager.root.getChildWithName ("Packs"));
        manager.clearCheckedServer (manager.root.getChildWithName ("AudioPacks"));
        manager.loaded = true;
    }

    // Signalled whether or not the read completed.
    manager.catalogueRead.signal();

    if (complete)
        manager.sendChangeMessage();
}
