/*
 * Tests the preset file layer of InternalPlugin through the PassThrough product: a reader that
 * refuses anything but a well-formed preset of this product, name formatting and lookup across the
 * user and common roots, listing and stepping, saving and loading (including the fade heard on an
 * audio thread), deleting, adding and favourites. The fixture empties the preset folders and
 * clears recorded notices before each test, so every test starts from empty roots. AudioDriver
 * runs processBlock on its own thread with a constant input. It publishes the last sample, the
 * block count and the largest step through atomics, which the message thread polls while running
 * its loop.
 */
#include "core/PresetTestSupport.h"

#include "core/PresetFile.h"
#include "core/PresetLibrary.h"
#include "services/MySharedData.h"
#include "shared/Notices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <thread>

using namespace presettest;

namespace
{
class PresetFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearPresetFolders();
        Notices::clearRecorded();
    }

    void TearDown() override { clearPresetFolders(); }

    // An empty pack gives the product folder itself, where loose files sit; any other pack gives
    // the folder of that name inside it.
    static juce::File userFolder (const juce::String& pack = {})
    {
        auto folder = presetsFolder.getChildFile ("PassThrough");
        return pack.isEmpty() ? folder : folder.getChildFile (pack);
    }

    static bool noticeContains (const juce::String& text)
    {
        // Pending notices are delivered first, so a notice posted but not yet shown still counts.
        Notices::flushPending();
        for (const auto& notice : Notices::getRecorded())
            if (notice.contains (text))
                return true;
        return false;
    }

    /** Saves the processor's current state as preset `name`. */
    static bool saveAs (InternalPlugin& p, const juce::String& name)
    {
        {
            // The name goes into meta under the state lock. savePreset then takes it from there as
            // the file name, and its result is returned unchanged.
            const juce::ScopedLock sl (p.stateLock);
            p.meta.setProperty ("name", name, nullptr);
        }
        return p.savePreset();
    }
};

/** Feeds a constant 0.5 through the processor on its own thread, as a host's
    audio thread would, and keeps the last output sample and the largest step
    between two output samples. */
class AudioDriver
{
public:
    explicit AudioDriver (InternalPlugin& p) : processor (p)
    {
        // The thread starts in the constructor body, after every member is set up, so the atomics
        // it reads are ready. The processor must outlive the driver; the destructor joins before
        // that reference can dangle.
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            // previous starts as NaN, so the very first sample has no step. It carries across
            // blocks, so the jump from one block's last sample to the next block's first is
            // measured too.
            float previous = std::numeric_limits<float>::quiet_NaN();
            float largest = 0.0f;

            while (running.load())
            {
                // Only this thread writes the measurement; a restart is asked for.
                if (restartMeasurement.exchange (false))
                    largest = 0.0f;

                // Both channels are refilled every block, because processBlock writes its output
                // into the same buffer.
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 256);

                processor.processBlock (buffer, midi);

                // Only channel 0 is measured.
                for (int i = 0; i < 256; ++i)
                {
                    const float s = buffer.getSample (0, i);
                    if (! std::isnan (previous))
                        largest = juce::jmax (largest, std::abs (s - previous));
                    previous = s;
                }

                // Published after every block, so readers always see the largest step since the
                // last restart.
                largestStep = largest;

                // previous now holds the last sample of channel 0 in this block.
                lastSample = previous;
                blocks.fetch_add (1);
                // Yields instead of sleeping: blocks run as fast as they can, and the message
                // thread still gets time.
                std::this_thread::yield();
            }
        });
    }

    ~AudioDriver()
    {
        // The loop checks running once per block, so join returns after at most one more block.
        running = false;
        thread.join();
    }

    /** Waits until the output has stayed at `expected` for a few blocks. */
    bool waitForOutput (float expected)
    {
        // steadySince records the block count when the output first comes within 1e-3 of the
        // target, and any miss resets it. The result is true once more than 20 blocks have passed
        // since then, and false after 20 s. For example, a first match at block 100 succeeds when
        // the count reaches 121.
        int steadySince = -1;
        return orvane::test::runMessageLoopUntil ([&]
        {
            if (std::abs (lastSample.load() - expected) > 1.0e-3f)
            {
                steadySince = -1;
                return false;
            }
            if (steadySince < 0)
                steadySince = blocks.load();
            return blocks.load() - steadySince > 20;
        }, 20000);
    }

    std::atomic<float> lastSample { 0.0f };
    /** The largest step since the last restart (written by the audio thread). */
    std::atomic<float> largestStep { 0.0f };
    std::atomic<int> blocks { 0 };

    /** Starts a new measurement of the largest step and waits until the audio
        thread has taken it (so no step from before is counted). */
    void restartStepMeasurement()
    {
        restartMeasurement = true;
        // The block running now may already have checked the flag. Waiting for two more finished
        // blocks means a block that started after the flag was set, and so took it, has published
        // its result. For example, with from = 10, block 11 may miss the flag and block 12 takes
        // it.
        const int from = blocks.load();
        orvane::test::runMessageLoopUntil ([&] { return blocks.load() > from + 1; }, 20000);
    }

