// The online client's downloads: local targets, download tasks and their progress.

#include "services/API_Adaptor.h"

#include "services/API_AdaptorInternals.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"
#include "shared/XmlTextCheck.h"

using namespace api_adaptor_detail;

namespace
{
// Both queueDownload and startDownloadTask refuse any target for which this returns false, so
// nothing is written outside the user or common app folder.
bool isInsideDataRoots (const juce::File& file)
{
    return file.isAChildOf (userAppFolder) || file.isAChildOf (commonAppFolder);
}

// Returns the value of the first parameter called `name` (case-sensitive match), or an empty
// string when the URL has no such parameter.
juce::String parameterValue (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}
} // namespace

//==============================================================================
void API_Adaptor::downloadFile (const juce::URL& url)
{
    if (url.isEmpty())
        return;

    const auto scheme = url.getScheme().toLowerCase();

    // Only http and https URLs are fetched; other schemes and empty URLs are dropped, and no reply
    // is stored.
    if (scheme != "http" && scheme != "https")
        return;

    const auto target = urlToLocalFile (url);

    // An empty File means the URL maps to no allowed place, for example a path with ".." or one
    // made only of slashes.
    if (target == juce::File())
        return;

    queueDownload (url, target);
}

void API_Adaptor::downloadFile (const juce::String& url)
{
    downloadFile (juce::URL (url));
}

void API_Adaptor::queueDownload (const juce::URL& url, const juce::File& target)
{
    if (target == juce::File() || ! isInsideDataRoots (target))
        return;

    // isDownloading compares full paths ignoring case, so a repeated request for a file still
    // being fetched is dropped rather than queued twice.
    if (isDownloading (target.getFullPathName()))
        return;

    // createDirectory also makes any missing ancestor folders.
    target.getParentDirectory().createDirectory();
    enqueueRequest (url, fileDownload, target);
}

juce::File API_Adaptor::urlToLocalFile (const juce::URL& url, bool allowCommonFolder) const
{
    // A preset request is recognised by its URL without parameters matching the preset endpoint.
    // Its target comes from the product_name and preset_name parameters, not from the path.
    if (url.toString (false) == getServiceUrl ("presets/download_preset/").toString (false))
    {
        const auto product = parameterValue (url, "product_name");
        const auto preset = parameterValue (url, "preset_name");

        if (! isSafeDataFileName (product) || ! isSafeDataFileName (preset))
            return {};

        // For example, product "Synth" and preset "Warm" give presetsFolder/Synth/Warm.fx.
        const auto file = presetsFolder.getChildFile (product).getChildFile (preset + ".fx");
        return file.isAChildOf (presetsFolder) ? file : juce::File();
    }

    // Every component is decoded on its own and checked after decoding, so
    // no encoding ("%2e%2e", "%2F", "%7E") can step out of the folder.
    juce::StringArray components;

    // The path is split before decoding, and each decoded piece is split again, so "a/b%2Fc"
    // yields the three components a, b and c.
    for (const auto& raw : juce::StringArray::fromTokens (url.getSubPath (false), "/", {}))
        for (const auto& piece : juce::StringArray::fromTokens (juce::URL::removeEscapeChars (raw), "/", {}))
        {
            if (piece.isEmpty())
                continue;

            // A dot segment, a leading '~' or a backslash rejects the whole URL; the piece is not
            // merely skipped.
            if (piece == "." || piece == ".." || piece.startsWithChar ('~') || piece.containsChar ('\\'))
                return {};

            components.add (piece);
        }

    if (components.isEmpty())
        return {};

    // The raw last name is kept before the replacements below, because they would turn the
    // "_p.mp3" suffix into " p.mp3" and hide a preview.
    const auto originalName = components[components.size() - 1];

    for (auto& c : components)
    {
        // Applies to every folder and to the file name, e.g. "My_Kit+One.wav" becomes "My Kit
        // One.wav".
        c = c.replaceCharacter ('_', ' ').replaceCharacter ('+', ' ');

        if (c == "5462")
            c = "1";
    }

    // Every component except the last forms the folder; with a single component the file sits
    // directly in the root.
    const auto relativeFolder = components.joinIntoString ("/", 0, components.size() - 1);
    const auto fileName = components[components.size() - 1];

    const auto resolve = [&] (const juce::File& root) -> juce::File
    {
        const auto folder = relativeFolder.isEmpty() ? root : root.getChildFile (relativeFolder);

        // A preview stands for its full-quality sibling when that is here.
        if (originalName.endsWithIgnoreCase ("_p.mp3"))
        {
            // Drops the six-character "_p.mp3" suffix and applies the same replacements:
            // "Kick_01_p.mp3" gives "Kick 01". The extensions are tried in order, and the first
            // existing file wins.
            const auto base =
                originalName.dropLastCharacters (6).replaceCharacter ('_', ' ').replaceCharacter ('+', ' ');

            for (const auto& extension : audioFileExtensions)
            {
                const auto candidate = folder.getChildFile (base + extension);

                if (candidate.existsAsFile())
                    return candidate;
            }
        }

        return folder.getChildFile (fileName);
    };

    auto result = resolve (downloadsFolder);

    // The common folder is consulted only when allowed and the user result is missing, and only an
    // existing file there is returned. Otherwise the user path is used, even if it does not exist.
    if (allowCommonFolder && ! result.exists())
    {
        const auto common = resolve (commonDownloadsFolder);

        if (common.exists() && common.isAChildOf (commonDownloadsFolder))
            return common;
    }

    return result.isAChildOf (downloadsFolder) ? result : juce::File();
}

