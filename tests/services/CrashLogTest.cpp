// Crash log (written by a crashing child process, uploaded by the next start),
// pending archives unpacked at start-up, and secrets kept out of the user file.

#include "shared/CrashLog.h"
#include "services/MySharedData.h"
#include "services/OnlineTestSupport.h"
#include "shared/SafeValueTreeReader.h"

#include "support/TestChildProcess.h"

#include <algorithm>
#include <cstring>
#include <signal.h>

using orvane::test::OnlineTest;
using orvane::test::TestHttpPeer;
using Reply = TestHttpPeer::Reply;

namespace
{
/** In a child process: the data root the parent chose, taken before anything
    asks for a data folder. */
void useParentDataRoot()
{
    const auto root = juce::SystemStats::getEnvironmentVariable ("ORVANE_CHILD_DATA_ROOT", {});
    ASSERT_TRUE (root.isNotEmpty());
    ::setenv ("ORVANE_USER_DATA_ROOT", root.toRawUTF8(), 1);
    ASSERT_EQ (userAppFolder.getFullPathName(), root);
}

bool containsBytes (const juce::MemoryBlock& block, const char* text)
{
    const auto* begin = static_cast<const char*> (block.getData());
    const auto* end = begin + block.getSize();
    return std::search (begin, end, text, text + std::strlen (text)) != end;
}

bool linesEndInCrLf (const juce::String& text)
{
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return text.contains ("\r\n");
}

void writeZip (const juce::File& zip, const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 0, name,
                          juce::Time::getCurrentTime());

    zip.deleteFile();
    juce::FileOutputStream out (zip);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}
} // namespace

//==============================================================================
TEST (CrashLogChild, DISABLED_CrashesInTheStandaloneApplication)
{
    useParentDataRoot();
    ::unsetenv ("ORVANE_NO_CRASH_HANDLER");

    // What the standalone application's entry point sets up.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    const auto shared = getSharedData();

    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

TEST (CrashLogChild, DISABLED_NextStartUploadsTheLog)
{
    useParentDataRoot();

    API_Adaptor client; // finds the log and posts its upload to the message thread
    bool done = false;
    juce::MessageManager::callAsync ([&] { done = true; });
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return done; }, 60000));
}

TEST (CrashLog, ACrashLeavesALogThatTheNextStartUploadsAndRemovesOnlyOnceTaken)
{
    TestHttpPeer peer;
    const auto root = orvane::test::getTestRoot().getNonexistentChildFile ("crash-root", {}, false);
    ASSERT_TRUE (root.createDirectory().wasOk());
    const auto log = root.getChildFile ("crashLog");

    juce::StringPairArray env;
    env.set ("ORVANE_CHILD_DATA_ROOT", root.getFullPathName());
    env.set ("ORVANE_SERVICE_URL", peer.getBaseUrl());

    const auto crash =
        orvane::test::runTestInChildProcess ("CrashLogChild.DISABLED_CrashesInTheStandaloneApplication", env, 60000);
    ASSERT_TRUE (crash.signalled) << crash.output;
    EXPECT_EQ (crash.signal, SIGKILL); // JUCE's handler ends the standalone application

    ASSERT_TRUE (log.existsAsFile()) << crash.output;
    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.isNotEmpty());
    EXPECT_EQ (text, text.trim());
    EXPECT_TRUE (linesEndInCrLf (text));

    // Refused by the service: the log stays for the next run.
    peer.setReply ("crashlogs/report_crash/", Reply::json ("{}", 500));
    auto next = orvane::test::runTestInChildProcess ("CrashLogChild.DISABLED_NextStartUploadsTheLog", env, 60000);
    ASSERT_TRUE (next.exited && next.exitCode == 0) << next.output;
    ASSERT_EQ (peer.getRequests ("crashlogs/report_crash/").size(), 1u);
    EXPECT_EQ (log.loadFileAsString(), text);

    // Taken: uploaded with its fields, then removed.
    peer.setReply ("crashlogs/report_crash/", Reply::json ("{}"));
    next = orvane::test::runTestInChildProcess ("CrashLogChild.DISABLED_NextStartUploadsTheLog", env, 60000);
    ASSERT_TRUE (next.exited && next.exitCode == 0) << next.output;

    const auto uploads = peer.getRequests ("crashlogs/report_crash/");
    ASSERT_EQ (uploads.size(), 2u);
    const auto& upload = uploads.back();
    EXPECT_EQ (upload.fieldNames(), juce::StringArray ({ "product_name", "version", "OS", "user_email" }));
    EXPECT_EQ (upload.field ("product_name"), "API");
    EXPECT_EQ (upload.field ("version"), "1");
    EXPECT_EQ (upload.field ("user_email"), MySharedData::notSignedInEmail);
    ASSERT_EQ (upload.files.size(), 1u);
    EXPECT_EQ (upload.files[0].field, "crash_file");
    EXPECT_EQ (upload.files[0].mimeType, "text/plain");
    EXPECT_EQ (upload.files[0].data.toString(), text);
    EXPECT_FALSE (log.exists());
}

TEST (CrashLog, WrittenAsTrimmedCrLfTextReplacingAnOlderLog)
{
    const auto log = userAppFolder.getChildFile ("crashLog");
    userAppFolder->createDirectory();
    log.replaceWithText ("an older crash that is much longer than any backtrace could be\n"
                         + juce::String::repeatedString ("x", 100000));

    writeCrashLog();

    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.isNotEmpty());
    EXPECT_FALSE (text.contains ("older crash"));
    EXPECT_EQ (text, text.trim());
    EXPECT_TRUE (linesEndInCrLf (text));
    log.deleteFile();
}

