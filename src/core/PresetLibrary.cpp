#include "core/PresetLibrary.h"

#include "services/API_Adaptor.h"
#include "shared/StoredValues.h"

// Replies of the processor's online client. They arrive on the client's
// threads and are handled on the message thread, so records, ownership flags,
// the packs tree and preset loads are only ever changed where the rest of the
// processor changes them.

namespace
{
const juce::Identifier nameKey ("name");
const juce::Identifier idKey ("id");
const juce::Identifier emailKey ("email");
const juce::Identifier balanceKey ("balance");
const juce::Identifier clipIdKey ("clip_id");
const juce::Identifier errorKey ("error_message");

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

PresetLibrary::PresetLibrary (Callbacks callbacksToUse)
    : callbacks (std::move (callbacksToUse)), client (std::make_unique<API_Adaptor>())
{
}

PresetLibrary::~PresetLibrary() = default;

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
            if (juce::File::isAbsolutePath (reply.replyText))
                callIfSet (callbacks.fileDownloaded, juce::File (reply.replyText));
            callIfSet (callbacks.forwardDownload, reply);
        }

        client->removeResponse (reply);
    }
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
