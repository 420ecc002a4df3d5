/*
 * Tests PluginListFile, which saves a KnownPluginList as XML and loads it back. One group of tests
 * checks that a written list reads back with its types and blacklist. They also check which
 * ReadResult a missing, blank, unusable or good file gives. Unusable bytes stay in place when read
 * and are moved aside to a "plugins_nonNative.unreadable*" copy at the next write. The bounded
 * parser is probed directly on both sides of maxNestingDepth. The SharedPluginList fixture checks
 * that the shared data reads its list from the per-user folder when created and rewrites it after
 * a change; the test sees this by polling the file from the message loop.
 */
#include "services/PluginListFile.h"

#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Builds a complete VST3 description. uniqueId and deprecatedUid come from the name's hash, so
// different names normally give different ids. isDuplicateOf, used in the round-trip test, needs
// both the file and the id to survive the write.
juce::PluginDescription makeType (const juce::String& name, const juce::String& file)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.category = "Fx";
    d.manufacturerName = "Somebody";
    d.version = "1.0";
    d.fileOrIdentifier = file;
    d.uniqueId = name.hashCode();
    d.deprecatedUid = d.uniqueId;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

class PluginListFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Passing false appends a number without brackets when the name is taken, so each test
        // gets a new, empty folder under the test root. Set-aside copies from one test never show
        // up in another.
        folder = orvane::test::getTestRoot().getNonexistentChildFile ("plugin-list", {}, false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // Uses the same name as the shared list's file. setAsideFiles derives its pattern from
        // this stem.
        file = folder.getChildFile ("plugins_nonNative.xml");
    }

    /** The files beside the list that hold set-aside copies. */
    juce::Array<juce::File> setAsideFiles() const
    {
        // Searches this folder only (not recursively). The trailing wildcard accepts any suffix,
        // so the tests do not depend on how the copy's name is made unique.
        return folder.findChildFiles (juce::File::findFiles, false, "plugins_nonNative.unreadable*");
    }

    juce::File folder, file;
};

TEST_F (PluginListFileTest, TypesAndBlacklistSurviveAWriteAndRead)
{
    juce::KnownPluginList list;
    list.addType (makeType ("Alpha", "/plugins/Alpha.vst3"));
    // The UTF-8 "é" in the name and the quotes and angle brackets in the path must survive XML
    // escaping both ways.
    list.addType (makeType (juce::CharPointer_UTF8 ("Beta \xc3\xa9"), "/plugins/Beta \"quoted\" <b>.vst3"));
    list.addToBlacklist ("/plugins/Crashy.vst3");

    ASSERT_TRUE (PluginListFile::write (list, file));

    juce::KnownPluginList restored;
    // Seeding the target with a type that was never written lets the size check of 2 prove that
    // read replaces the list rather than merging into it.
    restored.addType (makeType ("Stale", "/plugins/Stale.vst3"));
    EXPECT_EQ (PluginListFile::read (restored, file), PluginListFile::ReadResult::loaded);

    const auto types = restored.getTypes();
    ASSERT_EQ (types.size(), 2);

    for (const auto& written : list.getTypes())
    {
        // Matched with isDuplicateOf, not by index, so the order of getTypes after a read does not
        // matter.
        const auto match =
            std::find_if (types.begin(), types.end(), [&] (const auto& t) { return t.isDuplicateOf (written); });
        ASSERT_NE (match, types.end()) << written.name;
        EXPECT_EQ (match->name, written.name);
        EXPECT_EQ (match->manufacturerName, written.manufacturerName);
    }

    EXPECT_EQ (restored.getBlacklistedFiles(), juce::StringArray ("/plugins/Crashy.vst3"));
}

