/*
 * Runs content maintenance on a worker thread, one task per start, by driving the owning processor
 * through its ordinary preset operations: request info, refresh asset, load, save, upload. Preset
 * loads are posted to the message thread, and the worker polls until each one has been applied and
 * the processor is quiet. Exports copy each pack preset and its asset into a per-pack folder under
 * the installers folder, mirroring their paths inside the data root. After that, each pack folder
 * is zipped. Every wait checks threadShouldExit, so stopTask can end any task at its next poll.
 */
#include "core/InternalPluginContentRescanner.h"

#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

namespace
{
// Property and child names read from the preset records, pack trees and asset trees below.
const juce::Identifier nameKey ("name");
const juce::Identifier packKey ("pack");
const juce::Identifier assetKey ("asset");
const juce::Identifier idKey ("id");
const juce::Identifier downloadLinkKey ("download_link");

// Poll interval of loadPresetAndWait: startPolls gives 30 × 100 = 3000 ms, and quietPollsNeeded
// gives 25 × 100 = 2500 ms.
constexpr int pollMs = 100;
constexpr int startPolls = 30;       // a load that has not started after 3 s is skipped
constexpr int quietPollsNeeded = 25; // 2.5 s without a load or a download
// Used only by waitForIdle, which has no time limit.
constexpr int idlePollMs = 30;

/** i of n as a percentage with one decimal. */
juce::String percentText (int i, int n)
{
    // jmax keeps n = 0 from dividing by zero. For example, i = 3 and n = 8 gives "37.5", and n = 0
    // gives "0.0".
    return juce::String ((double) i * 100.0 / (double) juce::jmax (1, n), 1);
}

/** The data root (user or machine-wide) that holds `file`; an empty File when neither does. */
juce::File dataRootOf (const juce::File& file)
{
    // The user folder is tested first, so it wins when both roots are ancestors of the file.
    // isAChildOf matches at any depth.
    for (const juce::File& root : { userAppFolder.get(), commonAppFolder.get() })
        if (file.isAChildOf (root))
            return root;

    // Callers compare the result against juce::File() to reject files outside both roots.
    return {};
}

/** Copies `source` to `target` through a temporary file. */
bool copyInto (const juce::File& source, const juce::File& target)
{
    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    // The temporary file sits beside the target. The target is replaced only if the copy into it
    // succeeded; otherwise the existing target stays as it was. The result is false if either step
    // fails.
    juce::TemporaryFile temp (target);
    return source.copyFileTo (temp.getFile()) && temp.overwriteTargetFileWithTemporary();
}
} // namespace

//==============================================================================
InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin& o)
    : juce::Thread ("KW Content RESCANNER"),
      owner (o),
      apiClient (std::make_unique<API_Adaptor>())
{
    // Only the path is set here. exportPreset and zipPackInstallers create the folders when they
    // need them.
    packInstallersFolder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("pack_installers");
}

InternalPlugin::Preset_Scanner::~Preset_Scanner()
{
    // Joins the thread before the members it uses are destroyed.
    stopTask();
}

void InternalPlugin::Preset_Scanner::stopTask()
{
    // Waiting on its own thread would never return, so this must not be called from run.
    jassert (juce::Thread::getCurrentThreadId() != getThreadId());
    signalThreadShouldExit();
    // Wakes a pending wait() at once instead of letting it run out its interval.
    notify();
    waitForThreadToExit (-1);
}

void InternalPlugin::Preset_Scanner::startTask (int newTask)
{
    // A running task is stopped and joined first, so a fresh run reads the new task value.
    if (isThreadRunning())
        stopTask();

    task = newTask;
    startThread();
}

