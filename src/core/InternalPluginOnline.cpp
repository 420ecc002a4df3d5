#include "core/InternalPlugin.h"

#include "core/Notices.h"
#include "core/PresetFile.h"
#include "shared/LibraryManager.h"
#include "shared/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

// Replies of the processor's online client and the requests the processor
// starts itself.
//
// Replies arrive on the client's threads; they are handled on the message
// thread (the handler hops there), so records, ownership flags, the packs tree
// and preset loads are only ever changed where the rest of the processor
// changes them.

namespace
{
const juce::Identifier nameKey ("name");
const juce::Identifier presetNameKey ("preset_name");
const juce::Identifier idKey ("id");
const juce::Identifier packKey ("pack");
const juce::Identifier emailKey ("email");
const juce::Identifier balanceKey ("balance");
const juce::Identifier clipIdKey ("clip_id");
const juce::Identifier errorKey ("error_message");
const juce::Identifier assetKey ("asset");
const juce::Identifier assetIdKey ("asset_id");
const juce::Identifier sampleBankKey ("SampleBankName");

/** True when `url` asks for `path` of the service (its address ends in it). */
bool isServicePath (const juce::URL& url, const char* path)
{
    return url.toString (false).endsWith ("/" + juce::String (path));
}

int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    const double d = readStoredNumber (tree, key, (double) fallback);
    return d >= (double) std::numeric_limits<int>::min() && d <= (double) std::numeric_limits<int>::max() ? (int) d : fallback;
}

/** The value of the form field `name` of a request, or empty. */
juce::String formField (const juce::URL& url, const juce::String& name)
{
    const int index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

/** A usable tree: one that holds anything at all. */
bool hasContent (const juce::ValueTree& tree)
{
    return tree.isValid() && (tree.getNumProperties() > 0 || tree.getNumChildren() > 0);
}
} // namespace

//==============================================================================
void InternalPlugin::handleApiResults()
{
    // Replies are stored on the client's threads: the work happens on the
    // message thread, and never for a processor that has gone.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* p = weakThis.get())
                p->handleApiResults();
        });
        return;
    }

    // 1. (getResponses purges replies older than 5000 ms when 10 or more are stored)
    const auto replies = apiAdaptor.getResponses();

    // 2. Newest first.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        const auto& tree = reply.replyTree;
        const auto& url = reply.requestUrl;

        if (tree.hasProperty (errorKey))
        {
            apiAdaptor.removeResponse (reply);
            continue;
        }

        if (isServicePath (url, "registration/get_user_info/"))
        {
            if (tree.hasProperty (emailKey) && sharedData != nullptr)
                sharedData->mergeUserData (tree);
        }
        else if (isServicePath (url, "presets/get_pack/"))
        {
            const auto packName = tree.getProperty (nameKey).toString();

            if (packName.isNotEmpty())
            {
                const juce::ScopedLock sl (getRecordsLock());
                auto pack = packsTree.getOrCreateChildWithName (packName, nullptr);

                if (readInt (tree, idKey, -1) == -1)
                    pack.setProperty (idKey, -1, nullptr);
                else
                    pack.copyPropertiesAndChildrenFrom (tree, nullptr);
            }

            handleApiResponse (reply);
        }
        else if (isServicePath (url, "presets/get_preset/"))
        {
            // A reply without a usable preset (a failed request stores an
            // empty one) is dropped; it never holds up the replies behind it.
            const auto preset = tree.getChild (0);

            if (preset.isValid() && preset.getProperty (nameKey).toString().isNotEmpty() && preset.hasProperty (idKey))
            {
                updatePresetRecord (preset, true);
                handleApiResponse (reply);
            }
        }
        else if (isServicePath (url, "clip/get_audio_info/"))
        {
            if (hasContent (tree))
            {
                if (getAssetId() == readInt (tree, idKey, -1))
                    updateAssetInfo (tree, false);

                handleApiResponse (reply);
            }
        }
        else if (isServicePath (url, "presets/purchase/") || isServicePath (url, "clip/purchase/"))
        {
            // Only an answer that carries the new balance is a purchase that
            // went through; anything else (a failed request, an empty reply)
            // changes nothing.
            if (tree.hasProperty (balanceKey))
            {
                if (sharedData != nullptr)
                    sharedData->getUserData().setProperty (balanceKey, tree.getProperty (balanceKey), nullptr);

                const int assetId = getAssetId();
                if (tree.hasProperty (clipIdKey) && assetId != -1 && readInt (tree, clipIdKey, -1) == assetId)
                    setAssetOwned (true);

                // The preset bought must be the current one.
                if (isServicePath (url, "presets/purchase/"))
                {
                    const int presetId = readInt (meta, idKey, -1);
                    if (presetId != -1 && formField (url, "preset_id") == juce::String (presetId))
                        setPresetOwned (true);
                }
            }

            handleApiResponse (reply);
        }
        else if (isServicePath (url, "presets/upload_preset/"))
        {
            const auto preset = tree.getChild (0);

            if (preset.isValid() && preset.hasProperty (idKey))
            {
                updatePresetRecord (preset, true);
                showDisplayMessage ("Preset Saved");
            }
        }
        else if (url.toString (false).startsWith ("file"))
        {
            handleDownloadedPreset (juce::File (reply.replyText));
            handleDownloadedFile (reply);
        }

        apiAdaptor.removeResponse (reply);
    }
}

