#include "services/LibraryManager.h"

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "services/OnlineTestSupport.h"
#include "shared/Notices.h"
#include "shared/SafeValueTreeReader.h"
#include "shared/SharedHeader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class Library : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the library made here reads and writes the library folder.
        ASSERT_TRUE (orvane::test::runMessageLoopUntil ([] { return getSharedDataIfAlive() == nullptr; }, 5000));
        libraryFolder.get().deleteRecursively();
        for (const juce::File& root : { presetsFolder.get(), commonPresetsFolder.get() })
            root.deleteRecursively();
        scanRoot().deleteRecursively();
        Notices::clearRecorded();
    }

    void TearDown() override { scanRoot().deleteRecursively(); }

    static juce::File scanRoot() { return orvane::test::getTestRoot().getChildFile ("scan"); }

    static std::unique_ptr<LibraryManager> makeLibrary()
    {
        auto library = std::make_unique<LibraryManager>();
        library->awaitCatalogue();
        return library;
    }

    static bool waitForScan (LibraryManager& library)
    {
        return orvane::test::runMessageLoopUntil ([&] { return ! library.isScanning(); }, 20000);
    }

    /** A mono 8-bit WAV of `seconds` at 1000 Hz (small files, real lengths). */
    static juce::File writeWav (const juce::File& file, double seconds)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 1000.0, 1, 8, {}, 0));
        const int samples = juce::roundToInt (seconds * 1000.0);
        juce::AudioBuffer<float> buffer (1, samples);
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, samples);
        return file;
    }

    static juce::File writeZip (const juce::File& target, const juce::StringArray& entryPaths)
    {
        juce::ZipFile::Builder builder;
        for (const auto& path : entryPaths)
            builder.addEntry (new juce::MemoryInputStream (path.toRawUTF8(), (size_t) path.getNumBytesAsUTF8(), true),
                              0, path, juce::Time());

        target.getParentDirectory().createDirectory();
        target.deleteFile();
        juce::FileOutputStream out (target);
        builder.writeToStream (out, nullptr);
        return target;
    }

    /** Hands a finished download to the library as its client would. */
    static void deliverDownload (LibraryManager& library, const juce::File& file)
    {
        API_Adaptor::Response reply;
        reply.replyText = file.getFullPathName();
        reply.requestUrl = juce::URL (file);
        reply.receivedTime = juce::Time::getMillisecondCounter();
        library.adaptor->storedResponses.add (reply);
        library.changeListenerCallback (library.adaptor.get());
    }
};
} // namespace

//==============================================================================
TEST_F (Library, CatalogueSurvivesARestartAndUnreadableFilesAreKeptAside)
{
    {
        auto library = makeLibrary();
        EXPECT_TRUE (library->loaded.load());

        const juce::ScopedLock sl (library->lock);
        auto records = library->getPresetTree ("Product");
        juce::ValueTree record ("Preset");
        record.setProperty ("name", "Warm Pad", nullptr);
        records.appendChild (record, nullptr);

        juce::ValueTree clip ("clip");
        clip.setProperty ("id", 11, nullptr);
        clip.setProperty ("owned", 1, nullptr);
        library->addOrUpdateSample (clip);

        juce::ValueTree pack ("response");
        pack.setProperty ("id", 3, nullptr);
        pack.setProperty ("name", "Starter", nullptr);
        library->updatePack ("Product", pack);
        library->getPackById ("Product", 3).setProperty ("checkedServer", true, nullptr);
    }

    for (const char* name : { "Samples", "Tracks", "Presets", "Packs", "AudioPacks", "Settings" })
        EXPECT_TRUE (libraryFolder.getChildFile (name).existsAsFile()) << name;

    {
        auto library = makeLibrary();
        EXPECT_TRUE (library->findPreset ("Product", "Warm Pad").isValid());
        EXPECT_TRUE (library->isSampleOwned (11));
        const auto pack = library->getPackById ("Product", 3);
        EXPECT_EQ (pack["name"].toString(), "Starter");
    }

    // Damage two files: the third start keeps them aside and starts those trees empty.
    const auto packsFile = libraryFolder.getChildFile ("Packs");
    const auto presetsFile = libraryFolder.getChildFile ("Presets");
    juce::MemoryBlock damaged;
    packsFile.loadFileAsData (damaged);
    damaged.setSize (damaged.getSize() / 2);
    packsFile.replaceWithData (damaged.getData(), damaged.getSize());
    presetsFile.replaceWithText ("not a tree at all");

    {
        auto library = makeLibrary();
        EXPECT_TRUE (library->loaded.load());
        EXPECT_FALSE (library->findPreset ("Product", "Warm Pad").isValid());
        const juce::ScopedLock sl (library->lock);
        EXPECT_EQ (library->packs.getNumChildren(), 0);
        EXPECT_TRUE (library->isSampleOwned (11)) << "the readable trees are read as before";
    }

    const auto keptPacks = libraryFolder.getChildFile ("Packs.unreadable");
    const auto keptPresets = libraryFolder.getChildFile ("Presets.unreadable");
    ASSERT_TRUE (keptPacks.existsAsFile());
    ASSERT_TRUE (keptPresets.existsAsFile());
    juce::MemoryBlock kept;
    keptPacks.loadFileAsData (kept);
    EXPECT_EQ (kept, damaged);
    EXPECT_EQ (keptPresets.loadFileAsString(), "not a tree at all");

    // The fresh files are sound trees again.
    EXPECT_TRUE (SafeValueTreeReader::readFromFile (packsFile).hasType ("Packs"));
    EXPECT_TRUE (SafeValueTreeReader::readFromFile (presetsFile).hasType ("Presets"));
}

