// SearchLayout: the local search through the preset folders, on the search
// thread.
#include "shell/SearchLayout.h"

#include "core/InternalPlugin.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/SearchLayoutKeys.h"
#include "shell/SearchLayoutThreads.h"

#include <set>

using namespace SearchLayoutKeys;

namespace
{
/** Whether the text of property `key` of `tree` contains `text`, ignoring case. */
bool fieldContains (const juce::ValueTree& tree, const juce::Identifier& key, const juce::String& text)
{
    return tree[key].toString().containsIgnoreCase (text);
}
} // namespace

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
    if (searchPresetRecords (presets, text) && searchUnrecordedPresetFiles (presets, text))
        searchPacks (text);

    postResultsChanged();
}

bool SearchLayout::searchPresetRecords (const juce::ValueTree& presets, const juce::String& text)
{
    const auto downloads = downloadsFolder.get();

    for (const auto& preset : presets)
    {
        // Checked before every record, matching or not, so that a newer
        // search or closing the browser never waits for a whole walk.
        if (newerSearchOrExit())
            return false;

        if (! preset.isValid())
            continue;

        const bool matches = text.isEmpty() || fieldContains (preset, nameKey, text)
                             || fieldContains (preset, packKey, text) || fieldContains (preset, titleKey, text)
                             || fieldContains (preset, tagsKey, text) || fieldContains (preset, producerKey, text);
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
    return true;
}

bool SearchLayout::searchUnrecordedPresetFiles (const juce::ValueTree& presets, const juce::String& text)
{
    // Preset files on disk that have no record yet (never loaded, saved or
    // downloaded through the catalogue) are found by their names, so that
    // every preset the user can load can also be searched for.
    if (shared == nullptr || shared->getLibraryManager() == nullptr)
        return true;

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
                return false;

            if (! recorded.insert (name.toLowerCase()).second)
                continue;

            const juce::ValueTree file ("Preset", { { nameKey, name }, { packKey, folder } });
            if (text.isEmpty() || fieldContains (file, nameKey, text) || fieldContains (file, packKey, text))
                addPresetToResults (folder.isNotEmpty() ? folder : userPack, file, false);
        }
    }
    return true;
}

void SearchLayout::searchPacks (const juce::String& text)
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

        if (text.isEmpty() || fieldContains (pack, nameKey, text) || fieldContains (pack, packNameKey, text)
            || fieldContains (pack, producerKey, text))
            addPackToResults (pack);
    }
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
