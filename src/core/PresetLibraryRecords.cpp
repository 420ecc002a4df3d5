#include "core/PresetLibrary.h"

#include "core/PresetKeys.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

#include <cmath>

// Preset records, packs and ownership: the current preset's record (meta
// tree), one record per known preset of the product (presets tree), the packs
// the service described, and the questions the editor asks before a preset may
// play.
//
// Records come from preset files and the online service; values read back from
// XML are text, so every number and flag goes through the stored-value readers.

using namespace presetKeys;

namespace
{
/** Keys a record never keeps after a merge. */
const char* const droppedRecordKeys[] = { "presetGroup", "preset_group", "group", "userEmail", "pluginVersion",
                                          "crateforge_asset_id", "crateforge_producer_name" };

/** A stored flag: a bool, a number, or the texts "true"/"false"/"1"/"0". */
bool readFlag (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    if (! tree.hasProperty (key))
        return fallback;

    const auto& v = tree.getProperty (key);

    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        return (bool) v;

    const auto text = v.toString().trim();

    if (text.equalsIgnoreCase ("true"))
        return true;
    if (text.equalsIgnoreCase ("false") || text.isEmpty())
        return false;

    return readStoredNumber (tree, key, fallback ? 1.0 : 0.0) != 0.0;
}
} // namespace

juce::CriticalSection& PresetLibrary::getRecordsLock() const
{
    if (auto* library = getContentLibrary())
        return library->lock;

    return ownRecordsLock;
}

juce::String PresetLibrary::getPresetVersionInfo()
{
    const juce::ScopedLock sl (trees.stateLock);

    auto asset = trees.meta.getChildWithName (assetKey);
    if (! asset.isValid())
    {
        asset = juce::ValueTree (assetKey);
        trees.meta.addChild (asset, 0, nullptr);
    }

    auto versionText = [] (const juce::ValueTree& tree)
    {
        return tree.hasProperty (pluginVersionKey) ? tree.getProperty (pluginVersionKey).toString() : juce::String ("0");
    };

    return versionText (trees.meta) + " " + versionText (asset);
}

//==============================================================================
// Records

juce::String PresetLibrary::getRecordName (const juce::String& name) const
{
    auto formatted = formatPresetName (name);

    const auto current = getCurrentPresetName();
    if (current.equalsIgnoreCase (formatted))
        formatted = formatPresetName (current);

    return formatted;
}

juce::ValueTree PresetLibrary::findPresetRecord (const juce::String& name) const
{
    const auto formatted = getRecordName (name);
    const juce::ScopedLock sl (getRecordsLock());
    return trees.presetsTree.getChildWithProperty (nameKey, formatted);
}

juce::ValueTree PresetLibrary::getOrCreatePresetRecord (const juce::String& name)
{
    const auto formatted = getRecordName (name);
    const juce::ScopedLock sl (getRecordsLock());

    auto record = trees.presetsTree.getChildWithProperty (nameKey, formatted);

    if (! record.isValid())
    {
        record = juce::ValueTree ("Preset");
        record.setProperty (nameKey, formatted, nullptr);
        trees.presetsTree.appendChild (record, nullptr);
    }

    return record;
}