void InternalPlugin::Preset_Scanner::run()
{
    switch (task.load())
    {
        case refreshCurrentTask:
            owner.requestPresetInfo (true);
            owner.refreshPresetAsset (true);
            break;

        case refreshAllTask:    refreshAll(); break;
        case downloadPackTask:  downloadWholePack(); break;
        case exportCurrentTask: exportPreset (owner.getCurrentPresetName()); break;
        case exportAllTask:     exportAllPacks(); break;
        default: return;
    }

    // Counts every run not told to exit, including tasks that returned early for their own
    // reasons. Unknown task values return above and are not counted.
    if (! threadShouldExit())
        completedTasks.fetch_add (1);
}

//==============================================================================
// Common steps

bool InternalPlugin::Preset_Scanner::isOwnerBusy()
{
    return owner.isLoading() || owner.isSaving();
}

void InternalPlugin::Preset_Scanner::waitForIdle()
{
    // Has no timeout: only the owner going idle or an exit request ends the loop.
    while (isOwnerBusy() && ! threadShouldExit())
        wait (idlePollMs);
}

bool InternalPlugin::Preset_Scanner::loadPresetAndWait (const juce::String& name)
{
    // Loads run on the message thread. Stage 1: loadPreset has run; stage 2:
    // a message posted after it has run too, so the state hand-over that
    // loadPreset posted has been made.
    auto stage = std::make_shared<std::atomic<int>> (0);
    // The weak reference makes the posted callback skip the load if the processor is gone. The
    // shared stage outlives this call when the wait below gives up first.
    juce::WeakReference<InternalPlugin> weakOwner (&owner);

    juce::MessageManager::callAsync ([weakOwner, name, stage]
    {
        if (auto* p = weakOwner.get())
            p->loadPreset (name, false);

        stage->store (1);
        // Posted from inside the first callback, so it is queued behind whatever loadPreset itself
        // posted.
        juce::MessageManager::callAsync ([stage] { stage->store (2); });
    });

    for (int i = 0; i < startPolls && stage->load() < 2; ++i)
    {
        if (threadShouldExit())
            return false;

        wait (pollMs);
    }

    if (stage->load() < 2)
        return false;

    // Once the load has started, waiting for it to finish has no time limit.
    while (isOwnerBusy())
    {
        if (threadShouldExit())
            return false;

        wait (pollMs);
    }

    // A busy poll resets the count to 1, not 0. For example, 10 quiet polls followed by a busy one
    // leave quiet at 1, so 24 more quiet polls are needed.
    for (int quiet = 0; quiet < quietPollsNeeded;)
    {
        if (threadShouldExit())
            return false;

        wait (pollMs);

        if (! isOwnerBusy() && ! owner.isPresetDownloadRunning ({}))
            ++quiet;
        else
            quiet = 1;
    }

    return true;
}

void InternalPlugin::Preset_Scanner::saveAndUploadPreset (bool upload)
{
    if (upload)
        owner.prepareUpload();

    // A failed save ends the step, and nothing is uploaded.
    if (! owner.savePreset())
        return;

    if (! upload)
        return;

    // The upload runs without the state lock: it is a network call, and the
    // message thread must never wait for it.
    juce::ValueTree info;
    {
        // Only the copy is taken under the lock. The network call below runs after the lock is
        // released.
        const juce::ScopedLock sl (owner.stateLock);
        info = owner.meta.createCopy();
    }

    const auto file = owner.findPresetFile (owner.getName(), owner.getCurrentPresetName());
    // Nothing is uploaded when the saved file cannot be found on disk.
    if (file.existsAsFile())
        owner.uploadPresetFile (info, file);
}

//==============================================================================
// Tasks

void InternalPlugin::Preset_Scanner::refreshAll()
{
    const auto names = owner.getPresetNames();
    const int n = names.size();
    juce::String previous;

    // Only adjacent duplicate names are skipped. Progress is shown even for skipped entries, so
    // with n = 4 the last entry shows "100.0".
    for (int i = 1; i <= n; ++i)
    {
        if (threadShouldExit())
            return;

        const auto& name = names[i - 1];
        showDisplayMessage ("REFRESH - " + name + " " + percentText (i, n));

        if (name.isEmpty() || name == previous)
            continue;

        previous = name;

        // A load that did not start, or was stopped, skips this preset and moves on to the next.
        if (! loadPresetAndWait (name))
            continue;

        owner.requestPresetInfo (true);
        owner.refreshPresetAsset (true);
        saveAndUploadPreset (true);
    }
}