void InternalPlugin::handleDownloadedPreset (const juce::File& downloaded)
{
    // 1.
    const auto extension = downloaded.getFileExtension();
    if (! juce::File::isAbsolutePath (downloaded.getFullPathName())
        || ! (extension.equalsIgnoreCase (".fx") || extension.equalsIgnoreCase (".tmp")))
        return;

    auto file = downloaded;
    const auto name = file.getFileNameWithoutExtension();

    // 2.-3. A readable preset of this product goes into its pack folder; a
    // file that isn't one stays where it was downloaded.
    const auto tree = readPresetFile (file);
    const auto pack = tree.getProperty (packKey).toString();

    if (tree.isValid() && pack.isNotEmpty())
    {
        const auto target = childFileWithin (presetsFolder, { getName(), pack, name + ".fx" });

        if (target != juce::File() && target != file && file.existsAsFile()
            && target.getParentDirectory().createDirectory().wasOk() && file.moveFileTo (target))
            file = target;
    }
    else if (file.existsAsFile() && ! tree.isValid())
    {
        showDisplayMessage ("Preset Not Loaded: " + name + " (damaged download)");
        return;
    }

    // 4.
    if (name == getCurrentPresetName())
    {
        const auto found = findPresetFile (getName(), name);
        if (found.existsAsFile())
            addPresetFile (found);

        sendChangeMessage();
        return;
    }

    // 5.
    bool wasRequested = false;
    {
        const juce::ScopedLock sl (stateLock);
        if (name == lastRequestedPresetName)
        {
            lastRequestedPresetName.clear();
            wasRequested = true;
        }
    }

    if (wasRequested && file.existsAsFile())
    {
        loadPreset (name, true);

        // The request is answered: a later download of the same preset is
        // taken in, not loaded again (loading names the preset as requested).
        const juce::ScopedLock sl (stateLock);
        if (lastRequestedPresetName == name)
            lastRequestedPresetName.clear();
    }
}

//==============================================================================
// Requests the processor starts

void InternalPlugin::startUsageSession()
{
    if (! isMasterProcessor() || usageSessionStarted)
        return;

    usageSessionStarted = true;
    apiAdaptor.startSession (getName(), getVersion());
}

void InternalPlugin::requestPresetInfo (bool synchronous)
{
    // 1.-2.
    if (! isMasterProcessor() || ! meta.isValid())
        return;

    int id = -1;
    juce::String name;
    {
        const juce::ScopedTryLock stl (stateLock);
        if (! stl.isLocked())
            return;

        id = readInt (meta, idKey, -1);
        name = meta.getProperty (nameKey).toString();
        if (name.isEmpty())
            name = meta.getProperty (presetNameKey).toString();
    }

    // 3.-5.
    juce::ignoreUnused (synchronous, id, name);
}

void InternalPlugin::refreshPresetAsset (bool synchronous)
{
    juce::ignoreUnused (synchronous);
}

void InternalPlugin::requestAssetDownloadIfMissing()
{
}

bool InternalPlugin::isPresetDownloadRunning (const juce::String& path)
{
    juce::ignoreUnused (path);
    return false;
}

void InternalPlugin::sendPresetDownloadRequest (const juce::String& name, const juce::String& pack)
{
    juce::ignoreUnused (name, pack);
}

void InternalPlugin::uploadPresetFile (const juce::ValueTree& info, const juce::File& file)
{
    juce::ignoreUnused (info, file);
}

juce::StringArray InternalPlugin::requestPackPresetNames (API_Adaptor& client, const juce::String& pack)
{
    juce::ignoreUnused (client, pack);
    return {};
}

void InternalPlugin::downloadAssetFile (int assetId)
{
    juce::ignoreUnused (assetId);
}

//==============================================================================
juce::File InternalPlugin::getDownloadTargetFile (const juce::URL& link, bool alsoCommonFolder)
{
    // Unescaped before it is split, so an encoded separator or ".." is seen
    // for what it is; every component must be a plain name.
    const auto subPath = juce::URL::removeEscapeChars (link.getSubPath (false));

    juce::StringArray parts;
    parts.addTokens (subPath.replaceCharacter ('\\', '/'), "/", {});
    parts.removeEmptyStrings();

    if (parts.isEmpty())
        return {};

    const bool isPreview = parts[parts.size() - 1].endsWith ("_p.mp3");

    for (auto& part : parts)
        part = part.replaceCharacter ('_', ' ').replaceCharacter ('+', ' ');

    auto within = [&parts] (const juce::File& root) -> juce::File
    {
        auto result = root;
        for (const auto& part : parts)
        {
            if (! isSafeDataFileName (part))
                return {};
            result = result.getChildFile (part);
        }
        return result.isAChildOf (root) ? result : juce::File();
    };

    // 2. A preset download names its file by its form fields.
    if (isServicePath (link, "presets/download_preset/"))
        return childFileWithin (presetsFolder, { formField (link, "product_name"),
                                                 formField (link, "preset_name") + ".fx" });

    // 3.
    auto file = within (downloadsFolder);
    if (file == juce::File())
        return {};

    if (alsoCommonFolder && ! file.exists())
        if (auto common = within (commonDownloadsFolder); common != juce::File())
            file = common;

    // 4. A preview stands for its full-length sibling when that is there.
    if (isPreview)
    {
        const auto base = file.getFileNameWithoutExtension().dropLastCharacters (2);

        for (const auto& extension : audioFileExtensions)
        {
            const auto sibling = file.getSiblingFile (base + extension);
            if (sibling.existsAsFile())
                return sibling;
        }
    }

    return file;
}
