/*
 * Keeps the library catalogue as children of one ValueTree root (tracks, samples, presets, packs,
 * audio packs and remembered scan directories), guarded by the re-entrant `lock`, and ties it to
 * disk, the audio scanner, the pack downloader and the service client. Lookups first pass
 * awaitCatalogue, so they do not act on trees the catalogue read is about to replace. Lookups that
 * miss build placeholder records, mark them checkedServer and ask the client.
 * changeListenerCallback later merges the client's replies and announces a change only when one
 * altered something. At destruction the threads are stopped before writeCatalogue writes the trees
 * back through temporary files.
 */
#include "services/LibraryManager.h"

#include "services/API_Adaptor.h"
#include "services/AudioScanner.h"
#include "services/LibraryReader.h"
#include "services/PackDownloader.h"
#include "shared/Notices.h"
#include "shared/SafeValueTreeReader.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

namespace
{
// Property and child names of the stored trees; renaming one makes records stored under the old
// spelling invisible to these lookups.
const juce::Identifier nameKey ("name");
const juce::Identifier idKey ("id");
const juce::Identifier pathKey ("path");
const juce::Identifier ownedKey ("owned");
const juce::Identifier checkedServerKey ("checkedServer");
const juce::Identifier presetsKey ("presets");
const juce::Identifier presetKey ("preset");
const juce::Identifier pluginKey ("plugin");
const juce::Identifier clipIdKey ("clip_id");
const juce::Identifier directoriesKey ("directories");

/** The product that uses audio content instead of presets. */
const juce::String audioProduct ("Grainhold");

/** Folders of the user root an installed archive may write into. */
const char* const installableFolders[] = { "Presets", "Samples", "SampleBanks", "Downloads" };

/** Most bytes an installed archive may unpack to. */
constexpr juce::int64 maxInstallBytes = (juce::int64) 4 * 1024 * 1024 * 1024;

// An id that is absent or unreadable becomes -1, which callers here treat as no id at all.
int readId (const juce::ValueTree& tree)
{
    return readStoredInt (tree, idKey, -1);
}

// The hasProperty test keeps a child without an id from matching a search for -1, the fallback
// readId would give it; the first match wins.
juce::ValueTree childWithId (const juce::ValueTree& list, int id)
{
    for (const auto& child : list)
        if (child.hasProperty (idKey) && readId (child) == id)
            return child;

    // An invalid tree means not found; callers test isValid.
    return {};
}

/** Moves a file that can't be read out of the way (never deletes it), so the
    next write does not replace it. True when nothing is left in the way. */
bool keepAside (const juce::File& file)
{
    // Example: "Settings" becomes "Settings.unreadable", or a numbered variant when that already
    // exists, so earlier set-aside copies are never overwritten.
    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable").getNonexistentSibling (false);
    return file.moveFileTo (aside);
}

/** Writes a tree in JUCE's binary form through a temporary file beside the
    target: the target is replaced only by a complete write. */
bool writeTreeAtomically (const juce::ValueTree& tree, const juce::File& target)
{
    // The temporary sits beside the target so the final replacement stays on one volume;
    // TemporaryFile's destructor deletes it on every early return.
    juce::TemporaryFile temp (target);

    {
        // Scoped so the stream is flushed and closed before the temporary replaces the target.
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk())
            return false;

        tree.writeToStream (out);
        out.flush();

        // A failed write (for example a full disk) returns here, before the target is touched.
        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

/** True when every entry of the archive lands in one of the content folders
    (never in the settings or the root) and the whole unpacks to a bounded size. */
bool isInstallableArchive (juce::ZipFile& zip)
{
    // An archive with no entries installs nothing and is refused.
    if (zip.getNumEntries() == 0)
        return false;

    juce::int64 total = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            return false;

        // Backslashes are folded to slashes so Windows-style entry names split the same way.
        const auto path = entry->filename.replaceCharacter ('\\', '/');
        juce::StringArray parts;
        parts.addTokens (path, "/", {});
        parts.removeEmptyStrings();

        // Refuses absolute names, entries lying directly in the root (fewer than two parts, like
        // "readme.txt"), any ".." step and a drive prefix such as "C:". Example:
        // "Presets/Pack/a.fx" passes; "Presets/../Settings" fails on "..".
        if (path.startsWithChar ('/') || parts.size() < 2 || parts.contains ("..") || parts[0].containsChar (':'))
            return false;

        // The first part must equal one of installableFolders exactly, letter case included.
        bool allowed = false;
        for (auto* folder : installableFolders)
            allowed = allowed || parts[0] == folder;

        // Negative sizes count as zero; the running total is checked after each entry, so the loop
        // stops at the first entry that pushes it past the bound.
        total += juce::jmax ((juce::int64) 0, entry->uncompressedSize);

        if (! allowed || total > maxInstallBytes)
            return false;
    }

    return true;
}
} // namespace

