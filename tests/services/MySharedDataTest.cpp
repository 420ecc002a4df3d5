/*
 * Checks the process-wide object from getSharedData, the per-name settings trees and the user file
 * it persists, and several smaller parts it carries. One object serves every caller and thread
 * while any shared_ptr holds it. After the last release it is built again, with its flags reset
 * and its trees read back from files. A settings tree is written at destruction only if it changed
 * or has no file yet. The user file is written on each property change, but only once
 * settingsLoaded is true. Files that cannot be parsed give empty trees and are left byte-for-byte
 * on disk until a real change replaces them.
 */
#include "services/MySharedData.h"

#include "services/LibraryManager.h"
#include "shared/FrameworkLook.h"
#include "shared/SafeValueTreeReader.h"
#include "shared/SharedHeader.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace
{
// A failing test should die the usual way, not through the crash-log handler.
const bool crashHandlerOff = (::setenv ("ORVANE_NO_CRASH_HANDLER", "1", 1), true);

// Gives an empty block when the file cannot be read, so a missing file compares unequal to any
// non-empty expected bytes.
juce::MemoryBlock fileBytes (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}

// Serialises in JUCE's binary ValueTree format, the same format SafeValueTreeReader reads back
// from settings and user files.
juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

void writeBytes (const juce::File& f, const juce::MemoryBlock& bytes)
{
    f.getParentDirectory().createDirectory();

    // replaceWithData deletes the file for zero bytes; an empty file is wanted.
    if (bytes.getSize() == 0)
    {
        f.deleteFile();
        // create() leaves a zero-length file, which is the "empty" bad-file case.
        ASSERT_TRUE (f.create().wasOk());
        return;
    }

    ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** Every test starts with no shared object alive and an empty per-user root. */
class SharedDataTest : public ::testing::Test
{
protected:
    // Deleting the per-user root makes every test a first run: no user file, no settings files, no
    // plug-in list.
    void SetUp() override
    {
        // Using the flag makes each test depend on the static initialiser, which has already set
        // the environment variable before any test runs.
        ASSERT_TRUE (crashHandlerOff);
        userAppFolder->deleteRecursively();
    }

    // The user file sits in the settings folder under the bare name "user", with no ".settings"
    // extension.
    static juce::File userFile() { return settingsFolder.getChildFile ("user"); }
    static juce::File settingsFile (const juce::String& name)
    {
        return settingsFolder.getChildFile (name + ".settings");
    }
};

TEST_F (SharedDataTest, OneObjectWhileHeldAndANewOneAfterwards)
{
    auto first = getSharedData();
    auto second = getSharedData();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), second.get());

    std::shared_ptr<MySharedData> fromThread;
    // A second thread gets the same object, so there is one object per process, not one per
    // thread.
    std::thread ([&] { fromThread = getSharedData(); }).join();
    EXPECT_EQ (fromThread.get(), first.get());

    // The Probe tree gets a property so that it differs from its missing file and is written when
    // the object is destroyed.
    first->settingsLoaded = true;
    first->getSettings ("Probe").setProperty ("seen", 1, nullptr);

    std::weak_ptr<MySharedData> watch = first;
    first.reset();
    second.reset();
    // The object stays alive while the thread's copy still holds it, and dies only with the last
    // holder.
    EXPECT_FALSE (watch.expired());
    fromThread.reset();
    EXPECT_TRUE (watch.expired());

    // The constructor ran again: flags start over and trees come from files.
    auto rebuilt = getSharedData();
    EXPECT_FALSE (rebuilt->settingsLoaded);
    EXPECT_EQ (rebuilt->allSettings.getNumChildren(), 0);
    // "seen" can only come from the Probe file written when the first object was destroyed,
    // because allSettings is empty again.
    EXPECT_EQ ((int) rebuilt->getSettings ("Probe")["seen"], 1);
}

TEST_F (SharedDataTest, ManyThreadsAskingAtOnceShareOneObject)
{
    // Six threads race on the first request; every result must point to the same object.
    std::vector<std::shared_ptr<MySharedData>> results (6);
    std::vector<std::thread> threads;

    for (auto& r : results)
        threads.emplace_back ([&r] { r = getSharedData(); });

    for (auto& t : threads)
        t.join();

    for (auto& r : results)
        EXPECT_EQ (r.get(), results.front().get());
}

