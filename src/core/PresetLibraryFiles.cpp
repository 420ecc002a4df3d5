#include "core/PresetLibrary.h"

#include "core/PresetFile.h"
#include "core/PresetKeys.h"
#include "core/PresetSearcher.h"
#include "services/API_Adaptor.h"
#include "services/LibraryManager.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

// Preset files and navigation: finding, reading, loading, saving, deleting and
// adding preset files, the preset-name list, next/previous, favourites.
//
// Every file operation stays inside the preset folders: names are formatted and
// must be plain file names, and nothing that is read is ever deleted or
// overwritten because it could not be read.

using namespace presetKeys;

namespace
{
constexpr int numFavourites = 10;
constexpr const char* userPack = "User";
constexpr const char* corePack = "Core";
constexpr const char* presetExtension = ".fx";

/** Calls `fn` with `args` when it is set. */
template <typename Fn, typename... Args>
void callIfSet (const Fn& fn, Args&&... args)
{
    if (fn)
        fn (std::forward<Args> (args)...);
}

/** The process-wide last download request: two load requests in a row for
    the same missing preset ask the service once. */
struct LastDownloadRequest
{
    juce::CriticalSection lock;
    juce::String name;
};

LastDownloadRequest& lastDownloadRequest()
{
    static LastDownloadRequest request;
    return request;
}

/** A stored version as a number; -1 when missing or not a number. */
double readVersion (const juce::ValueTree& tree)
{
    const auto text = tree.getProperty (productVersionKey).toString().trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE"))
        return -1.0;

    return text.getDoubleValue();
}

/** The debugging dump of a saved preset: one line per tree and property. */
void appendDump (juce::String& out, const juce::ValueTree& tree, int level)
{
    const auto indent = juce::String::repeatedString ("  ", level);
    out << indent << "<" << tree.getType().toString() << ">\n";

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);
        const auto& value = tree.getProperty (key);
        out << indent << "  " << key.toString() << " [isObject: " << (value.isObject() ? 1 : 0) << "] = "
            << value.toString() << "\n";
    }

    for (const auto& child : tree)
        appendDump (out, child, level + 1);

    out << indent << "</" << tree.getType().toString() << ">\n";
}

/** A preset file below a product folder, with the names it answers to. */
struct FoundFile
{
    juce::File file;
    /** Its file name without the extension, and that name formatted. */
    juce::String stem, formatted;
    /** What every name of the same preset shares: the formatted name in
        upper case (names are compared ignoring letter case, as on Windows). */
    juce::String key;
    juce::Time modified;
};

juce::String keyOf (const juce::String& formattedName)
{
    return formattedName.toUpperCase();
}

/** Every preset file below `productFolder` (at any depth) whose formatted
    name is a usable file name; only those of `wantedKey` when it is given. */
std::vector<FoundFile> findPresetFilesBelow (const juce::File& productFolder, const juce::String& wantedKey = {})
{
    std::vector<FoundFile> found;

    if (! productFolder.isDirectory())
        return found;

    for (const auto& entry : juce::RangedDirectoryIterator (productFolder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        const auto file = entry.getFile();

        if (! file.getFileExtension().equalsIgnoreCase (presetExtension))
            continue;

        FoundFile f { file, file.getFileNameWithoutExtension(), {}, {}, entry.getModificationTime() };
        f.formatted = formatPresetName (f.stem);
        f.key = keyOf (f.formatted);

        if (isSafeDataFileName (f.formatted) && (wantedKey.isEmpty() || f.key == wantedKey))
            found.push_back (std::move (f));
    }

    return found;
}

/** Of files that all format to one name, the one that stands for it: a file
    that already bears `bearsName`'s name, then the newest, then the first
    by path (so the choice never depends on the order a folder is read in). */
template <typename BearsName>
const FoundFile& standingFile (const std::vector<FoundFile>& files, BearsName bearsName)
{
    jassert (! files.empty());
    const auto* best = &files.front();

    for (const auto& f : files)
    {
        const bool bears = bearsName (f), bestBears = bearsName (*best);

        if (bears != bestBears)
        {
            if (bears)
                best = &f;
        }
        else if (f.modified != best->modified)
        {
            if (f.modified > best->modified)
                best = &f;
        }
        else if (f.file.getFullPathName() < best->file.getFullPathName())
        {
            best = &f;
        }
    }

    return *best;
}

/** The file a load of `formatted` reads among `files` (all of its key). */
const FoundFile& fileForName (const std::vector<FoundFile>& files, const juce::String& formatted)
{
    return standingFile (files, [&formatted] (const FoundFile& f) { return f.stem == formatted; });
}

/** The folder right below `productFolder` that holds `file`; empty for a
    file directly in it. */
juce::String packOf (const juce::File& file, const juce::File& productFolder)
{
    // By the paths alone: the walk gave `file` below `productFolder` (and
    // File::getRelativePathFrom would look at the disk for each file).
    const auto folderPath = productFolder.getFullPathName() + juce::File::getSeparatorString();
    const auto path = file.getFullPathName();

    if (! path.startsWith (folderPath))
        return {};

    const auto relative = path.substring (folderPath.length());
    const int separator = relative.indexOfChar (juce::File::getSeparatorChar());
    return separator > 0 ? relative.substring (0, separator) : juce::String();
}
} // namespace