//==============================================================================
LibraryManager::LibraryManager()
{
    // The library's own clients and the incoming samples folder.
    downloader = std::make_unique<PackDownloader> (*this);
    // Both clients exist before any folder work, because the scan started at the end of
    // construction can reach them.
    adaptor = std::make_unique<API_Adaptor>();

    // Both folders are created before the first scan, which walks the incoming one.
    const auto samplesFolder = userAppFolder.getChildFile ("Samples");
    const auto incoming = samplesFolder.getChildFile ("Downloads");
    if (! samplesFolder.isDirectory())
        samplesFolder.createDirectory();
    if (! incoming.isDirectory())
        incoming.createDirectory();

    // The catalogue trees, inserted in front in this order.
    for (auto* tree : { &tracks, &samples, &presets, &packs, &audioPacks })
        root.addChild (*tree, 0, nullptr);

    // Audio formats for the scanner.
    formatManager.registerBasicFormats();

    // The user's audio folders, from the library settings file.
    const auto settingsFile = libraryFolder.getChildFile ("Settings");
    // An unreadable settings file is moved aside rather than read, so pathList stays empty and the
    // next write cannot overwrite the bad file.
    if (settingsFile.existsAsFile())
    {
        const auto stored = SafeValueTreeReader::readFromFile (settingsFile);
        if (stored.isValid())
            loadPathList (stored);
        else
            keepAside (settingsFile);
    }

    // The stored catalogue is read on a thread of its own; every lookup
    // waits for it (it held the lock for its whole run anyway).
    reader = std::make_unique<LibraryReader> (*this);
    // If the thread cannot start, the event is signalled here so each lookup does not wait the
    // full 10 seconds; the trees then keep only what the constructor built.
    if (! reader->startThread())
        catalogueRead.signal();

    // Replies of the library's client.
    adaptor->addChangeListener (this);

    // The first audio scan: the incoming samples.
    addDirectoryAndScan (incoming);
}

// Order matters. The reader and scanner objects go first (the scanner's destructor waits for its
// walk). The event is signalled so any waiter wakes, and the downloader and listener are stopped
// so nothing changes the trees during writeCatalogue. The clients are destroyed only after the
// write.
LibraryManager::~LibraryManager()
{
    // Nothing changes the trees once the threads have stopped; then what was
    // read is written back.
    reader.reset();
    catalogueRead.signal();
    scanner.reset();
    downloader->stopDownload();
    adaptor->removeChangeListener (this);

    writeCatalogue();

    adaptor.reset();
    downloader.reset();
}

// wait (0) only tests the event; when it is not yet set, the caller blocks for at most 10000 ms
// and then goes on with whatever the trees hold.
void LibraryManager::awaitCatalogue() const
{
    // The reader fills the trees once; lookups made before it finished would
    // work on trees that are about to be replaced. Bounded, so a stuck disk
    // never hangs a caller for good.
    if (! catalogueRead.wait (0))
        catalogueRead.wait (10000);
}

//==============================================================================
// Stored catalogue

bool LibraryManager::readCatalogue (juce::Thread* job)
{
    // The lock is held for the whole read, so a lookup sees each tree either before or after its
    // records are replaced.
    const juce::ScopedLock sl (lock);

    // catalogueNames and treeMayBeWritten share indices: flag i decides whether tree i is written
    // back by writeCatalogue.
    for (size_t i = 0; i < catalogueNames.size(); ++i)
    {
        // False when the thread is asked to stop; trees not yet reached are left as they were.
        if (job != nullptr && job->threadShouldExit())
            return false;

        const juce::String name (catalogueNames[i]);
        const auto file = libraryFolder.getChildFile (name);

        // No stored file yet: nothing can be lost, so the tree may be written.
        if (! file.exists())
        {
            treeMayBeWritten[i] = true;
            continue;
        }

        if (! file.existsAsFile())
            continue; // a folder where the file belongs: never written over

        auto stored = SafeValueTreeReader::readFromFile (file);

        // A tree whose type differs from its file name counts as unreadable. Its flag is true only
        // if the file could be moved aside; otherwise the tree is never written over it.
        if (! stored.isValid() || ! stored.hasType (name))
        {
            // Kept aside for whoever wants to look at it; the tree starts
            // empty and is written anew at shutdown.
            treeMayBeWritten[i] = keepAside (file);
            continue;
        }

        // The stored tree was read for this alone: its records move over
        // instead of being copied.
        auto target = root.getOrCreateChildWithName (name, nullptr);
        // Emptied first, so reading again never duplicates records.
        target.removeAllChildren (nullptr);
        target.copyPropertiesFrom (stored, nullptr);

        // The records are collected before stored is emptied, so the loop never walks a tree it is
        // changing.
        juce::Array<juce::ValueTree> records;
        records.ensureStorageAllocated (stored.getNumChildren());
        for (const auto& record : stored)
            records.add (record);
        stored.removeAllChildren (nullptr);

        for (const auto& record : records)
            target.appendChild (record, nullptr);

        treeMayBeWritten[i] = true;
    }

    return true;
}