// Long: the merge rules for one record under the records lock, in order;
// each step decides on what the steps before left.
void PresetLibrary::updatePresetRecord (juce::ValueTree info, bool fromServer)
{
    if (! info.isValid())
        return;

    // Never waits for a load or save job; the next file scan or reply
    // brings the same data again.
    const juce::ScopedTryLock stl (trees.stateLock);
    if (! stl.isLocked())
        return;

    // A preset of this product with a name.
    const auto infoName = info.getProperty (nameKey).toString();
    if (infoName.isEmpty() || info.getProperty (productNameKey).toString() != getProductName())
        return;

    // The service's presets count only with an identifier.
    if (fromServer && ! info.hasProperty (idKey))
        return;

    const juce::ScopedLock sl (getRecordsLock());

    // The record of that name (nothing to do when it is the info itself).
    auto record = getOrCreatePresetRecord (infoName);
    if (record == info)
        return;

    // Same identifier (or none yet): merge; same name written differently: replace whole.
    const int recordId = readStoredInt (record, idKey, -1);
    const int infoId = readStoredInt (info, idKey, -1);
    bool merge = false;

    if (recordId == -1 || recordId == infoId)
    {
        merge = true;
    }
    else if (record.getProperty (nameKey).toString().equalsIgnoreCase (infoName))
    {
        if (! fromServer && infoId == -1)
            merge = true;
        else
            record.copyPropertiesAndChildrenFrom (info, nullptr);
    }
    else
    {
        return;
    }

    // Property by property.
    if (merge && ! info.hasType (assetKey))
    {
        for (int i = 0; i < info.getNumProperties(); ++i)
        {
            const auto key = info.getPropertyName (i);
            const auto& value = info.getProperty (key);

            if (key == stateKey || key == dirtyKey)
                continue;

            if (key == nameKey || key == presetNameKey)
            {
                // A record stays findable by its formatted name.
                if (value.toString().isNotEmpty())
                    record.setProperty (key, key == nameKey ? juce::var (formatPresetName (value.toString())) : value, nullptr);
                continue;
            }

            if (key == idKey)
            {
                if (infoId != -1 && (fromServer || readStoredInt (record, idKey, -1) == -1))
                    record.setProperty (idKey, infoId, nullptr);
                continue;
            }

            if (key == ownedKey)
            {
                // Ownership is only ever gained here.
                if (readFlag (info, ownedKey, false) && ! readFlag (record, ownedKey, false))
                    record.setProperty (ownedKey, true, nullptr);
                continue;
            }

            if (key == downloadLinkKey && value.toString().endsWith ("fx"))
                continue;

            if (record.getProperty (key).toString() != value.toString() || ! record.hasProperty (key))
                record.setProperty (key, value, nullptr);
        }
    }

    // A record never keeps a state or the "dirty" mark, whichever way it was
    // merged.
    record.removeProperty (stateKey, nullptr);
    record.removeProperty (dirtyKey, nullptr);
    for (auto* key : droppedRecordKeys)
        record.removeProperty (key, nullptr);

    sendChange();
}

//==============================================================================
// Packs

juce::ValueTree PresetLibrary::getPacks()
{
    auto* library = getContentLibrary();
    if (library == nullptr)
        return trees.packsTree;

    juce::StringArray packNames;
    {
        const juce::ScopedLock sl (getRecordsLock());
        for (const auto& record : trees.presetsTree)
        {
            const auto pack = record.getProperty (packKey).toString();
            if (pack.isNotEmpty())
                packNames.addIfNotAlreadyThere (pack);
        }
    }

    for (const auto& pack : packNames)
    {
        const juce::ScopedLock sl (library->lock);
        auto packRecord = library->getPackByName (getProductName(), pack);
        if (packRecord.isValid() && ! packRecord.getChildWithName (presetsChildKey).isValid())
            packRecord.appendChild (juce::ValueTree (presetsChildKey), nullptr);
    }

    return trees.packsTree;
}

//==============================================================================
// Ownership

void PresetLibrary::setPresetOwned (bool owned)
{
    const juce::ScopedLock sl (trees.stateLock);

    if (readFlag (trees.meta, ownedKey, false) != owned || ! trees.meta.hasProperty (ownedKey))
        trees.meta.setProperty (ownedKey, owned, nullptr);
}

void PresetLibrary::setAssetOwned (bool owned)
{
    const juce::ScopedLock sl (trees.stateLock);

    auto asset = trees.meta.getChildWithName (assetKey);
    if (! asset.isValid())
    {
        asset = juce::ValueTree (assetKey);
        trees.meta.addChild (asset, 0, nullptr);
    }

    if (readFlag (asset, ownedKey, false) != owned || ! asset.hasProperty (ownedKey))
        asset.setProperty (ownedKey, owned, nullptr);
}

int PresetLibrary::getAssetId() const
{
    const auto asset = trees.meta.getChildWithName (assetKey);

    for (const auto& [tree, key] : { std::pair<juce::ValueTree, juce::Identifier> { asset, idKey },
                                     { trees.meta, assetIdKey },
                                     { trees.meta, assetClipKey } })
    {
        const int id = tree.isValid() ? readStoredInt (tree, key, -1) : -1;
        if (id != -1)
            return id;
    }

    return -1;
}