//==============================================================================
// Finding and reading files

juce::File PresetLibrary::findPresetFile (const juce::String& productName, const juce::String& presetName) const
{
    const auto formatted = formatPresetName (presetName);

    if (! isSafeDataFileName (productName) || ! isSafeDataFileName (formatted))
        return {};

    // A file is found by the name it is listed under, its own name formatted:
    // whether or not a rescan has renamed it, and whether or not it may ever
    // be renamed (machine-wide files keep their names).
    for (const juce::File& root : { presetsFolder.get(), commonPresetsFolder.get() })
    {
        const auto files = findPresetFilesBelow (childFileWithin (root, { productName }), keyOf (formatted));

        if (! files.empty())
            return fileForName (files, formatted).file;
    }

    return {};
}

juce::Array<ListedPreset> PresetLibrary::listPresets()
{
    return listPresets (getProductName());
}

juce::Array<ListedPreset> PresetLibrary::listPresets (const juce::String& productName)
{
    juce::Array<ListedPreset> listed;

    if (! isSafeDataFileName (productName))
        return listed;

    // Key -> its files, from the first root that has any: the user's folder
    // first, as findPresetFile looks.
    std::map<juce::String, std::vector<FoundFile>> byKey;
    std::map<juce::String, juce::File> productFolderOf;

    for (const juce::File& root : { presetsFolder.get(), commonPresetsFolder.get() })
    {
        const auto productFolder = childFileWithin (root, { productName });
        std::map<juce::String, std::vector<FoundFile>> here;

        for (auto& f : findPresetFilesBelow (productFolder))
            here[f.key].push_back (std::move (f));

        for (auto& [key, files] : here)
            if (byKey.emplace (key, std::move (files)).second)
                productFolderOf[key] = productFolder;
    }

    for (const auto& [key, files] : byKey)
    {
        // The spelling of a file that already bears its formatted name, then
        // that of the newest; a load of it reads the same file.
        const auto& spelling = standingFile (files, [] (const FoundFile& f) { return f.stem == f.formatted; });
        const auto& file = fileForName (files, spelling.formatted);
        listed.add ({ spelling.formatted, packOf (file.file, productFolderOf[key]), file.file });
    }

    std::sort (listed.begin(), listed.end(),
               [] (const ListedPreset& a, const ListedPreset& b) { return comparePresetNames (a.name, b.name) < 0; });

    takeListedNames (listed);
    return listed;
}

void PresetLibrary::takeListedNames (const juce::Array<ListedPreset>& listed)
{
    std::map<juce::String, juce::String> listedByKey;
    for (const auto& preset : listed)
        listedByKey[keyOf (preset.name)] = preset.name;

    const juce::ScopedLock sl (trees.stateLock);

    // A listed name stays once, as listed: other spellings of it go.
    std::set<juce::String> present;
    bool changed = false;

    for (int i = presetNames.size(); --i >= 0;)
    {
        const auto found = listedByKey.find (keyOf (presetNames[i]));
        if (found == listedByKey.end())
            continue;

        if (presetNames[i] == found->second && present.insert (found->second).second)
            continue;

        presetNames.remove (i);
        changed = true;
    }

    for (const auto& preset : listed)
    {
        if (present.count (preset.name) == 0)
        {
            presetNames.add (preset.name);
            changed = true;
        }
    }

    if (changed)
        sortPresetNames();
}