bool LibraryManager::writeCatalogue()
{
    // A plain file where the library folder belongs is moved aside first; if that fails, nothing
    // at all is written.
    if (libraryFolder.get().existsAsFile() && ! keepAside (libraryFolder))
        return false;

    if (! libraryFolder.createDirectory().wasOk())
        return false;

    bool allWritten = true;

    {
        const juce::ScopedLock sl (lock);

        // Trees whose flag is false are skipped, which protects a stored file that could not be
        // moved aside.
        for (size_t i = 0; i < catalogueNames.size(); ++i)
        {
            if (! treeMayBeWritten[i])
                continue;

            const auto tree = root.getChildWithName (catalogueNames[i]);
            if (tree.isValid())
                allWritten = writeTreeAtomically (tree, libraryFolder.getChildFile (catalogueNames[i])) && allWritten;
        }
    }

    // The settings are rebuilt from pathList on every write, outside the catalogue lock.
    juce::ValueTree settingsTree ("settings");
    savePathList (settingsTree);
    return writeTreeAtomically (settingsTree, libraryFolder.getChildFile ("Settings")) && allWritten;
}

//==============================================================================
// Lookups

juce::ValueTree LibraryManager::getPresetTree (const juce::String& product)
{
    // The audio product's presets are the samples tree itself. An empty product gives an invalid
    // tree rather than a child named "". Every other product gets its own child of presets,
    // created the first time it is asked for.
    awaitCatalogue();
    const juce::ScopedLock sl (lock);

    if (product == audioProduct)
        return samples;

    if (product.isEmpty())
        return {};

    return presets.getOrCreateChildWithName (product, nullptr);
}

juce::ValueTree LibraryManager::findPreset (const juce::String& product, const juce::String& presetName)
{
    const juce::ScopedLock sl (lock);
    // An invalid tree from getPresetTree has no children, so an empty product finds nothing.
    return getPresetTree (product).getChildWithProperty (nameKey, presetName);
}

juce::ValueTree LibraryManager::getSample (int id)
{
    // -1 is readId's fallback and is never asked of the service.
    if (id == -1)
        return {};

    awaitCatalogue();

    {
        const juce::ScopedLock sl (lock);
        const auto sample = childWithId (samples, id);
        if (sample.isValid())
            return sample;
    }

    // A miss returns invalid now and sends a request. The reply comes back through
    // changeListenerCallback (clip/get_audio_info/) and addOrUpdateSample stores it, so a later
    // call finds it.
    askForAudioInfo (id);
    return {};
}

bool LibraryManager::isSampleOwned (int id)
{
    const juce::ScopedLock sl (lock);
    const auto sample = getSample (id);
    // A missing owned property counts as false.
    return sample.isValid() && (bool) sample.getProperty (ownedKey, false);
}

bool LibraryManager::addOrUpdateSample (const juce::ValueTree& clip)
{
    const int id = readId (clip);
    if (id == -1)
        return false;

    awaitCatalogue();
    const juce::ScopedLock sl (lock);

    auto sample = childWithId (samples, id);
    // The copy is taken before any change so the result tells whether the reply altered anything.
    // For a new sample the invalid copy never equals the new record, so it counts as changed.
    const auto before = sample.createCopy();
    if (! sample.isValid())
    {
        sample = juce::ValueTree ("sample");
        sample.setProperty (idKey, id, nullptr);
        samples.appendChild (sample, nullptr);
    }

    // The record's properties and children become exactly the clip's.
    sample.copyPropertiesAndChildrenFrom (clip, nullptr);
    return ! before.isEquivalentTo (sample);
}

// Created on demand under the product's name; the callers in this file hold the lock.
juce::ValueTree LibraryManager::getPackList (const juce::String& product)
{
    return packs.getOrCreateChildWithName (product, nullptr);
}

// Looks up by the raw name, then by its formatted form; a pack found under the raw name is renamed
// to the formatted one. A new pack joins the list only once loaded is set; before that the caller
// gets a detached placeholder whose marks are not kept.
juce::ValueTree LibraryManager::findOrMakePackByName (juce::ValueTree list, const juce::String& name, bool& isNew)
{
    const auto formatted = formatPresetName (name);

    auto pack = list.getChildWithProperty (nameKey, name);
    if (! pack.isValid())
        pack = list.getChildWithProperty (nameKey, formatted);

    isNew = ! pack.isValid();

    if (isNew)
    {
        pack = juce::ValueTree ("pack");
        pack.setProperty (nameKey, formatted, nullptr);

        // Placeholders are stored only once the catalogue has been read.
        if (loaded)
            list.appendChild (pack, nullptr);
    }

    if (name != formatted)
        pack.setProperty (nameKey, formatted, nullptr);

    return pack;
}

