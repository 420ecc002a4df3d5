// The content library against the HTTP test peer: whole packs download in the
// background with progress and can be stopped; lookups ask the service once.

#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "services/OnlineTestSupport.h"

using orvane::test::OnlineTest;
using orvane::test::TestHttpPeer;
using Reply = TestHttpPeer::Reply;

namespace
{
// Fixture for the library tests. Each test gets a new LibraryManager, an empty presets folder, and
// a catalogue that awaitCatalogue has already finished.
class LibraryOnline : public OnlineTest
{
protected:
    void SetUp() override
    {
        // Waits, with a limit of 5000, until no shared object from an earlier test is alive, so
        // this test does not start on state another test left behind.
        ASSERT_TRUE (waitFor ([] { return getSharedDataIfAlive() == nullptr; }, 5000));
        OnlineTest::SetUp();
        // Emptied after the base set-up so that no preset files from an earlier run make a
        // download look already done.
        presetsFolder->deleteRecursively();
        library = std::make_unique<LibraryManager>();
        library->awaitCatalogue();
    }

    void TearDown() override
    {
        // The manager is released before the base tear-down, so it is already gone when the base
        // fixture's state goes away.
        library.reset();
        OnlineTest::TearDown();
    }

    // Serves a pack "Starter" with id 3 and four presets. Every preset lookup answers with preset
    // "A" carrying the given pack_id, so passing anything but 3 makes each preset look owned by
    // another pack. The preset's asset 11 resolves to a 16-byte sample on the peer.
    void servePack (int packIdOfPresets)
    {
        peer.setReply ("presets/get_pack/",
                       Reply::json (R"({"id":3,"name":"Starter","plugin":"Product","presets":["A","B","C","D"]})"));
        peer.setReply ("presets/get_preset/", Reply::json (R"({"preset":{"id":7,"name":"A","pack":"Starter","pack_id":)"
                                                           + juce::String (packIdOfPresets) + R"(,"asset_id":11}})"));
        const juce::String xml ("<Preset name=\"A\" pack=\"Starter\"><asset/><Product/></Preset>");
        peer.setReply ("presets/download_preset/",
                       Reply::bytes (juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8())));
        // The download link points back at the peer, so the sample fetch is recorded like every
        // other request.
        peer.setReply ("clip/get_audio_info/", Reply::json (R"({"id":11,"download_link":")" + peer.getBaseUrl()
                                                            + R"(media/bank_sample.flac"})"));
        // The second constructor argument zero-fills the 16 bytes, which is enough for a file to
        // exist on disk.
        peer.setReply ("media/bank_sample.flac", Reply::bytes (juce::MemoryBlock (16, true)));
    }

    // Hands the library a reply-shaped tree, as if the service had answered, so pack id 3 is
    // already known as "Starter" under "Product" before the download starts.
    void knowPackByName()
    {
        juce::ValueTree known ("response");
        known.setProperty ("id", 3, nullptr);
        known.setProperty ("name", "Starter", nullptr);
        library->updatePack ("Product", known);
    }

    std::unique_ptr<LibraryManager> library;
};
} // namespace

TEST_F (LibraryOnline, APackDownloadsEveryPresetWithItsAssetAndReportsProgress)
{
    servePack (3);
    knowPackByName();

    // Collects each distinct progress value seen while polling, so the check below can prove no
    // value outside the expected steps ever showed up.
    juce::Array<float> seen;
    library->downloadPack ("Product", 3);
    ASSERT_TRUE (waitFor (
        [&]
        {
            seen.addIfNotAlreadyThere (library->getPackDownloadProgress());
            return ! library->isDownloadingPack (3);
        }));

    // Files are named from the pack's preset list even though every lookup reply says "A". B, C
    // and D can only come from that list.
    for (const char* name : { "A", "B", "C", "D" })
        EXPECT_TRUE (
            presetsFolder.getChildFile ("Product/Starter").getChildFile (juce::String (name) + ".fx").existsAsFile())
            << name;

    // With four presets, progress moves in steps of 1/4 and is reported before each preset: 0,
    // 0.25, 0.5, 0.75. The last value stays after the pack is finished instead of reaching 1.
    EXPECT_EQ (library->getPackDownloadProgress(), 0.75f);
    for (auto value : seen)
        EXPECT_TRUE (value == 0.0f || value == 0.25f || value == 0.5f || value == 0.75f) << value;

    // One lookup per listed name, in list order, so the third request asks for "C".
    const auto asked = peer.getRequests ("presets/get_preset/");
    ASSERT_EQ (asked.size(), 4u);
    EXPECT_EQ (asked[2].field ("preset_name"), "C");
    EXPECT_EQ (asked[2].field ("product_name"), "Product");
    // The underscore in the linked name "bank_sample.flac" becomes a space in the local file name.
    EXPECT_TRUE (downloadsFolder.getChildFile ("media/bank sample.flac").existsAsFile());

    // The sample bank's own preset follows for the product "SFZ".
    ASSERT_TRUE (waitFor (
        [&]
        {
            // Returns on the first request for product "SFZ" and checks its preset name. It keeps
            // polling until such a request appears.
            for (const auto& r : peer.getRequests ("presets/download_preset/"))
                if (r.field ("product_name") == "SFZ")
                    return r.field ("preset_name") == "Bank";
            return false;
        }));
}

