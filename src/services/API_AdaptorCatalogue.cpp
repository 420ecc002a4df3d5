// The online client's preset, pack and clip requests and its searches.

#include "services/API_Adaptor.h"

#include "services/API_AdaptorInternals.h"
#include "services/MySharedData.h"
#include "shared/JsonToJuceReader.h"
#include "shared/Notices.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

using namespace api_adaptor_detail;

namespace
{
juce::String applicationName()
{
    // getInstance returns null when no application object exists, and an empty name is returned
    // then.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return {};
}
} // namespace

//==============================================================================
namespace
{
/** "user_email" of the preset requests: only for a signed-in user. */
juce::URL withSignedInEmail (juce::URL url)
{
    // Leaves out both an empty email and the not-signed-in placeholder email.
    const auto email = userEmail();

    if (email.isNotEmpty() && email != MySharedData::notSignedInEmail)
        url = url.withParameter ("user_email", email);

    return url;
}

/** "email" of the clip and search requests: when not empty. */
juce::URL withNonEmptyEmail (juce::URL url, const char* field = "email")
{
    // The parameter name defaults to "email". requestPackPresets passes "user_email" instead.
    const auto email = userEmail();
    return email.isNotEmpty() ? url.withParameter (field, email) : url;
}
} // namespace

API_Adaptor::Response API_Adaptor::requestPresetById (int presetId, bool synchronous)
{
    // send either waits for the reply or queues the request, depending on synchronous.
    const auto url =
        withSignedInEmail (getServiceUrl ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId)));
    return send (url, synchronous);
}

API_Adaptor::Response API_Adaptor::requestPresetByName (const juce::String& productName, const juce::String& presetName,
                                                        bool synchronous)
{
    const auto url = withSignedInEmail (getServiceUrl ("presets/get_preset/")
                                            .withParameter ("preset_name", presetName)
                                            .withParameter ("product_name", productName));
    return send (url, synchronous);
}

void API_Adaptor::requestPackById (int packId)
{
    // Queued without checking the id, and nothing is returned to the caller.
    enqueueRequest (getServiceUrl ("presets/get_pack/").withParameter ("id", juce::String (packId)), formPost, {});
}

void API_Adaptor::requestPackByName (const juce::String& productName, const juce::String& packName)
{
    enqueueRequest (getServiceUrl ("presets/get_pack/")
                        .withParameter ("product_name", productName)
                        .withParameter ("pack_name", packName),
                    formPost, {});
}

void API_Adaptor::requestPackPresets (int packId)
{
    // Resets currentQuery so paging continues this pack. With pageNumber 0 and pageCount 1, a
    // later searchNextPage runs kind 2 (presets and preset packs) for this packId with pageNumber
    // 1.
    currentQuery.packId = packId;
    currentQuery.pageNumber = 0;
    currentQuery.pageCount = 1;
    currentQuery.searchKind = 2;
    currentQuery.searchText = {};

    // The search text is empty and the page is fixed at "1". The email goes out under "user_email"
    // here.
    const auto url = withNonEmptyEmail (getServiceUrl ("presets/get_presets/")
                                            .withParameter ("pack_id", juce::String (packId))
                                            .withParameter ("search", {})
                                            .withParameter ("page", "1"),
                                        "user_email");
    enqueueRequest (url, formPost, {});
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName,
                                  const juce::String& packName)
{
    const auto preset = formatPresetName (presetName);
    // Drops a leading "KW " from the product name, so "KW Synth" becomes "Synth".
    const auto product = productName.startsWith ("KW ") ? productName.substring (3) : productName;

    // Names come from the service: none may step out of the presets folder.
    if (! isSafeDataFileName (preset) || ! isSafeDataFileName (product)
        || (packName.isNotEmpty() && ! isSafeDataFileName (packName)))
        return;

    const auto url = getServiceUrl ("presets/download_preset/")
                         .withParameter ("preset_name", preset)
                         .withParameter ("product_name", product);

    // The file lands at presetsFolder/product/preset.fx. When a pack name is given, it goes one
    // level deeper at presetsFolder/product/pack/preset.fx.
    auto folder = presetsFolder.getChildFile (product);

    if (packName.isNotEmpty())
        folder = folder.getChildFile (packName);

    queueDownload (url, folder.getChildFile (preset + ".fx"));
}

