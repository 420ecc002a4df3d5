/*
 * Checks how the processor handles stored service replies. Each test queues fake replies in the
 * client's storedResponses, calls handleApiResults, then inspects the pack and preset records, the
 * current preset meta, the shared user data and any recorded notices. setCurrent rewrites the meta
 * under stateLock so each case starts from a known preset and asset. storeDownload queues a reply
 * whose URL is a local file, which is how a finished download is presented. The fixture empties
 * both preset roots and the recorded notices before each test, so files or messages left by one
 * test cannot satisfy another's checks.
 */
#include "core/PresetTestSupport.h"

#include "services/MySharedData.h"
#include "shared/Notices.h"

#include <gtest/gtest.h>

#include <thread>

using namespace presettest;

namespace
{
/** Stores a reply with the processor's client as if the service had sent it. */
void storeReply (InternalPlugin& p, const juce::String& path, juce::ValueTree replyTree,
                 std::initializer_list<std::pair<const char*, const char*>> fields = {})
{
    // Qualified to name the presettest overload, which takes the client itself rather than the
    // processor.
    presettest::storeReply (p.apiAdaptor, path, replyTree, fields);
}

void storeDownload (InternalPlugin& p, const juce::File& file)
{
    // No reply tree is set here: the request URL points at the local file and the reply text is
    // its full path, which marks the reply as a finished download rather than a service answer.
    API_Adaptor::Response reply;
    reply.requestUrl = juce::URL (file);
    reply.replyText = file.getFullPathName();
    reply.receivedTime = juce::Time::getMillisecondCounter();
    p.apiAdaptor.storedResponses.add (reply);
}

void setCurrent (InternalPlugin& p, std::initializer_list<std::pair<const char*, juce::var>> values, int assetId = -1)
{
    // Meta is edited under stateLock, the same lock these tests take around every direct meta
    // change.
    const juce::ScopedLock sl (p.stateLock);
    p.meta.removeAllProperties (nullptr);
    p.meta.removeAllChildren (nullptr);
    for (auto& [key, value] : values)
        p.meta.setProperty (key, value, nullptr);
    // The asset child is always added; with assetId -1 it has no id, so no clip purchase or clip
    // info can match it.
    juce::ValueTree asset ("asset");
    if (assetId != -1)
        asset.setProperty ("id", assetId, nullptr);
    p.meta.addChild (asset, 0, nullptr);
}

class OnlineResults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearPresetFolders();
        Notices::clearRecorded();
    }

    void TearDown() override { clearPresetFolders(); }
};
} // namespace

// A single handleApiResults pass must route every reply type to its own target, including the two
// that carry errors or lack an id.
TEST_F (OnlineResults, RepliesUpdatePacksRecordsOwnershipAndTheUser)
{
    auto p = makeGainProduct();
    // Preset id 7 and asset id 11 are what the preset purchase (preset_id 7) and the clip purchase
    // (clip_id 11) below must match to count.
    setCurrent (*p, { { "name", "Warm Pad" }, { "id", 7 } }, 11);

    juce::ValueTree presetReply ("response");
    presetReply.appendChild (tree ({ { "name", "Warm Pad" }, { "id", 7 }, { "product_name", "PassThrough" }, { "tags", "soft" } }, "preset"), nullptr);

    juce::ValueTree packReply = tree ({ { "id", 3 }, { "name", "Starter" }, { "plugin", "PassThrough" } });
    // Two replies share the get_pack path. The second has no id, and the pack entry it creates is
    // expected to hold id -1.
    storeReply (*p, "presets/get_pack/", packReply, { { "product_name", "PassThrough" }, { "pack_name", "Starter" } });
    storeReply (*p, "presets/get_pack/", tree ({ { "name", "Unknown Pack" } }), { { "pack_name", "Unknown Pack" } });
    storeReply (*p, "presets/get_preset/", presetReply, { { "preset_id", "7" } });
    storeReply (*p, "registration/get_user_info/", tree ({ { "email", "u@x.test" }, { "user_name", "u" } }));
    // The balance in this reply lands in the shared user data. Its preset_id matches the current
    // preset, so the meta becomes owned.
    storeReply (*p, "presets/purchase/", tree ({ { "balance", 12.5 } }), { { "user_id", "5" }, { "preset_id", "7" } });
    storeReply (*p, "clip/purchase/", tree ({ { "balance", 3 }, { "clip_id", 11 } }), { { "clip_id", "11" } });
    storeReply (*p, "clip/get_audio_info/", tree ({ { "id", 11 }, { "title", "Pad Clip" } }));
    // An upload reply nests the saved preset under "response"; handling it queues the "Preset
    // Saved" notice checked below.
    storeReply (*p, "presets/upload_preset/", [] { juce::ValueTree t ("response"); t.appendChild (tree ({ { "id", 99 }, { "name", "Warm Pad" }, { "product_name", "PassThrough" } }, "preset"), nullptr); return t; }());
    // An error reply is still taken off the queue, which the zero-size check below relies on.
    storeReply (*p, "presets/get_presets/", tree ({ { "error_message", "nope" } }));

    p->handleApiResults();

    EXPECT_EQ (p->apiAdaptor.storedResponses.size(), 0) << "every handled reply is taken";

    {
        // Records are read under the records lock, as the handler may fill them from another job.
        const juce::ScopedLock sl (p->getRecordsLock());
        EXPECT_EQ ((int) p->packsTree.getChildWithName ("Starter")["id"], 3);
        EXPECT_EQ ((int) p->packsTree.getChildWithName ("Unknown Pack")["id"], -1);
        const auto record = p->presetsTree.getChildWithProperty ("name", "Warm Pad");
        EXPECT_EQ (record["tags"].toString(), "soft");
    }

    const auto meta = p->getPresetMeta();
    EXPECT_TRUE ((bool) meta["owned"]);
    EXPECT_TRUE ((bool) meta.getChildWithName ("asset")["owned"]);
    EXPECT_EQ (meta.getChildWithName ("asset")["title"].toString(), "Pad Clip");
    EXPECT_EQ (p->sharedData->getUserData()["email"].toString(), "u@x.test");
    EXPECT_TRUE (p->sharedData->getUserData().hasProperty ("balance"));

    // Notices are queued, so they are flushed before the recorded list is read.
    Notices::flushPending();
    EXPECT_TRUE (Notices::getRecorded().contains ("Preset Saved"));

    // Logs out so the email and balance set here do not carry into later tests through the shared
    // data.
    p->sharedData->logout();
}

