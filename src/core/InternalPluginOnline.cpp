#include "core/InternalPlugin.h"

#include "core/PresetLibrary.h"
#include "services/API_Adaptor.h"

#include "core/PresetFile.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"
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
const juce::Identifier balanceKey ("balance");
const juce::Identifier assetKey ("asset");
const juce::Identifier assetIdKey ("asset_id");
const juce::Identifier sampleBankKey ("SampleBankName");

} // namespace

//==============================================================================
void InternalPlugin::deliverApiResults (juce::WeakReference<InternalPlugin> weak)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([weak]
        {
            if (auto* p = weak.get())
                p->handleApiResults();
        });
        return;
    }

    if (auto* p = weak.get())
        p->handleApiResults();
}

void InternalPlugin::handleApiResults()
{
    // Replies are stored on the client's threads: the work happens on the
    // message thread, and never for a processor that has gone.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        deliverApiResults (this);
        return;
    }

    presetLibrary->handleReplies();
}

std::unique_ptr<PresetLibrary> InternalPlugin::makePresetLibrary()
{
    // The library routes the client's replies; what each one changes stays
    // the processor's (records, ownership, the meta tree, the shared data).
    PresetLibrary::Callbacks c;
    c.mergeUserInfo = [this] (const juce::ValueTree& userInfo)
    {
        if (sharedData != nullptr)
            sharedData->mergeUserData (userInfo);
    };
    c.updatePackRecord = [this] (const juce::String& packName, const juce::ValueTree& info)
    {
        const juce::ScopedLock sl (getRecordsLock());
        auto pack = packsTree.getOrCreateChildWithName (packName, nullptr);

        if (readStoredInt (info, idKey, -1) == -1)
            pack.setProperty (idKey, -1, nullptr);
        else
            pack.copyPropertiesAndChildrenFrom (info, nullptr);
    };
    c.updatePresetRecord = [this] (const juce::ValueTree& preset) { updatePresetRecord (preset, true); };
    c.getAssetId = [this] { return getAssetId(); };
    c.getCurrentPresetId = [this] { return readStoredInt (meta, idKey, -1); };
    c.updateAssetInfo = [this] (const juce::ValueTree& info) { updateAssetInfo (info, false); };
    c.setBalance = [this] (const juce::var& balance)
    {
        if (sharedData != nullptr)
            sharedData->getUserData().setProperty (balanceKey, balance, nullptr);
    };
    c.setAssetOwned = [this] (bool owned) { setAssetOwned (owned); };
    c.setPresetOwned = [this] (bool owned) { setPresetOwned (owned); };
    c.showMessage = [] (const juce::String& text) { showDisplayMessage (text); };
    c.fileDownloaded = [this] (const juce::File& file) { handleDownloadedPreset (file); };
    c.forwardReply = [this] (const ApiResponse& reply) { handleApiResponse (reply); };
    c.forwardDownload = [this] (const ApiResponse& reply) { handleDownloadedFile (reply); };
    return std::make_unique<PresetLibrary> (std::move (c));
}

void InternalPlugin::handleDownloadedPreset (const juce::File& downloaded)
{
    // Only preset files.
    const auto extension = downloaded.getFileExtension();
    if (! (extension.equalsIgnoreCase (".fx") || extension.equalsIgnoreCase (".tmp")))
        return;

    auto file = downloaded;
    const auto name = file.getFileNameWithoutExtension();

    // A readable preset of this product goes into its pack folder; a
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

    // A refresh of the current preset loads the new copy once it is here.
    if (name == refreshingPresetName)
    {
        refreshingPresetName.clear();
        {
            const juce::ScopedLock sl (stateLock);
            lastRequestedPresetName.clear();
        }

        if (file.existsAsFile())
            loadPreset (name, true);

        const juce::ScopedLock sl (stateLock);
        lastRequestedPresetName.clear();
        return;
    }

    // The current preset: the new file is taken into the records and the list.
    if (name == getCurrentPresetName())
    {
        const auto found = findPresetFile (getName(), name);
        if (found.existsAsFile())
            addPresetFile (found);

        sendChangeMessage();
        return;
    }

    // The preset a load asked for: loaded now.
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
    // Master only, never waiting for a job.
    if (! isMasterProcessor() || ! meta.isValid())
        return;

    int id = -1;
    juce::String name;
    {
        const juce::ScopedTryLock stl (stateLock);
        if (! stl.isLocked())
            return;

        id = readStoredInt (meta, idKey, -1);
        name = meta.getProperty (nameKey).toString();
        if (name.isEmpty())
            name = meta.getProperty (presetNameKey).toString();
    }

    // By identifier, else by name. A synchronous reply is stored by the client as well, so it
    // reaches handleApiResults either way.
    if (id != -1)
        apiAdaptor.requestPresetById (id, synchronous);
    else if (name.isNotEmpty())
        apiAdaptor.requestPresetByName (getName(), name, synchronous);
}

