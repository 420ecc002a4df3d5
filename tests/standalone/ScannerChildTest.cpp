// The plug-in scanner with the built standalone application as its child
// process: the built VST3 and LV2 of the product, and VST3 modules that crash
// or hang the child.

#include "services/CustomPluginScanner.h"

#include "standalone/StandaloneHarness.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#ifdef ORVANE_STANDALONE_EXECUTABLE

namespace
{
using namespace orvane::standalone_test;

juce::File productVst3()
{
    // The library lies in "<bundle>/Contents/<architecture>".
    return juce::File (ORVANE_VST3_LIBRARY_DIR).getParentDirectory().getParentDirectory();
}

juce::File fixtureVst3 (const char* name)
{
    return juce::File (ORVANE_FIXTURE_DIR).getChildFile (juce::String (name) + ".vst3");
}

/** The bytes of a /proc file (their size is not known in advance). */
std::string readProcFile (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), {});
}

/** Pids of this process's children that run as the scanner's child. */
juce::Array<int> scannerChildren()
{
    juce::Array<int> pids;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        const auto pid = std::atoi (entry.path().filename().c_str());

        if (pid <= 0)
            continue;

        // After the parenthesised name: state, ppid, ...; a zombie has ended.
        const auto stat = readProcFile (entry.path() / "stat");
        const auto afterName = stat.rfind (')');

        if (afterName == std::string::npos)
            continue;

        char state = 0;
        int parent = 0;

        if (std::sscanf (stat.c_str() + afterName + 1, " %c %d", &state, &parent) != 2
            || parent != (int) ::getpid() || state == 'Z')
            continue;

        // The arguments are separated by zero bytes.
        auto commandLine = readProcFile (entry.path() / "cmdline");
        std::replace (commandLine.begin(), commandLine.end(), '\0', ' ');

        if (commandLine.find ("--KwScanner:") != std::string::npos)
            pids.add (pid);
    }

    return pids;
}

/** A format the child does not have. */
struct UnknownFormat : public juce::AudioPluginFormat
{
    juce::String getName() const override { return "NoSuchFormat"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (nullptr, "not here");
    }
};

class ScannerChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The child is this machine's standalone application; it finds LV2
        // bundles where a user's would be (the tests' HOME).
        const auto lv2Home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
        lv2Home.createDirectory();
        const auto installed = lv2Home.getChildFile ("Orvane EQ.lv2");

        if (! installed.isDirectory())
        {
            ASSERT_TRUE (juce::File (ORVANE_LV2_BUNDLE_DIR).copyDirectoryTo (installed));
        }
    }

    CustomPluginScanner scanner { CustomPluginScanner::Mode::childProcess, juce::File (ORVANE_STANDALONE_EXECUTABLE) };
    juce::VST3PluginFormat vst3;
};

TEST_F (ScannerChild, ExaminesTheBuiltPluginsInOneChildThatOpensNoWindow)
{
    juce::OwnedArray<juce::PluginDescription> found;
    ASSERT_TRUE (scanner.findPluginTypesFor (vst3, found, productVst3().getFullPathName()));
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Orvane EQ");
    EXPECT_EQ (found[0]->pluginFormatName, "VST3");
    EXPECT_EQ (found[0]->manufacturerName, "Keldwright Software");
    EXPECT_EQ (found[0]->fileOrIdentifier, productVst3().getFullPathName());
    EXPECT_TRUE (scanner.hasChildProcess());

    // The child is the standalone executable in its scanner mode: no window.
    const auto children = scannerChildren();
    ASSERT_EQ (children.size(), 1);

    if (orvane::test::haveDisplay())
    {
        XClient x (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));
        EXPECT_TRUE (x.findWindowsOfProcess (children[0]).isEmpty());
    }

    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> lv2Found;
    ASSERT_TRUE (scanner.findPluginTypesFor (lv2, lv2Found, ORVANE_LV2_URI));
    ASSERT_EQ (lv2Found.size(), 1);
    EXPECT_EQ (lv2Found[0]->name, "Orvane EQ");
    EXPECT_EQ (lv2Found[0]->pluginFormatName, "LV2");

    // A format the child doesn't have gives no types, but it is an answer.
    UnknownFormat unknown;
    juce::OwnedArray<juce::PluginDescription> none;
    EXPECT_TRUE (scanner.findPluginTypesFor (unknown, none, productVst3().getFullPathName()));
    EXPECT_TRUE (none.isEmpty());

    EXPECT_EQ (scanner.getNumChildLaunches(), 1);

    scanner.scanFinished();
    EXPECT_FALSE (scanner.hasChildProcess());
    EXPECT_TRUE (waitUntil ([] { return scannerChildren().isEmpty(); }, 30000)) << "the child did not end";
}