juce::ValueTree LibraryManager::getPackByName (const juce::String& product, const juce::String& name)
{
    if (product == audioProduct)
        return getAudioPackByName (name);

    if (product.isEmpty())
        return {};

    awaitCatalogue();
    bool ask = false;
    juce::ValueTree pack;
    {
        const juce::ScopedLock sl (lock);
        bool isNew = false;
        pack = findOrMakePackByName (getPackList (product), name, isNew);

        // A pack with an id is already known. Otherwise checkedServer makes the service be asked
        // about a stored name only once, until clearCheckedServer removes the mark.
        if (! pack.hasProperty (idKey) && ! pack.hasProperty (checkedServerKey))
        {
            pack.setProperty (checkedServerKey, true, nullptr);
            ask = true;
        }
    }

    // Asked after the lock is released; the answer is merged later by changeListenerCallback.
    if (ask)
        askForPackByName (product, name);

    return pack;
}

juce::ValueTree LibraryManager::getAudioPackByName (const juce::String& name)
{
    awaitCatalogue();
    bool ask = false;
    juce::ValueTree pack;
    {
        const juce::ScopedLock sl (lock);
        bool isNew = false;
        pack = findOrMakePackByName (audioPacks, name, isNew);

        if (! pack.hasProperty (idKey) && ! pack.hasProperty (checkedServerKey))
        {
            pack.setProperty (checkedServerKey, true, nullptr);
            ask = true;
        }
    }

    if (ask)
        askForAudioPackByName (name);

    return pack;
}

juce::ValueTree LibraryManager::getPackById (const juce::String& product, int id)
{
    if (product == audioProduct)
        return getAudioPackById (id);

    if (product.isEmpty())
        return {};

    awaitCatalogue();
    bool ask = false;
    juce::ValueTree pack;
    {
        const juce::ScopedLock sl (lock);
        auto list = getPackList (product);
        pack = childWithId (list, id);

        // -1 is never asked about. An unknown id gets a stub holding only the id, attached at once
        // whether or not loaded is set, so its checkedServer mark is kept.
        if (id != -1 && ! pack.hasProperty (checkedServerKey))
        {
            if (! pack.isValid())
            {
                pack = juce::ValueTree ("pack");
                pack.setProperty (idKey, id, nullptr);
                list.appendChild (pack, nullptr);
            }

            pack.setProperty (checkedServerKey, true, nullptr);
            ask = true;
        }
    }

    if (ask)
        askForPackById (id);

    return pack;
}

juce::ValueTree LibraryManager::getAudioPackById (int id)
{
    awaitCatalogue();
    juce::ValueTree pack;
    {
        const juce::ScopedLock sl (lock);
        pack = childWithId (audioPacks, id);

        // A found pack is returned as it is, even when it holds only an id, and the service is not
        // asked again.
        if (pack.isValid())
            return pack;

        pack = juce::ValueTree ("pack");
        pack.setProperty (idKey, id, nullptr);
        pack.setProperty (checkedServerKey, true, nullptr);

        if (loaded)
            audioPacks.appendChild (pack, nullptr);
    }

    askForAudioPackById (id);
    return pack;
}

// Callers hold the lock and have checked that the reply has both an id and a name.
bool LibraryManager::mergePackReply (juce::ValueTree list, const juce::ValueTree& reply)
{
    const int id = readId (reply);
    auto pack = childWithId (list, id);
    const auto before = pack.createCopy();

    // Example: "Pack A", made from a name before its id was known, is removed, and a fresh record
    // takes its place with the reply's properties.
    if (! pack.isValid())
    {
        // A placeholder made from the name gives way to the real record.
        const auto placeholder = list.getChildWithProperty (nameKey, reply.getProperty (nameKey));
        if (placeholder.isValid())
            list.removeChild (placeholder, nullptr);

        pack = juce::ValueTree ("pack");
        list.appendChild (pack, nullptr);
    }

    // copyPropertiesFrom replaces every property, so marks such as checkedServer vanish unless the
    // reply carries them.
    pack.copyPropertiesFrom (reply, nullptr);

    // The reply lists preset names as the values of its presets child's properties. Each name not
    // yet known is appended as a preset child, and known ones are never removed. Example:
    // {a="Lead", b="Pad"} with Lead already known adds only Pad.
    auto known = pack.getOrCreateChildWithName (presetsKey, nullptr);
    const auto listed = reply.getChildWithName (presetsKey);

    for (int i = 0; i < listed.getNumProperties(); ++i)
    {
        const auto presetName = listed.getProperty (listed.getPropertyName (i)).toString();

        if (! known.getChildWithProperty (nameKey, presetName).isValid())
        {
            juce::ValueTree preset (presetKey);
            preset.setProperty (nameKey, presetName, nullptr);
            known.appendChild (preset, nullptr);
        }
    }

    // Decides whether changeListenerCallback announces a change.
    return ! before.isEquivalentTo (pack);
}

bool LibraryManager::updatePack (const juce::String& product, const juce::ValueTree& reply)
{
    if (product == audioProduct)
        return updateAudioPack (reply);

    // A reply without an id or a name is ignored and counts as no change.
    if (product.isEmpty() || ! reply.hasProperty (idKey) || ! reply.hasProperty (nameKey))
        return false;

    awaitCatalogue();
    const juce::ScopedLock sl (lock);
    return mergePackReply (getPackList (product), reply);
}