TEST_F (PluginListFileTest, AMissingFileIsCreatedEmptyAndAnEmptyFileIsAnEmptyList)
{
    juce::KnownPluginList list;
    // A missing file is not an error: read creates it with zero bytes and reports created.
    EXPECT_EQ (PluginListFile::read (list, file), PluginListFile::ReadResult::created);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);

    // A file holding only whitespace counts as empty, not unusable, so nothing is set aside for
    // it.
    ASSERT_TRUE (file.replaceWithText (" \n\t"));
    EXPECT_EQ (PluginListFile::read (list, file), PluginListFile::ReadResult::empty);
    EXPECT_EQ (list.getNumTypes(), 0);
    EXPECT_TRUE (setAsideFiles().isEmpty());
}

struct UnusableCase
{
    // Used as the test-name suffix, with spaces turned into underscores by the name generator
    // below.
    const char* what;
    // A function rather than a string, so the multi-megabyte contents are built only when their
    // case runs.
    std::function<juce::String()> content;
};

class UnusableListFile : public PluginListFileTest,
                         public ::testing::WithParamInterface<UnusableCase>
{
};

TEST_P (UnusableListFile, IsLeftInPlaceWhenReadAndKeptAsideWhenTheListIsWritten)
{
    const auto content = GetParam().content();
    ASSERT_TRUE (file.replaceWithText (content));

    juce::KnownPluginList list;
    list.addType (makeType ("Stale", "/plugins/Stale.vst3"));
    // An unusable file also clears the type that was already in the list, leaving it with 0 types.
    EXPECT_EQ (PluginListFile::read (list, file), PluginListFile::ReadResult::unusable);
    EXPECT_EQ (list.getNumTypes(), 0);
    // Reading must leave the unusable bytes exactly as they were; only a write moves them aside.
    EXPECT_EQ (file.loadFileAsString(), content) << "reading changed the file";

    // The next write keeps the old bytes beside the new list.
    list.addType (makeType ("Alpha", "/plugins/Alpha.vst3"));
    ASSERT_TRUE (PluginListFile::write (list, file));

    // Exactly one copy holds the old bytes, and the new file reads back as loaded with the single
    // written type.
    const auto aside = setAsideFiles();
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), content);

    juce::KnownPluginList restored;
    EXPECT_EQ (PluginListFile::read (restored, file), PluginListFile::ReadResult::loaded);
    EXPECT_EQ (restored.getNumTypes(), 1);
}

// Wraps depth nested "a" elements, each carrying the given attribute text, inside KNOWNPLUGINS.
// For example, nested(2) gives "<KNOWNPLUGINS><a><a></a></a></KNOWNPLUGINS>", which is three
// levels counting the root.
juce::String nested (int depth, const std::string& attributes = {})
{
    std::string text ("<KNOWNPLUGINS>");
    for (int i = 0; i < depth; ++i)
        text += "<a" + attributes + ">";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</KNOWNPLUGINS>";
}

// Google Test names may not contain spaces, hence the lambda that turns each case's label into its
// name.
INSTANTIATE_TEST_SUITE_P (
    Contents, UnusableListFile,
    ::testing::Values (UnusableCase { "not XML", [] { return juce::String ("<KNOWNPLUGINS"); } },
                       UnusableCase { "another root",
                                      [] { return juce::String ("<PRESETS><PLUGIN name=\"x\"/></PRESETS>"); } },
                       UnusableCase { "nested too deeply", [] { return nested (100000); } },
                       // A "/>" inside an attribute value does not close the element.
                       UnusableCase { "nesting hidden in attributes", [] { return nested (1000, " v=\"/>\""); } },
                       // JUCE's reader never finishes on text after an instruction inside an element.
                       UnusableCase { "instruction then text",
                                      [] { return juce::String ("<KNOWNPLUGINS><?x?>text</KNOWNPLUGINS>"); } },
                       UnusableCase { "too large",
                                      [] {
                                          // 2,200,000 copies of the 16-character comment make
                                          // about 35.2 million characters. The test expects read
                                          // to report that as unusable even though the XML is well
                                          // formed and shallow.
                                          return "<KNOWNPLUGINS>"
                                                 + juce::String::repeatedString ("<!-- padding -->", 2200000)
                                                 + "</KNOWNPLUGINS>";
                                      } }),
    [] (const auto& testInfo) { return juce::String (testInfo.param.what).replaceCharacter (' ', '_').toStdString(); });