TEST_F (ScannerChild, APluginThatCrashesTheChildIsReportedAndTheNextFileGetsANewChild)
{
    // The child runs with the product's crash handling, as it does for users.
    const auto crashLog = juce::File (juce::SystemStats::getEnvironmentVariable ("ORVANE_USER_DATA_ROOT", {})).getChildFile ("crashLog");
    crashLog.deleteFile();
    struct CrashHandlerInChildren
    {
        CrashHandlerInChildren() { ::unsetenv ("ORVANE_NO_CRASH_HANDLER"); }
        ~CrashHandlerInChildren() { ::setenv ("ORVANE_NO_CRASH_HANDLER", "1", 1); }
    } crashHandlerInChildren;

    juce::OwnedArray<juce::PluginDescription> found;
    EXPECT_FALSE (scanner.findPluginTypesFor (vst3, found, fixtureVst3 ("OrvaneCrashingPlugin").getFullPathName()));
    EXPECT_TRUE (found.isEmpty());
    EXPECT_FALSE (scanner.hasChildProcess());

    ASSERT_TRUE (scanner.findPluginTypesFor (vst3, found, productVst3().getFullPathName()));
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Orvane EQ");
    EXPECT_EQ (scanner.getNumChildLaunches(), 2);
    scanner.scanFinished();

    // The plug-in's crash is not filed as a crash of the product.
    EXPECT_FALSE (crashLog.exists());
}

TEST_F (ScannerChild, CancellingAScanEndsAChildStuckInAPlugin)
{
    juce::ThreadPool pool (1);
    std::atomic<bool> result { false };
    std::atomic<bool> finished { false };
    juce::OwnedArray<juce::PluginDescription> found;

    pool.addJob ([&]
                 {
                     result = scanner.findPluginTypesFor (vst3, found, fixtureVst3 ("OrvaneHangingPlugin").getFullPathName());
                     finished = true;
                 });

    // The child has the request and never answers.
    ASSERT_TRUE (waitUntil ([] { return scannerChildren().size() == 1; }, 30000));
    const auto child = scannerChildren()[0];
    EXPECT_FALSE (finished);

    // What JUCE's scanner does to cancel: the scanning job is asked to exit.
    pool.removeAllJobs (true, 60000);

    ASSERT_TRUE (finished);
    EXPECT_TRUE (result) << "a cancelled scan is not a failed file";
    EXPECT_TRUE (found.isEmpty());
    EXPECT_FALSE (scanner.hasChildProcess());
    EXPECT_TRUE (waitUntil ([child] { return ! scannerChildren().contains (child); }, 30000)) << "the stuck child lives on";
}

TEST_F (ScannerChild, AScanOfAFolderListsThePluginsAndBlacklistsTheOneThatCrashed)
{
    // A folder as a user's plug-in folder: the product and a crashing module.
    const auto folder = orvane::test::getTestRoot().getNonexistentChildFile ("vst3-folder", {}, false);
    ASSERT_TRUE (productVst3().copyDirectoryTo (folder.getChildFile ("Orvane EQ.vst3")));
    ASSERT_TRUE (fixtureVst3 ("OrvaneCrashingPlugin").copyDirectoryTo (folder.getChildFile ("OrvaneCrashingPlugin.vst3")));
    const auto deadMansPedal = folder.getSiblingFile ("RecentlyCrashedPluginsList");

    juce::KnownPluginList list;
    list.setCustomScanner (std::make_unique<CustomPluginScanner> (CustomPluginScanner::Mode::childProcess,
                                                                  juce::File (ORVANE_STANDALONE_EXECUTABLE)));

    {
        juce::PluginDirectoryScanner directoryScanner (list, vst3, juce::FileSearchPath (folder.getFullPathName()),
                                                       true, deadMansPedal);
        juce::String name;

        while (directoryScanner.scanNextFile (true, name)) {}
    }

    const auto types = list.getTypes();
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0].name, "Orvane EQ");
    EXPECT_TRUE (list.getBlacklistedFiles().joinIntoString (";").contains ("OrvaneCrashingPlugin"));

    // This process lived through it, so the pedal holds nothing.
    EXPECT_TRUE (deadMansPedal.loadFileAsString().trim().isEmpty());
}
} // namespace

#endif