bool LibraryManager::updateAudioPack (const juce::ValueTree& reply)
{
    if (! reply.hasProperty (idKey) || ! reply.hasProperty (nameKey))
        return false;

    awaitCatalogue();
    const juce::ScopedLock sl (lock);
    return mergePackReply (audioPacks, reply);
}

// Recursive over the whole subtree, so every record under it may be asked about again; the
// re-entrant lock lets each nested call take it again.
void LibraryManager::clearCheckedServer (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    const juce::ScopedLock sl (lock);
    tree.removeProperty (checkedServerKey, nullptr);

    for (auto child : tree)
        clearCheckedServer (child);
}

//==============================================================================
// Pack folders on disk

juce::StringArray LibraryManager::getPackFolderNames (const juce::String& product)
{
    // Collects the subfolder names of the product's folder under both roots, common first.
    // Duplicates are dropped with a case-sensitive compare, then the names are sorted naturally so
    // "Pack 2" precedes "Pack 10".
    juce::StringArray names;

    for (const juce::File& presetRoot : { commonPresetsFolder.get(), presetsFolder.get() })
    {
        const auto folder = childFileWithin (presetRoot, { product });

        if (! folder.isDirectory())
            continue;

        // The extension is cut from folder names too: a folder "Pack.v2" lists as "Pack".
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
            names.addIfNotAlreadyThere (entry.getFile().getFileNameWithoutExtension());
    }

    names.sortNatural();
    return names;
}

juce::StringArray LibraryManager::getPresetNamesInPack (const juce::String& product, const juce::String& pack)
{
    juce::StringArray names;

    for (const juce::File& presetRoot : { commonPresetsFolder.get(), presetsFolder.get() })
    {
        // The empty pack name stands for the presets lying directly in the
        // product's folder.
        const auto folder = pack.isEmpty() ? childFileWithin (presetRoot, { product })
                                           : childFileWithin (presetRoot, { product, pack });

        if (! folder.isDirectory())
            continue;

        // Only .fx files lying directly in the folder count, named without the extension.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.fx", juce::File::findFiles))
            names.addIfNotAlreadyThere (entry.getFile().getFileNameWithoutExtension());
    }

    names.sortNatural();
    return names;
}

//==============================================================================
// Installed packs

namespace
{
const juce::Identifier packKey ("pack");

/** Two names compared ignoring case, blanks and underscores, without making
    a string: every two names that format to the same text pass. */
bool sameLettersIgnoringBlanks (const juce::String& a, const juce::String& b)
{
    // Whitespace and underscores are skipped on both sides before each compared character.
    // Example: "My_Pack", "my pack" and "MyPack" all match.
    const auto skipBlanks = [] (juce::String::CharPointerType& p)
    {
        while (! p.isEmpty() && (juce::CharacterFunctions::isWhitespace (*p) || *p == '_'))
            ++p;
    };
    // Characters are folded through upper then lower case, so both names are compared in one
    // common form.
    const auto fold = [] (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::toLowerCase (juce::CharacterFunctions::toUpperCase (c));
    };

    auto pa = a.getCharPointer(), pb = b.getCharPointer();

    for (;;)
    {
        skipBlanks (pa);
        skipBlanks (pb);

        // Equal only when both names run out together; "ab" against "ab c" fails because "c" is
        // left over.
        if (pa.isEmpty() || pb.isEmpty())
            return pa.isEmpty() && pb.isEmpty();

        if (fold (*pa) != fold (*pb))
            return false;

        ++pa;
        ++pb;
    }
}

/** The subfolder of `parent` named `name`, else one whose name is the same
    pack name written another way; an empty File when there is none. */
juce::File packFolderIn (const juce::File& parent, const juce::String& name)
{
    // The exact name wins; otherwise the first directory isSamePackName accepts, in the order the
    // directory iterator yields them.
    if (const auto exact = childFileWithin (parent, { name }); exact.isDirectory())
        return exact;

    if (! parent.isDirectory())
        return {};

    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, "*", juce::File::findDirectories))
        if (LibraryManager::isSamePackName (entry.getFile().getFileName(), name))
            return entry.getFile();

    return {};
}

/** The file a catalogue record names in "path", when that is an absolute path. */
juce::File recordFile (const juce::ValueTree& record)
{
    // Backslashes become the native separator before the absolute-path test; a relative or empty
    // path gives an empty File.
    const auto path = record[pathKey].toString().replaceCharacter ('\\', juce::File::getSeparatorChar());
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

/** The folder of the first file of `candidates` that is there. */
juce::File folderOfFirstExisting (const juce::Array<juce::File>& candidates)
{
    // Empty Files are skipped, and the order of the candidates decides which folder wins.
    for (const auto& file : candidates)
        if (file != juce::File() && file.existsAsFile())
            return file.getParentDirectory();

    return {};
}
} // namespace

