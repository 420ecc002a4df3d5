#include "core/PresetLibrary.h"

#include "core/PresetKeys.h"
#include "core/PresetSearcher.h"
#include "services/API_Adaptor.h"
#include "services/LibraryManager.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

// Replies of the processor's online client. They arrive on the client's
// threads and are handled on the message thread, so records, ownership flags,
// the packs tree and preset loads are only ever changed where the rest of the
// processor changes them.

using namespace presetKeys;

namespace
{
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

/** Calls `fn` with `args` when it is set. */
template <typename Fn, typename... Args>
void callIfSet (const Fn& fn, Args&&... args)
{
    if (fn)
        fn (std::forward<Args> (args)...);
}

/** `fn()`, or `fallback` when it is not set. */
int valueOr (const std::function<int()>& fn, int fallback)
{
    return fn ? fn() : fallback;
}
} // namespace

/** The trees of a library built on its own. */
struct PresetLibrary::OwnTrees
{
    juce::CriticalSection stateLock;
    juce::ValueTree meta { "meta" }, state { "state" }, stateSnapshot { "state" };
    juce::StringArray favourites;
    juce::ValueTree presetsTree { "presets" }, packsTree { "packs" };

    SharedTrees view() { return { stateLock, meta, state, stateSnapshot, favourites, presetsTree, packsTree }; }
};

PresetLibrary::PresetLibrary (Callbacks callbacksToUse)
    : PresetLibrary (std::move (callbacksToUse), std::make_unique<OwnTrees>())
{
}

PresetLibrary::PresetLibrary (Callbacks callbacksToUse, std::unique_ptr<OwnTrees> own)
    : callbacks (std::move (callbacksToUse)),
      ownTrees (std::move (own)),
      trees (ownTrees->view()),
      client (std::make_unique<API_Adaptor>()),
      searcher (std::make_unique<PresetSearcher> (*this))
{
}

PresetLibrary::PresetLibrary (Callbacks callbacksToUse, SharedTrees sharedTrees)
    : callbacks (std::move (callbacksToUse)),
      trees (sharedTrees),
      client (std::make_unique<API_Adaptor>()),
      searcher (std::make_unique<PresetSearcher> (*this))
{
}

PresetLibrary::~PresetLibrary()
{
    // The searcher's jobs use the library: it goes first.
    searcher.reset();
}

void PresetLibrary::stopSearcher()
{
    // Its timer too: the library outlives the processor's other members, and
    // no job may start again once the processor has begun to go.
    searcher->stop();
}

//==============================================================================
// What the processor gives the library

juce::String PresetLibrary::getProductName() const
{
    return callbacks.getProductName ? callbacks.getProductName() : juce::String();
}

bool PresetLibrary::isMaster() const
{
    return callbacks.isMaster && callbacks.isMaster();
}

LibraryManager* PresetLibrary::getContentLibrary() const
{
    return callbacks.getContentLibrary ? callbacks.getContentLibrary() : nullptr;
}

void PresetLibrary::sendChange() const
{
    callIfSet (callbacks.sendChange);
}

void PresetLibrary::showMessage (const juce::String& text) const
{
    callIfSet (callbacks.showMessage, text);
}

void PresetLibrary::finishRescan (const juce::ValueTree& libraryPresets)
{
    const juce::ScopedLock sl (trees.stateLock);

    if (libraryPresets.isValid())
    {
        const juce::ScopedLock rl (getRecordsLock());
        trees.presetsTree = libraryPresets;
    }

    sortPresetNames();
}

void PresetLibrary::takeCatalogueRecords()
{
    auto* library = getContentLibrary();
    if (library == nullptr || ! isMaster())
        return;

    // Waits for the catalogue outside the records lock: its reader needs it.
    const auto catalogue = library->getPresetTree (getProductName());
    if (! catalogue.isValid())
        return;

    const juce::ScopedLock rl (getRecordsLock());
    trees.presetsTree = catalogue;
}

int PresetLibrary::comparePresetNames (const juce::String& a, const juce::String& b)
{
    if (const auto c = a.compareIgnoreCase (b); c != 0)
        return c;

    return a.compare (b);
}

//==============================================================================
// Replies