TEST_F (SharedDataTest, StartUpState)
{
    auto shared = getSharedData();

    EXPECT_EQ (shared->deviceSetup.sampleRate, 44100.0);
    EXPECT_EQ (shared->deviceSetup.bufferSize, 512);
    // getSampleRate follows processingSampleRate. It reads 44100 here before that field is set and
    // 96000 after it is set below.
    EXPECT_EQ (shared->getSampleRate(), 44100.0f);
    EXPECT_EQ (shared->midiMonitorMessages.size(), 20);
    EXPECT_TRUE (shared->midiMonitorMessages[19].isNoteOn());
    EXPECT_EQ (shared->directory, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
    // The five catalogue trees and the folders of the first audio scan.
    EXPECT_EQ (shared->getLibraryManager()->root.getNumChildren(), 6);

    // First run: the user file and the plug-in list file exist, empty.
    EXPECT_TRUE (userFile().existsAsFile());
    // On first run the user file is created empty, not as a serialised empty tree.
    EXPECT_EQ (userFile().getSize(), 0);
    EXPECT_TRUE (userAppFolder.getChildFile ("plugins_nonNative.xml").existsAsFile());

    juce::ApplicationCommandInfo info (0);
    shared->getCommandInfo (MySharedData::managePluginsCommand, info);
    EXPECT_EQ (info.shortName, "Manage Plugins");
    EXPECT_EQ (info.description, "Manage the plugin list");
    EXPECT_EQ (info.categoryName, "General");
    EXPECT_NE (shared->commandManager.getCommandForID (MySharedData::downloadPluginsCommand), nullptr);
    // Command id 999 is not one of the shared object's commands, so perform reports false.
    EXPECT_FALSE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (999)));

    shared->processingSampleRate = 96000.0f;
    EXPECT_EQ (shared->getSampleRate(), 96000.0f);
}

TEST_F (SharedDataTest, UnparsablePluginListIsLeftAlone)
{
    const auto listFile = userAppFolder.getChildFile ("plugins_nonNative.xml");
    listFile.getParentDirectory().createDirectory();
    // An unterminated tag that no XML parser accepts.
    listFile.replaceWithText ("<KNOWNPLUGINS");

    auto shared = getSharedData();
    EXPECT_EQ (shared->knownPluginList.getNumTypes(), 0);
    shared.reset();
    // The unreadable list is not overwritten with an empty one when the object is destroyed.
    EXPECT_EQ (listFile.loadFileAsString(), "<KNOWNPLUGINS");
}

//==============================================================================
TEST_F (SharedDataTest, SettingsTreesAreSharedAndWrittenToTheirFiles)
{
    {
        auto shared = getSharedData();
        auto tree = shared->getSettings ("Orvane EQ");
        // ValueTree equality is identity, so both calls return the same shared tree and not a
        // copy.
        EXPECT_EQ (tree, shared->getSettings ("Orvane EQ"));

        tree.setProperty ("width", 800, nullptr);
        tree.appendChild (juce::ValueTree ("MidiMap"), nullptr);
        EXPECT_EQ ((int) shared->getSettings ("Orvane EQ")["width"], 800);

        shared->getSettings ("Untouched");
        // Nothing is written while the object is alive; the file appears only when the object is
        // destroyed.
        EXPECT_FALSE (settingsFile ("Orvane EQ").exists());
    }

    // Written at destruction; a tree without a file gets one.
    ASSERT_TRUE (settingsFile ("Orvane EQ").existsAsFile());
    // "Untouched" never changed but had no file, so it gets one anyway.
    EXPECT_TRUE (settingsFile ("Untouched").existsAsFile());

    // Another deliverable reads the same file.
    auto shared = getSharedData();
    auto tree = shared->getSettings ("Orvane EQ");
    EXPECT_EQ ((int) tree["width"], 800);
    EXPECT_TRUE (tree.getChildWithName ("MidiMap").isValid());

    tree.setProperty ("width", 640, nullptr);
    // saveSettings writes at once and reports success, without waiting for the object to be
    // destroyed.
    EXPECT_TRUE (shared->saveSettings ("Orvane EQ", tree));
    EXPECT_EQ ((int) SafeValueTreeReader::readFromFile (settingsFile ("Orvane EQ"))["width"], 640);
}