bool LibraryManager::isSamePackName (const juce::String& a, const juce::String& b)
{
    // Plain case-insensitive equality first. Otherwise the letter walk must agree and
    // formatPresetName must give the same text for both names.
    return a.equalsIgnoreCase (b) || (sameLettersIgnoringBlanks (a, b) && formatPresetName (a) == formatPresetName (b));
}

juce::File LibraryManager::findPresetPackFolder (const juce::String& product, const juce::String& pack)
{
    // Names isSafeDataFileName rejects find nothing.
    if (! isSafeDataFileName (product) || ! isSafeDataFileName (pack))
        return {};

    // Search order: the exact product/pack folder under the common, then the user root; then a
    // pack folder written differently; last, the folder of any existing file named by catalogue
    // records of that pack.
    for (const juce::File& presetRoot : { commonPresetsFolder.get(), presetsFolder.get() })
        if (const auto folder = childFileWithin (presetRoot, { product, pack }); folder.isDirectory())
            return folder;

    for (const juce::File& presetRoot : { commonPresetsFolder.get(), presetsFolder.get() })
        if (const auto folder = packFolderIn (childFileWithin (presetRoot, { product }), pack); folder != juce::File())
            return folder;

    // The files are looked at outside the lock.
    juce::Array<juce::File> candidates;
    {
        awaitCatalogue(); // never waited for under the lock: the reader needs it
        const juce::ScopedLock sl (lock);

        for (const auto& record : getPresetTree (product))
        {
            const auto recordPack = record[packKey].toString();
            if (! isSamePackName (recordPack, pack))
                continue;

            const auto fileName = record[nameKey].toString() + ".fx";
            // Each matching record offers three places in order: its own absolute path, then the
            // user root, then the common root, the last two using the record's own spelling of the
            // pack.
            candidates.add (recordFile (record));
            candidates.add (childFileWithin (presetsFolder, { product, recordPack, fileName }));
            candidates.add (childFileWithin (commonPresetsFolder, { product, recordPack, fileName }));
        }
    }

    return folderOfFirstExisting (candidates);
}

juce::File LibraryManager::findAudioPackFolder (const juce::String& pack)
{
    if (! isSafeDataFileName (pack))
        return {};

    // The Samples folder is tried first; then the folder of any existing sample file recorded for
    // that pack.
    if (const auto folder = packFolderIn (userAppFolder.get().getChildFile ("Samples"), pack); folder != juce::File())
        return folder;

    juce::Array<juce::File> candidates;
    {
        awaitCatalogue();
        const juce::ScopedLock sl (lock);

        for (const auto& sample : samples)
            if (isSamePackName (sample[packKey].toString(), pack))
                candidates.add (recordFile (sample));
    }

    return folderOfFirstExisting (candidates);
}

bool LibraryManager::hasPresetsOfPack (const juce::String& product, const juce::String& pack)
{
    if (product.isEmpty() || pack.isEmpty())
        return false;

    awaitCatalogue();
    const juce::ScopedLock sl (lock);

    // Answers from the catalogue alone; nothing on disk is checked.
    for (const auto& record : getPresetTree (product))
        if (isSamePackName (record[packKey].toString(), pack))
            return true;

    return false;
}

bool LibraryManager::hasSamplesOfPack (const juce::String& pack)
{
    if (pack.isEmpty())
        return false;

    awaitCatalogue();
    const juce::ScopedLock sl (lock);

    // Answers from the catalogue alone, through the pack property of the sample records.
    for (const auto& sample : samples)
        if (isSamePackName (sample[packKey].toString(), pack))
            return true;

    return false;
}

//==============================================================================
// Library settings

void LibraryManager::loadPathList (juce::ValueTree settingsTree)
{
    // getOrCreateChildWithName adds empty Library and PathList children when they are missing, so
    // settings without them give an empty list.
    const auto list =
        settingsTree.getOrCreateChildWithName ("Library", nullptr).getOrCreateChildWithName ("PathList", nullptr);

    for (const auto& entry : list)
    {
        const auto path = entry.getProperty (pathKey).toString();

        // Only absolute paths that exist now are kept. The others are dropped, and since
        // savePathList writes pathList, they vanish from the next saved settings.
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists())
            pathList.add (path);
    }
}

void LibraryManager::savePathList (juce::ValueTree settingsTree)
{
    auto list =
        settingsTree.getOrCreateChildWithName ("Library", nullptr).getOrCreateChildWithName ("PathList", nullptr);

    // Appends to whatever list is there, so the caller passes a fresh tree, as writeCatalogue
    // does.
    for (const auto& path : pathList)
    {
        juce::ValueTree entry ("pathType");
        entry.setProperty (pathKey, path, nullptr);
        list.appendChild (entry, nullptr);
    }
}