bool PresetLibrary::checkAssetOwnership()
{
    // No asset, nothing to own.
    const int id = getAssetId();
    if (id == -1)
        return true;

    // Owned per the meta tree or per the library.
    const bool ownedByMeta = readFlag (trees.meta.getChildWithName (assetKey), ownedKey, false);
    auto* library = getContentLibrary();
    const bool ownedByLibrary = library != nullptr && library->isSampleOwned (id);

    if (! ownedByMeta && ! ownedByLibrary)
        return false;

    // One says owned: the other is brought in line (through the processor,
    // which may have its own view of ownership).
    if (callbacks.setAssetOwned)
        callbacks.setAssetOwned (true);
    else
        setAssetOwned (true);

    if (library != nullptr)
    {
        const juce::ScopedLock sl (library->lock);
        auto sample = library->getSample (id);
        if (sample.isValid())
            sample.setProperty (ownedKey, true, nullptr);
    }

    return true;
}

bool PresetLibrary::isPresetAvailable()
{
    const int userId = callbacks.getUserId ? callbacks.getUserId() : -1;

    // "dirty" absent counts as set: the free and factory rules then don't apply.
    const bool dirty = readFlag (trees.meta, dirtyKey, true);
    const auto asset = trees.meta.getChildWithName (assetKey);

    if (! dirty && readStoredInt (trees.meta, priceKey, 1) == 0)
        return true;

    if (! dirty && trees.meta.getProperty (packKey).toString() == "Core")
        return true;

    if (readFlag (trees.meta, ownedKey, false))
        return true;

    if (asset.isValid() && readFlag (asset, ownedKey, false))
        return true;

    // Only a signed-in user is anybody's producer.
    return userId != -1 && asset.isValid() && readStoredInt (asset, producerIdKey, -11) == userId;
}

//==============================================================================
// Assets

juce::URL PresetLibrary::getAssetDownloadUrl()
{
    juce::String link;
    {
        const juce::ScopedLock sl (trees.stateLock);
        const auto asset = trees.meta.getChildWithName (assetKey);

        for (const auto& key : { downloadLinkKey, audioLinkKey, previewLinkKey })
        {
            if (asset.isValid() && asset.hasProperty (key))
            {
                link = asset.getProperty (key).toString();
                break;
            }
        }
    }

    link = link.replace ("/API/Media/5462/", "/API/Media/1/");

    if (link.contains ("sound-quarry") && callbacks.refreshPresetAsset)
        callbacks.refreshPresetAsset (true);

    return juce::URL (link);
}

void PresetLibrary::updateAssetInfo (juce::ValueTree info, bool force)
{
    if (! info.isValid())
        return;

    // Never waits for a load or save job.
    const juce::ScopedTryLock stl (trees.stateLock);
    if (! stl.isLocked())
        return;

    // The library keeps every clip record.
    if (auto* library = getContentLibrary())
        library->addOrUpdateSample (info);

    // The current asset takes it when it is this asset (or has none yet, or forced).
    const int infoId = readStoredInt (info, idKey, -1);
    auto asset = trees.meta.getChildWithName (assetKey);
    const int currentId = asset.isValid() ? readStoredInt (asset, idKey, -1) : -1;

    if (infoId != -1 && (force || currentId == -1 || currentId == infoId))
    {
        if (! asset.isValid())
        {
            asset = juce::ValueTree (assetKey);
            trees.meta.addChild (asset, 0, nullptr);
        }

        const bool available = callbacks.isPresetAvailable ? callbacks.isPresetAvailable() : isPresetAvailable();
        const bool mayOwn = available || readFlag (info, ownedKey, false);

        for (int i = 0; i < info.getNumProperties(); ++i)
        {
            const auto key = info.getPropertyName (i);

            if (key == ownedKey)
            {
                if (mayOwn)
                    asset.setProperty (ownedKey, true, nullptr);
                continue;
            }

            asset.setProperty (key, info.getProperty (key), nullptr);
        }
    }

    // Its media file is fetched when it is not here.
    requestAssetDownloadIfMissing();

    // The editor hears of it.
    sendChange();
}