API_Adaptor::Response API_Adaptor::uploadPreset (const juce::ValueTree& presetInfo, const juce::File& presetFile,
                                                 bool synchronous)
{
    auto url = getServiceUrl ("presets/upload_preset/");

    for (int i = 0; i < presetInfo.getNumProperties(); ++i)
    {
        // Each property becomes a parameter, except "state", "owned", unnamed ones and those with
        // empty values.
        const auto name = presetInfo.getPropertyName (i).toString();
        const auto value = presetInfo.getProperty (presetInfo.getPropertyName (i)).toString();

        if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned") || name.isEmpty() || value.isEmpty())
            continue;

        url = url.withParameter (name, value);
    }

    const auto asset = presetInfo.getChildWithName ("asset");

    // The asset child's "id" defaults to -1, and -1 means no asset_id is sent.
    if (const int assetId = readStoredInt (asset, "id", -1); assetId != -1)
        url = url.withParameter ("asset_id", juce::String (assetId));

    // user_email is added even when it is empty. The preset file is attached with the content type
    // "txt".
    url = url.withParameter ("user_email", userEmail()).withFileToUpload ("preset_file", presetFile, "txt");

    noteUpload (url);
    return send (url, synchronous);
}

bool API_Adaptor::purchasePreset (int presetId)
{
    // A userId of -1 means nobody is signed in, so no request is made.
    if (userId() == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return false;
    }

    // Presets pass true, so an "Already Owned" reply counts as success. Packs pass false.
    return purchase (getServiceUrl ("presets/purchase/")
                         .withParameter ("user_id", juce::String (userId()))
                         .withParameter ("preset_id", juce::String (presetId)),
                     true);
}

bool API_Adaptor::purchasePack (int packId)
{
    if (userId() == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return false;
    }

    return purchase (getServiceUrl ("presets/purchase_pack/")
                         .withParameter ("user_id", juce::String (userId()))
                         .withParameter ("pack_id", juce::String (packId)),
                     false);
}

bool API_Adaptor::purchase (const juce::URL& url, bool alreadyOwnedIsSuccess)
{
    // Waits up to 20000 ms and stores the reply whatever it holds. The parse result is not
    // checked: unparsed text leaves the tree empty, which ends in "Purchase Failed!".
    const auto reply = post (url, 20000);
    storeResponse (url, reply.text);

    juce::ValueTree tree ("tree");
    JsonToJuceReader().parse (reply.text, tree);

    // A "balance" in the reply is what marks success. The new balance is written into the shared
    // user data before listeners are told.
    if (tree.hasProperty ("balance"))
    {
        // Kept as the service sent it (a price such as 9.99 stays exact).
        auto& holder = userDataHolder();
        {
            const juce::ScopedLock sl (holder.lock);
            holder.tree.setProperty ("balance", tree.getProperty ("balance"), nullptr);
        }

        showDisplayMessage ("Purchase Complete!");
        sendChangeMessage();
        return true;
    }

    if (tree.hasProperty ("error_message"))
    {
        const auto message = tree.getProperty ("error_message").toString();

        // Returns true silently, with no message shown.
        if (alreadyOwnedIsSuccess && message == "Already Owned")
            return true;

        showDisplayMessage (message);
        return false;
    }

    showDisplayMessage ("Purchase Failed!");
    return false;
}

//==============================================================================
void API_Adaptor::requestAudioInfo (int clipId, bool synchronous, bool owned)
{
    // Clip ids below 1 are ignored.
    if (clipId < 1)
        return;

    auto url = getServiceUrl ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));

    if (owned)
        url = url.withParameter ("owned", "1");

    url = withNonEmptyEmail (url);

    if (synchronous)
        sendAndStore (url, 3000);
    else
        enqueueRequest (url, formPost, {});
}