//==============================================================================
// Replies of the library's client

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the client's broadcasts are handled here.
    if (source != adaptor.get())
        return;

    // The client announces every step of its work, and its replies stay
    // stored after they were taken in: the library announces a change of its
    // own only when a reply changed what it holds. Listeners (the preset
    // browser) search again on each announcement.
    const auto replies = adaptor->getResponses();
    bool changed = false;

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        const auto& url = reply.requestUrl;

        // Audio-pack details are merged into audioPacks.
        if (API_Adaptor::isServicePath (url, "clip/get_pack_info/"))
        {
            changed |= updateAudioPack (reply.replyTree);
        }
        else if (API_Adaptor::isServicePath (url, "presets/get_pack/"))
        {
            // The product comes from the reply's plugin property; replies without it are skipped.
            if (reply.replyTree.hasProperty (pluginKey))
                changed |= updatePack (reply.replyTree.getProperty (pluginKey).toString(), reply.replyTree);
        }
        else if (API_Adaptor::isServicePath (url, "clip/purchase/"))
        {
            if (reply.replyTree.hasProperty (clipIdKey))
            {
                // An unreadable id gives -1, for which getSample returns invalid without asking
                // the service.
                const int clipId = readStoredInt (reply.replyTree, clipIdKey, -1, -1, std::numeric_limits<int>::max());
                const juce::ScopedLock sl (lock);
                auto sample = getSample (clipId);
                // Set only when it is not already 1, so a purchase reply seen again announces
                // nothing.
                if (sample.isValid() && sample.getProperty (ownedKey) != juce::var (1))
                {
                    sample.setProperty (ownedKey, 1, nullptr);
                    changed = true;
                }
            }
        }
        else if (API_Adaptor::isServicePath (url, "clip/get_audio_info/"))
        {
            // The clip details getSample asked for: kept, so the same clip is
            // not asked for again.
            changed |= addOrUpdateSample (reply.replyTree);
        }
        else if (url.toString (false).startsWith ("file"))
        {
            // A file reply's text is read as a path; a relative one gives an empty File, which
            // fails the checks below.
            const auto file =
                juce::File::isAbsolutePath (reply.replyText) ? juce::File (reply.replyText) : juce::File();

            // Only existing zip files inside userAppFolder are installed. The reply is then
            // removed so the next broadcast does not install it again.
            if (file.getFileExtension() == ".zip" && file.existsAsFile() && file.isAChildOf (userAppFolder))
            {
                changed |= installArchive (file);
                adaptor->removeResponse (reply);
            }

            adaptor->purgeOldResponses();
        }
    }

    if (changed)
        sendChangeMessage();
}

bool LibraryManager::installArchive (const juce::File& archive)
{
    bool installed = false;
    {
        // Scoped so the archive is closed before it is deleted.
        juce::ZipFile zip (archive);
        // Unpacked over userAppFolder, overwriting existing files, and only once
        // isInstallableArchive has accepted every entry.
        installed = isInstallableArchive (zip) && zip.uncompressTo (userAppFolder, true).wasOk();
    }

    showDisplayMessage (installed ? "New Presets Installed" : "Install Failed");
    // Deleted whether or not the install worked, so a refused archive is not tried again.
    archive.deleteFile();
    return installed;
}

//==============================================================================
// Audio scanning

void LibraryManager::addDirectoryAndScan (const juce::File& folder)
{
    juce::Array<juce::File> folders;
    {
        const juce::ScopedLock sl (lock);
        auto dirs = root.getOrCreateChildWithName (directoriesKey, nullptr);

        // A folder is remembered once by its full path. Every remembered folder that still exists
        // is scanned again, not only the new one.
        if (! dirs.getChildWithProperty (pathKey, folder.getFullPathName()).isValid())
        {
            juce::ValueTree dir ("dir");
            dir.setProperty (pathKey, folder.getFullPathName(), nullptr);
            dirs.appendChild (dir, nullptr);
        }

        for (const auto& dir : dirs)
        {
            const juce::File remembered (dir.getProperty (pathKey).toString());
            if (remembered.exists())
                folders.addIfNotAlreadyThere (remembered);
        }
    }

    if (downloadsFolder.exists())
        folders.addIfNotAlreadyThere (downloadsFolder);

    // Deleted first: the scanner's destructor stops and waits for its walk, so two scans never run
    // at once.
    scanner.reset();
    scanner = std::make_unique<AudioScanner> (*this, folders);
    scanner->startThread();
}

bool LibraryManager::isScanning() const
{
    // False also after a scan ends on its own; the object stays until the next scan replaces it.
    return scanner != nullptr && scanner->isThreadRunning();
}

