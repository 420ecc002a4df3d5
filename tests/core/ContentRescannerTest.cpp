/*
 * Tests the content rescanner and the way a product maps links to files on disk. Each test builds
 * a gain product with the preset test support and writes preset files into the test preset folder.
 * It then starts a rescanner task with rescanContent and pumps the message loop until
 * isContentTaskRunning turns false. The fixture empties the preset folders, the recorded notices
 * and the desktop's pack_installers folder both before and after each test, so one test's exports
 * never show up in the next. Notices are queued, so each test flushes them before it reads the
 * recorded ones.
 */
#include "core/PresetTestSupport.h"

#include "core/InternalPluginContentRescanner.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"

#include <gtest/gtest.h>

using namespace presettest;

namespace
{
class ContentRescanner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearPresetFolders();
        Notices::clearRecorded();
        // The export tasks write under this folder; removing it first lets the export test assert
        // that nothing was created.
        installers().deleteRecursively();
    }

    void TearDown() override
    {
        clearPresetFolders();
        installers().deleteRecursively();
    }

    // This is a real folder on the user's desktop, not a temporary one, which is why both SetUp
    // and TearDown delete it.
    static juce::File installers()
    {
        return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("pack_installers");
    }

    // Picks which preset exportCurrentTask treats as the current one. The name lives in the meta
    // tree, and the write is made while holding stateLock.
    static void setCurrentName (InternalPlugin& p, const juce::String& name)
    {
        const juce::ScopedLock sl (p.stateLock);
        p.meta.setProperty ("name", name, nullptr);
    }

    // Returns false when the task is still running after timeoutMs. Callers ASSERT on the result,
    // so they never check the outputs of a task that has not finished.
    static bool runTask (InternalPlugin& p, int task, int timeoutMs = 30000)
    {
        p.rescanContent (task);
        return orvane::test::runMessageLoopUntil ([&] { return ! p.isContentTaskRunning(); }, timeoutMs);
    }
};
} // namespace