void InternalPlugin::Preset_Scanner::downloadWholePack()
{
    juce::String pack;
    {
        const juce::ScopedLock sl (owner.stateLock);
        pack = owner.meta.getProperty (packKey).toString();
    }

    const auto names = owner.requestPackPresetNames (*apiClient, pack);

    for (const auto& name : names)
    {
        if (threadShouldExit())
            return;

        // Each load and request is bracketed by waitForIdle, so the next step never overlaps a
        // running load or save.
        waitForIdle();
        loadPresetAndWait (name);
        waitForIdle();
        owner.requestPresetInfo (true);
        owner.refreshPresetAsset (true);
        waitForIdle();
    }
}

// Long: the export's checks and copies in order; each check may end it.
void InternalPlugin::Preset_Scanner::exportPreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto productName = owner.getName();

    // The preset's record and asset.
    juce::ValueTree asset;
    juce::String recordPack;
    {
        const juce::ScopedLock sl (owner.getRecordsLock());
        // May create the record, under the records lock. The asset is copied so it can be read
        // after the lock is released. A missing pack property reads as "User".
        auto record = owner.getOrCreatePresetRecord (name);
        asset = record.getChildWithName (assetKey).createCopy();
        recordPack = record.getProperty (packKey, "User").toString();
    }

    // The path inside the installer mirrors the path inside the data root
    // the file lies in.
    const auto file = owner.findPresetFile (productName, name);
    const auto root = dataRootOf (file);
    // Only a preset file that exists under one of the two data roots can be exported.
    if (! file.existsAsFile() || root == juce::File())
        return;

    // For example, <root>/Presets/Strings/A.preset gives relative "Presets/Strings/A.preset" and
    // packName "Strings".
    const auto relative = file.getRelativePathFrom (root);
    const auto packName = file.getParentDirectory().getFileName();

    // Only presets in a pack folder are exported.
    if (packName.isEmpty() || packName == productName || packName == "User")
        return;

    // An existing installer copy is never overwritten.
    const auto packDir = childFileWithin (packInstallersFolder, { productName.replace (" ", "_"), packName });
    const auto target = packDir.getChildFile (relative);
    // The isAChildOf test keeps a relative path from leading outside the pack folder. The exists
    // test stops an export that was already made.
    if (packDir == juce::File() || ! target.isAChildOf (packDir) || target.exists())
        return;

    // A record that names another pack: the preset is saved into this one first.
    auto pack = recordPack;
    // When the record names no pack or another pack, the loaded preset's own meta is checked. If
    // it differs too, it is set to the folder's pack and saved without upload.
    if (pack.isEmpty() || pack != packName)
    {
        loadPresetAndWait (name);

        {
            const juce::ScopedLock sl (owner.stateLock);
            pack = owner.meta.getProperty (packKey, "User").toString();
        }

        if (pack.isEmpty() || pack != packName)
        {
            {
                const juce::ScopedLock sl (owner.stateLock);
                owner.meta.setProperty (packKey, packName, nullptr);
            }

            saveAndUploadPreset (false);
            // Matching pack and packName lets the check before the copy pass.
            pack = packName;
        }
    }

    // The preset file and its asset into the installer folder.
    if (! target.getParentDirectory().createDirectory().wasOk() || packName != pack)
        return;

    copyInto (file, target);

    // The asset's local path is derived from its download link. An empty File means it has no
    // local place, and only the preset itself is exported.
    const auto local = owner.getDownloadTargetFile (juce::URL (asset.getProperty (downloadLinkKey).toString()), false);
    if (local == juce::File())
        return;

    // An id of -1 is passed when the asset has none. Existence is checked again afterwards, so the
    // asset is copied only if the file exists by then.
    if (! local.existsAsFile())
        owner.downloadAssetFile (readStoredInt (asset, idKey, -1));

    const auto localRoot = dataRootOf (local);
    if (local.existsAsFile() && localRoot != juce::File())
    {
        // The asset keeps its path relative to its own data root, which may differ from the
        // preset's.
        const auto assetTarget = packDir.getChildFile (local.getRelativePathFrom (localRoot));
        if (assetTarget.isAChildOf (packDir))
            copyInto (local, assetTarget);
    }
}

