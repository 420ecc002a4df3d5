// SearchLayout: the local search through the preset folders, on the search
// thread.
#include "shell/SearchLayout.h"

#include "core/InternalPlugin.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/SearchLayoutKeys.h"
#include "shell/SearchLayoutListIndex.h"
#include "shell/SearchLayoutThreads.h"

#include <algorithm>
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

/** A preset the local search found, the pack it is listed under and its key. */
struct SearchLayout::LocalFind
{
    juce::String packName;
    juce::ValueTree item;
    LocalKey key;
};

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

    // The content library answers lookups only once its catalogue is read
    // (waiting up to 10 s), and its reader needs the library's lock, which
    // the walk holds: so the reader goes first, and a newer search or closing
    // the browser is looked for between short waits.
    if (auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr)
        for (int waitedMs = 0; waitedMs < 10000 && ! library->catalogueRead.wait (50); waitedMs += 50)
            if (newerSearchOrExit())
                return;

    // The records are the catalogue's from the first folder rescan on, and
    // the rescan this browser started may still run: the walk takes them
    // now, not the ones the processor kept before, which hold only what it
    // happened to look up and lack the catalogue's presets and packs.
    processor->takeCatalogueRecords();

    const juce::ScopedLock rl (getResultsLock());
    const juce::ScopedLock ll (processor->getRecordsLock());

    const auto presets = processor->presetsTree.createCopy();
    std::vector<LocalFind> finds;
    if (findPresetRecords (presets, text, finds) && findUnrecordedPresetFiles (presets, text, finds)
        && addLocalFinds (finds))
        searchPacks (text);

    postResultsChanged();
}

bool SearchLayout::findPresetRecords (const juce::ValueTree& presets, const juce::String& text,
                                      std::vector<LocalFind>& finds)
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

        finds.push_back (
            { packName, preset, { preset[nameKey].toString(), path, packName, preset[idKey].toString() } });
    }
    return true;
}

bool SearchLayout::findUnrecordedPresetFiles (const juce::ValueTree& presets, const juce::String& text,
                                              std::vector<LocalFind>& finds)
{
    // Preset files on disk that have no record yet (never loaded, saved or
    // downloaded through the catalogue) are found by their names, so that
    // every preset the user can load can also be searched for. A file is
    // listed under its formatted name, the one it is loaded by and the preset
    // box shows, whether or not a rescan has renamed it yet (machine-wide
    // files keep their names for good).
    if (shared == nullptr || shared->getLibraryManager() == nullptr)
        return true;

    auto* library = shared->getLibraryManager();
    std::set<juce::String> recorded;
    for (const auto& preset : presets)
        recorded.insert (formatPresetName (preset[nameKey].toString()).toLowerCase());

    std::vector<LocalFind> files;
    auto folders = library->getPackFolderNames (processorName);
    folders.insert (0, {});
    for (const auto& folder : folders)
    {
        for (const auto& fileName : library->getPresetNamesInPack (processorName, folder))
        {
            if (newerSearchOrExit())
                return false;

            const auto name = formatPresetName (fileName);
            if (isSafeDataFileName (name) && recorded.count (name.toLowerCase()) == 0)
            {
                const auto packName = folder.isNotEmpty() ? folder : userPack;
                files.push_back ({ packName,
                                   juce::ValueTree ("Preset", { { nameKey, name }, { packKey, folder } }),
                                   { name, {}, packName, {} } });
            }
        }
    }

    // One file per name (ignoring case), the same one whichever order the
    // folders were read in: the first in the order of the keys.
    std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b) { return a.key < b.key; });
    for (auto& file : files)
    {
        if (! recorded.insert (file.key.name.toLowerCase()).second)
            continue;

        if (text.isEmpty() || fieldContains (file.item, nameKey, text) || fieldContains (file.item, packKey, text))
            finds.push_back (std::move (file));
    }
    return true;
}

bool SearchLayout::addLocalFinds (std::vector<LocalFind>& finds)
{
    // The records come in the order they were made (loaded, downloaded, read
    // from the catalogue) and the files in the order of their folders; the
    // results take the order of the processor's preset names instead, so
    // that every opening lists the same presets in the same rows.
    std::stable_sort (finds.begin(), finds.end(), [] (const auto& a, const auto& b) { return a.key < b.key; });

    for (const auto& find : finds)
    {
        if (newerSearchOrExit())
            return false;

        addLocalPresetToResults (find.packName, find.item, find.key);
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