TEST (CrashLog, NeverInstalledOutsideTheStandaloneApplication)
{
    // A test process is not the standalone application, like any plug-in host.
    ::unsetenv ("ORVANE_NO_CRASH_HANDLER");
    EXPECT_FALSE (installCrashHandler());
    ::setenv ("ORVANE_NO_CRASH_HANDLER", "1", 1);
}

//==============================================================================
class PendingArchives : public ::testing::Test
{
protected:
    void SetUp() override
    {
        userAppFolder->deleteRecursively();
        ASSERT_TRUE (userAppFolder->createDirectory().wasOk());
        Notices::flushPending();
        Notices::clearRecorded();
    }

    static juce::File root() { return userAppFolder; }

    static juce::StringArray notices()
    {
        Notices::flushPending();
        return Notices::getRecorded();
    }
};

TEST_F (PendingArchives, ContentIsUnpackedOnceAndTheArchiveRemoved)
{
    const auto existing = root().getChildFile ("Presets/Orvane EQ/Starter/Warm Pad.fx");
    existing.getParentDirectory().createDirectory();
    existing.replaceWithText ("old");

    writeZip (root().getChildFile ("content.zip"), { { "Presets/Orvane EQ/Starter/Warm Pad.fx", "new" },
                                                     { "Samples/Drums/kick.wav", "RIFF" },
                                                     { "Downloads/", "" } });

    // Done while the shared data object is built, at every start.
    getSharedData().reset();

    EXPECT_EQ (existing.loadFileAsString(), "new");
    EXPECT_EQ (root().getChildFile ("Samples/Drums/kick.wav").loadFileAsString(), "RIFF");
    EXPECT_FALSE (root().getChildFile ("content.zip").exists());
    EXPECT_TRUE (notices().isEmpty());

    // The next start leaves the user's edits alone.
    existing.replaceWithText ("edited by the user");
    extractPendingArchives();
    EXPECT_EQ (existing.loadFileAsString(), "edited by the user");
}

TEST_F (PendingArchives, ArchivesThatReachBeyondTheContentFoldersOrAreBrokenStayAndAreReported)
{
    const std::vector<std::pair<const char*, std::vector<std::pair<juce::String, juce::String>>>> refused = {
        { "settings.zip", { { "Presets/a.fx", "a" }, { "Settings/user", "taken over" } } },
        { "root.zip", { { "Presets/b.fx", "b" }, { "plugins_nonNative.xml", "<list/>" } } },
        { "escape.zip", { { "Presets/c.fx", "c" }, { "Presets/../../outside.txt", "x" } } },
    };

    for (const auto& [name, entries] : refused)
        writeZip (root().getChildFile (name), entries);

    root().getChildFile ("broken.zip").replaceWithText ("PK not really an archive");

    extractPendingArchives();

    for (const auto& [name, entries] : refused)
        EXPECT_TRUE (root().getChildFile (name).existsAsFile()) << name;

    EXPECT_TRUE (root().getChildFile ("broken.zip").existsAsFile());
    EXPECT_FALSE (root().getChildFile ("Settings/user").exists());
    EXPECT_FALSE (root().getChildFile ("Presets").exists()); // nothing of a refused archive is written
    EXPECT_FALSE (root().getChildFile ("plugins_nonNative.xml").exists());
    EXPECT_EQ (notices(),
               juce::StringArray ({ "Install Failed", "Install Failed", "Install Failed", "Install Failed" }));
}

TEST_F (PendingArchives, OnlyLowerCaseZipFilesAndOnlyFilesDirectlyInTheUpdateFolder)
{
    writeZip (root().getChildFile ("upper.ZIP"), { { "Presets/u.fx", "u" } });
    root().getChildFile ("folder.zip").createDirectory();
    updatesFolder.getChildFile ("installer.bin").create();
    updatesFolder.getChildFile ("kept/inside.bin").create();

    extractPendingArchives();

    EXPECT_TRUE (root().getChildFile ("upper.ZIP").existsAsFile());
    EXPECT_FALSE (root().getChildFile ("Presets/u.fx").exists());
    EXPECT_TRUE (root().getChildFile ("folder.zip").isDirectory());
    EXPECT_FALSE (updatesFolder.getChildFile ("installer.bin").exists());
    EXPECT_TRUE (updatesFolder.getChildFile ("kept/inside.bin").exists());
    EXPECT_TRUE (notices().isEmpty());
}

//==============================================================================
class UserSecrets : public OnlineTest
{
};

TEST_F (UserSecrets, SignInSecretsNeverReachTheUserFileInClear)
{
    peer.setReply (
        "customer/google_login/",
        Reply::json (R"({"id":5,"email":"u@x.test","sso_token":"T0KEN-SECRET","session":{"refreshToken":"R3FRESH"}})"));

    auto shared = getSharedData();
    ASSERT_NE (shared, nullptr);
    shared->settingsLoaded = true;

    API_Adaptor client;
    const auto reply = client.googleLogin ("code", "http://127.0.0.1:9/");
    EXPECT_EQ (reply["sso_token"].toString(), "T0KEN-SECRET"); // the caller gets it for this session
    shared->mergeUserData (reply);
    shared->saveUserData();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (settingsFolder.getChildFile ("user").loadFileAsData (bytes));
    EXPECT_FALSE (containsBytes (bytes, "T0KEN"));
    EXPECT_FALSE (containsBytes (bytes, "R3FRESH"));
    EXPECT_TRUE (containsBytes (bytes, "u@x.test"));

    const auto stored = SafeValueTreeReader::readFromFile (settingsFolder.getChildFile ("user"));
    EXPECT_EQ (stored["email"].toString(), "u@x.test");
    EXPECT_EQ (shared->getUserData()["sso_token"].toString(), "T0KEN-SECRET");

    shared->settingsLoaded = false;
}