TEST_F (OnlineResults, PurchasesOnlyCountWhenTheyWentThroughForTheCurrentPreset)
{
    auto p = makeGainProduct();

    // Only the first case has a balance, no error and the current preset's id. An empty reply tree
    // stands for a request that failed.
    const struct { const char* label; juce::ValueTree reply; const char* presetId; bool owned; } cases[] = {
        { "went through", tree ({ { "balance", 2 } }), "7", true },
        { "another preset", tree ({ { "balance", 2 } }), "8", false },
        { "failed request (empty reply)", tree ({}), "7", false },
        { "error", tree ({ { "error_message", "No Credit" } }), "7", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Meta is reset on every pass, so ownership granted by an earlier case cannot leak into
        // the next.
        setCurrent (*p, { { "name", "Warm Pad" }, { "id", 7 } }, 11);
        storeReply (*p, "presets/purchase/", c.reply, { { "user_id", "5" }, { "preset_id", c.presetId } });
        p->handleApiResults();
        EXPECT_EQ ((bool) p->getPresetMeta()["owned"], c.owned);
        // A preset purchase never marks the asset owned, whatever its outcome.
        EXPECT_FALSE ((bool) p->getPresetMeta().getChildWithName ("asset")["owned"]);
    }

    // A clip purchase for another asset owns nothing.
    setCurrent (*p, { { "name", "Warm Pad" } }, 11);
    // Clip 12 differs from the current asset 11, so neither the asset nor the preset may become
    // owned.
    storeReply (*p, "clip/purchase/", tree ({ { "balance", 2 }, { "clip_id", 12 } }));
    p->handleApiResults();
    EXPECT_FALSE ((bool) p->getPresetMeta().getChildWithName ("asset")["owned"]);
    EXPECT_FALSE ((bool) p->getPresetMeta()["owned"]);
    p->sharedData->logout();
}

TEST_F (OnlineResults, AnUnusableReplyNeverHoldsUpTheOthersAndBothCopiesOfAnAddressAreHandled)
{
    auto p = makeGainProduct();

    // Both replies share one address and differ only in the id parameter; both packs must appear,
    // not just the later one.
    storeReply (*p, "presets/get_pack/", tree ({ { "id", 4 }, { "name", "Older" } }), { { "id", "4" } });
    storeReply (*p, "presets/get_pack/", tree ({ { "id", 5 }, { "name", "Newer" } }), { { "id", "5" } });
    // Empty reply trees for a preset and a clip are unusable, yet they must still be consumed
    // without blocking the pack replies.
    storeReply (*p, "presets/get_preset/", tree ({}), { { "preset_id", "1" } });
    storeReply (*p, "clip/get_audio_info/", tree ({}), { { "id", "2" } });

    p->handleApiResults();

    EXPECT_EQ (p->apiAdaptor.storedResponses.size(), 0);
    const juce::ScopedLock sl (p->getRecordsLock());
    EXPECT_TRUE (p->packsTree.getChildWithName ("Older").isValid());
    EXPECT_TRUE (p->packsTree.getChildWithName ("Newer").isValid());
}

TEST_F (OnlineResults, RepliesStoredOnAnotherThreadAreHandledOnTheMessageThread)
{
    auto p = makeGainProduct();
    storeReply (*p, "presets/get_pack/", tree ({ { "id", 4 }, { "name", "Later" } }));

    // Called off the message thread, handleApiResults must leave the queue untouched; its work is
    // handed to the message thread.
    std::thread client ([&] { p->handleApiResults(); });
    client.join();
    EXPECT_EQ (p->apiAdaptor.storedResponses.size(), 1) << "nothing changed off the message thread";

    // Pumping the message loop lets the handed-over pass run; it must empty the queue within 5000
    // ms.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return p->apiAdaptor.storedResponses.size() == 0; }, 5000));
    const juce::ScopedLock sl (p->getRecordsLock());
    EXPECT_TRUE (p->packsTree.getChildWithName ("Later").isValid());
}

TEST_F (OnlineResults, ADownloadedPresetMovesIntoItsPackAndTheRequestedOneIsLoadedOnce)
{
    auto p = makeGainProduct();
    // Gain starts at 0.9 so that loading the downloaded file, which sets 0.2, can be told apart.
    p->gainParam.setRealValue (0.9f);

    // As the client leaves a download: loose in the product folder, its pack inside.
    const auto downloaded = writeMinimalPreset (presetsFolder, "PassThrough", "", "Fetched");
    // The pack attribute is set to "Starter" and a Gain node with 0.2 is added, so the handler has
    // a pack folder to move the file into.
    downloaded.replaceWithText (downloaded.loadFileAsString()
                                    .replace ("pack=\"\"", "pack=\"Starter\"")
                                    .replace ("<PassThrough/>", "<PassThrough><Gain value=\"0.2\"/></PassThrough>"));

    p->loadPreset ("Fetched");   // the file is there already, so it simply loads...
    ASSERT_TRUE (settle (*p));
    // After the load, gain and name are changed again, so only a second load caused by the
    // download could restore them.
    p->gainParam.setRealValue (0.9f);
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.setProperty ("name", "Something Else", nullptr);
    }

    // ...and is what the last request named: the download completes that request.
    {
        const juce::ScopedLock sl (p->stateLock);
        // The last requested name must be "Fetched" for the download below to count as completing
        // that request.
        ASSERT_EQ (p->getLastRequestedPresetName(), "Fetched");
    }
    storeDownload (*p, downloaded);
    p->handleApiResults();
    ASSERT_TRUE (settle (*p));

    // The file is expected under its pack folder and gone from where it landed; it is loaded once,
    // and the pending request is cleared.
    const auto inPack = presetsFolder.getChildFile ("PassThrough/Starter/Fetched.fx");
    EXPECT_TRUE (inPack.existsAsFile());
    EXPECT_FALSE (downloaded.exists());
    EXPECT_EQ (p->getCurrentPresetName(), "Fetched");
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.2f, 1e-5f);
    EXPECT_TRUE (p->getLastRequestedPresetName().isEmpty());

    // A second download of it is taken in, not loaded again.
    p->gainParam.setRealValue (0.9f);
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.setProperty ("name", "Something Else", nullptr);
    }
    // The same preset arrives again from inside its pack folder; gain staying at 0.9 shows it is
    // not reloaded.
    storeDownload (*p, inPack);
    p->handleApiResults();
    ASSERT_TRUE (settle (*p));
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.9f, 1e-5f);

    // A damaged download is left where it landed and never replaces anything.
    const auto damaged = presetsFolder.getChildFile ("PassThrough/Fetched.fx");
    // An unterminated root tag makes the file unreadable as a preset.
    damaged.replaceWithText ("<Preset pack=\"Starter\"");
    const auto good = inPack.loadFileAsString();
    storeDownload (*p, damaged);
    p->handleApiResults();
    EXPECT_TRUE (damaged.existsAsFile());
    EXPECT_EQ (inPack.loadFileAsString(), good);
    Notices::flushPending();
    // The notices are joined before the search, since the warning text may sit inside a longer
    // message.
    EXPECT_TRUE (Notices::getRecorded().joinIntoString ("|").contains ("damaged download"));

    // Traversal in the pack attribute never leaves the preset folders.
    const auto hostile = presetsFolder.getChildFile ("PassThrough/Evil.fx");
    writeMinimalPreset (presetsFolder, "PassThrough", "", "Evil");
    // A relative pack path is written into the attribute; the file must stay where it was written.
    hostile.replaceWithText (hostile.loadFileAsString().replace ("pack=\"\"", "pack=\"../../..\""));
    storeDownload (*p, hostile);
    p->handleApiResults();
    EXPECT_TRUE (hostile.existsAsFile());
}