void InternalPlugin::Preset_Scanner::exportAllPacks()
{
    auto* library = owner.sharedData != nullptr ? owner.sharedData->getLibraryManager() : nullptr;
    if (library == nullptr)
        return;

    juce::StringArray packNames;
    {
        const auto packs = owner.getPacks();
        // Pack names are read under the records lock. Empty names and "User" are left out.
        const juce::ScopedLock sl (owner.getRecordsLock());
        for (const auto& pack : packs)
        {
            const auto name = pack.getProperty (nameKey).toString();
            if (name.isNotEmpty() && name != "User")
                packNames.add (name);
        }
    }

    for (const auto& pack : packNames)
    {
        const auto names = library->getPresetNamesInPack (owner.getName(), pack);

        for (int i = 0; i < names.size(); ++i)
        {
            if (threadShouldExit())
                return;

            // i starts at 0, so with 4 presets the progress reads 0.0, 25.0, 50.0 and 75.0.
            showDisplayMessage ("EXPORT - " + pack + " : " + names[i] + " " + percentText (i, names.size()) + "%");
            exportPreset (names[i]);
        }
    }

    // Zipping runs only after every pack was exported without a stop request.
    if (! threadShouldExit())
        zipPackInstallers();
}

void InternalPlugin::Preset_Scanner::zipPackInstallers()
{
    const auto dir = childFileWithin (packInstallersFolder, { owner.getName().replace (" ", "_") });
    if (dir == juce::File() || ! dir.createDirectory().wasOk())
        return;

    // Only the product folder's immediate subfolders, one per pack, are archived. Each zip is
    // written beside them, so the zip files are never iterated as folders.
    for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findDirectories))
    {
        if (threadShouldExit())
            return;

        const auto folder = entry.getFile();
        juce::ZipFile::Builder builder;

        // Takes all files at any depth, without following symlinks, at compression level 9. Entry
        // names use forward slashes.
        for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::no))
            builder.addFile (item.getFile(), 9, item.getFile().getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

        // A new archive replaces the old one only once it was written whole.
        const auto archive = dir.getChildFile (folder.getFileName() + ".zip");
        juce::TemporaryFile temp (archive);
        bool written = false;
        {
            // The stream is closed by the end of this scope before the temporary file replaces the
            // archive.
            juce::FileOutputStream out (temp.getFile(), 16384);
            written = out.openedOk() && builder.writeToStream (out, nullptr);
            out.flush();
            written = written && out.getStatus().wasOk();
        }

        if (written)
            temp.overwriteTargetFileWithTemporary();
    }
}

//==============================================================================
// The processor's side

void InternalPlugin::rescanContent (int task)
{
    // Created on the first request and reused for later tasks.
    if (contentRescanner == nullptr)
        contentRescanner = std::make_unique<Preset_Scanner> (*this);

    contentRescanner->startTask (task);
}

bool InternalPlugin::isContentTaskRunning() const
{
    return contentRescanner != nullptr && contentRescanner->isThreadRunning();
}

void InternalPlugin::stopContentRescanner()
{
    if (contentRescanner != nullptr)
        contentRescanner->stopTask();
}