juce::ValueTree API_Adaptor::requestAudioInfoByFilename (const juce::String& fileName, bool synchronous,
                                                         const juce::String& packName)
{
    if (fileName.isEmpty())
        return {};

    auto url = getServiceUrl ("clip/get_audio_info/");

    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);

    if (userHasField ("email"))
        url = url.withParameter ("email", userEmail());

    // Keeps only the listed characters, so "my clip(1).wav" is sent as "my clip1.wav".
    url = url.withParameter ("filename", fileName.retainCharacters (
                                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- ."));

    if (! synchronous)
    {
        enqueueRequest (url, formPost, {});
        return {};
    }

    // sendAndStore may return null, in which case an empty tree is returned. Listeners are
    // notified either way.
    auto stored = sendAndStore (url, 3000);
    sendChangeMessage();
    return stored != nullptr ? stored->replyTree : juce::ValueTree();
}

void API_Adaptor::downloadAudio (int clipId, const juce::String& packName, bool owned)
{
    // Only -1 is rejected here, whereas requestAudioInfo rejects every id below 1.
    if (clipId == -1)
        return;

    auto url = getServiceUrl ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));

    if (userHasField ("email"))
        url = url.withParameter ("email", userEmail());

    if (packName.isNotEmpty())
        url = url.withParameter ("pack", packName);

    if (owned)
        url = url.withParameter ("owned", "1");

    // Blocks for up to 10000 ms while the link is fetched.
    const auto tree = sendAndConvert (url, 10000, "resp");

    juce::String link;

    // A download link is preferred over a preview link. If neither is present, nothing is
    // downloaded.
    if (tree.hasProperty ("download_link"))
        link = tree.getProperty ("download_link").toString();
    else if (tree.hasProperty ("preview_link"))
        link = tree.getProperty ("preview_link").toString();

    if (link.isNotEmpty())
        downloadFile (juce::URL (link));
}

void API_Adaptor::requestAudioPackInfo (int packId)
{
    enqueueRequest (getServiceUrl ("clip/get_pack_info/").withParameter ("id", juce::String (packId)), formPost, {});
}

void API_Adaptor::requestAudioPackInfoByName (const juce::String& packName)
{
    enqueueRequest (getServiceUrl ("clip/get_pack_info/").withParameter ("name", packName), formPost, {});
}

void API_Adaptor::purchaseClip (int clipId)
{
    // A clip id of -1 is skipped before the login check, so no message is shown for it.
    if (clipId == -1)
        return;

    if (userId() == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return;
    }

    enqueueRequest (getServiceUrl ("clip/purchase/")
                        .withParameter ("user_id", juce::String (userId()))
                        .withParameter ("clip_id", juce::String (clipId)),
                    formPost, {});
}

void API_Adaptor::searchPackAudio (int packId, int page)
{
    currentQuery.packId = packId;
    currentQuery.pageNumber = 0;
    currentQuery.pageCount = 1;
    currentQuery.searchKind = 0;
    currentQuery.searchText = {};

    // Inside a plug-in there is no application object; the query names the
    // product the search is for.
    auto platform = applicationName();

    if (platform.isEmpty())
        platform = currentQuery.platformName;

    // Unlike currentQuery, the page is sent exactly as passed in.
    const auto url = withNonEmptyEmail (getServiceUrl ("audioclip/search_audio/")
                                            .withParameter ("pack", juce::String (packId))
                                            .withParameter ("search", {})
                                            .withParameter ("searchPlatform", platform)
                                            .withParameter ("page", juce::String (page)));
    enqueueRequest (url, formPost, {});
}

//==============================================================================
namespace
{
juce::URL withArtistTypeGenreEmail (juce::URL url, const API_Adaptor::SearchQuery& q)
{
    // A numeric artistId takes precedence over artistName. Type, genre and email are only added
    // when they are non-empty.
    if (q.artistId != -1)
        url = url.withParameter ("artist", juce::String (q.artistId));
    else if (q.artistName.isNotEmpty())
        url = url.withParameter ("artist", q.artistName);

    if (q.clipType.isNotEmpty())
        url = url.withParameter ("type", q.clipType);

    if (q.genreName.isNotEmpty())
        url = url.withParameter ("genre", q.genreName);

    return withNonEmptyEmail (url);
}
} // namespace

