#include "core/InternalPlugin.h"

#include "core/InternalPluginLoadSave.h"
#include "core/PresetLibrary.h"
#include "services/API_Adaptor.h"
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
const juce::Identifier balanceKey ("balance");
const juce::Identifier assetKey ("asset");
const juce::Identifier assetIdKey ("asset_id");
const juce::Identifier sampleBankKey ("SampleBankName");

/** What loading, saving and the records need of the processor `p`. */
void addPresetCallbacks (InternalPlugin& p, PresetLibrary::Callbacks& c)
{
    c.getProductName = [&p] { return p.getName(); };
    c.getVersionText = [] { return InternalPlugin::getVersionString(); };
    c.getStateNodeType = [&p] { return p.getStateNodeType(); };
    c.isMaster = [&p] { return p.isMasterProcessor(); };
    c.isLoading = [&p] { return p.isLoading(); };
    c.stopApplyJob = [&p]
    {
        // It stops at its next checkpoint; its node stays what the processor
        // saves until the new one is applied.
        auto* loadSave = p.getLoadSaveThread();
        if (loadSave != nullptr && loadSave->isThreadRunning() && loadSave->getMode() == InternalPlugin::PlugLoadSave::applyStateJob)
            loadSave->stopJob();
    };
    c.presetLoadAsked = [&p] { p.presetWasLoaded = true; };
    c.runAsCurrent = [&p] (const std::function<void()>& work)
    {
        const InternalPlugin::ScopedCurrentPlugin current (&p);
        work();
    };
    c.mergePresetMeta = [&p] (juce::ValueTree preset) { p.mergePresetMeta (preset); };
    c.loadStateNode = [&p] (juce::ValueTree preset) { p.LoadStateNode (preset, false); };
    c.writeStateInto = [&p] (juce::ValueTree& preset) { p.writeStateInto (preset); };
    c.programChanged = [&p]
    { p.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true)); };
    c.sendChange = [&p] { p.sendChangeMessage(); };
    c.getProgramName = [&p] (int slot) { return p.getProgramName (slot); };
    c.isPresetAvailable = [&p] { return p.isPresetAvailable(); };
    c.refreshPresetAsset = [&p] (bool synchronous) { p.refreshPresetAsset (synchronous); };
    c.getContentLibrary = [&p] { return p.sharedData != nullptr ? p.sharedData->getLibraryManager() : nullptr; };
    c.isDeveloperAccount = [&p] { return p.sharedData != nullptr && p.sharedData->isDeveloperAccount(); };
    c.getUserId = [&p] { return p.sharedData != nullptr ? p.sharedData->getUserId() : -1; };
}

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
    // The library routes the client's replies; ownership, the user data and
    // the product's own look at a reply stay the processor's (the overridable
    // members are called through the processor, so a product's versions run).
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
    c.forwardReply = [this] (const ApiResponse& reply) { handleApiResponse (reply); };
    c.forwardDownload = [this] (const ApiResponse& reply) { handleDownloadedFile (reply); };
    addPresetCallbacks (*this, c);

    return std::make_unique<PresetLibrary> (
        std::move (c), PresetLibrary::SharedTrees { stateLock, meta, state, stateSnapshot, favourites, presetsTree, packsTree });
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

bool InternalPlugin::isPresetDownloadRunning (const juce::String& path)
{
    return apiAdaptor.isDownloading (path);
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
    return presetLibrary->getDownloadTargetFile (link, alsoCommonFolder);
}