TEST_F (LibraryOnline, PresetsThatAnotherPackClaimsAreSkipped)
{
    // Every preset claims pack 4, so pack 3's download looks up all four names but fetches none of
    // them.
    servePack (4);
    knowPackByName();

    library->downloadPack ("Product", 3);
    ASSERT_TRUE (waitFor ([&] { return ! library->isDownloadingPack (3); }));

    EXPECT_EQ (peer.getRequests ("presets/get_preset/").size(), 4u);
    EXPECT_TRUE (peer.getRequests ("presets/download_preset/").empty());
    EXPECT_FALSE (presetsFolder.getChildFile ("Product").exists());
}

TEST_F (LibraryOnline, StoppingAPackDownloadEndsItAtOnceAndLeavesNoFiles)
{
    servePack (3);
    // Replaces the lookup reply with one the peer holds before its headers, leaving the download
    // stuck on its first lookup.
    peer.setReply ("presets/get_preset/", Reply::json (R"({"preset":{"id":7,"name":"A","pack":"Starter","pack_id":3}})")
                                              .withBehaviour (TestHttpPeer::Behaviour::delayBeforeHeaders, 0));
    knowPackByName();

    library->downloadPack ("Product", 3);
    // Waits until the first lookup is held at the peer, so the stop below lands mid-download.
    ASSERT_TRUE (peer.waitForHeldReplies (1, 30000));
    EXPECT_TRUE (library->isDownloadingPack (3));

    // The stop takes effect at once: isDownloadingPack is false right away, even though the held
    // request has not been answered yet.
    library->stopPackDownload();
    EXPECT_FALSE (library->isDownloadingPack (3));
    // Released only after the stop, so the held reply cannot be the thing that ends the download.
    peer.release();

    EXPECT_EQ (peer.getRequests ("presets/get_preset/").size(), 1u);
    EXPECT_TRUE (peer.getRequests ("presets/download_preset/").empty());
    EXPECT_FALSE (presetsFolder.getChildFile ("Product/Starter").exists());

    // A new download after a stop works as before.
    servePack (3);
    library->downloadPack ("Product", 3);
    ASSERT_TRUE (waitFor ([&] { return ! library->isDownloadingPack (3); }));
    EXPECT_TRUE (presetsFolder.getChildFile ("Product/Starter/D.fx").existsAsFile());
}

TEST_F (LibraryOnline, LookupsAskTheServiceOnceAndKeepWhatItTells)
{
    peer.setReply ("presets/get_pack/",
                   Reply::json (R"({"id":9,"name":"Fresh Pack","plugin":"Product","presets":["X"]})"));
    peer.setReply ("clip/get_audio_info/", Reply::json (R"({"id":12,"title":"Clip Twelve"})"));

    // Two lookups that differ only in case produce a single request, sent with the spelling of the
    // first call.
    library->getPackByName ("Product", "fresh pack");
    library->getPackByName ("Product", "Fresh Pack");
    // The first getSample call has nothing stored yet and returns an invalid tree; the later polls
    // see the tree once the reply has arrived.
    EXPECT_FALSE (library->getSample (12).isValid());

    ASSERT_TRUE (waitFor (
        [&] { return library->getPackById ("Product", 9).getChildWithName ("presets").getNumChildren() == 1; }));
    ASSERT_TRUE (waitFor ([&] { return library->getSample (12).isValid(); }));

    EXPECT_EQ (peer.getRequests ("presets/get_pack/").size(), 1u);
    const auto asked = peer.getRequests ("presets/get_pack/")[0];
    EXPECT_EQ (asked.field ("product_name"), "Product");
    EXPECT_EQ (asked.field ("pack_name"), "fresh pack");
    EXPECT_EQ (library->getSample (12)["title"].toString(), "Clip Twelve");
}