TEST_F (PluginListFileTest, ShallowNestingInCommentsAndAttributesIsNotMistakenForDepth)
{
    // Markup-like text in comments, CDATA and attribute values stays text.
    const juce::String text ("<?xml version=\"1.0\"?>\n<!-- <a><a><a> -->\n"
                             "<KNOWNPLUGINS><![CDATA[<a><a><a><a>]]>"
                             "<PLUGIN name=\"&lt;x&gt;\" note='<a><a>'/></KNOWNPLUGINS>");
    // The text passes only if the parser counts depth from real elements rather than from "<a>"
    // inside comments, CDATA and quoted attribute values.
    EXPECT_NE (PluginListFile::parseBounded (text), nullptr);
    // nested(n) adds the root as an extra level. The limit therefore falls between these two
    // calls: one fewer "a" than maxNestingDepth parses, and maxNestingDepth of them is refused
    // with nullptr.
    EXPECT_NE (PluginListFile::parseBounded (nested (PluginListFile::maxNestingDepth - 1)), nullptr);
    EXPECT_EQ (PluginListFile::parseBounded (nested (PluginListFile::maxNestingDepth)), nullptr);
}

//==============================================================================
class SharedPluginList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv ("ORVANE_NO_CRASH_HANDLER", "1", 1);
        // No shared data may exist yet. The instance must be created inside the test so that it
        // reads the file prepared here.
        ASSERT_EQ (getSharedDataIfAlive(), nullptr);
        // Starts from an empty per-user folder, so the shared list sees only the file the test
        // writes.
        userAppFolder->deleteRecursively();
        userAppFolder->createDirectory();
    }

    static juce::File listFile() { return userAppFolder.getChildFile ("plugins_nonNative.xml"); }
};

TEST_F (SharedPluginList, IsReadAtStartAndRewrittenOnEveryChange)
{
    {
        // Written in its own block, before any shared data exists, so the first read finds exactly
        // Alpha.
        juce::KnownPluginList seed;
        seed.addType (makeType ("Alpha", "/plugins/Alpha.vst3"));
        ASSERT_TRUE (PluginListFile::write (seed, listFile()));
    }

    auto shared = getSharedData();
    ASSERT_EQ (shared->knownPluginList.getNumTypes(), 1);

    // The rewrite happens asynchronously after the change. The check therefore rereads the file on
    // each message-loop turn, for up to 10 seconds, until it holds both types.
    shared->knownPluginList.addType (makeType ("Beta", "/plugins/Beta.vst3"));
    EXPECT_TRUE (orvane::test::runMessageLoopUntil (
        []
        {
            juce::KnownPluginList onDisk;
            PluginListFile::read (onDisk, listFile());
            return onDisk.getNumTypes() == 2;
        },
        10000));
}

TEST_F (SharedPluginList, AnUnreadableFileOutlivesTheFirstChange)
{
    // Truncated XML, which read reports as unusable, so the shared list starts empty.
    ASSERT_TRUE (listFile().replaceWithText ("<KNOWNPLUGINS><PLUGIN"));

    auto shared = getSharedData();
    EXPECT_EQ (shared->knownPluginList.getNumTypes(), 0);

    shared->knownPluginList.addType (makeType ("Alpha", "/plugins/Alpha.vst3"));
    // Waits for the first write after the change; that write is also what moves the old bytes
    // aside.
    EXPECT_TRUE (
        orvane::test::runMessageLoopUntil ([] { return listFile().loadFileAsString().contains ("Alpha"); }, 10000));

    // The unreadable start-up file is not lost: exactly one copy beside the list keeps its
    // original bytes.
    const auto aside = userAppFolder->findChildFiles (juce::File::findFiles, false, "plugins_nonNative.unreadable*");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), "<KNOWNPLUGINS><PLUGIN");
}
} // namespace