TEST_F (SharedDataTest, UnchangedTreesDoNotOverwriteAnotherProcessesWrite)
{
    {
        auto shared = getSharedData();
        shared->getSettings ("Orvane EQ").setProperty ("audioDevice", "old", nullptr);
    }

    auto shared = getSharedData();
    // The new object reads "old" from the file the first object wrote when it was destroyed.
    EXPECT_EQ (shared->getSettings ("Orvane EQ")["audioDevice"].toString(), "old");

    // Meanwhile another process (the standalone) stores a new device state.
    juce::ValueTree newer ("Orvane EQ");
    newer.setProperty ("audioDevice", "new", nullptr);
    writeBytes (settingsFile ("Orvane EQ"), treeBytes (newer));

    shared.reset();
    // The tree loaded here was never changed, so destroying the object does not write it back over
    // the newer file.
    EXPECT_EQ (SafeValueTreeReader::readFromFile (settingsFile ("Orvane EQ"))["audioDevice"].toString(), "new");
}

// A named generator of bad file contents, shared by the settings-file and user-file suites.
struct BadFileCase
{
    const char* what;
    std::function<juce::MemoryBlock()> bytes;
};

juce::MemoryBlock truncatedTree (const char* type)
{
    juce::ValueTree tree (type);
    tree.setProperty ("email", "someone@example.test", nullptr);
    tree.setProperty ("id", 5, nullptr);
    auto bytes = treeBytes (tree);
    // Cutting the last three bytes leaves the reader short in the middle of the final property.
    bytes.setSize (bytes.getSize() - 3);
    return bytes;
}

// Builds a stream by hand: the type name "userData", a property count of zero, then a child count
// written as a 4-byte compressed int holding 0x80000000. The reader must reject a count of 2^31
// rather than act on it.
juce::MemoryBlock absurdChildCount()
{
    juce::MemoryOutputStream out;
    out.writeString ("userData");
    out.writeCompressedInt (0);
    out.writeByte (4);
    out.writeInt ((int) 0x80000000u);
    return out.getMemoryBlock();
}

const BadFileCase badFiles[] = {
    { "empty", [] { return juce::MemoryBlock(); } },
    { "text", [] { return juce::MemoryBlock ("hello, this is not a tree", 25); } },
    { "truncated", [] { return truncatedTree ("userData"); } },
    { "child count 2^31", [] { return absurdChildCount(); } },
};

class BadSettingsFile : public SharedDataTest,
                        public ::testing::WithParamInterface<BadFileCase>
{
};

TEST_P (BadSettingsFile, GivesAnEmptyTreeAndStaysOnDisk)
{
    const auto bytes = GetParam().bytes();
    writeBytes (settingsFile ("Orvane EQ"), bytes);

    {
        // Each shared object reads the file again, because the previous test's object is gone.
        auto shared = getSharedData();
        auto tree = shared->getSettings ("Orvane EQ");
        EXPECT_TRUE (tree.isValid());
        EXPECT_EQ (tree.getNumProperties(), 0);
        EXPECT_EQ (tree.getNumChildren(), 0);
    }

    ASSERT_TRUE (settingsFile ("Orvane EQ").existsAsFile());
    // The untouched tree is not written back, so the bad bytes survive exactly as they were.
    EXPECT_EQ (fileBytes (settingsFile ("Orvane EQ")), bytes);

    // The next real change replaces it.
    {
        auto shared = getSharedData();
        // A real change marks the tree as changed, so destroying this object replaces the bad file
        // with a valid one.
        shared->getSettings ("Orvane EQ").setProperty ("width", 700, nullptr);
    }

    EXPECT_EQ ((int) SafeValueTreeReader::readFromFile (settingsFile ("Orvane EQ"))["width"], 700);
}

class BadUserFile : public SharedDataTest,
                    public ::testing::WithParamInterface<BadFileCase>
{
};

TEST_P (BadUserFile, GivesNobodySignedInAndStaysOnDisk)
{
    const auto bytes = GetParam().bytes();
    writeBytes (userFile(), bytes);

    {
        auto shared = getSharedData();
        EXPECT_EQ (shared->userData.getType().toString(), "userData");
        EXPECT_EQ (shared->userData.getNumProperties(), 0);
        EXPECT_FALSE (shared->isLoggedIn());
        // A user file that cannot be parsed leaves nobody signed in, not a partly filled user.
        EXPECT_EQ (shared->getUserEmail(), MySharedData::notSignedInEmail);
    }

    ASSERT_TRUE (userFile().existsAsFile());
    EXPECT_EQ (fileBytes (userFile()), bytes);
}

