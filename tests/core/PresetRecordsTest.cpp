/*
 * Tests the processor's preset bookkeeping directly, without going through replies.
 * updatePresetRecord merges server or file info into presetsTree. isPresetAvailable and the asset
 * helpers read the meta that setMeta writes, and getPacks hands the packs that records name to the
 * library manager. Every processor here is made with master set to false. presetInfo builds a
 * "Preset" tree for the PassThrough product unless another product is given, leaving out "id" when
 * none is passed. recordOf finds a record by name under the records lock.
 */
#include "core/PresetTestSupport.h"

#include "services/LibraryManager.h"
#include "services/MySharedData.h"

#include <gtest/gtest.h>

#include <thread>

using namespace presettest;

namespace
{
juce::ValueTree presetInfo (const juce::String& name, juce::var id = {}, const juce::String& product = "PassThrough")
{
    juce::ValueTree info ("Preset");
    info.setProperty ("name", name, nullptr);
    info.setProperty ("product_name", product, nullptr);
    // A void id leaves the property out, so the record has no identifier rather than an empty one.
    if (! id.isVoid())
        info.setProperty ("id", id, nullptr);
    return info;
}

juce::ValueTree recordOf (InternalPlugin& p, const juce::String& name)
{
    const juce::ScopedLock sl (p.getRecordsLock());
    return p.presetsTree.getChildWithProperty ("name", name);
}

void setMeta (InternalPlugin& p, std::initializer_list<std::pair<const char*, juce::var>> values,
              std::initializer_list<std::pair<const char*, juce::var>> asset = {})
{
    const juce::ScopedLock sl (p.stateLock);
    p.meta.removeAllProperties (nullptr);
    p.meta.removeAllChildren (nullptr);
    for (auto& [key, value] : values)
        p.meta.setProperty (key, value, nullptr);

    // The asset child is always added, possibly empty, so code reading meta's "asset" always finds
    // a node.
    juce::ValueTree assetTree ("asset");
    for (auto& [key, value] : asset)
        assetTree.setProperty (key, value, nullptr);
    p.meta.addChild (assetTree, 0, nullptr);
}
} // namespace

TEST (PresetRecords, MergesFollowTheIdentifierAndOwnershipRules)
{
    auto p = makeGainProduct (false);

    // A server preset without an identifier changes nothing; from a file it makes the record.
    p->updatePresetRecord (presetInfo ("Warm Pad"), true);
    EXPECT_FALSE (recordOf (*p, "Warm Pad").isValid());
    auto fromFile = presetInfo ("Warm Pad");
    fromFile.setProperty ("tags", "soft", nullptr);
    fromFile.setProperty ("state", "ABCD", nullptr);
    fromFile.setProperty ("dirty", true, nullptr);
    fromFile.setProperty ("group", "old", nullptr);
    fromFile.setProperty ("userEmail", "x@y.test", nullptr);
    p->updatePresetRecord (fromFile, false);
    auto record = recordOf (*p, "Warm Pad");
    ASSERT_TRUE (record.isValid());
    EXPECT_EQ (record["tags"].toString(), "soft");
    // Working fields from the file (state, dirty, group, userEmail) are dropped and never stored
    // in the record.
    for (const char* dropped : { "state", "dirty", "group", "userEmail" })
        EXPECT_FALSE (record.hasProperty (dropped)) << dropped;

    // The server gives it an identifier and ownership; a later "not owned" never takes it back.
    auto owned = presetInfo ("Warm Pad", 12);
    owned.setProperty ("owned", true, nullptr);
    owned.setProperty ("download_link", "http://127.0.0.1/presets/Warm Pad.fx", nullptr);
    owned.setProperty ("preview_link", "http://127.0.0.1/media/warm_p.mp3", nullptr);
    p->updatePresetRecord (owned, true);
    // record is the same ValueTree as the stored one, so it sees the merge in place without
    // another lookup.
    EXPECT_EQ ((int) record["id"], 12);
    EXPECT_TRUE ((bool) record["owned"]);
    // The download link is dropped while the preview link is kept.
    EXPECT_FALSE (record.hasProperty ("download_link")) << "direct preset-file links are not kept";
    EXPECT_TRUE (record.hasProperty ("preview_link"));

    auto notOwned = presetInfo ("Warm Pad", 12);
    notOwned.setProperty ("owned", false, nullptr);
    // Ownership only ever goes from false to true; a later "owned" false leaves it set.
    p->updatePresetRecord (notOwned, true);
    EXPECT_TRUE ((bool) record["owned"]);

    // Another identifier: a differently written name leaves the record alone,
    // the same name ignoring case replaces it whole.
    auto other = presetInfo ("warm_pad", 13);
    other.setProperty ("tags", "changed", nullptr);
    p->updatePresetRecord (other, true);
    EXPECT_EQ ((int) record["id"], 12);
    EXPECT_EQ (record["tags"].toString(), "soft");

    auto replacement = presetInfo ("warm pad", 13);
    replacement.setProperty ("tags", "replaced", nullptr);
    // "warm pad" equals the record's name ignoring case, so id 13 replaces the whole record and
    // the earlier "owned" is gone.
    p->updatePresetRecord (replacement, true);
    EXPECT_EQ ((int) record["id"], 13);
    EXPECT_EQ (record["tags"].toString(), "replaced");
    EXPECT_FALSE (record.hasProperty ("owned"));

    // Another product's preset is not ours.
    p->updatePresetRecord (presetInfo ("Foreign", 5, "Other Product"), true);
    EXPECT_FALSE (recordOf (*p, "Foreign").isValid());

    // A merge meeting a job that holds the state lock is skipped.
    std::atomic<bool> holding { false }, release { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (p->stateLock);
        holding = true;
        while (! release)
            juce::Thread::sleep (1);
    });
    // Spins until the holder owns the lock; without this the merge could run before the lock is
    // held.
    while (! holding)
        juce::Thread::sleep (1);
    // The merge must give up rather than wait: the record is absent once the lock is free again.
    p->updatePresetRecord (presetInfo ("Skipped"), false);
    release = true;
    holder.join();
    EXPECT_FALSE (recordOf (*p, "Skipped").isValid());
}