void PresetLibrary::sortPresetNames()
{
    const juce::ScopedLock sl (trees.stateLock);
    std::sort (presetNames.begin(), presetNames.end(),
               [] (const juce::String& a, const juce::String& b) { return comparePresetNames (a, b) < 0; });
}

juce::ValueTree PresetLibrary::readPresetFile (const juce::File& file, juce::String* problem)
{
    auto tree = PresetFile::read (file, problem);

    if (! tree.isValid())
        return {};

    // A preset holds a state node of this product (or the older hexadecimal
    // form); anything else would apply nothing and is refused.
    const auto nodeType = callbacks.getStateNodeType ? callbacks.getStateNodeType() : juce::Identifier();
    auto node = tree.getChildWithName (nodeType);
    if (! node.isValid() && nodeType == juce::Identifier ("Tidewick"))
        node = tree.getChildWithName ("Selvane");

    if (! node.isValid() && tree.getProperty (stateKey).toString().isEmpty())
    {
        if (problem != nullptr)
            *problem = "not a preset of " + getProductName();
        return {};
    }

    return tree;
}

//==============================================================================
// Loading

void PresetLibrary::loadPreset (const juce::String& name, bool force)
{
    // The processor is its thread's current plug-in for the whole load.
    if (callbacks.runAsCurrent)
        callbacks.runAsCurrent ([&] { loadPresetNow (name, force); });
    else
        loadPresetNow (name, force);
}

void PresetLibrary::loadPresetNow (const juce::String& name, bool force)
{
    // The name every lookup uses, and its file.
    callIfSet (callbacks.presetLoadAsked);
    const auto presetName = formatPresetName (name);
    const auto file = findPresetFile (getProductName(), presetName);

    // The current preset again: nothing to do unless forced.
    if (! force && presetName.equalsIgnoreCase (getCurrentPresetName()))
        return;

    // A running apply job gives way (it stops at its next checkpoint; its
    // node stays what the processor saves until the new one is applied).
    callIfSet (callbacks.stopApplyJob);

    // What a download completion will load.
    {
        const juce::ScopedLock sl (trees.stateLock);
        lastRequestedPresetName = presetName;
    }

    // A download in progress delivers the file and loads it when done.
    if (client->isDownloading (file.getFullPathName()))
        return;

    // Missing here: asked for from the service.
    if (! file.existsAsFile())
    {
        requestPresetDownload (presetName);
        return;
    }

    // A file that can't be read is refused and left as it is.
    juce::String problem;
    auto tree = readPresetFile (file, &problem);

    if (! tree.isValid())
    {
        showMessage ("Preset Not Loaded: " + presetName + " (" + problem + ")");
        return;
    }

    takeLoadedPreset (presetName, tree, force);
}

void PresetLibrary::takeLoadedPreset (const juce::String& presetName, juce::ValueTree tree, bool force)
{
    // The file found for a name is that preset, whatever name it carries
    // inside; so the current name always points back at the file.
    tree.setProperty (nameKey, presetName, nullptr);

    // A forced load of a file at hand ends any pending request for it.
    if (force)
    {
        auto& request = lastDownloadRequest();
        const juce::ScopedLock sl (request.lock);
        request.name.clear();
    }

    // An older copy than the library knows of: a newer one is asked for.
    checkPresetVersion (presetName, tree);

    // Meta and record. The running job was stopped above, so the merges are not lost
    // to a busy lock (the state lock is re-entrant).
    {
        const juce::ScopedLock sl (trees.stateLock);
        callIfSet (callbacks.mergePresetMeta, tree);
        updatePresetRecord (tree, false);
    }

    // The node goes to the load-save thread.
    callIfSet (callbacks.loadStateNode, tree);

    // The record without the state.
    tree.removeProperty (stateKey, nullptr);
    updatePresetRecord (tree, false);

    // The host and the editor hear that the program changed.
    callIfSet (callbacks.programChanged);
    sendChange();
}