TEST_F (Library, PackLookupsAndRepliesMergeWithoutDuplicates)
{
    auto library = makeLibrary();

    // A name in lower case with blanks finds the title-cased record.
    {
        const juce::ScopedLock sl (library->lock);
        juce::ValueTree stored ("pack");
        stored.setProperty ("name", "Deep Bass", nullptr);
        library->packs.getOrCreateChildWithName ("Product", nullptr).appendChild (stored, nullptr);
    }

    auto found = library->getPackByName ("Product", "deep_bass");
    EXPECT_EQ (found["name"].toString(), "Deep Bass");
    EXPECT_TRUE ((bool) found["checkedServer"]) << "asked for once";

    auto unknown = library->getPackByName ("Product", "fresh pack");
    EXPECT_EQ (unknown["name"].toString(), "Fresh Pack");
    EXPECT_TRUE (unknown.getParent().isValid()) << "stored once the catalogue was read";

    EXPECT_FALSE (library->getPackById ("Product", -1).isValid());
    EXPECT_FALSE (library->getSample (-1).isValid());
    EXPECT_EQ ((int) library->getAudioPackById (-1)["id"], -1);

    juce::ValueTree reply ("response");
    reply.setProperty ("id", 7, nullptr);
    reply.setProperty ("name", "Fresh Pack", nullptr);
    reply.setProperty ("plugin", "Product", nullptr);
    juce::ValueTree names ("presets");
    names.setProperty ("0", "Warm Pad", nullptr);
    names.setProperty ("1", "Air", nullptr);
    reply.appendChild (names, nullptr);

    library->updatePack ("Product", reply);
    library->updatePack ("Product", reply);

    const juce::ScopedLock sl (library->lock);
    const auto list = library->packs.getChildWithName ("Product");
    EXPECT_EQ (list.getNumChildren(), 2) << "the placeholder gave way to the record";
    const auto merged = library->getPackById ("Product", 7);
    ASSERT_TRUE (merged.isValid());
    EXPECT_EQ (merged.getChildWithName ("presets").getNumChildren(), 2);

    // A reply without a name changes nothing.
    juce::ValueTree nameless ("response");
    nameless.setProperty ("id", 8, nullptr);
    library->updatePack ("Product", nameless);
    EXPECT_EQ (list.getNumChildren(), 2);
}

TEST_F (Library, PackFoldersAndPresetNamesComeFromBothRootsOnce)
{
    auto library = makeLibrary();

    for (const juce::File& root : { presetsFolder.get(), commonPresetsFolder.get() })
    {
        root.getChildFile ("Product/Starter/Air.fx").create();
        root.getChildFile ("Product/Starter/Pad 2.fx").create();
    }
    presetsFolder.getChildFile ("Product/User/Pad 10.fx").create();
    commonPresetsFolder.getChildFile ("Product/Core/Pad 1.fx").create();
    presetsFolder.getChildFile ("Product/Starter/notes.txt").create();

    EXPECT_EQ (library->getPackFolderNames ("Product"), juce::StringArray ({ "Core", "Starter", "User" }));
    EXPECT_EQ (library->getPresetNamesInPack ("Product", "Starter"), juce::StringArray ({ "Air", "Pad 2" }));
    EXPECT_TRUE (library->getPresetNamesInPack ("Product", "../Product/Starter").isEmpty());
    EXPECT_TRUE (library->getPackFolderNames ("..").isEmpty());
}