void InternalPlugin::refreshPresetAsset (bool synchronous)
{
    if (! meta.isValid())
        return;

    // The newest clip reply of the client, when it answers for `clipId`.
    auto clipReplyFor = [this] (int clipId) -> juce::ValueTree
    {
        const auto reply = apiAdaptor.getLatestResponse();

        if (API_Adaptor::isServicePath (reply.requestUrl, "clip/get_audio_info/") && clipId != -1
            && readStoredInt (reply.replyTree, idKey, -1) == clipId)
            return reply.replyTree;

        return {};
    };

    // The asset of the current preset.
    const int id = getAssetId();

    // None: asked for by the record's asset number or sample-bank name.
    if (id == -1)
    {
        int assetIdInMeta = -1;
        juce::String sampleBank;
        {
            const juce::ScopedLock sl (stateLock);
            assetIdInMeta = readStoredInt (meta, assetIdKey, -1);
            sampleBank = meta.getProperty (sampleBankKey).toString();
        }

        if (meta.hasProperty (assetIdKey))
        {
            if (assetIdInMeta != 0)
            {
                apiAdaptor.requestAudioInfo (assetIdInMeta, true, false);
                updateAssetInfo (clipReplyFor (assetIdInMeta), false);
            }
        }
        else if (sampleBank.isNotEmpty())
        {
            updateAssetInfo (apiAdaptor.requestAudioInfoByFilename (sampleBank + "_sample.flac", true, {}), false);
        }

        return;
    }

    // The asset keeps what it has until the service answers for this very
    // asset; then the answer replaces it whole.
    apiAdaptor.requestAudioInfo (id, synchronous, isPresetAvailable());

    if (! synchronous)
        return;

    const auto reply = clipReplyFor (id);
    if (! reply.isValid())
        return;

    {
        const juce::ScopedTryLock stl (stateLock);
        if (! stl.isLocked())
            return;

        auto asset = meta.getChildWithName (assetKey);
        if (asset.isValid())
            asset.removeAllProperties (nullptr);
    }

    updateAssetInfo (reply, false);
}

void InternalPlugin::requestAssetDownloadIfMissing()
{
    const auto link = getAssetDownloadUrl();
    if (link.isEmpty())
        return;

    const auto local = getDownloadTargetFile (link, false);
    if (local != juce::File() && ! local.exists())
        apiAdaptor.downloadFile (link);
}

bool InternalPlugin::isPresetDownloadRunning (const juce::String& path)
{
    return apiAdaptor.isDownloading (path);
}

void InternalPlugin::sendPresetDownloadRequest (const juce::String& name, const juce::String& pack)
{
    apiAdaptor.downloadPreset (name, getName(), pack);
}

void InternalPlugin::uploadPresetFile (const juce::ValueTree& info, const juce::File& file)
{
    apiAdaptor.uploadPreset (info, file, true);
}

juce::StringArray InternalPlugin::requestPackPresetNames (API_Adaptor& client, const juce::String& pack)
{
    const auto url = API_Adaptor::getServiceUrl ("presets/get_pack/")
                         .withParameter ("product_name", getName())
                         .withParameter ("pack_name", pack);

    // The service lists the names as the properties "0", "1", ... of "presets".
    const auto names = client.send (url, true).replyTree.getChildWithName ("presets");

    juce::StringArray result;
    for (int i = 0; i < names.getNumProperties(); ++i)
        result.add (names.getProperty (names.getPropertyName (i)).toString());

    return result;
}

void InternalPlugin::downloadAssetFile (int assetId)
{
    apiAdaptor.downloadAudio (assetId, {}, false);
}

//==============================================================================
juce::File InternalPlugin::getDownloadTargetFile (const juce::URL& link, bool alsoCommonFolder)
{
    // The client's own mapping: a download lands exactly where this looks,
    // and no name in a link leaves the data folders.
    return apiAdaptor.urlToLocalFile (link, alsoCommonFolder);
}