private:
    InternalPlugin& processor;
    std::atomic<bool> running { true };
    std::atomic<bool> restartMeasurement { false };
    std::thread thread;
};
} // namespace

//==============================================================================
// The preset file reader

TEST_F (PresetFiles, ReaderTakesAPresetAndRefusesEverythingElseWithoutTouchingTheFile)
{
    const auto folder = userFolder ("User");
    folder.createDirectory();

    // The attribute holds escaped ">" and "/>" text. It must come back decoded, and it must not
    // end the tag early.
    const juce::String good = "<Preset name=\"Ok\" a=\"x &gt; y /&gt;\"><asset/><PassThrough><Gain value=\"0.5\"/></PassThrough></Preset>";
    // 100 000 nested elements, which are refused as not a preset.
    auto nested = juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);
    // Three nested entity declarations, each repeating the one below ten times: expanding &c;
    // would give 10 × 10 × 10 = 1000 characters. A DOCTYPE with declarations is refused as not a
    // preset rather than expanded.
    auto bomb = "<!DOCTYPE Preset [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><Preset name=\"&c;\"><asset/><PassThrough/></Preset>";

    // Each case gives the file text and a piece the problem text must contain. Whitespace alone
    // counts as "empty", not "damaged".
    const struct { const char* label; juce::String text; const char* problem; } cases[] = {
        { "empty", "", "empty" },
        { "blank", "   \n ", "empty" },
        { "truncated", good.substring (0, good.length() / 2), "damaged" },
        { "not xml", "just some text", "damaged" },
        { "wrong root", "<state name=\"X\"><asset/><PassThrough/></state>", "not a preset" },
        { "no children", "<Preset name=\"X\"/>", "not a preset" },
        { "another product", "<Preset name=\"X\"><asset/><Other/></Preset>", "not a preset of" },
        { "entity declarations", bomb, "not a preset" },
        { "deep nesting", "<Preset>" + nested + "<PassThrough/></Preset>", "not a preset" },
        { "binary", juce::String::fromUTF8 ("\x01\x02\xff\xfe\x00", 5), "damaged" },
    };

    auto p = makeGainProduct();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = folder.getChildFile (juce::String (c.label) + ".fx");
        file.replaceWithText (c.text);
        // The bytes are compared before and after each read, which shows a refused file is never
        // rewritten, moved or deleted.
        juce::MemoryBlock before;
        file.loadFileAsData (before);

        juce::String problem;
        EXPECT_FALSE (p->readPresetFile (file, &problem).isValid());
        EXPECT_TRUE (problem.contains (c.problem)) << problem;

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (before, after);
    }

    // Larger than any preset: refused before it is read.
    const auto huge = folder.getChildFile ("huge.fx");
    {
        // The file is the opening tag, then maxFileBytes spaces, then the rest, so it is larger
        // than the limit by the length of the tags. It is refused with exactly "too large", and
        // the file stays on disk.
        juce::FileOutputStream out (huge);
        out.writeText ("<Preset>", false, false, nullptr);
        out.writeRepeatedByte (' ', (size_t) PresetFile::maxFileBytes);
        out.writeText ("<PassThrough/></Preset>", false, false, nullptr);
    }
    juce::String problem;
    EXPECT_FALSE (p->readPresetFile (huge, &problem).isValid());
    EXPECT_EQ (problem, "too large");
    EXPECT_TRUE (huge.existsAsFile());

    // The good one, with ">" and "/>" inside an attribute value.
    const auto ok = folder.getChildFile ("ok.fx");
    ok.replaceWithText (good);
    // Called without a problem pointer, so that argument is optional.
    const auto tree = p->readPresetFile (ok);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["a"].toString(), "x > y />");
    EXPECT_TRUE (tree.getChildWithName ("PassThrough").isValid());
}