juce::ValueTree LibraryManager::addSampleFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    awaitCatalogue();
    const juce::ScopedLock sl (lock);

    // Keyed by full path, so scanning the same file again updates its record instead of adding
    // another.
    auto record = samples.getChildWithProperty (pathKey, file.getFullPathName());
    const bool isNew = ! record.isValid();
    if (isNew)
        record = juce::ValueTree ("Sample");

    // title and filename are always overwritten with the legal form. fillAudioMetadata only fills
    // missing keys, so its plain base name never replaces them.
    const auto title = juce::File::createLegalFileName (file.getFileNameWithoutExtension());
    record.setProperty ("title", title, nullptr);
    record.setProperty ("filename", title, nullptr);
    record.setProperty (pathKey, file.getFullPathName(), nullptr);
    record.setProperty ("source", file.getFullPathName(), nullptr);
    record.setProperty ("originalFile", file.getFullPathName(), nullptr);
    record.setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);

    fillAudioMetadata (record);

    // Attached only after its properties are set.
    if (isNew)
        samples.appendChild (record, nullptr);

    // Every call announces a change, even when a rescan left the record as it was.
    sendChangeMessage();
    return record;
}

juce::ValueTree LibraryManager::addTrackFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    {
        // Unreadable files are refused before the lock is taken. Unlike addSampleFile, no change
        // is announced for tracks.
        std::unique_ptr<juce::AudioFormatReader> readable (formatManager.createReaderFor (file));
        if (readable == nullptr)
            return {};
    }

    awaitCatalogue();
    const juce::ScopedLock sl (lock);

    auto record = tracks.getChildWithProperty (pathKey, file.getFullPathName());
    const bool isNew = ! record.isValid();
    if (isNew)
        record = juce::ValueTree ("Track");

    record.setProperty (pathKey, file.getFullPathName(), nullptr);
    record.setProperty ("originalFile", file.getFullPathName(), nullptr);
    fillAudioMetadata (record);
    // Set after fillAudioMetadata, so the parent folder's name replaces any earlier artist.
    record.setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);

    if (isNew)
        tracks.appendChild (record, nullptr);

    return record;
}

void LibraryManager::fillAudioMetadata (juce::ValueTree record)
{
    // A record without an absolute path to an existing, readable file is left unchanged.
    const auto path = toNativePath (record.getProperty (pathKey).toString());
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);
    if (! file.existsAsFile())
        return;

    std::unique_ptr<juce::AudioFormatReader> audio (formatManager.createReaderFor (file));
    if (audio == nullptr)
        return;

    // setIfMissing never overwrites, so values set earlier by the caller or a service reply
    // survive.
    auto setIfMissing = [&record] (const char* key, const juce::var& value)
    {
        if (! record.hasProperty (key))
            record.setProperty (key, value, nullptr);
    };

    const auto baseName = file.getFileNameWithoutExtension();
    setIfMissing ("filename", baseName);
    setIfMissing ("name", baseName);
    setIfMissing ("title", baseName);
    setIfMissing ("source", file.getFullPathName());

    // A zero or negative rate stores no length. Example: 2,646,000 samples at 44100 Hz store 60.0
    // as a float under both length and duration.
    if (audio->sampleRate > 0.0)
    {
        const auto seconds = (float) ((double) audio->lengthInSamples / audio->sampleRate);
        setIfMissing ("length", seconds);
        setIfMissing ("duration", seconds);
    }

    setIfMissing ("artist", file.getParentDirectory().getFileName());
}

//==============================================================================
// Pack downloads

void LibraryManager::downloadPack (const juce::String& product, int id)
{
    // Any running download stops first, even when the new request is then dropped for an empty
    // product.
    downloader->stopDownload();

    if (product.isEmpty())
        return;

    // getPackById may make a stub and ask the service; a valid stub is still handed to the
    // downloader.
    const auto pack = getPackById (product, id);

    // The downloader asks for the pack's presets itself before it starts.
    if (pack.isValid())
        downloader->startDownload (product, pack);
}

void LibraryManager::stopPackDownload()
{
    downloader->stopDownload();
}

bool LibraryManager::isDownloadingPack (int id) const
{
    // A stopped downloader means nothing is downloading, whatever pack it still holds.
    if (! downloader->isThreadRunning())
        return false;

    const juce::ScopedLock sl (lock);
    return readId (downloader->getPack()) == id;
}

float LibraryManager::getPackDownloadProgress() const
{
    return downloader->getProgress();
}

//==============================================================================
// Requests to the service (through the library's client)

void LibraryManager::askForAudioInfo (int id)
{
    adaptor->requestAudioInfo (id);
}

void LibraryManager::askForPackByName (const juce::String& product, const juce::String& name)
{
    adaptor->requestPackByName (product, name);
}

void LibraryManager::askForPackById (int id)
{
    adaptor->requestPackById (id);
}

void LibraryManager::askForAudioPackByName (const juce::String& name)
{
    adaptor->requestAudioPackInfoByName (name);
}

void LibraryManager::askForAudioPackById (int id)
{
    adaptor->requestAudioPackInfo (id);
}

void LibraryManager::downloadUrl (const juce::URL& url)
{
    // Only URLs that look like websites reach the client; any other URL is dropped without notice.
    if (juce::URL::isProbablyAWebsiteURL (url.toString (false)))
        adaptor->downloadFile (url);
}