void PresetLibrary::checkPresetVersion (const juce::String& presetName, const juce::ValueTree& presetTree)
{
    // The check concerns the preset being loaded: a copy older than the one
    // the library knows of is asked for again; this copy is loaded meanwhile.
    auto* library = getContentLibrary();
    if (library == nullptr)
        return;

    double known = -1.0;
    {
        const juce::ScopedLock sl (library->lock);
        const auto record = library->findPreset (getProductName(), presetName);
        if (record.isValid())
            known = readVersion (record);
    }

    if (readVersion (presetTree) < known)
        requestPresetDownload (presetName);
}

void PresetLibrary::requestPresetDownload (const juce::String& name)
{
    const auto presetName = formatPresetName (name);

    {
        auto& request = lastDownloadRequest();
        const juce::ScopedLock sl (request.lock);

        if (request.name == presetName)
        {
            request.name.clear();
            return;
        }

        request.name = presetName;
    }

    // The pack of its record, when it has one. A name with no record gets
    // none: a record stands for a preset a folder or the catalogue holds,
    // and one made for a request the service may never answer (the default
    // preset asked for at every start) would be listed as a preset.
    juce::String pack;
    {
        const juce::ScopedLock sl (getRecordsLock());
        pack = findPresetRecord (presetName).getProperty (packKey).toString();
    }

    // A pack name from a record decides a folder: an unusable one is dropped
    // and the downloaded file finds its pack folder from its own content.
    if (! isSafeDataFileName (pack))
        pack.clear();

    client->downloadPreset (presetName, getProductName(), pack);
}

//==============================================================================
// Saving and deleting

// Long: one save under the state lock, step by step (tree, name, pack,
// target, write); each step may stop the save with its own message.
bool PresetLibrary::savePreset()
{
    // Never while a load job runs.
    if (callbacks.isLoading && callbacks.isLoading())
        return false;

    // The state lock is held for the whole save.
    const juce::ScopedLock sl (trees.stateLock);

    // The product and framework version travel with the preset.
    trees.meta.setProperty (productNameKey, getProductName(), nullptr);
    trees.meta.setProperty (productVersionKey, callbacks.getVersionText ? callbacks.getVersionText() : juce::String(), nullptr);

    // The preset tree: the record's properties, an asset, the state node.
    if (! trees.meta.getChildWithName (assetKey).isValid())
        trees.meta.addChild (juce::ValueTree (assetKey), 0, nullptr);

    juce::ValueTree preset ("Preset");

    for (int i = 0; i < trees.meta.getNumProperties(); ++i)
    {
        const auto key = trees.meta.getPropertyName (i);
        const auto& value = trees.meta.getProperty (key);

        if (key == ownedKey || key == stateKey || value.isObject())
            continue;

        preset.setProperty (key, value, nullptr);
    }

    callIfSet (callbacks.writeStateInto, preset);

    // File names are the formatted names the lists and lookups use.
    auto name = preset.getProperty (nameKey).toString();
    if (name.isEmpty())
        name = preset.getProperty (presetNameKey).toString();

    name = formatPresetName (name);

    if (name.isEmpty())
        return false;

    if (! isSafeDataFileName (name))
    {
        showMessage ("Preset Not Saved: " + name);
        return false;
    }

    preset.setProperty (presetNameKey, name, nullptr);
    preset.setProperty (nameKey, name, nullptr);

    // The pack: the user's own, or for a developer the record's.
    juce::String pack = userPack;
    if (callbacks.isDeveloperAccount && callbacks.isDeveloperAccount())
    {
        pack = preset.getProperty (packKey).toString();
        if (pack.isEmpty())
            pack = corePack;
    }

    // Where it goes, inside the user's preset folder.
    const auto productFolder = childFileWithin (presetsFolder, { getProductName() });
    const auto target = childFileWithin (presetsFolder, { getProductName(), pack, name + presetExtension });

    if (target == juce::File())
    {
        showMessage ("Preset Not Saved: " + name);
        return false;
    }

    // The debugging copy of what is written.
    {
        juce::String dump;
        appendDump (dump, preset, 0);
        juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
            .getChildFile ("vt_debug_recursive.txt")
            .replaceWithText (dump);
    }

    // The previous file is replaced only by a complete new one.
    if (! PresetFile::write (preset, target))
    {
        showMessage ("Preset Not Saved: " + name);
        return false;
    }

    // Only now that the new file is in place: copies of that name in other
    // pack folders of the user's product folder go.
    removeOtherCopies (productFolder, target, pack);

    trees.meta.setProperty (nameKey, name, nullptr);
    trees.meta.setProperty (presetNameKey, name, nullptr);

    // A freshly saved preset shows no change mark.
    trees.stateSnapshot = trees.state.createCopy();
    sendChange();
    return true;
}