namespace
{
/** The input fuzzing found: a saved preset, mangled so that an XML
    declaration sits inside the root element with text after it. */
juce::String fuzzHangInput()
{
    // A fixed input kept as raw bytes, some of them not valid UTF-8. It is built from the array
    // with an explicit length, not read as a C string.
    static const char bytes[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "\n"
        "<Preset name=\"Warm Pad\" pack=\"User\" product_name=\"PassThrough\" product_version=\"9.37"
        "\"\n"
        "        preset_name=\"W\022\022\022\022\022\022\022\022\022arm Pad\" id=\"7\" price=\"0\" d"
        "irty=\"0\" tags=\"soft pad\">\n"
        "  \" QIndex=\"0\" pitsh_QIndex=\"0\" value=\"-6.\"%\" QIndex=\"0\" pit<?xml version=\"1.0\""
        " encoding=\"UTF-8\"?>\n"
        "\n"
        "ch_QIndex=\"0\" value=\"10.0\"><Automator/>ods=\"2\" numOfMetaMods=\"0\" numOfMidiMods=\"0\""
        " loaded_preset=\"Warm Pad\">\n"
        "    <intPlEugnabled UnQ_Prop_CurrentRange_<Preset name=\"Old\"m0\"><Automator/></Volume>\n"
        "      <Pan units=\"%\" QIndex=\"0\" pitch_QIndex=\"0\" value=\"10.0\"><Automator/>ods=\"2\""
        " numOfMetaMods=\"0\" numOfMidiMods=\"0\" loaded_preset=\"Warm Pad\">\n"
        "    <intPlEug<Preset name=\"Warm Pad\" pack=\"User\" product_name=\"PassThrough\" product_v"
        "ersion=\"9.37\"\n"
        "        preset_name=\"Warm Pad\" id=\"7\" price=\"0\" dirty=\"0\" tags=\"soft pad\">\n"
        "  <asset id=\"11\" owned=\"1\" prod<P\377\377\377\377\377resxRangk_min;\"0\"\n"
        "                   t>dia/Pack/clip_one.flac\"/>\n"
        "  <PassThrough productValue=\"6\" numOfMods=\"2\" numOfMetaMods=\"0\" numOfMidiMods=\"0\" l"
        "oaded_preset=\"Warm Pad\"nabled UnQ_Prop_CurrentRange_<Preset name=\"Old\"min=\"0.0\" UnQ_>"
        "\n"
        "    <intPlugEnabled UnQ_Prop_CurrentRProp_Cange_mi";
    // sizeof counts the NUL that the literal appends, so one byte is dropped.
    return juce::String::createStringFromData (bytes, (int) sizeof (bytes) - 1);
}
} // namespace

// Shapes on which JUCE's XML reader never finishes or reads past the end of the
// text. Each must come back refused (a hang shows as the test's timeout).
TEST (PresetFileText, ShapesTheXmlReaderCannotFinishAreRefused)
{
    // The literal holds a NUL in the middle. Building it with an explicit length keeps the text
    // after the NUL, which reading it as a C string would cut off.
    static const char nulBytes[] = "<Preset><asset/>\0<PassThrough/></Preset>";
    const auto withNul = juce::String::createStringFromData (nulBytes, (int) sizeof (nulBytes) - 1);

    // Every case must be refused. The problem must be exactly "damaged" or "not a preset", and it
    // must be the one listed; a case that hangs shows only as the test's timeout.
    const struct { const char* label; juce::String text; const char* problem; } cases[] = {
        // Found by fuzzing: an instruction inside an element, followed by text.
        { "fuzz input", fuzzHangInput(), "not a preset" },
        { "instruction then text", "<Preset><asset/><?x?>t</Preset>", "not a preset" },
        { "instruction, space, comment, text", "<Preset><asset/><?x?> <!--c--> t<PassThrough/></Preset>", "not a preset" },
        { "instruction then reference", "<Preset><asset/><?x?>&amp;<PassThrough/></Preset>", "not a preset" },
        { "two instructions then text", "<Preset><a><?x?><?y?>t</a><PassThrough/></Preset>", "not a preset" },
        { "cut-off hex reference", "<Preset><asset/><PassThrough/>&#x", "damaged" },
        { "cut-off hex reference in a value", "<Preset a=\"&#x", "damaged" },
        { "hex reference without digits", "<Preset><asset/>&#x;<PassThrough/></Preset>", "damaged" },
        { "reference out of range", "<Preset><asset/>&#x110000;<PassThrough/></Preset>", "damaged" },
        { "reference to nothing", "<Preset><asset/>&#0;<PassThrough/></Preset>", "damaged" },
        { "undeclared entity read as markup", "<Preset><asset/>&<b><?x?>t;<PassThrough/></Preset>", "damaged" },
        { "unterminated comment", "<Preset><asset/><!-- <PassThrough/></Preset>", "damaged" },
        { "unterminated CDATA", "<Preset><asset/><![CDATA[ <PassThrough/></Preset>", "damaged" },
        { "unterminated instruction", "<Preset><asset/><? <PassThrough/></Preset>", "damaged" },
        { "lone < at the end", "<Preset><asset/><PassThrough/><", "damaged" },
        { "NUL inside the text", withNul, "damaged" },
        { "unbalanced DOCTYPE", "<!DOCTYPE Preset [<<<<><Preset><asset/><PassThrough/></Preset>", "not a preset" },
        { "DOCTYPE inside an element", "<Preset><!DOCTYPE x><asset/><PassThrough/></Preset>", "not a preset" },
        { "unquoted attribute", "<Preset a=b><asset/><PassThrough/></Preset>", "damaged" },
        { "mismatched end tag", "<Preset><asset><PassThrough/></Preset></asset>", "damaged" },
        { "space after <", "< Preset><asset/><PassThrough/></Preset>", "damaged" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::String problem;
        EXPECT_FALSE (PresetFile::parse (c.text, &problem).isValid());
        EXPECT_TRUE (problem == "damaged" || problem == "not a preset") << problem;
        EXPECT_TRUE (problem.contains (c.problem)) << problem;
    }
}

// What the reader must keep taking: everything the writer produces, and the
// plain XML a person editing a file might add.
TEST (PresetFileText, PlainXmlAroundAPresetStillLoads)
{
    const juce::String body = "<asset/><PassThrough><Gain value=\"0.5\"/></PassThrough>";

    // Each case wraps the same body in markup a person might add by hand. Each must read as a
    // Preset whose Gain is 0.5.
    const struct { const char* label; juce::String text; } cases[] = {
        { "declaration and comments", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved -->\n<Preset name=\"A\">" + body + "</Preset>\n" },
        { "instruction before an element", "<Preset name=\"A\"><?note x?>\n  " + body + "</Preset>" },
        { "text, CDATA and references", "<Preset name=\"A &amp; B &#233;&#x1F600;\">x &lt; y<![CDATA[<&>]]>" + body + "</Preset>" },
        { "single quotes and spaces", "<Preset name = 'A' >" + body + "</Preset >" },
        { "anything after the root", "<Preset name=\"A\">" + body + "</Preset><junk" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::String problem;
        const auto tree = PresetFile::parse (c.text, &problem);
        ASSERT_TRUE (tree.isValid()) << problem;
        EXPECT_DOUBLE_EQ ((double) tree.getChildWithName ("PassThrough").getChildWithName ("Gain")["value"], 0.5);
    }

    // A saved preset reads back as written.
    juce::ValueTree preset ("Preset");
    // The name holds a tab, quotes, markup characters and an accented letter given as UTF-8 bytes.
    // The note holds LF and CR LF line breaks.
    preset.setProperty ("name", juce::String (juce::CharPointer_UTF8 ("Tab\there \"quoted\" <&> \xc3\xa9")), nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    juce::ValueTree product ("PassThrough");
    product.setProperty ("note", "line\nbreak\r\n", nullptr);
    preset.appendChild (product, nullptr);

    // Round trip through the writer's own text: an equivalent tree means the writer's escaping and
    // the reader's unescaping agree on every character above.
    const auto read = PresetFile::parse (preset.toXmlString());
    ASSERT_TRUE (read.isValid());
    EXPECT_TRUE (read.isEquivalentTo (preset));
}

TEST_F (PresetFiles, LoadingARefusedFileShowsANoticeKeepsTheFileAndTheState)
{
    auto p = makeGainProduct();
    p->gainParam.setRealValue (0.7f);

    const auto file = userFolder ("User").getChildFile ("Broken.fx");
    file.getParentDirectory().createDirectory();
    // The text stops inside the Gain element, so the reader refuses it as damaged.
    file.replaceWithText ("<Preset name=\"Broken\"><asset/><PassThrough><Gain value=\"0.1\"");

    p->loadPreset ("Broken");
    ASSERT_TRUE (settle (*p));

    // A refused load reports a notice naming the preset. It keeps the file and the gain of 0.7,
    // and it does not make "Broken" the current preset.
    EXPECT_TRUE (noticeContains ("Preset Not Loaded: Broken"));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.7f, 1e-5f);
    EXPECT_NE (p->getCurrentPresetName(), "Broken");
}

//==============================================================================
// Names and finding

TEST (PresetNames, FormattingFollowsTheOneRule)
{
    // The table is the rule itself. For example, "deep_bass  wobble" becomes "Deep Bass Wobble":
    // the underscore turns into a space, a run of spaces becomes one, and each word starts with a
    // capital. "pad__" shows that trailing underscores go.
    const struct { const char* in; const char* out; } cases[] = {
        { "my_preset", "My Preset" },
        { "myPreset", "My Preset" },
        { "deep_bass  wobble", "Deep Bass Wobble" },
        { "aBC", "ABC" },
        { "  lead", " Lead" },
        { "pad__", "Pad" },
        { "Already Fine", "Already Fine" },
        { "x_y_z", "X Y Z" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatPresetName (juce::String::fromUTF8 (c.in)), juce::String::fromUTF8 (c.out)) << c.in;
}

TEST_F (PresetFiles, FindPrefersTheUserRootThenTheNewestCopyAndNeverLeavesTheRoots)
{
    auto p = makeGainProduct();

    // A preset found only in the common root is returned for its formatted name and for a
    // lower-case spelling.
    const auto common = writeMinimalPreset (commonPresetsFolder, "PassThrough", "Core", "Shared");
    EXPECT_EQ (p->findPresetFile ("PassThrough", "Shared"), common);
    EXPECT_EQ (p->findPresetFile ("PassThrough", "shared"), common) << "names are formatted, case ignored";

    const auto user = writeMinimalPreset (presetsFolder, "PassThrough", "User", "Shared");
    // Once the user root holds the same name, its copy wins over the common one.
    EXPECT_EQ (p->findPresetFile ("PassThrough", "Shared"), user);

    const auto older = writeMinimalPreset (presetsFolder, "PassThrough", "Pack A", "Twice");
    const auto newer = writeMinimalPreset (presetsFolder, "PassThrough", "Pack B", "Twice");
    // Two packs hold "Twice". The copy with the later modification time is returned, and turning
    // the times around switches the answer.
    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    EXPECT_EQ (p->findPresetFile ("PassThrough", "Twice"), newer);
    newer.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    EXPECT_EQ (p->findPresetFile ("PassThrough", "Twice"), older);

    // Names are names, not patterns or paths.
    writeMinimalPreset (presetsFolder, "PassThrough", "User", "Secret");
    // A readable preset is placed just outside the user root. Lookups that try to reach it by name
    // must come back empty.
    presetsFolder.get().getSiblingFile ("Outside.fx").replaceWithText ("<Preset><PassThrough/></Preset>");
    for (const char* name : { "*", "S*", "?ecret", "../../Outside", "..", "User/Secret" })
        EXPECT_EQ (p->findPresetFile ("PassThrough", name), juce::File()) << name;
    // The product name is checked as well: ".." finds nothing.
    EXPECT_EQ (p->findPresetFile ("..", "Secret"), juce::File());
}

namespace
{
/** Preset files as users leave them, their names not formatted yet, in both
    roots; each carries its own "comments" so that a load shows which file it
    read. */
struct UnformattedFile
{
    bool userRoot;
    const char* pack;
    const char* stem;
};

constexpr UnformattedFile unformattedFiles[] = {
    { true, "User", "dark_pad" },  { false, "Core", "Dark Pad" }, { false, "Core", "factory neutral" },
    { true, "Leads", "lead_one" }, { true, "Bass", "Lead One" },  { true, "", "warmPad" },
    { true, "User", "ABc" },       { false, "Core", "Abc" },      { true, "Deep/Sub", "nested_one" },
};

// The comments attribute records the root, pack and stem, for example "user User/dark_pad". After
// a load, the meta's comments tell which file was read.
juce::File writeUnformatted (const UnformattedFile& f)
{
    const juce::String where = juce::String (f.userRoot ? "user " : "common ") + f.pack + "/" + f.stem;
    return writeMinimalPreset (f.userRoot ? presetsFolder.get() : commonPresetsFolder.get(), "PassThrough", f.pack,
                               f.stem, "PassThrough", "comments=\"" + where + "\"");
}

/** What the files above list as: name, pack, and the file a load reads. */
struct ListedAs
{
    const char* name;
    const char* pack;
    int file; ///< index into unformattedFiles
};

// Nine files list as six entries because some names collide. "ABc" and "Abc" differ only in case
// and the user copy wins. The unformatted user "dark_pad" wins over the common "Dark Pad". For
// "Lead One", the file whose stem already is that name wins over a newer "lead_one". The file
// under "Deep/Sub" lists with pack "Deep".
constexpr ListedAs unformattedListing[] = {
    { "ABc", "User", 6 },      // the user's copy; "Abc" differs only in case
    { "Dark Pad", "User", 0 }, // the user's, not yet renamed, before the machine-wide one
    { "Factory Neutral", "Core", 2 },
    { "Lead One", "Bass", 4 }, // the file that bears the name, though older
    { "Nested One", "Deep", 8 },
    { "Warm Pad", "", 5 },
};
} // namespace

TEST_F (PresetFiles, EveryFileIsListedAndLoadedByItsFormattedNameWhetherOrNotItWasRenamed)
{
    std::vector<juce::File> files;
    for (const auto& f : unformattedFiles)
        files.push_back (writeUnformatted (f));
    // Leads/lead_one is made newer than Bass/Lead One. Picking the Bass file therefore shows that
    // the name match wins over age.
    files[3].setLastModificationTime (juce::Time::getCurrentTime());
    files[4].setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    // A file without the preset extension sits among the presets and must not be listed.
    presetsFolder.getChildFile ("PassThrough/User/notes.txt").replaceWithText ("not a preset");

    auto p = makeGainProduct (false);
    // The list starts with "abc" and "Zeta". Listing gives "abc" the spelling "ABc" from the file,
    // and "Zeta", which has no file, stays.
    p->setPresetNames ({ "abc", "Zeta" });

    const auto listed = p->listPresets();
    ASSERT_EQ (listed.size(), (int) std::size (unformattedListing));

    for (int i = 0; i < listed.size(); ++i)
    {
        const auto& expected = unformattedListing[i];
        const auto& entry = listed.getReference (i);
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (entry.name, expected.name);
        EXPECT_EQ (entry.pack, expected.pack);
        EXPECT_EQ (entry.file, files[(size_t) expected.file]);

        // Every spelling of the name finds that file, and a load reads it.
        for (const auto& spelling : { entry.name, entry.name.toLowerCase(), entry.name.replaceCharacter (' ', '_') })
            EXPECT_EQ (p->findPresetFile ("PassThrough", spelling), entry.file) << spelling;

        // The load is forced for each entry, so a name equal to the current one is still read.
        p->loadPreset (entry.name, true);
        ASSERT_TRUE (settle (*p));
        EXPECT_EQ (p->getCurrentPresetName(), entry.name);
        const auto& file = unformattedFiles[expected.file];
        // The comments must end with the expected file's pack and stem, which shows the load read
        // that exact file.
        EXPECT_TRUE (p->getPresetMeta()["comments"].toString().endsWith (juce::String (file.pack) + "/" + file.stem))
            << p->getPresetMeta()["comments"].toString();
    }

    // The listed names are the list's, each once, as listed; names without a
    // file stay.
    EXPECT_EQ (p->getPresetNames(), juce::StringArray ({ "ABc", "Dark Pad", "Factory Neutral", "Lead One", "Nested One",
                                                         "Warm Pad", "Zeta" }));

    // Nothing was renamed or moved by listing or loading.
    for (const auto& file : files)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
}

TEST_F (PresetFiles, NextAndPreviousStepThroughThePresetsOnDiskWithoutAnyListBeforehand)
{
    for (const auto& f : unformattedFiles)
        writeUnformatted (f);

    // A first start: no rescan, no editor, an empty list.
    auto p = makeGainProduct (false);
    // The processor starts with an empty name list, so next and previous must find the files on
    // disk themselves.
    ASSERT_TRUE (p->getPresetNames().isEmpty());

    // Two full rounds, so stepping past the last entry wraps round to the first.
    for (int round = 0; round < 2; ++round)
        for (const auto& expected : unformattedListing)
        {
            p->loadNextPreset();
            ASSERT_TRUE (settle (*p));
            EXPECT_EQ (p->getCurrentPresetName(), expected.name);
        }

    p->loadPreviousPreset();
    ASSERT_TRUE (settle (*p));
    // After two rounds "Warm Pad", the last entry, is current, so previous gives the one before
    // it, "Nested One".
    EXPECT_EQ (p->getCurrentPresetName(), unformattedListing[std::size (unformattedListing) - 2].name);
}

//==============================================================================
// Saving and loading

TEST_F (PresetFiles, SaveChangeAndLoadBackThroughTheLoadFadeGivesTheSavedSound)
{
    auto p = makeGainProduct();
    // Prepared before the driver starts, so its first processBlock runs on a prepared processor.
    p->prepareToPlay (48000.0, 256);
    AudioDriver audio (*p);

    p->gainParam.setRealValue (0.25f);
    p->productValue = 17;
    // The driver feeds 0.5, so a gain of 0.25 shows at the output as 0.125.
    ASSERT_TRUE (audio.waitForOutput (0.125f));
    ASSERT_TRUE (saveAs (*p, "Quiet"));

    const auto file = userFolder ("User").getChildFile ("Quiet.fx");
    ASSERT_TRUE (file.existsAsFile());
    const auto stored = PresetFile::read (file);
    EXPECT_EQ (stored["product_name"].toString(), "PassThrough");
    // The stored file carries the product's name and version, and the preset name.
    EXPECT_EQ (stored["product_version"].toString(), "9.37");
    EXPECT_EQ (stored["preset_name"].toString(), "Quiet");
    // Ownership is not written into the file.
    EXPECT_FALSE (stored.hasProperty ("owned"));
    EXPECT_TRUE (stored.getChild (0).hasType ("asset"));
    EXPECT_TRUE (stored.getChildWithName ("PassThrough").isValid());

    p->gainParam.setRealValue (1.0f);
    p->productValue = 3;
    {
        const juce::ScopedLock sl (p->stateLock);
        // The current name moves away from "Quiet"; otherwise loading "Quiet" below would count as
        // a repeat and do nothing.
        p->meta.setProperty ("name", "Loud", nullptr);
    }
    ASSERT_TRUE (audio.waitForOutput (0.5f));

    // customLoads counts the product's own state loads, so each real load adds exactly one.
    const int loadsBefore = p->customLoads.load();
    // The measurement restarts just before the load, so only steps heard during the load are
    // counted.
    audio.restartStepMeasurement();
    p->loadPreset ("Quiet");
    ASSERT_TRUE (settle (*p));
    ASSERT_TRUE (audio.waitForOutput (0.125f));

    EXPECT_NEAR (p->gainParam.getRealValue(), 0.25f, 1e-5f);
    EXPECT_EQ (p->productValue.load(), 17);
    EXPECT_EQ (p->customLoads.load(), loadsBefore + 1);
    EXPECT_EQ (p->getCurrentPresetName(), "Quiet");
    // The output falls from 0.5 to 0.125, a change of 0.375, yet no two samples differ by 0.02 or
    // more. The change is spread over at least 19 samples.
    EXPECT_LT (audio.largestStep.load(), 0.02f) << "the change is faded, never stepped";

    // The same name again without force does nothing; with force it loads again.
    p->gainParam.setRealValue (0.5f);
    // "quiet" formats to the current name "Quiet", so without force nothing loads and the gain
    // stays 0.5. With force the gain goes back to 0.25 and the load count rises to 2.
    p->loadPreset ("quiet");
    ASSERT_TRUE (settle (*p));
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.5f, 1e-5f);
    p->loadPreset ("quiet", true);
    ASSERT_TRUE (settle (*p));
    EXPECT_NEAR (p->gainParam.getRealValue(), 0.25f, 1e-5f);
    EXPECT_EQ (p->customLoads.load(), loadsBefore + 2);
}

TEST_F (PresetFiles, SaveGoesIntoTheUserPackAndRemovesCopiesInOtherPacksOnly)
{
    auto p = makeGainProduct();

    const auto inOtherPack = writeMinimalPreset (presetsFolder, "PassThrough", "Old Pack", "Lead 1");
    const auto loose = writeMinimalPreset (presetsFolder, "PassThrough", "", "Lead 1");
    const auto otherName = writeMinimalPreset (presetsFolder, "PassThrough", "Old Pack", "Lead 2");
    const auto factory = writeMinimalPreset (commonPresetsFolder, "PassThrough", "Core", "Lead 1");

    p->gainParam.setRealValue (0.3f);
    // Saving "Lead 1" writes into the User pack. It removes the same name from other user packs
    // and from the loose folder, and keeps other names and the common root.
    ASSERT_TRUE (saveAs (*p, "Lead 1"));

    EXPECT_TRUE (userFolder ("User").getChildFile ("Lead 1.fx").existsAsFile());
    EXPECT_FALSE (inOtherPack.exists());
    EXPECT_FALSE (loose.exists());
    EXPECT_TRUE (otherName.existsAsFile());
    EXPECT_TRUE (factory.existsAsFile()) << "machine-wide files are never touched";

    // Saving again replaces the file; nothing else is left beside it.
    p->gainParam.setRealValue (0.6f);
    ASSERT_TRUE (saveAs (*p, "Lead 1"));
    // After a second save, User holds one file, so nothing is left beside the preset.
    EXPECT_EQ (userFolder ("User").findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_NEAR ((double) PresetFile::read (userFolder ("User").getChildFile ("Lead 1.fx"))
                     .getChildWithName ("PassThrough").getChildWithName ("Gain")["value"], 0.6, 1e-4);

    // No name, no file.
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.removeProperty ("name", nullptr);
        p->meta.removeProperty ("preset_name", nullptr);
    }
    // With neither name nor preset_name there is nothing to name the file, and the save returns
    // false.
    EXPECT_FALSE (p->savePreset());
}

TEST_F (PresetFiles, NamesFromOutsideNeverLeaveThePresetFolders)
{
    auto p = makeGainProduct();
    // Counts every file under the test root. Equal counts after the refused saves show nothing was
    // written anywhere.
    const auto before = orvane::test::getTestRoot().findChildFiles (juce::File::findFiles, true).size();

    // Names with separators, parent steps and an absolute path are each refused.
    for (const char* name : { "../../Escaped", "a/b", "..", "x\\..\\..\\y", "/tmp/abs" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (saveAs (*p, name));
    }

    EXPECT_EQ (orvane::test::getTestRoot().findChildFiles (juce::File::findFiles, true).size(), before);

    // A developer's pack comes from the record: an unsafe one is refused too.
    auto shared = p->sharedData;
    // The email makes the pack come from the record. It is removed at the end, so the shared data
    // does not carry it to later tests.
    shared->userData.setProperty ("email", "dev@keldwright.invalid", nullptr);
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.setProperty ("pack", "../../Up", nullptr);
    }
    EXPECT_FALSE (saveAs (*p, "Fine Name"));
    {
        const juce::ScopedLock sl (p->stateLock);
        p->meta.setProperty ("pack", "Dev Pack", nullptr);
    }
    // A plain pack name is taken, and the preset lands in that pack's folder.
    EXPECT_TRUE (saveAs (*p, "Fine Name"));
    EXPECT_TRUE (userFolder ("Dev Pack").getChildFile ("Fine Name.fx").existsAsFile());
    shared->userData.removeProperty ("email", nullptr);
}

TEST_F (PresetFiles, ASaveIsSeenWholeOrNotAtAll)
{
    auto p = makeGainProduct();
    ASSERT_TRUE (saveAs (*p, "Atomic"));
    const auto file = userFolder ("User").getChildFile ("Atomic.fx");

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, bad { 0 };
    // Reads the file without pause until the saves end, counting every read that fails to give a
    // valid preset.
    std::thread reader ([&]
    {
        while (! done.load())
        {
            juce::String problem;
            if (! PresetFile::read (file, &problem).isValid())
                bad.fetch_add (1);
            reads.fetch_add (1);
        }
    });

    // The saves start once the reader is reading, however the threads are
    // scheduled.
    while (reads.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 40; ++i)
    {
        // Gains cycle through 0.0 to 0.9 across 40 saves, so the file's content keeps changing
        // under the reader.
        p->gainParam.setRealValue ((float) (i % 10) / 10.0f);
        if (! saveAs (*p, "Atomic"))
        {
            ADD_FAILURE() << "save " << i;
            break;
        }
    }

    done = true;
    reader.join();
    // Zero failed reads: the reader only ever saw an old or a new complete file.
    EXPECT_EQ (bad.load(), 0) << "a reader never saw a missing or half-written preset";
}

//==============================================================================
// The list, navigation, deleting, adding, favourites

TEST_F (PresetFiles, NextAndPreviousWalkTheListAndSkipNamesWithoutFiles)
{
    for (const char* name : { "A", "B", "C" })
        writeMinimalPreset (presetsFolder, "PassThrough", "User", name);

    // For each case a current name and a direction give the expected result. The list wraps both
    // ways, and a name that is not in the list steps to "A".
    const struct { const char* current; int direction; const char* expected; } cases[] = {
        { "B", 1, "C" }, { "B", -1, "A" }, { "C", 1, "A" }, { "A", -1, "C" },
        { "", 1, "A" }, { "", -1, "B" }, { "Not Listed", 1, "A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + " " + juce::String (c.direction));
        // A fresh processor for each case, so no case inherits a current preset from the one
        // before.
        auto p = makeGainProduct();
        p->setPresetNames ({ "A", "B", "C" });
        {
            const juce::ScopedLock sl (p->stateLock);
            p->meta.setProperty ("name", c.current, nullptr);
        }
        c.direction > 0 ? p->loadNextPreset() : p->loadPreviousPreset();
        ASSERT_TRUE (settle (*p));
        EXPECT_EQ (p->getCurrentPresetName(), c.expected);
    }

    // B's file has gone: next from A goes on to C; with no file at all nothing loads.
    userFolder ("User").getChildFile ("B.fx").deleteFile();
    auto p = makeGainProduct();
    p->setPresetNames ({ "A", "B", "C" });
    p->loadPreset ("A");
    ASSERT_TRUE (settle (*p));
    p->loadNextPreset();
    ASSERT_TRUE (settle (*p));
    // B has no file, so next from A skips it and goes on to C.
    EXPECT_EQ (p->getCurrentPresetName(), "C");

    clearPresetFolders();
    p->loadNextPreset();
    ASSERT_TRUE (settle (*p));
    // With every file gone, next loads nothing and C stays current.
    EXPECT_EQ (p->getCurrentPresetName(), "C");

    // 7 is past the end of the three-name list, so nothing loads.
    p->loadPresetAtIndex (7);
    ASSERT_TRUE (settle (*p));
    EXPECT_EQ (p->getCurrentPresetName(), "C");
}

TEST_F (PresetFiles, DeleteRemovesTheUserFileAndTheNameButNeverAFactoryFile)
{
    auto p = makeGainProduct (false);
    const auto user = writeMinimalPreset (presetsFolder, "PassThrough", "User", "Gone");
    const auto factory = writeMinimalPreset (commonPresetsFolder, "PassThrough", "Core", "Factory");
    p->setPresetNames ({ "Factory", "Gone", "Kept" });

    // "gone" formats to "Gone", so the user file is deleted. "Factory" lives in the common root:
    // its file stays, but the name still leaves the list, and "Kept" stays though it has no file.
    p->deletePreset ("gone");
    p->deletePreset ("Factory");

    EXPECT_FALSE (user.exists());
    EXPECT_TRUE (factory.existsAsFile());
    EXPECT_EQ (p->getPresetNames(), juce::StringArray ({ "Kept" }));
}

TEST_F (PresetFiles, AddingAFileTakesItsRecordAndMovesALooseFileIntoItsPack)
{
    auto p = makeGainProduct (false);
    p->setPresetNames ({ "Zed" });

    const auto loose = writeMinimalPreset (presetsFolder, "PassThrough", "", "Warm Pad", "PassThrough", "tags=\"soft\"");
    // Rewrite the pack attribute: the loose file belongs to "Starter".
    loose.replaceWithText (loose.loadFileAsString().replace ("pack=\"\"", "pack=\"Starter\""));

    // The file moves into the folder of the pack it names, and its formatted name joins the list
    // ahead of "Zed".
    p->addPresetFile (loose);

    const auto moved = userFolder ("Starter").getChildFile ("Warm Pad.fx");
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_FALSE (loose.exists());
    EXPECT_EQ (p->getPresetNames(), juce::StringArray ({ "Warm Pad", "Zed" }));

    const auto record = p->getOrCreatePresetRecord ("Warm Pad");
    EXPECT_EQ (record["tags"].toString(), "soft");
    // The record takes the file's tags but not the product state.
    EXPECT_FALSE (record.getChildWithName ("PassThrough").isValid()) << "the state stays in the file";

    // An unreadable file is refused with a notice and stays where it is; its
    // stale record goes.
    const auto broken = userFolder ("User").getChildFile ("Warm Pad.fx");
    broken.getParentDirectory().createDirectory();
    broken.replaceWithText ("<Preset name=");
    // A file that cannot be read is refused with a notice and stays where it is. The record left
    // from the earlier add is removed.
    p->addPresetFile (broken);
    EXPECT_TRUE (broken.existsAsFile());
    EXPECT_TRUE (noticeContains ("Preset Not Added"));
    // The lock is held to the end of the test, across the final check of the records.
    const juce::ScopedLock sl (p->getRecordsLock());
    EXPECT_FALSE (p->presetsTree.getChildWithProperty ("name", "Warm Pad").isValid());
}

TEST_F (PresetFiles, FavouritesSurviveARestart)
{
    {
        auto p = makeGainProduct (true, "Favourite Product");
        // Slots run 0 to 9. Slot 10 is ignored, an index of -1 reads empty, and a slot never set
        // reads empty.
        p->setFavourite (0, "First");
        p->setFavourite (9, "Last");
        p->setFavourite (10, "Nowhere");
        EXPECT_EQ (p->getFavourite (0), "First");
        EXPECT_EQ (p->getFavourite (10), "");
        EXPECT_EQ (p->getFavourite (-1), "");
        EXPECT_EQ (p->getFavourite (4), "");
    }

    // Waits until the shared data is released, so the next processor must read its favourites back
    // from storage.
    orvane::test::runMessageLoopUntil ([] { return getSharedDataIfAlive() == nullptr; }, 5000);

    auto q = makeGainProduct (true, "Favourite Product");
    // Favourites can arrive after construction, so the first one is polled for up to 5 s.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return q->getFavourite (0) == "First"; }, 5000));
    EXPECT_EQ (q->getFavourite (9), "Last");
    EXPECT_EQ (q->getFavourite (5), "");
}
