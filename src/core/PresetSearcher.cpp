#include "core/PresetSearcher.h"

#include "core/PresetFile.h"
#include "core/PresetKeys.h"
#include "core/PresetLibrary.h"
#include "services/LibraryManager.h"
#include "shared/SharedHeader.h"

#include <map>
#include <set>
#include <vector>

using namespace presetKeys;

namespace
{
constexpr int timerIntervalMs = 400;
} // namespace

PresetSearcher::PresetSearcher (PresetLibrary& o)
    : juce::Thread ("Preset Searching"),
      owner (o)
{
    startTimer (timerIntervalMs);
}

PresetSearcher::~PresetSearcher()
{
    stop();
}

void PresetSearcher::stop()
{
    {
        const juce::ScopedLock sl (startLock);
        stopped = true;
    }

    stopTimer();
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void PresetSearcher::timerCallback()
{
    if (! owner.isMaster() || finished.load())
    {
        stopTimer();
        return;
    }

    if (! isThreadRunning())
        startJob (completeAndCleanRecords, juce::Thread::Priority::low);
}

void PresetSearcher::startRescan()
{
    if (! owner.isMaster() || isThreadRunning())
        return;

    startJob (rescanFolders, juce::Thread::Priority::normal);
}

void PresetSearcher::startJob (int newMode, juce::Thread::Priority jobPriority)
{
    // Taken here, on the message thread: the job never calls the owner's
    // virtual functions.
    productName = owner.getProductName();

    const juce::ScopedLock sl (startLock);
    if (stopped)
        return;

    mode = newMode;
    startThread (jobPriority);
}

void PresetSearcher::run()
{
    // The library stops this thread before anything of it goes, so it stays
    // valid for the whole run.
    switch (mode.load())
    {
        case rescanFolders:           rescanPresetFolders(); break;
        case completeAndCleanRecords: completeRecords(); break;
        default: break;
    }
}

//==============================================================================
// Record job

void PresetSearcher::completeRecords()
{
    auto* library = owner.getContentLibrary();

    if (finished.load() || library == nullptr)
        return;

    juce::Array<juce::ValueTree> withoutId;
    {
        const juce::ScopedLock sl (library->lock);
        for (const auto& record : library->getPresetTree (productName))
            if (! record.hasProperty (idKey))
                withoutId.add (record);
    }

    for (auto& record : withoutId)
    {
        if (threadShouldExit())
            return;

        fillRecordFromFile (record);
    }

    cleanUpRecords();

    if (threadShouldExit())
        return;

    finished = true;
    owner.sendChange();
}

void PresetSearcher::fillRecordFromFile (juce::ValueTree record)
{
    auto* library = owner.getContentLibrary();
    if (library == nullptr)
        return;

    juce::String name;
    {
        const juce::ScopedLock sl (library->lock);
        name = record.getProperty (nameKey).toString();
    }

    if (name.isEmpty())
        return;

    const auto file = owner.findPresetFile (productName, name);
    auto fileTree = PresetFile::read (file);

    if (! fileTree.isValid())
        return;

    fileTree.setProperty (packKey, file.getParentDirectory().getFileName(), nullptr);

    {
        const juce::ScopedLock sl (library->lock);
        record.removeProperty (stateKey, nullptr);

        for (int i = 0; i < fileTree.getNumProperties() && ! threadShouldExit(); ++i)
        {
            const auto key = fileTree.getPropertyName (i);

            if (key != stateKey && ! record.hasProperty (key))
                record.setProperty (key, fileTree.getProperty (key).toString(), nullptr);
        }

        if (! record.getChildWithName (assetKey).isValid())
            record.appendChild (juce::ValueTree (assetKey), nullptr);
    }

    const auto asset = fileTree.getChildWithName (assetKey);
    if (! asset.isValid())
        return;

    // The file's asset is the current asset's business only when this is the
    // current preset; any other preset's asset just goes into the library.
    if (formatPresetName (name).equalsIgnoreCase (owner.getCurrentPresetName()))
        owner.updateAssetInfo (asset.createCopy(), false);
    else
        library->addOrUpdateSample (asset);
}

void PresetSearcher::cleanUpRecords()
{
    auto* library = owner.getContentLibrary();
    if (library == nullptr)
        return;

    const juce::ScopedLock sl (library->lock);
    auto tree = library->getPresetTree (productName);

    // Decided front to back, so that of two records for the same preset and
    // pack the earlier one stays; removed back to front.
    std::vector<bool> remove ((size_t) tree.getNumChildren(), false);
    std::set<juce::String> seen;

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        if (threadShouldExit())
            return;

        auto record = tree.getChild (i);
        const auto formatted = formatPresetName (record.getProperty (nameKey).toString());
        const auto pack = record.getProperty (packKey).toString();

        if (formatted.isEmpty())
        {
            remove[(size_t) i] = true;
            continue;
        }

        record.removeProperty (stateKey, nullptr);

        // A record of a file lying loose in the product folder: the record
        // goes, the file stays where it is (it is still found by name).
        if (pack.equalsIgnoreCase (productName)
            || (! record.hasProperty (idKey) && ! record.hasProperty (pathKey)))
        {
            remove[(size_t) i] = true;
            continue;
        }

        if (! seen.insert (formatted + pack).second)
            remove[(size_t) i] = true;
    }

    for (int i = tree.getNumChildren(); --i >= 0;)
        if (remove[(size_t) i])
            tree.removeChild (i, nullptr);
}

//==============================================================================
// Folder rescan

void PresetSearcher::rescanPresetFolders()
{
    auto* library = owner.getContentLibrary();
    const auto libraryTree = library != nullptr ? library->getPresetTree (productName) : juce::ValueTree();

    if (threadShouldExit())
        return;

    // A plain file where the user's presets folder belongs is moved out of
    // the way (never deleted), then the folder is made.
    const juce::File userRoot = presetsFolder;
    if (userRoot.existsAsFile())
        userRoot.moveFileTo (userRoot.getSiblingFile (userRoot.getFileName() + ".moved-aside").getNonexistentSibling (false));
    userRoot.createDirectory();

    // The user's files get their formatted names where that changes nothing
    // a load reads; machine-wide files keep theirs (their folder may not be
    // writable). Either way every file is listed and found by its formatted
    // name, renamed or not.
    renameToFormattedNames (childFileWithin (presetsFolder, { productName }));

    if (threadShouldExit())
        return;

    owner.listPresets (productName);
    owner.finishRescan (libraryTree);

    mode = rescanDone;
    owner.sendChange();
}

void PresetSearcher::renameToFormattedNames (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    struct Found
    {
        juce::File file;
        juce::String formatted;
    };

    std::vector<Found> files;
    std::map<juce::String, int> filesPerName;

    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        if (threadShouldExit())
            return;

        const auto file = entry.getFile();
        if (! file.getFileExtension().equalsIgnoreCase (".fx"))
            continue;

        const auto formatted = formatPresetName (file.getFileNameWithoutExtension());
        files.push_back ({ file, formatted });
        ++filesPerName[formatted.toUpperCase()];
    }

    for (const auto& [file, formatted] : files)
    {
        if (threadShouldExit())
            return;

        // Only the one file of its name (ignoring case) in the folder: with
        // two, which one a load reads depends on which one bears the name,
        // and neither may ever replace the other.
        if (formatted == file.getFileNameWithoutExtension() || ! isSafeDataFileName (formatted)
            || filesPerName[formatted.toUpperCase()] != 1)
            continue;

        const auto target = file.getSiblingFile (formatted + file.getFileExtension());
        if (! target.exists() && file.existsAsFile())
            file.moveFileTo (target);
    }
}
