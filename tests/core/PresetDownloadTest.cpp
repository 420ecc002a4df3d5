// The preset layer against the HTTP test peer: missing presets are fetched and
// loaded, the service's replies update records and ownership, and a refresh
// never loses the preset on disk.

#include "core/PresetTestSupport.h"

#include "core/InternalPluginContentRescanner.h"
#include "core/PresetFile.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "services/OnlineTestSupport.h"

using namespace presettest;
using orvane::test::OnlineTest;
using Reply = orvane::test::TestHttpPeer::Reply;

namespace
{
// Builds the text of a PassThrough preset file with one Gain value, in the shape the reader
// accepts: a Preset root that holds an asset child and the product's child. For example presetXml
// ("Warm Pad", "Starter", 0.2f) gives a file whose PassThrough/Gain value reads 0.2 and whose root
// carries id 7. A later test swaps that literal id for a product_version to build an older copy.
juce::String presetXml (const juce::String& name, const juce::String& pack, float gain)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name + "\" pack=\"" + pack
         + "\" product_name=\"PassThrough\" id=\"7\"><asset/><PassThrough><Gain value=\"" + juce::String (gain)
         + "\"/></PassThrough></Preset>\n";
}

// Reads the Gain value back from disk, so a test can tell which copy the file now holds. A missing
// child yields an invalid tree, and its property converts to 0.
double storedGain (const juce::File& file)
{
    return (double) PresetFile::read (file).getChildWithName ("PassThrough").getChildWithName ("Gain")["value"];
}

// Sends the preset text as raw bytes with an XML content type. The length is the UTF-8 byte count,
// so a name with non-ASCII letters goes out whole.
Reply presetFileReply (const juce::String& name, const juce::String& pack, float gain)
{
    const auto text = presetXml (name, pack, gain);
    return Reply::bytes (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), "application/xml");
}

// Each test runs against the HTTP test peer from OnlineTest. The preset folders are emptied after
// the base set-up and again before the base tear-down, so a file written by one test never answers
// a lookup in the next.
class PresetDownloads : public OnlineTest
{
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        clearPresetFolders();
    }

    void TearDown() override
    {
        clearPresetFolders();
        OnlineTest::TearDown();
    }

    // Waits first for the API adaptor to have no request outstanding, then for the processor to
    // stop being busy, so a reply that starts a load is followed to its end. If the first wait
    // fails, the && skips the second and the result is false.
    static bool clientIdle (InternalPlugin& p)
    {
        return waitUntilIdle (p.apiAdaptor) && waitFor ([&] { return ! p.isBusy(); });
    }
};
} // namespace

TEST_F (PresetDownloads, AMissingPresetIsFetchedIntoItsPackAndLoaded)
{
    // The reply carries gain 0.2 and the parameter starts at 0.9. The parameter reaching 0.2
    // therefore shows that the fetched file was loaded, not only stored.
    peer.setReply ("presets/download_preset/", presetFileReply ("Warm Pad", "Starter", 0.2f));

    auto p = makeGainProduct();
    p->gainParam.setRealValue (0.9f);
    // The name is asked for in its unformatted spelling. The request field and the current name
    // below both use the formatted "Warm Pad".
    p->loadPreset ("warm_pad");

    ASSERT_TRUE (waitFor ([&] { return std::abs (p->gainParam.getRealValue() - 0.2f) < 1e-5f && ! p->isBusy(); }));
    EXPECT_EQ (p->getCurrentPresetName(), "Warm Pad");
    // The file is stored as product folder, then the pack named in the reply, then the preset name
    // with ".fx".
    EXPECT_TRUE (presetsFolder.getChildFile ("PassThrough/Starter/Warm Pad.fx").existsAsFile());

    const auto requests = peer.getRequests ("presets/download_preset/");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].field ("preset_name"), "Warm Pad");
    EXPECT_EQ (requests[0].field ("product_name"), "PassThrough");
}

TEST_F (PresetDownloads, TwoRequestsInARowForTheSameMissingPresetAskOnce)
{
    // Every download request fails with 404, so no file can ever appear.
    peer.setReply ("presets/download_preset/", Reply::json ("{}", 404));
    auto p = makeGainProduct();

    auto attempt = [&]
    {
        // Each attempt forces a load of the same missing name and waits until the client is idle,
        // so every count below is taken after the request has finished.
        p->loadPreset ("Nowhere To Be Found", true);
        ASSERT_TRUE (clientIdle (*p));
    };

    attempt();
    attempt();
    // The second attempt, straight after the first, sends nothing. The third sends again, so only
    // the immediate repeat of a failed name is held back, not every later try.
    EXPECT_EQ (peer.getRequests ("presets/download_preset/").size(), 1u);
    attempt();
    EXPECT_EQ (peer.getRequests ("presets/download_preset/").size(), 2u);
    EXPECT_FALSE (presetsFolder.getChildFile ("PassThrough/Nowhere To Be Found.fx").exists()) << "a failed download leaves no file";
}