void API_Adaptor::searchAudio (const SearchQuery& query)
{
    // The query is stored so that searchNextPage can repeat it with the next page.
    currentQuery = query;
    auto url = getServiceUrl ("audioclip/search_audio/").withParameter ("search", query.searchText);

    if (query.packId != -1)
        url = url.withParameter ("pack_id", juce::String (query.packId));
    else if (query.packName.isNotEmpty())
        url = url.withParameter ("pack_name", query.packName);

    // The page is only sent when pageCount is positive.
    if (query.pageCount > 0)
        url = url.withParameter ("page", juce::String (query.pageNumber));

    // BPM limits below these thresholds are left out: a bpmLow of 70 or a bpmHigh of 84 is not
    // sent. searchAudioPacks sends any non-zero value instead.
    if (query.bpmLow >= 80.0f)
        url = url.withParameter ("bpm_low", juce::String (query.bpmLow));

    if (query.bpmHigh >= 85.0f)
        url = url.withParameter ("bpm_high", juce::String (query.bpmHigh));

    enqueueRequest (withArtistTypeGenreEmail (url, query), formPost, {});
}

void API_Adaptor::searchAudioPacks (const SearchQuery& query)
{
    currentQuery = query;
    auto url = getServiceUrl ("clip/search_packs/")
                   .withParameter ("search", query.searchText)
                   .withParameter ("searchPlatform", query.platformName);

    if (query.pageCount > 0)
        url = url.withParameter ("page", juce::String (query.pageNumber));

    if (query.bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", juce::String (query.bpmLow));

    if (query.bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", juce::String (query.bpmHigh));

    enqueueRequest (withArtistTypeGenreEmail (url, query), formPost, {});
}

void API_Adaptor::searchPresets (const SearchQuery& query)
{
    currentQuery = query;
    auto url = getServiceUrl ("presets/get_presets/")
                   .withParameter ("product_name", query.platformName)
                   .withParameter ("user_email", userEmail())
                   .withParameter ("page", juce::String (query.pageNumber));

    if (query.packId != -1)
        url = url.withParameter ("pack_id", juce::String (query.packId));

    if (query.searchText.isNotEmpty())
        url = url.withParameter ("search", query.searchText);

    if (query.ownedOnly)
        url = url.withParameter ("owned_only", "1");

    enqueueRequest (url, formPost, {});
}

void API_Adaptor::searchPresetPacks (const SearchQuery& query)
{
    currentQuery = query;
    const auto url = withNonEmptyEmail (getServiceUrl ("presets/search_packs/")
                                            .withParameter ("search", query.searchText)
                                            .withParameter ("product_name", query.platformName)
                                            .withParameter ("page", juce::String (query.pageNumber)));
    enqueueRequest (url, formPost, {});
}

void API_Adaptor::search (const SearchQuery& query, bool clear)
{
    // When clear is false, new results add to those already held, which is how searchNextPage
    // pages.
    if (clear)
        clearAll();

    currentQuery = query;

    // Kind 0 searches audio and audio packs, 1 only audio packs, 2 presets and preset packs, and 3
    // only preset packs. Any other kind sends nothing, but currentQuery is still replaced.
    switch (query.searchKind)
    {
        case 0:
            searchAudio (query);
            searchAudioPacks (query);
            break;

        case 1: searchAudioPacks (query); break;

        case 2:
            searchPresets (query);
            searchPresetPacks (query);
            break;

        case 3: searchPresetPacks (query); break;

        default: break;
    }
}

void API_Adaptor::searchNextPage()
{
    // Stops once the last page is reached. For example, with pageCount 3 and pageNumber 3, nothing
    // more is requested.
    if (currentQuery.pageNumber >= currentQuery.pageCount)
        return;

    // A copy is advanced so the stored query only changes through search, which also leaves
    // earlier results in place.
    auto next = currentQuery;
    ++next.pageNumber;
    search (next, false);
}