TEST_F (Library, AudioScanSortsSamplesFromTracksAndSkipsPreviews)
{
    auto library = makeLibrary();
    ASSERT_TRUE (waitForScan (*library));

    const auto folder = scanRoot();
    writeWav (folder.getChildFile ("short.wav"), 59.9);
    writeWav (folder.getChildFile ("long.wav"), 60.0);
    writeWav (folder.getChildFile ("clip_p.wav"), 1.0);
    writeWav (folder.getChildFile ("Vastrel/direct.wav"), 1.0);
    writeWav (folder.getChildFile ("Vastrel/deeper/inner.wav"), 1.0);
    folder.getChildFile ("noise.wav").replaceWithText ("not audio");

    library->addDirectoryAndScan (folder);
    ASSERT_TRUE (waitForScan (*library));
    library->addDirectoryAndScan (folder);
    ASSERT_TRUE (waitForScan (*library));

    const juce::ScopedLock sl (library->lock);

    auto titles = [] (const juce::ValueTree& list)
    {
        juce::StringArray names;
        for (const auto& record : list)
            names.add (juce::File (record["path"].toString()).getFileName());
        names.sort (false);
        return names;
    };

    EXPECT_EQ (titles (library->samples), juce::StringArray ({ "inner.wav", "short.wav" }));
    EXPECT_EQ (titles (library->tracks), juce::StringArray ({ "long.wav" }));

    const auto sample =
        library->samples.getChildWithProperty ("path", folder.getChildFile ("short.wav").getFullPathName());
    EXPECT_NEAR ((double) sample["duration"], 59.9, 1e-3);
    EXPECT_EQ (sample["artist"].toString(), "scan");
    EXPECT_EQ (sample["title"].toString(), "short");

    int remembered = 0;
    for (const auto& dir : library->root.getChildWithName ("directories"))
        remembered += dir["path"].toString() == folder.getFullPathName() ? 1 : 0;
    EXPECT_EQ (remembered, 1);
}

TEST_F (Library, AnnouncesWhatItsClientBringsOnlyWhenItChangesWhatTheLibraryHolds)
{
    // The preset browser searches again on every announcement of the library,
    // while its client announces every step of its work and keeps its replies
    // stored after they were taken in.
    auto library = makeLibrary();
    auto& client = *library->adaptor;
    orvane::test::ChangeCounter announced;
    library->addChangeListener (&announced);

    const auto announcementsAfter = [&] (const std::function<void()>& step)
    {
        orvane::test::runPostedMessages();
        const int before = announced.count;
        step();
        // The client's message, then the library's.
        orvane::test::runPostedMessages();
        orvane::test::runPostedMessages();
        return announced.count - before;
    };

    struct Step
    {
        const char* what;
        const char* path; // of a reply the client stores first, or none
        const char* reply;
        int announcements;
    };
    const Step steps[] = {
        { "an announcement with nothing stored", nullptr, nullptr, 0 },
        { "a new pack record", "presets/get_pack/",
          R"({"id":7,"name":"Fresh Pack","plugin":"Product","presets":{"0":"Air"}})", 1 },
        { "the same reply, still stored", nullptr, nullptr, 0 },
        { "the pack with another preset", "presets/get_pack/",
          R"({"id":7,"name":"Fresh Pack","plugin":"Product","presets":{"0":"Air","1":"Warm Pad"}})", 1 },
        { "a reply the library does not take in", "presets/get_presets/", R"({"presets":[]})", 0 },
    };

    for (const auto& step : steps)
    {
        const int announcements = announcementsAfter (
            [&]
            {
                if (step.path != nullptr)
                    client.addResponse (API_Adaptor::getServiceUrl (step.path), step.reply);
                client.sendChangeMessage();
            });
        EXPECT_EQ (announcements, step.announcements) << step.what;
    }

    // Presets unpacked from a downloaded archive are new to whoever lists them.
    const auto archive = writeZip (downloadsFolder.getChildFile ("good.zip"), { "Presets/Product/Starter/Air.fx" });
    EXPECT_EQ (announcementsAfter ([&] { deliverDownload (*library, archive); }), 1);

    library->removeChangeListener (&announced);
}

TEST_F (Library, DownloadedArchivesInstallOnlyIntoContentFolders)
{
    auto library = makeLibrary();

    const auto good = writeZip (downloadsFolder.getChildFile ("good.zip"), { "Presets/Product/Starter/Air.fx" });
    deliverDownload (*library, good);
    EXPECT_TRUE (userAppFolder.getChildFile ("Presets/Product/Starter/Air.fx").existsAsFile());
    EXPECT_FALSE (good.exists());

    const auto hostile =
        writeZip (downloadsFolder.getChildFile ("hostile.zip"), { "Presets/Product/Starter/Ok.fx", "Settings/user" });
    const auto userFileBefore = userAppFolder.getChildFile ("Settings/user").loadFileAsString();
    deliverDownload (*library, hostile);
    EXPECT_FALSE (userAppFolder.getChildFile ("Presets/Product/Starter/Ok.fx").exists());
    EXPECT_EQ (userAppFolder.getChildFile ("Settings/user").loadFileAsString(), userFileBefore);
    EXPECT_FALSE (hostile.exists());

    const auto junk = downloadsFolder.getChildFile ("junk.zip");
    junk.replaceWithText ("PK but not really");
    deliverDownload (*library, junk);

    Notices::flushPending();
    EXPECT_EQ (Notices::getRecorded(),
               juce::StringArray ({ "New Presets Installed", "Install Failed", "Install Failed" }));
}