// Test names use the case index because gtest parameter names may hold only letters, digits and
// underscores, which the descriptions do not.
INSTANTIATE_TEST_SUITE_P (SharedData, BadSettingsFile, ::testing::ValuesIn (badFiles),
                          [] (const auto& p) { return "case" + std::to_string (p.index); });
INSTANTIATE_TEST_SUITE_P (SharedData, BadUserFile, ::testing::ValuesIn (badFiles),
                          [] (const auto& p) { return "case" + std::to_string (p.index); });

TEST_F (SharedDataTest, SettingsNamesThatAreNotFileNamesStayInMemory)
{
    {
        auto shared = getSharedData();

        // Names with separators or ".." still give a working in-memory tree that repeated calls
        // share, but saveSettings refuses to write it.
        for (auto* name : { "../Escaped", "a/b", "..", "x\\y" })
        {
            auto tree = shared->getSettings (name);
            ASSERT_TRUE (tree.isValid()) << name;
            tree.setProperty ("p", 1, nullptr);
            EXPECT_EQ (tree, shared->getSettings (name));
            EXPECT_FALSE (shared->saveSettings (name, tree)) << name;
        }

        // An empty name gives no tree at all, and saving under it fails.
        EXPECT_FALSE (shared->getSettings ({}).isValid());
        EXPECT_FALSE (shared->saveSettings ({}, juce::ValueTree ("x")));
    }

    // "../Escaped" would land one level up, in userAppFolder, and "a/b" would create a folder.
    // Neither may exist, and no settings file of any kind is written.
    EXPECT_FALSE (userAppFolder.getChildFile ("Escaped.settings").exists());
    EXPECT_FALSE (userAppFolder.getChildFile ("Settings/a").exists());
    EXPECT_EQ (settingsFolder->getNumberOfChildFiles (juce::File::findFiles, "*.settings"), 0);
}

//==============================================================================
TEST_F (SharedDataTest, UserFileIsWrittenOnlyOnceSettingsAreLoaded)
{
    auto shared = getSharedData();
    auto user = shared->getUserData();

    user.setProperty ("email", "a@example.test", nullptr);
    // Before settingsLoaded is set, changes stay in memory and the empty first-run file keeps size
    // 0.
    EXPECT_EQ (userFile().getSize(), 0);

    shared->settingsLoaded = true;
    // Once settingsLoaded is true, this single property change writes the file without any
    // explicit save.
    user.setProperty ("email", "b@example.test", nullptr);

    auto stored = SafeValueTreeReader::readFromFile (userFile());
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored.getType().toString(), "userData");
    EXPECT_EQ (stored["email"].toString(), "b@example.test");
    // The written tree also carries the current directory, which was never set on userData here.
    EXPECT_EQ (stored["directory"].toString(), shared->directory.getFullPathName());

    // Adding a child does not save; changing a property below userData does.
    const auto before = fileBytes (userFile());
    juce::ValueTree profile ("profile");
    user.appendChild (profile, nullptr);
    // Appending a child does not change the bytes on disk.
    EXPECT_EQ (fileBytes (userFile()), before);

    // A property change on a child of userData does trigger a write.
    profile.setProperty ("headline", "H", nullptr);
    EXPECT_EQ (SafeValueTreeReader::readFromFile (userFile()).getChildWithName ("profile")["headline"].toString(), "H");

    // Account data is readable by its owner only.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (userFile().getFullPathName().toRawUTF8(), &info), 0);
    // 0600 means read and write for the owner and nothing for group or others.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST_F (SharedDataTest, UserFileRoundTripAndAccessors)
{
    const auto remembered = orvane::test::getTestRoot().getChildFile ("remembered");
    remembered.createDirectory();

    {
        auto shared = getSharedData();
        shared->settingsLoaded = true;
        shared->directory = remembered;
        shared->userData.setProperty ("id", 5, nullptr);
        shared->userData.setProperty ("user_name", "u", nullptr);
        shared->userData.setProperty ("email", "u@example.test", nullptr);
        // setBalance stores its value as the "balance" property, which the next object reads back
        // from the file.
        shared->setBalance (12);
    }

    auto shared = getSharedData();
    EXPECT_EQ (shared->getUserId(), 5);
    EXPECT_TRUE (shared->isLoggedIn());
    EXPECT_EQ (shared->getUserName(), "u");
    EXPECT_EQ (shared->getUserEmail(), "u@example.test");
    EXPECT_EQ ((int) shared->userData["balance"], 12);
    EXPECT_EQ (shared->directory, remembered);
    EXPECT_FALSE (shared->isDeveloperAccount());

    // Once set, "name" wins over "user_name" for getUserName.
    shared->userData.setProperty ("name", "Real Name", nullptr);
    EXPECT_EQ (shared->getUserName(), "Real Name");
}