TEST_F (PresetDownloads, RefreshingAStorePresetReplacesItOnlyWithACompleteNewCopy)
{
    auto p = makeGainProduct();
    const auto file = presetsFolder.getChildFile ("PassThrough/Starter/Warm Pad.fx");
    file.getParentDirectory().createDirectory();
    // The copy on disk has gain 0.3 and, from presetXml, id 7. The id is what makes refresh ask
    // the service; the last part of the test shows that without it nothing is asked.
    file.replaceWithText (presetXml ("Warm Pad", "Starter", 0.3f));

    p->loadPreset ("Warm Pad");
    ASSERT_TRUE (settle (*p));
    ASSERT_NEAR (p->gainParam.getRealValue(), 0.3f, 1e-5f);

    // The service fails: the preset on disk is kept as it was.
    peer.setReply ("presets/download_preset/", presetFileReply ("Warm Pad", "Starter", 0.6f).withBehaviour (
                       orvane::test::TestHttpPeer::Behaviour::dropMidBody));
    // The peer cuts the connection partway through the body, so the download is incomplete. The
    // file still reads 0.3 and the parameter is unchanged: an incomplete copy never replaces the
    // one on disk.
    p->refreshCurrentPreset();
    ASSERT_TRUE (clientIdle (*p));
    EXPECT_NEAR (storedGain (file), 0.3, 1e-5);
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.3f, 1e-5f);

    // The service answers: the new copy replaces the file and is loaded.
    peer.setReply ("presets/download_preset/", presetFileReply ("Warm Pad", "Starter", 0.6f));
    // The same reply now arrives whole. The file is replaced, and the new gain of 0.6 is loaded
    // into the parameter.
    p->refreshCurrentPreset();
    ASSERT_TRUE (waitFor ([&] { return std::abs (p->gainParam.getRealValue() - 0.6f) < 1e-5f && ! p->isBusy(); }));
    EXPECT_NEAR (storedGain (file), 0.6, 1e-5);

    // A preset of the user's own is read again from disk; nothing is asked.
    peer.clearRequests();
    // The gain moves to 0.1 and the id is removed. The refresh must then bring back 0.6 from the
    // file alone, and the peer sees no request at all.
    p->gainParam.setRealValue (0.1f);
    {
        // meta is written under stateLock, the lock the processor holds when it reads the preset
        // state.
        const juce::ScopedLock sl (p->stateLock);
        p->meta.removeProperty ("id", nullptr);
    }
    p->refreshCurrentPreset();
    ASSERT_TRUE (settle (*p));
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.6f, 1e-5f);
    EXPECT_TRUE (peer.getRequests().empty());
}