void PresetLibrary::removeOtherCopies (const juce::File& productFolder, const juce::File& target, const juce::String& pack)
{
    if (! productFolder.isDirectory())
        return;

    juce::Array<juce::File> copies;

    for (const auto& entry : juce::RangedDirectoryIterator (productFolder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();

        if (file == target || ! file.getFileName().equalsIgnoreCase (target.getFileName()))
            continue;

        // A loose file, one in another pack folder, or one in the target's
        // own folder that differs only in letter case (the same file where
        // names ignore case).
        const auto parent = file.getParentDirectory();
        if (parent == productFolder || parent.getFileName() != pack || parent == target.getParentDirectory())
            copies.add (file);
    }

    for (const auto& file : copies)
        file.deleteFile();
}

void PresetLibrary::deletePreset (const juce::String& name)
{
    const auto presetName = formatPresetName (name);
    const auto file = findPresetFile (getProductName(), presetName);

    // Only the user's own files: the machine-wide presets are never touched.
    if (file.existsAsFile() && file.isAChildOf (presetsFolder))
        file.deleteFile();

    {
        const juce::ScopedLock sl (trees.stateLock);
        presetNames.removeString (presetName, true);
    }

    if (isMaster())
        refreshPresetList();

    sendChange();
}

//==============================================================================
// Adding one file

void PresetLibrary::addPresetFile (const juce::File& file)
{
    juce::String problem;
    const auto tree = PresetFile::read (file, &problem);

    // A file that can't be taken in is left where it is; a record made
    // from it is dropped.
    if (! tree.isValid() || tree.getNumProperties() == 0)
    {
        const auto staleName = formatPresetName (file.getFileNameWithoutExtension());
        {
            const juce::ScopedLock sl (getRecordsLock());
            const auto stale = trees.presetsTree.getChildWithProperty (nameKey, staleName);
            if (stale.isValid())
                trees.presetsTree.removeChild (stale, nullptr);
        }

        showMessage ("Preset Not Added: " + file.getFileNameWithoutExtension()
                            + " (" + (problem.isNotEmpty() ? problem : juce::String ("empty record")) + ")");
        return;
    }

    auto name = tree.getProperty (nameKey).toString();
    if (name.isEmpty())
        name = tree.getProperty (presetNameKey).toString();
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    const auto presetName = formatPresetName (name);

    if (! isSafeDataFileName (presetName))
    {
        showMessage ("Preset Not Added: " + presetName);
        return;
    }

    // The record takes the file's properties and its asset; the state
    // itself stays in the file.
    {
        const juce::ScopedLock sl (getRecordsLock());
        auto record = getOrCreatePresetRecord (presetName);
        record.copyPropertiesFrom (tree, nullptr);
        record.setProperty (nameKey, presetName, nullptr);
        record.removeProperty (stateKey, nullptr);
        record.removeAllChildren (nullptr);

        const auto asset = tree.getChildWithName (assetKey);
        if (asset.isValid())
            record.appendChild (asset.createCopy(), nullptr);
    }

    // A loose file moves into its pack folder; an existing file there is
    // never replaced by it (the loose file then stays where it is).
    const auto productFolder = childFileWithin (presetsFolder, { getProductName() });

    if (file.getParentDirectory() == productFolder)
    {
        auto pack = tree.getProperty (packKey).toString();
        if (! isSafeDataFileName (pack))
            pack = userPack;

        const auto target = childFileWithin (presetsFolder, { getProductName(), pack, file.getFileName() });

        if (target != juce::File() && ! target.exists() && target.getParentDirectory().createDirectory().wasOk())
            file.moveFileTo (target);
    }

    // The name list, in the one order of every preset list.
    {
        const juce::ScopedLock sl (trees.stateLock);
        if (! presetNames.contains (presetName))
        {
            presetNames.add (presetName);
            sortPresetNames();
        }
    }

    sendChange();
}

//==============================================================================
// Navigation

void PresetLibrary::loadPresetStep (int direction)
{
    // The presets on disk join the list first: the menu lists them, and the
    // list may not have been filled yet (no rescan, no editor).
    std::set<juce::String> listed;
    for (const auto& preset : listPresets())
        listed.insert (preset.name);

    const auto names = getPresetNames();
    const int n = names.size();
    if (n == 0 || listed.empty())
        return;

    const auto current = getCurrentPresetName();
    int i = -1;
    for (int k = 0; k < n; ++k)
        if (names[k].equalsIgnoreCase (current)) { i = k; break; }

    // With no current name (i = -1) a step back starts at n - 2: the last name is tried last.
    const int start = ((i + direction) % n + n) % n;
    int c = start;
    do
    {
        if (listed.count (names[c]) > 0)
        {
            loadPreset (names[c], false);
            return;
        }
        c = (c + direction + n) % n;
    } while (c != start);
}

void PresetLibrary::loadPresetAtIndex (int index)
{
    const auto names = getPresetNames();
    loadPreset (juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String(), false);
}

juce::StringArray PresetLibrary::getPresetNames() const
{
    const juce::ScopedLock sl (trees.stateLock);
    return presetNames;
}

void PresetLibrary::setPresetNames (const juce::StringArray& names)
{
    const juce::ScopedLock sl (trees.stateLock);
    presetNames = names;
}

juce::String PresetLibrary::getCurrentPresetName() const
{
    const auto name = trees.meta.getProperty (nameKey).toString();
    return name.isNotEmpty() ? name : trees.state.getProperty (loadedPresetKey).toString();
}

juce::String PresetLibrary::getLastRequestedPresetName() const
{
    const juce::ScopedLock sl (trees.stateLock);
    return lastRequestedPresetName;
}

//==============================================================================
// Favourites, refresh, folder rescan

void PresetLibrary::setFavourite (int slot, const juce::String& name)
{
    if (! juce::isPositiveAndBelow (slot, numFavourites))
        return;

    const juce::ScopedLock sl (trees.stateLock);

    while (trees.favourites.size() < numFavourites)
        trees.favourites.add ({});

    trees.favourites.set (slot, name);
}

juce::String PresetLibrary::getFavourite (int slot)
{
    juce::String stored;
    {
        const juce::ScopedLock sl (trees.stateLock);

        if (! juce::isPositiveAndBelow (slot, trees.favourites.size()))
            return {};

        stored = trees.favourites[slot];
    }

    return stored.isNotEmpty() ? stored : (callbacks.getProgramName ? callbacks.getProgramName (slot) : juce::String());
}

void PresetLibrary::refreshCurrentPreset()
{
    const auto name = getCurrentPresetName();
    if (name.isEmpty())
        return;

    bool fromStore = false;
    {
        const juce::ScopedLock sl (trees.stateLock);
        fromStore = readStoredInt (trees.meta, "id", -1) != -1;
        lastRequestedPresetName = formatPresetName (name);
    }

    // A preset of the store is fetched again; the file on disk is replaced
    // only once the new copy has arrived whole (and is then loaded). The
    // user's own presets exist nowhere else: they are read again from disk.
    if (! fromStore)
    {
        loadPreset (name, true);
        return;
    }

    {
        auto& request = lastDownloadRequest();
        const juce::ScopedLock sl (request.lock);
        request.name.clear();
    }

    refreshingPresetName = formatPresetName (name);
    requestPresetDownload (name);
}

void PresetLibrary::refreshPresetList()
{
    if (! isMaster())
        return;

    searcher->startRescan();
}

juce::StringArray PresetLibrary::getPackNames()
{
    if (auto* library = getContentLibrary())
        return library->getPackFolderNames (getProductName());

    return {};
}
