/*
 * Writes the crash log, installs it as the crash handler in the standalone application, and
 * unpacks content archives found in the per-user root at start-up. extractPendingArchives hands
 * each archive to unpackContentArchive, which checks every entry with isContentEntry and the size
 * bounds before writing anything, then extracts all entries.
 */
#include "shared/CrashLog.h"

#include "shared/Notices.h"
#include "shared/SharedHeader.h"

#include <juce_events/juce_events.h>

namespace
{
/** The folders below the per-user root that archives may fill. */
const char* const contentFolders[] = { "Presets", "Samples", "Downloads" };

/** Bounds for one archive: entries and total unpacked bytes. */
constexpr int maxArchiveEntries = 100000;
// Cast before multiplying so the 4 GiB bound is computed in 64 bits rather than overflowing int.
constexpr juce::int64 maxArchiveBytes = (juce::int64) 4 * 1024 * 1024 * 1024;

bool isContentEntry (const juce::ZipFile::ZipEntry& entry)
{
    if (entry.isSymbolicLink)
        return false;

    // Backslashes become slashes so Windows-style names are checked by the same rules.
    const auto name = entry.filename.replaceCharacter ('\\', '/');

    if (name.isEmpty() || name.startsWithChar ('/') || name.startsWithChar ('~') || name.containsChar (':'))
        return false;

    const auto parts = juce::StringArray::fromTokens (name, "/", {});

    for (const auto& part : parts)
        if (part == "." || part == "..")
            return false;

    // A top-level folder entry ("Presets/") is fine; a file at the root is not.
    if (parts.size() < 2)
        return false;

    // The comparison is case-sensitive: "presets/a.sfz" is refused while "Presets/a.sfz" passes.
    for (auto* folder : contentFolders)
        if (parts[0] == folder)
            return true;

    return false;
}
} // namespace

void writeCrashLog (void*)
{
    const auto text = juce::SystemStats::getStackBacktrace().trim();

    if (text.isEmpty())
        return;

    const auto log = userAppFolder.getChildFile ("crashLog");
    // Deleting first leaves only this crash's backtrace in the log; the text is 8-bit without a
    // byte-order mark.
    log.deleteFile();
    log.create();
    log.appendText (text, false, false, "\r\n");
}

bool installCrashHandler()
{
    if (! juce::JUCEApplicationBase::isStandaloneApp())
        return false;

    if (juce::SystemStats::getEnvironmentVariable ("ORVANE_NO_CRASH_HANDLER", {}).isNotEmpty())
        return false;

    juce::SystemStats::setApplicationCrashHandler (writeCrashLog);
    return true;
}

juce::Result unpackContentArchive (const juce::File& archive, const juce::File& root)
{
    juce::ZipFile zip (archive);
    const int numEntries = zip.getNumEntries();

    if (numEntries == 0)
        return juce::Result::fail ("Not an archive, or an empty one: " + archive.getFileName());

    if (numEntries > maxArchiveEntries)
        return juce::Result::fail ("Too many entries: " + archive.getFileName());

    juce::int64 totalBytes = 0;

    // Everything is checked before anything is written.
    for (int i = 0; i < numEntries; ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr || ! isContentEntry (*entry))
            return juce::Result::fail ("Entry outside the content folders in " + archive.getFileName());

        // A negative recorded size counts as zero, so it can't lower the running total.
        totalBytes += juce::jmax ((juce::int64) 0, entry->uncompressedSize);

        if (totalBytes > maxArchiveBytes)
            return juce::Result::fail ("Archive too large: " + archive.getFileName());
    }

    for (int i = 0; i < numEntries; ++i)
    {
        // Stops at the first failing entry and returns its result; entries unpacked before it
        // remain on disk.
        const auto result = zip.uncompressEntry (i, root, juce::ZipFile::OverwriteFiles::yes,
                                                 juce::ZipFile::FollowSymlinks::no);

        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}

void extractPendingArchives()
{
    const juce::File root (userAppFolder);

    for (const auto& item : juce::RangedDirectoryIterator (root, false, "*.zip", juce::File::findFiles))
    {
        const auto archive = item.getFile();

        // The wildcard can match other letter cases on some file systems, so the extension is
        // rechecked exactly; an archive that failed stays for the next start.
        if (archive.getFileExtension() != ".zip" || ! archive.existsAsFile())
            continue;

        if (unpackContentArchive (archive, root).wasOk())
            archive.deleteFile();
        else
            showDisplayMessage ("Install Failed");
    }

    for (const auto& item : juce::RangedDirectoryIterator (updatesFolder.get(), false, "*", juce::File::findFiles))
        item.getFile().deleteFile();
}