TEST_F (PresetDownloads, TheServicesRepliesUpdateTheRecordAndOwnership)
{
    peer.setReply ("presets/get_preset/", Reply::json (
        R"({"preset":{"id":7,"name":"Warm Pad","product_name":"PassThrough","pack":"Starter","tags":"soft"}})"));
    peer.setReply ("presets/purchase/", Reply::json (R"({"balance":12.5,"preset_id":7})"));

    auto p = makeGainProduct();
    auto shared = p->sharedData;
    // A logged-in user is set up on the shared data before the purchase. The logout at the end of
    // the test keeps that login from reaching other tests.
    shared->userData.setProperty ("id", 5, nullptr);
    shared->userData.setProperty ("email", "u@x.test", nullptr);

    // Known by its store name only: asked for by that name.
    {
        const juce::ScopedLock sl (p->stateLock);
        // Only preset_name is set, with no id, so the info request below has to ask by name.
        p->meta.setProperty ("preset_name", "Warm Pad", nullptr);
    }
    // The call returns before the reply arrives. The wait therefore polls the records, under their
    // lock, until the Warm Pad record gains an id from the reply.
    p->requestPresetInfo (false);
    ASSERT_TRUE (waitFor ([&]
    {
        const juce::ScopedLock sl (p->getRecordsLock());
        return p->presetsTree.getChildWithProperty ("name", "Warm Pad").hasProperty ("id");
    }));

    auto requests = peer.getRequests ("presets/get_preset/");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].field ("preset_name"), "Warm Pad");
    EXPECT_EQ (requests[0].field ("product_name"), "PassThrough");
    {
        const juce::ScopedLock sl (p->getRecordsLock());
        EXPECT_EQ (p->presetsTree.getChildWithProperty ("name", "Warm Pad")["tags"].toString(), "soft");
    }

    // With an identifier it asks by that; with neither nothing is sent.
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.setProperty ("id", 7, nullptr);
    }
    // The count is read straight after this call with no wait, so the request must already be
    // recorded when requestPresetInfo (true) returns.
    p->requestPresetInfo (true);
    requests = peer.getRequests ("presets/get_preset/");
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].field ("preset_id"), "7");

    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.removeAllProperties (nullptr);
    }
    // With meta emptied there is neither an id nor a name to ask by, so the count stays at 2.
    p->requestPresetInfo (true);
    EXPECT_EQ (peer.getRequests ("presets/get_preset/").size(), 2u);

    // A purchase the service confirms for the current preset makes it owned.
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.setProperty ("name", "Warm Pad", nullptr);
        p->meta.setProperty ("id", 7, nullptr);
    }
    // The reply's preset_id 7 matches the current preset's id 7. Ownership arrives later through
    // that reply, so the test waits on the meta's "owned" flag rather than the call's result.
    EXPECT_TRUE (p->apiAdaptor.purchasePreset (7));
    ASSERT_TRUE (waitFor ([&] { return (bool) p->getPresetMeta()["owned"]; }));
    EXPECT_TRUE (p->isPresetAvailable());

    shared->logout();
}

TEST_F (PresetDownloads, AMissingAssetFileIsFetchedIntoTheDownloadsFolder)
{
    const juce::String audio ("RIFF not really audio");
    // The content is plain ASCII, so its character length equals its byte length.
    peer.setReply ("media/Pack/clip_one.flac", Reply::bytes (juce::MemoryBlock (audio.toRawUTF8(), audio.length())));

    auto p = makeGainProduct();
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.setProperty ("name", "Warm Pad", nullptr);
    }

    juce::ValueTree clip ("response");
    clip.setProperty ("id", 11, nullptr);
    clip.setProperty ("download_link", peer.getBaseUrl() + "media/Pack/clip_one.flac", nullptr);
    p->updateAssetInfo (clip, false);

    // The local path copies the URL path under the downloads folder, with the underscore in the
    // file name turned into a space: "clip_one.flac" becomes "clip one.flac".
    const auto local = downloadsFolder.getChildFile ("media/Pack/clip one.flac");
    ASSERT_TRUE (waitFor ([&] { return local.existsAsFile(); }));
    EXPECT_EQ (local.loadFileAsString(), audio);
    // Both the download and the lookup map the link to the same file, so a later lookup finds what
    // was fetched.
    EXPECT_EQ (p->getDownloadTargetFile (juce::URL (clip["download_link"].toString()), false), local);
}