TEST_F (SharedDataTest, AStoredFolderThatIsGoneLeavesTheDesktop)
{
    juce::ValueTree stored ("userData");
    stored.setProperty ("directory", orvane::test::getTestRoot().getChildFile ("gone").getFullPathName(), nullptr);
    writeBytes (userFile(), treeBytes (stored));

    auto shared = getSharedData();
    // The stored directory no longer exists, so the desktop default is kept.
    EXPECT_EQ (shared->directory, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
}

TEST_F (SharedDataTest, LogoutEmptiesTheUserAndWritesOnce)
{
    auto shared = getSharedData();
    shared->settingsLoaded = true;
    shared->userData.setProperty ("id", 5, nullptr);
    shared->userData.setProperty ("email", "u@example.test", nullptr);
    shared->userData.appendChild (juce::ValueTree ("profile"), nullptr);

    // logout drops the account properties and every child but keeps "directory", and writes the
    // result because settingsLoaded is set.
    shared->logout();

    EXPECT_FALSE (shared->isLoggedIn());
    const auto stored = SafeValueTreeReader::readFromFile (userFile());
    ASSERT_TRUE (stored.isValid());
    EXPECT_FALSE (stored.hasProperty ("id"));
    EXPECT_FALSE (stored.hasProperty ("email"));
    EXPECT_EQ (stored.getNumChildren(), 0);
    EXPECT_TRUE (stored.hasProperty ("directory"));
}

TEST_F (SharedDataTest, MergingARepliesTwiceKeepsOneCopyOfItsChildren)
{
    auto shared = getSharedData();

    juce::ValueTree reply ("response");
    reply.setProperty ("email", "u@example.test", nullptr);
    reply.setProperty ("id", 7, nullptr);
    juce::ValueTree owned ("owned");
    owned.setProperty ("count", 2, nullptr);
    reply.appendChild (owned, nullptr);
    reply.appendChild (juce::ValueTree ("owned"), nullptr);
    reply.appendChild (juce::ValueTree ("news"), nullptr);

    shared->userData.appendChild (juce::ValueTree ("kept"), nullptr);
    shared->mergeUserData (reply);
    shared->mergeUserData (reply);

    EXPECT_EQ (shared->getUserId(), 7);
    // The reply's three children replace the earlier copies on each merge, so the count is 1 kept
    // + 3 = 4, not the 7 that appending twice would give.
    EXPECT_EQ (shared->userData.getNumChildren(), 4);
    EXPECT_TRUE (shared->userData.getChildWithName ("kept").isValid());
    // getChildWithName returns the first "owned", the one with count 2.
    EXPECT_EQ ((int) shared->userData.getChildWithName ("owned")["count"], 2);

    // Copies, not the reply's own trees.
    EXPECT_NE (shared->userData.getChildWithName ("owned"), owned);
}

//==============================================================================
TEST_F (SharedDataTest, LiveInstancesHoldEachProcessorOnce)
{
    auto shared = getSharedData();
    // These fake addresses are only stored and compared, never dereferenced.
    auto* a = reinterpret_cast<InternalPlugin*> (0x1000);
    auto* b = reinterpret_cast<InternalPlugin*> (0x2000);

    shared->addPluginInstance (a);
    // Adding the same processor twice keeps a single entry.
    shared->addPluginInstance (a);
    shared->addPluginInstance (b);
    EXPECT_EQ (shared->liveInstances.size(), 2);

    // Removing a processor that was never added changes nothing.
    shared->removePluginInstance (reinterpret_cast<InternalPlugin*> (0x3000));
    EXPECT_EQ (shared->liveInstances.size(), 2);

    shared->removePluginInstance (a);
    ASSERT_EQ (shared->liveInstances.size(), 1);
    EXPECT_EQ (shared->liveInstances[0], b);
}

struct BarCase
{
    double bpm;
    int numerator;
    double sampleRate;
    bool hasTimeSignature;
    int expected;
};

class SamplesPerBar : public SharedDataTest,
                      public ::testing::WithParamInterface<BarCase>
{
};

TEST_P (SamplesPerBar, FollowsTheTransport)
{
    const auto c = GetParam();
    auto shared = getSharedData();

    shared->deviceSetup.sampleRate = c.sampleRate;
    shared->playHead.position.setBpm (c.bpm);

    if (c.hasTimeSignature)
        shared->playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
    else
        shared->playHead.position.setTimeSignature ({});

    EXPECT_EQ (shared->getSamplesPerBar(), c.expected);
}

// At 120 bpm in 4/4 at 44100 Hz: 44100 × 60 / 120 × 4 = 88200, and 90 bpm in 3/4 at 48000 Hz gives
// 96000 the same way. A numerator of 1 expects the 44100 of a numerator of 2, and 32 expects
// 441000, which is 22050 × 20. Zero or negative bpm gives the 120-bpm figure of 88200. A near-zero
// bpm saturates at the int maximum. A missing time signature or a zero rate expects 44100.
INSTANTIATE_TEST_SUITE_P (
    SharedData, SamplesPerBar,
    ::testing::Values (BarCase { 120.0, 4, 44100.0, true, 88200 }, BarCase { 120.0, 1, 44100.0, true, 44100 },
                       BarCase { 120.0, 32, 44100.0, true, 441000 }, BarCase { 90.0, 3, 48000.0, true, 96000 },
                       BarCase { 0.0, 4, 44100.0, true, 88200 }, BarCase { -10.0, 4, 44100.0, true, 88200 },
                       BarCase { 1.0e-9, 20, 192000.0, true, std::numeric_limits<int>::max() },
                       BarCase { 120.0, 4, 44100.0, false, 44100 }, BarCase { 120.0, 4, 0.0, true, 44100 }));

//==============================================================================
/** Stands in for the UI toolkit: counts what the engine asks of the look. */
struct RecordingLook : FrameworkLook::Services
{
    void installDefaultLook() override { ++installs; }
    juce::Path getIconPath (int number) override
    {
        lastIcon = number;
        juce::Path p;
        // Returns a non-empty path so the caller can tell the registered services answered.
        p.addStar ({}, 5, 1.0f, 2.0f);
        return p;
    }
    void setDefaultSeedColour (juce::Colour seed) override { lastSeed = seed; }
    void showNotice (const juce::String& text) override { notices.add (text); }
    void closeFloatingWindows() override { ++closes; }
    void openPluginListWindow() override {}

    // Counts of install and close calls, and the last icon number, starting at -1 so an untouched
    // record is obvious.
    int installs = 0, lastIcon = -1, closes = 0;
    juce::Colour lastSeed;
    juce::StringArray notices;
};

TEST_F (SharedDataTest, TheLookIsReachedOnlyThroughWhatTheUserInterfaceRegistered)
{
    // Nothing registered: every call is a quiet no-op.
    ASSERT_FALSE (FrameworkLook::hasServices());
    {
        auto shared = getSharedData();
        // With no services registered this must not crash. Nothing records it.
        shared->installStyleSheet();
    }
    EXPECT_TRUE (FrameworkLook::getIconPath (FrameworkIcons::mute).isEmpty());
    EXPECT_FALSE (FrameworkLook::showNotice ("unheard"));
    FrameworkLook::setDefaultSeedColour (juce::Colours::red);
    FrameworkLook::closeFloatingWindows();

    RecordingLook look;
    FrameworkLook::setServices (&look);
    {
        // A new shared object installs the look, and so does every later request.
        auto shared = getSharedData();
        // Building a new shared object installs the look once, and installStyleSheet installs it
        // again.
        EXPECT_EQ (look.installs, 1);
        shared->installStyleSheet();
        EXPECT_EQ (look.installs, 2);
    }
    EXPECT_FALSE (FrameworkLook::getIconPath (FrameworkIcons::mute).isEmpty());
    EXPECT_EQ (look.lastIcon, FrameworkIcons::mute);
    EXPECT_TRUE (FrameworkLook::showNotice ("heard"));
    EXPECT_EQ (look.notices, juce::StringArray ("heard"));
    FrameworkLook::setDefaultSeedColour (juce::Colours::red);
    EXPECT_EQ (look.lastSeed, juce::Colours::red);
    FrameworkLook::closeFloatingWindows();
    EXPECT_EQ (look.closes, 1);

    // look is a local, so it must be unregistered before it goes out of scope. That also keeps
    // hasServices false at the start of later tests.
    FrameworkLook::setServices (nullptr);
}
} // namespace
