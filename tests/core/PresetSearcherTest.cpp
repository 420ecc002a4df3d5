/*
 * Tests the preset searcher job. On startup a master processor uses it to complete library records
 * from their preset files and to prune bad or duplicate records. On refreshPresetList it rescans
 * the folders and renames user files to formatted names. The fixture waits until no shared data
 * object is alive and deletes the library folder, so each test starts with a fresh LibraryManager,
 * then clears both preset roots. addRecord and recordNames touch the PassThrough preset tree only
 * under the library lock.
 */
#include "core/PresetTestSupport.h"

#include "core/PresetLibrary.h"
#include "core/PresetSearcher.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"

#include <gtest/gtest.h>

using namespace presettest;

namespace
{
class PresetSearcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Another test's shared data may still be alive; deleting the library folder before it is
        // gone could let it be written back.
        ASSERT_TRUE (orvane::test::runMessageLoopUntil ([] { return getSharedDataIfAlive() == nullptr; }, 5000));
        libraryFolder.get().deleteRecursively();
        clearPresetFolders();
    }

    void TearDown() override { clearPresetFolders(); }

    static juce::ValueTree addRecord (LibraryManager& library, std::initializer_list<std::pair<const char*, juce::var>> values)
    {
        const juce::ScopedLock sl (library.lock);
        juce::ValueTree record ("Preset");
        for (auto& [key, value] : values)
            record.setProperty (key, value, nullptr);
        library.getPresetTree ("PassThrough").appendChild (record, nullptr);
        return record;
    }

    static juce::StringArray recordNames (LibraryManager& library)
    {
        const juce::ScopedLock sl (library.lock);
        juce::StringArray names;
        // Each entry reads "name/pack", so one string comparison checks which records survive and
        // their packs.
        for (const auto& record : library.getPresetTree ("PassThrough"))
            names.add (record["name"].toString() + "/" + record["pack"].toString());
        return names;
    }
};
} // namespace

TEST_F (PresetSearcherTest, RecordJobCompletesRecordsFromTheirFilesAndCleansUpOnce)
{
    // The library exists before the processor, so its records are there for the first tick.
    auto shared = getSharedData();
    auto& library = *shared->getLibraryManager();
    // Awaiting the catalogue first keeps the records added below from being overwritten by the
    // library's loading.
    library.awaitCatalogue();

    // The file supplies tags, comments, a price and, once rewritten, asset 55 with a title; the
    // record carries only a name, pack and path.
    const auto file = writeMinimalPreset (presetsFolder, "PassThrough", "User", "Warm Pad", "PassThrough",
                                          "tags=\"soft\" comments=\"round\" price=\"3\"");
    file.replaceWithText (file.loadFileAsString().replace ("<asset/>", "<asset id=\"55\" title=\"Pad Clip\"/>"));
    writeMinimalPreset (presetsFolder, "PassThrough", "", "Loose One");

    auto record = addRecord (library, { { "name", "Warm Pad" }, { "pack", "Own Pack" }, { "path", file.getFullPathName() } });
    // Of the records below, the expected survivors are "Warm Pad" and the first "Twin". The later
    // "Twin", one with no file, one whose path does not lead to its file, and one with an empty
    // name are removed.
    addRecord (library, { { "name", "Twin" }, { "pack", "P" }, { "id", 1 } });
    addRecord (library, { { "name", "Twin" }, { "pack", "P" }, { "id", 2 } });
    addRecord (library, { { "name", "Nowhere" }, { "pack", "P" } });
    addRecord (library, { { "name", "Loose One" }, { "pack", "PassThrough" }, { "path", "x" } });
    addRecord (library, { { "name", "" }, { "id", 4 } });

    // Only a master processor runs the record job, so true is passed.
    auto p = makeGainProduct (true);
    auto* searcher = p->getPresetSearcher();
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return searcher->isFinished(); }, 10000));

    {
        const juce::ScopedLock sl (library.lock);
        EXPECT_EQ (record["tags"].toString(), "soft");
        EXPECT_EQ (record["comments"].toString(), "round");
        // Fields from the file fill gaps, but the record's own pack is kept over the file's
        // "User".
        EXPECT_EQ (record["pack"].toString(), "Own Pack") << "what the record had is kept";
        EXPECT_TRUE (record.getChildWithName ("asset").isValid());
    }

    EXPECT_TRUE (library.getSample (55).isValid()) << "the file's asset goes into the library";
    // The file's asset goes into the library but is not applied to the current preset meta.
    EXPECT_FALSE (p->getPresetMeta().getChildWithName ("asset").hasProperty ("title")) << "not the current preset's";

    EXPECT_EQ (recordNames (library), juce::StringArray ({ "Warm Pad/Own Pack", "Twin/P" }));
    {
        const juce::ScopedLock sl (library.lock);
        EXPECT_EQ ((int) library.findPreset ("PassThrough", "Twin")["id"], 1) << "the earlier of two records stays";
    }
    // Dropping the "Loose One" record must not delete the file it named.
    EXPECT_TRUE (presetsFolder.getChildFile ("PassThrough/Loose One.fx").existsAsFile()) << "a loose file is never lost";

    // Once only: a record added later stays as it is.
    auto later = addRecord (library, { { "name", "Warm Pad" }, { "pack", "Second" }, { "path", "y" } });
    orvane::test::runMessageLoopUntil ([] { return false; }, 1000);
    const juce::ScopedLock sl (library.lock);
    EXPECT_FALSE (later.hasProperty ("tags"));
}