TEST_F (PresetDownloads, ContentTasksRefreshTheCurrentPresetAndFetchAWholePack)
{
    peer.setReply ("presets/get_preset/", Reply::json (R"({"preset":{"id":7,"name":"Warm Pad","product_name":"PassThrough"}})"));
    // The asset info reply is for id 12, while the preset's asset is id 11. This tests the refresh
    // ignoring a reply for another asset.
    peer.setReply ("clip/get_audio_info/", Reply::json (R"({"id":12,"title":"Someone Else's"})"));

    auto p = makeGainProduct();
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.setProperty ("name", "Warm Pad", nullptr);
        p->meta.setProperty ("id", 7, nullptr);
        juce::ValueTree asset ("asset");
        asset.setProperty ("id", 11, nullptr);
        asset.setProperty ("stale", "old", nullptr);
        p->meta.addChild (asset, 0, nullptr);
    }

    // Starts a content task and waits up to 60 s for it to end. The result is false if it is still
    // running by then.
    auto runTask = [&] (int task)
    {
        p->rescanContent (task);
        return waitFor ([&] { return ! p->isContentTaskRunning(); }, 60000);
    };

    // A reply for another asset changes nothing; the asset keeps its details.
    ASSERT_TRUE (runTask (InternalPlugin::Preset_Scanner::refreshCurrentTask));
    auto asset = p->getPresetMeta().getChildWithName ("asset");
    EXPECT_EQ (asset["stale"].toString(), "old");
    // One refresh sends one preset-info request and one asset-info request, and the asset is asked
    // for by the id 11 held in meta.
    EXPECT_EQ (peer.getRequests ("presets/get_preset/").size(), 1u);
    ASSERT_EQ (peer.getRequests ("clip/get_audio_info/").size(), 1u);
    EXPECT_EQ (peer.getRequests ("clip/get_audio_info/")[0].field ("id"), "11");

    // The answer for this asset replaces it whole.
    peer.setReply ("clip/get_audio_info/", Reply::json (R"({"id":11,"title":"Pad Clip"})"));
    // With a reply for id 11, the asset child is replaced rather than merged. "stale" is gone and
    // the new title is present.
    ASSERT_TRUE (runTask (InternalPlugin::Preset_Scanner::refreshCurrentTask));
    asset = p->getPresetMeta().getChildWithName ("asset");
    EXPECT_EQ (asset["title"].toString(), "Pad Clip");
    EXPECT_FALSE (asset.hasProperty ("stale"));

    // Every preset of the current pack is fetched and loaded in turn.
    peer.setReply ("presets/get_pack/", Reply::json (R"({"id":3,"name":"Starter","plugin":"PassThrough","presets":["Air","Bell"]})"));
    // One file reply, with gain 0.4, serves every preset in the pack. The files are stored under
    // the names from the pack list, Air and Bell, not under "Any" from inside the reply.
    peer.setReply ("presets/download_preset/", presetFileReply ("Any", "Starter", 0.4f));
    {
        const juce::ScopedLock sl (p->stateLock);
        // The pack task asks for the current preset's pack, so the pack is set here before the
        // task runs.
        p->meta.setProperty ("pack", "Starter", nullptr);
    }
    ASSERT_TRUE (runTask (InternalPlugin::Preset_Scanner::downloadPackTask));

    const auto packRequest = peer.getRequests ("presets/get_pack/");
    ASSERT_EQ (packRequest.size(), 1u);
    EXPECT_EQ (packRequest[0].field ("pack_name"), "Starter");
    EXPECT_TRUE (presetsFolder.getChildFile ("PassThrough/Starter/Air.fx").existsAsFile());
    EXPECT_TRUE (presetsFolder.getChildFile ("PassThrough/Starter/Bell.fx").existsAsFile());
    // The presets load in list order, so Bell, the last in the list, is current when the task
    // ends.
    EXPECT_EQ (p->getCurrentPresetName(), "Bell");
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.4f, 1e-5f);
}

TEST_F (PresetDownloads, AnOlderCopyThanTheLibraryKnowsIsLoadedAndANewerOneFetched)
{
    peer.setReply ("presets/download_preset/", presetFileReply ("Warm Pad", "Starter", 0.8f));

    auto p = makeGainProduct();
    auto* library = p->sharedData->getLibraryManager();
    {
        const juce::ScopedLock sl (library->lock);
        juce::ValueTree known ("Preset");
        known.setProperty ("name", "Warm Pad", nullptr);
        // The library records version 9.50 for Warm Pad. The file below has its id swapped for
        // version 9.37, so the copy on disk is older than the library knows.
        known.setProperty ("product_version", "9.50", nullptr);
        library->getPresetTree ("PassThrough").appendChild (known, nullptr);
    }

    const auto file = presetsFolder.getChildFile ("PassThrough/Starter/Warm Pad.fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (presetXml ("Warm Pad", "Starter", 0.3f).replace ("id=\"7\"", "product_version=\"9.37\""));

    p->loadPreset ("Warm Pad");
    ASSERT_TRUE (settle (*p));
    // The older copy at hand loads at once with its own gain of 0.3, without waiting for the
    // service.
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.3f, 1e-5f) << "the copy at hand loads at once";

    ASSERT_TRUE (clientIdle (*p));
    // In the background, the newer copy with gain 0.8 is fetched with a single request and written
    // over the file.
    ASSERT_TRUE (waitFor ([&] { return std::abs (storedGain (file) - 0.8) < 1e-5; }));
    EXPECT_EQ (peer.getRequests ("presets/download_preset/").size(), 1u);

    // The newer copy is taken in; the sound playing (perhaps edited) stays.
    orvane::test::runMessageLoopUntil ([] { return false; }, 200);
    ASSERT_TRUE (settle (*p));
    // After 200 ms of message loop the parameter is still 0.3. The newer file is stored, but the
    // sound already playing is not reloaded.
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.3f, 1e-5f);
}