TEST_F (ContentRescanner, DownloadLinksMapIntoTheDataFoldersOnly)
{
    auto p = makeGainProduct (false);
    const juce::File downloads = downloadsFolder;

    const auto full = downloads.getChildFile ("Pack/clip one.wav");
    full.getParentDirectory().createDirectory();
    full.create();

    // Each link is paired with the file it should map to. The "media/" prefix is kept as a
    // subfolder and underscores become spaces. "clip_one_p.mp3" resolves to the existing "clip
    // one.wav", while "other_p.mp3", which has no such file, keeps its suffix and extension. "+"
    // and %20 decode to spaces and the query is dropped. Encoded ".." segments give an empty File,
    // meaning the link is refused. An encoded leading slash stays a subfolder under downloads.
    const struct { const char* link; juce::File expected; } cases[] = {
        { "http://127.0.0.1:1/media/Pack/clip_one.flac", downloads.getChildFile ("media/Pack/clip one.flac") },
        { "http://127.0.0.1:1/Pack/clip_one_p.mp3", full },
        { "http://127.0.0.1:1/Pack/other_p.mp3", downloads.getChildFile ("Pack/other p.mp3") },
        { "http://127.0.0.1:1/a+b/c%20d.wav?x=1", downloads.getChildFile ("a b/c d.wav") },
        { "http://127.0.0.1:1/%2e%2e/%2e%2e/escape.wav", {} },
        { "http://127.0.0.1:1/x/..%2f..%2fescape.wav", {} },
        { "http://127.0.0.1:1/x/%2fetc%2fpasswd", downloads.getChildFile ("x/etc/passwd") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p->getDownloadTargetFile (juce::URL (c.link), false), c.expected) << c.link;

    // A preset link maps to presetsFolder/<product_name>/<preset_name>.fx; a preset_name that
    // climbs with ".." gives an empty File instead.
    const auto presetLink = API_Adaptor::getServiceUrl ("presets/download_preset/").withParameter ("product_name", "PassThrough");
    EXPECT_EQ (p->getDownloadTargetFile (presetLink.withParameter ("preset_name", "Warm Pad"), false),
               presetsFolder.getChildFile ("PassThrough/Warm Pad.fx"));
    EXPECT_EQ (p->getDownloadTargetFile (presetLink.withParameter ("preset_name", "../../x"), false), juce::File());

    // The pack folder this test created under downloads is removed here.
    full.getParentDirectory().deleteRecursively();
}

TEST_F (ContentRescanner, ExportCopiesAPackPresetOnceAndZipsEachPack)
{
    auto p = makeGainProduct (false);
    // "Air" sits in the Starter folder and "Mine" in User; only the record written next marks
    // "Air" as part of a pack.
    const auto file = writeMinimalPreset (presetsFolder, "PassThrough", "Starter", "Air");
    writeMinimalPreset (presetsFolder, "PassThrough", "User", "Mine");
    p->getOrCreatePresetRecord ("Air").setProperty ("pack", "Starter", nullptr);

    // The user's own presets are not exported.
    setCurrentName (*p, "Mine");
    ASSERT_TRUE (runTask (*p, InternalPlugin::Preset_Scanner::exportCurrentTask));
    // Exporting a user preset creates nothing at all, not even the installers folder.
    EXPECT_FALSE (installers().exists());

    setCurrentName (*p, "Air");
    ASSERT_TRUE (runTask (*p, InternalPlugin::Preset_Scanner::exportCurrentTask));
    // The copy lands at installers/<product>/<pack>/Presets/<product>/<pack>/<name>.fx, so the
    // part after the pack folder matches the entry path inside the zip checked below.
    const auto copy = installers().getChildFile ("PassThrough/Starter/Presets/PassThrough/Starter/Air.fx");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.loadFileAsString(), file.loadFileAsString());

    // An installer copy is never overwritten.
    file.replaceWithText (file.loadFileAsString().replace ("<asset/>", "<asset title=\"changed\"/>"));
    ASSERT_TRUE (runTask (*p, InternalPlugin::Preset_Scanner::exportCurrentTask));
    EXPECT_FALSE (copy.loadFileAsString().contains ("changed"));

    // Exporting every pack the service described rebuilds the archives.
    {
        // packsTree is changed under the records lock; the entry added here is what makes Starter
        // a pack that exportAllTask archives.
        const juce::ScopedLock sl (p->getRecordsLock());
        p->packsTree.getOrCreateChildWithName ("Starter", nullptr).setProperty ("name", "Starter", nullptr);
    }
    const auto archive = installers().getChildFile ("PassThrough/Starter.zip");
    // The archive is first replaced with junk text, so a single valid entry afterwards proves
    // exportAllTask rebuilt it instead of leaving it as it was.
    archive.replaceWithText ("stale");
    ASSERT_TRUE (runTask (*p, InternalPlugin::Preset_Scanner::exportAllTask));

    juce::ZipFile zip (archive);
    ASSERT_EQ (zip.getNumEntries(), 1);
    EXPECT_EQ (zip.getEntry (0)->filename, "Presets/PassThrough/Starter/Air.fx");

    Notices::flushPending();
    // The progress text has the form "EXPORT - <pack> : <preset> <percent>%".
    EXPECT_TRUE (Notices::getRecorded().contains ("EXPORT - Starter : Air 0.0%"));
}

TEST_F (ContentRescanner, RefreshAllLoadsEachListedPresetOnceAndAnotherTaskStopsIt)
{
    for (const char* name : { "A", "B" })
        writeMinimalPreset (presetsFolder, "PassThrough", "User", name);

    auto p = makeGainProduct (false);
    // There are three entries, one of them a duplicate. Progress counts entries, so the notices
    // read 33.3, 66.7 and 100.0, and the last entry, "B", ends up as the current preset.
    p->setPresetNames ({ "A", "A", "B" });

    ASSERT_TRUE (runTask (*p, InternalPlugin::Preset_Scanner::refreshAllTask, 60000));
    auto* rescanner = p->getContentRescanner();
    EXPECT_EQ (rescanner->completedTasks.load(), 1);
    EXPECT_EQ (p->getCurrentPresetName(), "B");

    Notices::flushPending();
    const auto notices = Notices::getRecorded();
    for (const char* text : { "REFRESH - A 33.3", "REFRESH - A 66.7", "REFRESH - B 100.0" })
        EXPECT_TRUE (notices.contains (text)) << text;

    // A new task stops the running one first: the refresh never gets to its end.
    p->setPresetNames ({ "A", "B", "A", "B" });
    p->rescanContent (InternalPlugin::Preset_Scanner::refreshAllTask);
    // Starting exportCurrentTask right after the refresh stops the refresh before it can finish
    // its four entries.
    p->rescanContent (InternalPlugin::Preset_Scanner::exportCurrentTask);
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return ! p->isContentTaskRunning(); }, 30000));
    EXPECT_EQ (rescanner->getTask(), InternalPlugin::Preset_Scanner::exportCurrentTask);
    // completedTasks rises by one, not two: across both calls only one more task counts as
    // completed.
    EXPECT_EQ (rescanner->completedTasks.load(), 2);
}