void PresetLibrary::handleReplies()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // A copy of the stored replies (getResponses purges replies older than 5000 ms when 10 or more are stored)
    const auto replies = client->getResponses();

    // Newest first; every handled reply is taken from the client.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        const auto& tree = reply.replyTree;
        const auto& url = reply.requestUrl;

        if (tree.hasProperty (errorKey))
        {
            client->removeResponse (reply);
            continue;
        }

        if (API_Adaptor::isServicePath (url, "registration/get_user_info/"))
        {
            if (tree.hasProperty (emailKey))
                callIfSet (callbacks.mergeUserInfo, tree);
        }
        else if (API_Adaptor::isServicePath (url, "presets/get_pack/"))
        {
            const auto packName = tree.getProperty (nameKey).toString();

            if (packName.isNotEmpty())
                callIfSet (callbacks.updatePackRecord, packName, tree);

            callIfSet (callbacks.forwardReply, reply);
        }
        else if (API_Adaptor::isServicePath (url, "presets/get_preset/"))
        {
            // A reply without a usable preset (a failed request stores an
            // empty one) is dropped; it never holds up the replies behind it.
            const auto preset = tree.getChild (0);

            if (preset.isValid() && preset.getProperty (nameKey).toString().isNotEmpty() && preset.hasProperty (idKey))
            {
                callIfSet (callbacks.updatePresetRecord, preset);
                callIfSet (callbacks.forwardReply, reply);
            }
        }
        else if (API_Adaptor::isServicePath (url, "clip/get_audio_info/"))
        {
            if (hasContent (tree))
            {
                if (valueOr (callbacks.getAssetId, -1) == readStoredInt (tree, idKey, -1))
                    callIfSet (callbacks.updateAssetInfo, tree);

                callIfSet (callbacks.forwardReply, reply);
            }
        }
        else if (API_Adaptor::isServicePath (url, "presets/purchase/") || API_Adaptor::isServicePath (url, "clip/purchase/"))
        {
            handlePurchase (reply);
        }
        else if (API_Adaptor::isServicePath (url, "presets/upload_preset/"))
        {
            const auto preset = tree.getChild (0);

            if (preset.isValid() && preset.hasProperty (idKey))
            {
                callIfSet (callbacks.updatePresetRecord, preset);
                callIfSet (callbacks.showMessage, juce::String ("Preset Saved"));
            }
        }
        else if (url.toString (false).startsWith ("file"))
        {
            handleDownload (reply);
        }

        client->removeResponse (reply);
    }
}

void PresetLibrary::handleDownload (const ApiResponse& reply)
{
    // A preset file is taken in first; then the processor and the product hear of it.
    if (juce::File::isAbsolutePath (reply.replyText))
    {
        handleDownloadedPreset (juce::File (reply.replyText));
        callIfSet (callbacks.fileDownloaded, juce::File (reply.replyText));
    }

    callIfSet (callbacks.forwardDownload, reply);
}

void PresetLibrary::handlePurchase (const ApiResponse& reply)
{
    const auto& tree = reply.replyTree;
    const auto& url = reply.requestUrl;

    // Only an answer that carries the new balance is a purchase that
    // went through; anything else (a failed request, an empty reply)
    // changes nothing.
    if (tree.hasProperty (balanceKey))
    {
        callIfSet (callbacks.setBalance, tree.getProperty (balanceKey));

        const int assetId = valueOr (callbacks.getAssetId, -1);
        if (tree.hasProperty (clipIdKey) && assetId != -1 && readStoredInt (tree, clipIdKey, -1) == assetId)
            callIfSet (callbacks.setAssetOwned, true);

        // The preset bought must be the current one.
        if (API_Adaptor::isServicePath (url, "presets/purchase/"))
        {
            const int presetId = valueOr (callbacks.getCurrentPresetId, -1);
            if (presetId != -1 && formField (url, "preset_id") == juce::String (presetId))
                callIfSet (callbacks.setPresetOwned, true);
        }
    }

    callIfSet (callbacks.forwardReply, reply);
}

//==============================================================================
// Downloads

void PresetLibrary::handleDownloadedPreset (const juce::File& downloaded)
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
        const auto target = childFileWithin (presetsFolder, { getProductName(), pack, name + ".fx" });

        if (target != juce::File() && target != file && file.existsAsFile()
            && target.getParentDirectory().createDirectory().wasOk() && file.moveFileTo (target))
            file = target;
    }
    else if (file.existsAsFile() && ! tree.isValid())
    {
        showMessage ("Preset Not Loaded: " + name + " (damaged download)");
        return;
    }

    // A refresh of the current preset loads the new copy once it is here.
    if (name == refreshingPresetName)
    {
        refreshingPresetName.clear();
        {
            const juce::ScopedLock sl (trees.stateLock);
            lastRequestedPresetName.clear();
        }

        if (file.existsAsFile())
            loadPreset (name, true);

        const juce::ScopedLock sl (trees.stateLock);
        lastRequestedPresetName.clear();
        return;
    }

    // The current preset: the new file is taken into the records and the list.
    if (name == getCurrentPresetName())
    {
        const auto found = findPresetFile (getProductName(), name);
        if (found.existsAsFile())
            addPresetFile (found);

        sendChange();
        return;
    }

    answerDownloadRequest (name, file);
}

bool PresetLibrary::answerDownloadRequest (const juce::String& name, const juce::File& file)
{
    // The preset a load asked for: loaded now.
    bool wasRequested = false;
    {
        const juce::ScopedLock sl (trees.stateLock);
        if (name == lastRequestedPresetName)
        {
            lastRequestedPresetName.clear();
            wasRequested = true;
        }
    }

    if (! wasRequested || ! file.existsAsFile())
        return false;

    loadPreset (name, true);

    // The request is answered: a later download of the same preset is
    // taken in, not loaded again (loading names the preset as requested).
    const juce::ScopedLock sl (trees.stateLock);
    if (lastRequestedPresetName == name)
        lastRequestedPresetName.clear();

    return true;
}

void PresetLibrary::requestAssetDownloadIfMissing()
{
    const auto link = getAssetDownloadUrl();
    if (link.isEmpty())
        return;

    const auto local = getDownloadTargetFile (link, false);
    if (local != juce::File() && ! local.exists())
        client->downloadFile (link);
}

juce::File PresetLibrary::getDownloadTargetFile (const juce::URL& link, bool alsoCommonFolder)
{
    // The client's own mapping: a download lands exactly where this looks,
    // and no name in a link leaves the data folders.
    return client->urlToLocalFile (link, alsoCommonFolder);
}