bool API_Adaptor::isDownloading (const juce::String& path) const
{
    const juce::ScopedLock sl (downloadLock);

    // A download runs until its completion call has returned: until then its
    // file may not be in place yet, nor its reply stored.
    for (auto& task : downloadTasks)
        if (task != nullptr && ! task->isSettled()
            && (path.isEmpty() || task->getTargetLocation().getFullPathName().equalsIgnoreCase (path)))
            return true;

    return false;
}

void API_Adaptor::startDownloadTask (const juce::URL& url, const juce::File& requestedTarget)
{
    auto target = requestedTarget;

    // Only the file name changes, matching the spaces urlToLocalFile produces; folder names keep
    // any underscores.
    if (target.getFileName().containsChar ('_'))
        target = target.getSiblingFile (target.getFileName().replaceCharacter ('_', ' '));

    const auto extension = target.getFileExtension();
    const bool preset = extension.equalsIgnoreCase (".fx");
    const bool image = extension.equalsIgnoreCase (".png") || extension.equalsIgnoreCase (".jpg")
                       || extension.equalsIgnoreCase (".jpeg") || extension.equalsIgnoreCase (".gif");

    juce::File taskTarget;

    // Presets and images are fetched into "<name>.tmp", which finished renames. If the target
    // already exists, only a preset is fetched again; any other existing file starts nothing.
    if (! target.exists())
        taskTarget = (preset || image) ? juce::File (target.getFullPathName() + ".tmp") : target;
    else if (preset)
        taskTarget = juce::File (target.getFullPathName() + ".tmp");
    else
        return;

    if (! isInsideDataRoots (taskTarget) || isDownloading (taskTarget.getFullPathName()))
        return;

    taskTarget.getParentDirectory().createDirectory();

    auto task = std::make_unique<Download> (*this, url, taskTarget, streamGuard, preset);
    // A raw pointer is kept because `task` is moved into a slot below.
    auto* started = task.get();
    std::vector<std::unique_ptr<Download>> toDelete;

    {
        const juce::ScopedLock sl (downloadLock);
        bool placed = false;

        // Reuses the first empty or settled slot. The old task moves to toDelete, because its
        // destructor waits for its thread and must not run under the lock.
        for (auto& slot : downloadTasks)
            if (slot == nullptr || slot->isSettled())
            {
                toDelete.push_back (std::move (slot));
                slot = std::move (task);
                placed = true;
                break;
            }

        // A slot is appended only when none is free and the list is below maxDownloadTasks.
        // Otherwise `task` remains owned here and is never started.
        if (! placed && (int) downloadTasks.size() < maxDownloadTasks)
        {
            downloadTasks.push_back (std::move (task));
            placed = true;
        }

        if (placed)
            started->start();
    }

    // Finished tasks, and a task beyond the limit (cancelled before it ever
    // ran, without a completion call), are deleted outside the lock.
    task.reset();
    toDelete.clear();
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool success)
{
    if (success && task != nullptr)
    {
        const auto target = task->getTargetLocation();

        if (target.getFileExtension() == ".tmp")
        {
            // "Warm.fx.tmp" becomes "Warm.fx". If the rename fails, no reply is stored.
            const auto finalFile = target.getSiblingFile (target.getFileNameWithoutExtension());

            // An atomic rename: the good file is never missing or half written.
            if (target.existsAsFile() && target.replaceFileIn (finalFile))
                addResponse (juce::URL (finalFile), finalFile.getFullPathName());
        }
        else
        {
            addResponse (juce::URL (target), target.getFullPathName());
        }
    }

    // The progress is reset and listeners are told both on success and on failure.
    downloadProgress = 0;
    sendChangeMessage();
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // A length of 0 counts as done, and a negative (unknown) length leaves the value unchanged.
    // For example, 5000 of 20000 bytes gives 25, and the result is clamped to 0..100.
    if (totalLength == 0)
        downloadProgress = 100;
    else if (totalLength > 0)
        downloadProgress = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, bytesDownloaded * 100 / totalLength);
}