TEST_F (PresetSearcherTest, OnlyTheMasterInstanceRunsTheRecordJob)
{
    auto shared = getSharedData();
    auto& library = *shared->getLibraryManager();
    library.awaitCatalogue();
    addRecord (library, { { "name", "Nowhere" }, { "pack", "P" } });

    // A non-master processor is given 1.5 seconds of message pumping, and its searcher must
    // neither finish nor prune anything.
    auto p = makeGainProduct (false);
    orvane::test::runMessageLoopUntil ([] { return false; }, 1500);

    EXPECT_FALSE (p->getPresetSearcher()->isFinished());
    EXPECT_EQ (recordNames (library), juce::StringArray ({ "Nowhere/P" }));

    // A refresh on a non-master processor must not start the searcher thread.
    p->refreshPresetList();
    EXPECT_FALSE (p->getPresetSearcher()->isThreadRunning());
}

TEST_F (PresetSearcherTest, RescanGivesUserFilesTheirFormattedNamesAndNeverDeletesOrTouchesFactoryFiles)
{
    // "dark_pad" formats to "Dark Pad", which already exists, so it must stay. "lead_one" has no
    // such clash and is renamed.
    const auto darkPad = writeMinimalPreset (presetsFolder, "PassThrough", "User", "dark_pad");
    const auto darkPadFormatted = writeMinimalPreset (presetsFolder, "PassThrough", "User", "Dark Pad");
    const auto lead = writeMinimalPreset (presetsFolder, "PassThrough", "Leads", "lead_one");
    const auto factory = writeMinimalPreset (commonPresetsFolder, "PassThrough", "Core", "factory_one");
    // The same formatted name in two pack folders of the user's: neither is
    // renamed, as then the other one could become the one a load reads.
    const auto warmInBass = writeMinimalPreset (presetsFolder, "PassThrough", "Bass", "warm_one");
    const auto warmInKeys = writeMinimalPreset (presetsFolder, "PassThrough", "Keys", "warmOne");
    // Two names that differ only in case, the machine-wide one read first.
    writeMinimalPreset (commonPresetsFolder, "PassThrough", "Core", "Abc");
    writeMinimalPreset (presetsFolder, "PassThrough", "Leads", "ABc");

    auto p = makeGainProduct (true);
    // "zeta" has no file; it is expected to stay in the name list after the rescan.
    p->setPresetNames ({ "zeta" });
    const auto listedBefore = p->listPresets();
    p->refreshPresetList();
    auto* searcher = p->getPresetSearcher();
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&]
    {
        // Both conditions are waited for: rescanDone may be set before the thread has stopped, and
        // the file checks need the thread finished.
        return searcher->getMode() == InternalPlugin::PresetSearcher::rescanDone && ! searcher->isThreadRunning();
    }, 10000));

    EXPECT_TRUE (lead.getSiblingFile ("Lead One.fx").existsAsFile());
    EXPECT_FALSE (lead.exists());
    EXPECT_TRUE (darkPad.existsAsFile()) << "a file whose formatted name is taken stays as it is";
    EXPECT_TRUE (darkPadFormatted.existsAsFile());
    EXPECT_TRUE (warmInBass.existsAsFile());
    EXPECT_TRUE (warmInKeys.existsAsFile());
    EXPECT_TRUE (factory.existsAsFile());
    EXPECT_FALSE (factory.getSiblingFile ("Factory One.fx").exists());

    // One name for "Abc" and "ABc", which load the same file.
    EXPECT_EQ (p->getPresetNames(),
               juce::StringArray ({ "ABc", "Dark Pad", "Factory One", "Lead One", "Warm One", "zeta" }))
        << "sorted ignoring case, then exactly";

    // The rename changed no name, pack or preset a load reads.
    const auto listedAfter = p->listPresets();
    // Every listed preset keeps its name and pack. Its file is either unchanged or the renamed
    // sibling named after it, so loads read the same presets.
    ASSERT_EQ (listedAfter.size(), listedBefore.size());
    for (int i = 0; i < listedAfter.size(); ++i)
    {
        const auto& before = listedBefore.getReference (i);
        const auto& after = listedAfter.getReference (i);
        EXPECT_EQ (after.name, before.name);
        EXPECT_EQ (after.pack, before.pack) << after.name;
        EXPECT_TRUE (after.file == before.file || after.file == before.file.getSiblingFile (after.name + ".fx"))
            << after.name << ": " << after.file.getFullPathName() << " was " << before.file.getFullPathName();
    }

    auto* library = p->sharedData->getLibraryManager();
    const juce::ScopedLock sl (p->getRecordsLock());
    // ValueTree equality here means one shared tree: the processor's records are the library's
    // PassThrough tree itself, not a copy.
    EXPECT_EQ (p->presetsTree, library->getPresetTree ("PassThrough"));
}