TEST (PresetRecords, AvailabilityFollowsTheFiveRulesInOrder)
{
    auto p = makeGainProduct (false);
    auto shared = p->sharedData;

    struct Case
    {
        const char* label;
        std::initializer_list<std::pair<const char*, juce::var>> meta;
        std::initializer_list<std::pair<const char*, juce::var>> asset;
        int userId;
        bool available;
    };

    // The cases accept strings as well as numbers and booleans. "false" counts as clean, "0" as
    // free, and "true" or 1 as owned. A missing dirty mark counts as dirty, a missing price as
    // paid, and a price of 0.5 as paid.
    const Case cases[] = {
        { "free and clean", { { "dirty", "false" }, { "price", "0" } }, {}, -1, true },
        { "free but dirty", { { "dirty", true }, { "price", 0 } }, {}, -1, false },
        { "no dirty mark counts as dirty", { { "price", 0 } }, {}, -1, false },
        { "price missing counts as paid", { { "dirty", false } }, {}, -1, false },
        { "a fraction of a price counts as paid", { { "dirty", false }, { "price", 0.5 } }, {}, -1, false },
        { "factory pack", { { "dirty", false }, { "pack", "Core" }, { "price", 5 } }, {}, -1, true },
        { "owned", { { "owned", "true" }, { "price", 5 } }, {}, -1, true },
        { "asset owned", { { "price", 5 } }, { { "owned", 1 } }, -1, true },
        { "producer", { { "price", 5 } }, { { "producer_id", 42 } }, 42, true },
        { "someone else's", { { "price", 5 } }, { { "producer_id", 42 } }, 41, false },
        { "signed out meets a stored -1", { { "price", 5 } }, { { "producer_id", -1 } }, -1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // userId -1 removes the id property to model a signed-out user, rather than storing -1.
        if (c.userId == -1)
            shared->userData.removeProperty ("id", nullptr);
        else
            shared->userData.setProperty ("id", c.userId, nullptr);

        setMeta (*p, c.meta, c.asset);
        EXPECT_EQ (p->isPresetAvailable(), c.available);
    }

    // The user id is removed again so later tests do not find a signed-in user in the shared data.
    shared->userData.removeProperty ("id", nullptr);
}

TEST (PresetRecords, AssetIdentifierLinkAndOwnership)
{
    auto p = makeGainProduct (false);
    auto* library = p->sharedData->getLibraryManager();

    // The asset child's own id takes precedence over asset_id and asset_clip.
    setMeta (*p, { { "asset_id", 7 }, { "asset_clip", 9 } }, { { "id", 5 } });
    EXPECT_EQ (p->getAssetId(), 5);
    // When the asset's id is -1, asset_id is used next, given here as the string "7".
    setMeta (*p, { { "asset_id", "7" }, { "asset_clip", 9 } }, { { "id", -1 } });
    EXPECT_EQ (p->getAssetId(), 7);
    setMeta (*p, { { "asset_clip", 9 } });
    EXPECT_EQ (p->getAssetId(), 9);
    setMeta (*p, {});
    EXPECT_EQ (p->getAssetId(), -1);
    // With no asset id at all, the ID is -1 and ownership checks pass.
    EXPECT_TRUE (p->checkAssetOwnership()) << "no asset, nothing to own";

    setMeta (*p, {}, { { "preview_link", "http://h/c_p.mp3" }, { "audio_link", "http://h/API/Media/5462/c.wav" } });
    EXPECT_EQ (p->getAssetDownloadUrl().toString (false), "http://h/API/Media/1/c.wav");

    // Owned per the library only: the meta asset is brought in line.
    setMeta (*p, {}, { { "id", 31 } });
    EXPECT_FALSE (p->checkAssetOwnership());
    juce::ValueTree clip ("response");
    clip.setProperty ("id", 31, nullptr);
    clip.setProperty ("owned", 1, nullptr);
    library->addOrUpdateSample (clip);
    EXPECT_TRUE (p->checkAssetOwnership());
    EXPECT_TRUE ((bool) p->getPresetMeta().getChildWithName ("asset")["owned"]);

    EXPECT_EQ ([&] { setMeta (*p, { { "plugin_version", "1.2" } }); return p->getPresetVersionInfo(); }(), "1.2 0");
}

TEST (PresetRecords, AssetInformationReachesTheCurrentAssetOnly)
{
    auto p = makeGainProduct (false);
    auto* library = p->sharedData->getLibraryManager();

    // Builds a clip reply with the given id and owned flag, titled "Clip" plus the id, so the test
    // can see which reply reached the asset.
    auto clip = [] (int id, bool owned)
    {
        juce::ValueTree t ("response");
        t.setProperty ("id", id, nullptr);
        t.setProperty ("owned", owned, nullptr);
        t.setProperty ("title", "Clip " + juce::String (id), nullptr);
        return t;
    };

    // Price 5 with no owned mark makes the preset unavailable, which matters for the owned checks
    // below.
    setMeta (*p, { { "price", 5 } }, { { "id", 21 } });
    // Clip 22 is not the current asset 21, so without the force flag only the library keeps its
    // details.
    p->updateAssetInfo (clip (22, true), false);
    auto asset = p->getPresetMeta().getChildWithName ("asset");
    EXPECT_FALSE (asset.hasProperty ("title")) << "another asset's details";
    EXPECT_TRUE (library->getSample (22).isValid()) << "but the library keeps them";

    p->updateAssetInfo (clip (21, false), false);
    EXPECT_EQ (asset["title"].toString(), "Clip 21");
    EXPECT_FALSE (asset.hasProperty ("owned")) << "not owned and the preset is not available";

    // The true flag forces clip 22's details onto the asset even though the ids differ.
    p->updateAssetInfo (clip (22, false), true);
    EXPECT_EQ (asset["title"].toString(), "Clip 22") << "forced";

    // An owned preset is available, so its asset is marked owned even though clip 23 arrives not
    // owned.
    setMeta (*p, { { "owned", true } }, {});
    p->updateAssetInfo (clip (23, false), false);
    EXPECT_TRUE ((bool) p->getPresetMeta().getChildWithName ("asset")["owned"]) << "an available preset owns its asset";
}

TEST (PresetRecords, PacksNamedByRecordsAreKnownToTheLibrary)
{
    auto p = makeGainProduct (false);
    auto* library = p->sharedData->getLibraryManager();
    // The catalogue is awaited first, so the pack lookup below does not race the library's
    // loading.
    library->awaitCatalogue();

    p->getOrCreatePresetRecord ("One").setProperty ("pack", "Records Pack", nullptr);
    p->getOrCreatePresetRecord ("Two").setProperty ("pack", "Records Pack", nullptr);
    p->getPacks();

    const auto pack = library->getPackByName ("PassThrough", "Records Pack");
    // The pack must be placed in the library's tree and have a "presets" child, not float as a
    // detached node.
    EXPECT_TRUE (pack.getParent().isValid());
    EXPECT_TRUE (pack.getChildWithName ("presets").isValid());
}
