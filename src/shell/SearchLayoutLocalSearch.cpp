// SearchLayout: the local search through the preset folders, on the search
// thread.
#include "shell/SearchLayout.h"

#include "core/InternalPlugin.h"
#include "shared/LibraryManager.h"
#include "shared/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/SearchLayoutKeys.h"
#include "shell/SearchLayoutThreads.h"

#include <set>

using namespace SearchLayoutKeys;

void SearchLayout::runLocalSearch()
{
    if (juce::Thread::getCurrentThread() != searchThread.get())
    {
        pendingLocalSearch.exchange (1);
        if (! searchThread->isThreadRunning())
            searchThread->startThread();

        // A request made while a pass was ending is served by the timer.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread() && ! isTimerRunning())
            startTimer (33);
        return;
    }

    juce::String text;
    {
        const juce::ScopedLock ql (localQueryLock);
        if (! localOn)
            return;
        text = localText;
    }

    if (processor == nullptr)
        return;

    const juce::ScopedLock rl (getResultsLock());
    const juce::ScopedLock ll (processor->getRecordsLock());

    const auto presets = processor->presetsTree.createCopy();
    const auto downloads = downloadsFolder.get();

    const auto contains = [&text] (const juce::ValueTree& tree, const juce::Identifier& key)
    {
        return tree[key].toString().containsIgnoreCase (text);
    };

    bool stopped = false;
    for (const auto& preset : presets)
    {
        // Checked before every record, matching or not, so that a newer
        // search or closing the browser never waits for a whole walk.
        if (newerSearchOrExit())
        {
            stopped = true;
            break;
        }

        if (! preset.isValid())
            continue;

        const bool matches = text.isEmpty() || contains (preset, nameKey) || contains (preset, packKey)
                             || contains (preset, titleKey) || contains (preset, tagsKey) || contains (preset, producerKey);
        if (! matches)
            continue;

        auto packName = preset[packKey].toString();
        if (packName.isEmpty())
            packName = userPack;

        const auto path = preset[pathKey].toString().replaceCharacter ('\\', juce::File::getSeparatorChar());
        if (juce::File::isAbsolutePath (path))
        {
            const juce::File file (path);
            if (file.isAChildOf (downloads))
            {
                if (! file.existsAsFile())
                    continue;
                packName = packNameFromPath (file.getFullPathName(), packName);
            }
        }

        addPresetToResults (packName, preset, false);
    }

    // Preset files on disk that have no record yet (never loaded, saved or
    // downloaded through the catalogue) are found by their names, so that
    // every preset the user can load can also be searched for.
    if (! stopped && shared != nullptr && shared->getLibraryManager() != nullptr)
    {
        auto* library = shared->getLibraryManager();
        std::set<juce::String> recorded;
        for (const auto& preset : presets)
            recorded.insert (preset[nameKey].toString().toLowerCase());

        auto folders = library->getPackFolderNames (processorName);
        folders.insert (0, {});
        for (const auto& folder : folders)
        {
            for (const auto& name : library->getPresetNamesInPack (processorName, folder))
            {
                if (newerSearchOrExit())
                {
                    stopped = true;
                    break;
                }

                if (! recorded.insert (name.toLowerCase()).second)
                    continue;

                const juce::ValueTree file ("Preset", { { nameKey, name }, { packKey, folder } });
                if (text.isEmpty() || contains (file, nameKey) || contains (file, packKey))
                    addPresetToResults (folder.isNotEmpty() ? folder : userPack, file, false);
            }

            if (stopped)
                break;
        }
    }

    if (! stopped)
    {
        const auto packs = [this]
        {
            auto tree = processor->getPacks();
            const juce::ScopedLock sl (processor->getRecordsLock());
            return tree.createCopy();
        }();

        for (const auto& pack : packs)
        {
            if (! pack.isValid())
                continue;
            if (newerSearchOrExit())
                break;

            if (text.isEmpty() || contains (pack, nameKey) || contains (pack, packNameKey) || contains (pack, producerKey))
                addPackToResults (pack);
        }
    }

    postResultsChanged();
}

juce::String SearchLayout::packNameFromPath (const juce::String& path, const juce::String& fallback) const
{
    // Only called for files inside the downloads folder: a file of the
    // service's media tree takes the folder two levels below the media root
    // (M/a/b/c/file gives "b"), any other file its own folder's name.
    const juce::File file (path);
    auto media = downloadsFolder.get().getChildFile ("API").getChildFile ("Media");
    if (! file.isAChildOf (media))
        media = commonDownloadsFolder.get().getChildFile ("API").getChildFile ("Media");

    if (! file.isAChildOf (media))
    {
        const auto parent = file.getParentDirectory().getFileName();
        return parent.isNotEmpty() ? parent : fallback;
    }

    auto step = file;
    while (step.getParentDirectory() != step && step.getParentDirectory().getParentDirectory() != media)
        step = step.getParentDirectory();

    return step.getFileName().isNotEmpty() ? step.getFileName() : fallback;
}
