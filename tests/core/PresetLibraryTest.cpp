/*
 * Checks PresetLibrary with fake callbacks in place of a processor. The first group stores canned
 * replies on the library's client and runs handleReplies once. A Recorder logs every callback call
 * in order, and the test compares that log with the expected list, then checks that the client's
 * stored list is empty. The second group uses a fixture whose callbacks stand in for the
 * processor's state, loading and saving real preset files in the test preset folder. That folder
 * is cleared before and after each test, so two libraries in one test share only what is on disk.
 */
#include "core/PresetLibrary.h"
#include "core/PresetTestSupport.h"

#include "core/PresetFile.h"

#include "services/API_Adaptor.h"

#include <gtest/gtest.h>

#include <vector>

// The preset library on its own: replies stored with its client reach the
// callbacks it was given, and nothing else; presets load, save and refuse
// through fake collaborators.

using namespace presettest;

namespace
{
// Puts the child under a "response" root, so a get_preset or upload_preset reply carries its
// preset as a child node rather than as root properties.
juce::ValueTree withChild (juce::ValueTree child)
{
    juce::ValueTree t ("response");
    t.appendChild (child, nullptr);
    return t;
}

/** Callbacks that write down each call as "name:detail". */
struct Recorder
{
    // Comparing the whole vector checks order, and also that no extra call happened.
    std::vector<juce::String> calls;
    // Returned by getAssetId and getCurrentPresetId; the tests set 11 and 7, so replies naming id
    // 12 or preset "8" belong to something else.
    int assetId = -1;
    int presetId = -1;

    PresetLibrary::Callbacks make()
    {
        PresetLibrary::Callbacks c;
        c.mergeUserInfo = [this] (const juce::ValueTree& t) { calls.push_back ("user:" + t["email"].toString()); };
        c.updatePackRecord = [this] (const juce::String& name, const juce::ValueTree&)
        { calls.push_back ("pack:" + name); };
        c.updatePresetRecord = [this] (const juce::ValueTree& t)
        { calls.push_back ("preset:" + t["name"].toString()); };
        c.getAssetId = [this] { return assetId; };
        c.getCurrentPresetId = [this] { return presetId; };
        c.updateAssetInfo = [this] (const juce::ValueTree& t) { calls.push_back ("asset:" + t["id"].toString()); };
        c.setBalance = [this] (const juce::var& v) { calls.push_back ("balance:" + v.toString()); };
        c.setAssetOwned = [this] (bool) { calls.push_back ("assetOwned"); };
        c.setPresetOwned = [this] (bool) { calls.push_back ("presetOwned"); };
        c.showMessage = [this] (const juce::String& text) { calls.push_back ("message:" + text); };
        c.fileDownloaded = [this] (const juce::File& f) { calls.push_back ("file:" + f.getFileName()); };
        // Logs only the service path, so the expected strings do not depend on the host in the
        // stored URL.
        c.forwardReply = [this] (const ApiResponse& r)
        { calls.push_back ("reply:" + API_Adaptor::getServicePath (r.requestUrl)); };
        c.forwardDownload = [this] (const ApiResponse&) { calls.push_back ("download"); };
        return c;
    }
};
} // namespace

// Replies are handled newest first: the download, stored last, comes first and get_pack comes
// last. The get_presets error reply and get_user_info add no "reply:" entry, and the error text is
// never shown.
TEST (PresetLibrary, RoutesEachReplyNewestFirstAndTakesThemAll)
{
    Recorder rec;
    rec.assetId = 11;
    rec.presetId = 7;
    PresetLibrary library (rec.make());
    auto& client = library.getClient();

    storeReply (client, "presets/get_pack/", tree ({ { "id", 3 }, { "name", "Starter" } }));
    storeReply (client, "presets/get_preset/", withChild (tree ({ { "name", "Warm Pad" }, { "id", 7 } }, "preset")));
    storeReply (client, "registration/get_user_info/", tree ({ { "email", "u@x.test" } }));
    storeReply (client, "presets/purchase/", tree ({ { "balance", 2 } }), { { "preset_id", "7" } });
    storeReply (client, "clip/purchase/", tree ({ { "balance", 1 }, { "clip_id", 11 } }));
    storeReply (client, "clip/get_audio_info/", tree ({ { "id", 11 } }));
    storeReply (client, "presets/upload_preset/", withChild (tree ({ { "id", 99 }, { "name", "Saved" } }, "preset")));
    storeReply (client, "presets/get_presets/", tree ({ { "error_message", "nope" } }));

    // Added straight to storedResponses, without storeReply: its URL is a local file and its reply
    // text is that file's path.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Got.fx");
    ApiResponse download;
    download.requestUrl = juce::URL (file);
    download.replyText = file.getFullPathName();
    client.storedResponses.add (download);

    library.handleReplies();

    const std::vector<juce::String> expected {
        "file:Got.fx",
        "download",
        "preset:Saved",
        "message:Preset Saved",
        "asset:11",
        "reply:clip/get_audio_info/",
        "balance:1",
        "assetOwned",
        "reply:clip/purchase/",
        "balance:2",
        "presetOwned",
        "reply:presets/purchase/",
        "user:u@x.test",
        "preset:Warm Pad",
        "reply:presets/get_preset/",
        "pack:Starter",
        "reply:presets/get_pack/",
    };
    EXPECT_EQ (rec.calls, expected);
    // Every reply is taken off the client, including the one that produced no call.
    EXPECT_EQ (client.storedResponses.size(), 0);
}

// Newest first: the nameless pack is still forwarded. The purchase for preset 8 sets the balance
// but not ownership. The failed purchase is only forwarded. Only one audio-info reply is
// forwarded, and the user info without an email and both unusable get_preset replies give nothing.
TEST (PresetLibrary, UnusableRepliesChangeNothingButAreTaken)
{
    Recorder rec;
    rec.assetId = 11;
    rec.presetId = 7;
    PresetLibrary library (rec.make());
    auto& client = library.getClient();

    storeReply (client, "presets/get_preset/", tree ({}));                                            // no preset
    storeReply (client, "presets/get_preset/", withChild (tree ({ { "name", "No Id" } }, "preset"))); // no id
    storeReply (client, "clip/get_audio_info/", tree ({}));                                           // empty
    storeReply (client, "clip/get_audio_info/", tree ({ { "id", 12 } }));                             // another asset
    storeReply (client, "presets/purchase/", tree ({}), { { "preset_id", "7" } });                    // failed
    storeReply (client, "presets/purchase/", tree ({ { "balance", 2 } }), { { "preset_id", "8" } });  // another preset
    storeReply (client, "registration/get_user_info/", tree ({ { "user_name", "u" } }));              // no email
    storeReply (client, "presets/get_pack/", tree ({ { "id", 4 } }));                                 // nameless pack

    library.handleReplies();

    const std::vector<juce::String> expected {
        "reply:presets/get_pack/",    "balance:2", "reply:presets/purchase/", "reply:presets/purchase/",
        "reply:clip/get_audio_info/",
    };
    EXPECT_EQ (rec.calls, expected);
    EXPECT_EQ (client.storedResponses.size(), 0);
}

// With every std::function in Callbacks left empty, the test passes as long as handleReplies
// neither calls an empty function nor leaves replies stored.
TEST (PresetLibrary, MissingCallbacksDropWhatTheyWouldHaveReceived)
{
    PresetLibrary library (PresetLibrary::Callbacks {});
    auto& client = library.getClient();

    storeReply (client, "presets/get_pack/", tree ({ { "id", 3 }, { "name", "Starter" } }));
    storeReply (client, "presets/purchase/", tree ({ { "balance", 2 }, { "clip_id", -1 } }), { { "preset_id", "7" } });
    storeReply (client, "presets/upload_preset/", withChild (tree ({ { "id", 99 } }, "preset")));

    library.handleReplies();
    EXPECT_EQ (client.storedResponses.size(), 0);
}

//==============================================================================
// Loading and saving through fake collaborators: no processor, only what the
// library was given.

namespace
{
// Serves as the preset subfolder, the state node type and the product name in one.
const juce::String product = "LibTest";

/** The processor side, faked: the state node is a "LibTest" child with a
    "value"; the meta merge copies the preset's properties. */
class LibraryOnItsOwn : public ::testing::Test
{
protected:
    void SetUp() override { clearPresetFolders(); }
    void TearDown() override { clearPresetFolders(); }

    PresetLibrary::Callbacks make()
    {
        PresetLibrary::Callbacks c;
        c.getProductName = [] { return product; };
        c.getVersionText = [] { return juce::String ("9.37"); };
        c.getStateNodeType = [] { return juce::Identifier (product); };
        c.showMessage = [this] (const juce::String& text) { messages.add (text); };
        // Keeps a copy, so a later change to the tree the library passed does not alter what the
        // test inspects.
        c.loadStateNode = [this] (juce::ValueTree preset) { loaded.push_back (preset.createCopy()); };
        // Saving appends a state node holding stateValue; loadedValue reads that back after a
        // load, which makes a round trip visible as one number.
        c.writeStateInto = [this] (juce::ValueTree& preset)
        { preset.appendChild (juce::ValueTree (product, { { "value", stateValue } }), nullptr); };
        // A no-op, so the library's meta changes come only from its own code.
        c.mergePresetMeta = [] (juce::ValueTree) {};
        c.sendChange = [this] { ++changes; };
        return c;
    }

    /** The "value" of the state node a load handed over, or -1. */
    int loadedValue (size_t index) const
    {
        // -1 when no load happened at that index, e.g. index 0 with an empty list.
        return index < loaded.size() ? (int) loaded[index].getChildWithName (product)["value"] : -1;
    }

    juce::StringArray messages;
    std::vector<juce::ValueTree> loaded;
    int stateValue = 0;
    int changes = 0;
};
} // namespace

TEST_F (LibraryOnItsOwn, LoadingByNameHandsTheFilesStateToTheStateLoadAndRecordsIt)
{
    PresetLibrary library (make());
    // Writes a minimal preset file in the "User" pack and then rewrites it with value 42, so the
    // loaded state can be told apart from a default.
    const auto file = writeMinimalPreset (presetsFolder, product, "User", "Warm Pad", product);
    auto tree = PresetFile::read (file);
    tree.getChildWithName (product).setProperty ("value", 42, nullptr);
    ASSERT_TRUE (PresetFile::write (tree, file));

    library.loadPreset ("Warm Pad", false);

    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loadedValue (0), 42);
    EXPECT_EQ (loaded[0]["name"].toString(), "Warm Pad");
    EXPECT_EQ (library.getLastRequestedPresetName(), "Warm Pad");
    EXPECT_TRUE (messages.isEmpty());

    // The record keeps what the file says, never its state.
    const auto record = library.getTrees().presetsTree.getChildWithProperty ("name", "Warm Pad");
    ASSERT_TRUE (record.isValid());
    EXPECT_EQ (record["pack"].toString(), "User");
    EXPECT_FALSE (record.getChildWithName (product).isValid());
    EXPECT_FALSE (record.hasProperty ("state"));
}

TEST_F (LibraryOnItsOwn, ASavedPresetLoadsBackWithTheSameState)
{
    PresetLibrary library (make());
    // The meta name becomes the file name: "My Sound" is saved as presetsFolder/LibTest/User/My
    // Sound.fx, as checked below.
    library.getTrees().meta.setProperty ("name", "My Sound", nullptr);
    stateValue = 7;

    ASSERT_TRUE (library.savePreset());

    const auto file = presetsFolder.getChildFile (product + "/User/My Sound.fx");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (library.findPresetFile (product, "My Sound"), file);
    // The version text comes from getVersionText and is stored as product_version.
    EXPECT_EQ (PresetFile::read (file)["product_version"].toString(), "9.37");

    // Another library (another processor) loads it back.
    PresetLibrary other (make());
    other.loadPreset ("My Sound", true);
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loadedValue (0), 7);
}

TEST_F (LibraryOnItsOwn, AnUnreadablePresetIsReportedAndChangesNothing)
{
    struct Case
    {
        const char* what;
        const char* text;
    };

    // Text that is not XML, XML for another product, and XML cut off mid-tag must each fail the
    // same way.
    const Case cases[] = {
        { "not XML", "this is not a preset" },
        { "another product's preset", "<Preset name=\"Broken\" product_name=\"Other\"><asset/><Other/></Preset>" },
        { "truncated", "<Preset name=\"Broken\"><asset/><LibTest" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The fixture lives across all cases, so its records are cleared for each one. changes is
        // never reset, so the last check covers every case together.
        messages.clear();
        loaded.clear();

        PresetLibrary library (make());
        // The same path is rewritten in each case, since the folder is not cleared between
        // iterations.
        const auto file = presetsFolder.getChildFile (product + "/User/Broken.fx");
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (c.text));

        library.loadPreset ("Broken", false);

        EXPECT_TRUE (loaded.empty());
        ASSERT_EQ (messages.size(), 1);
        EXPECT_TRUE (messages[0].startsWith ("Preset Not Loaded: Broken ("));
        // A failed load must leave the file byte for byte as it was written.
        EXPECT_EQ (file.loadFileAsString(), juce::String (c.text));
        EXPECT_EQ (library.getTrees().meta.getNumProperties(), 0);
        EXPECT_EQ (library.getTrees().presetsTree.getNumChildren(), 0);
        EXPECT_EQ (changes, 0);
    }
}

TEST_F (LibraryOnItsOwn, AMissingPresetLoadsNothingAndIsNotListed)
{
    PresetLibrary library (make());
    // The name is listed, but no file for it exists.
    library.setPresetNames ({ "Gone" });

    // The step finds no listed preset with a file: nothing is loaded or asked for.
    library.loadNextPreset();
    EXPECT_TRUE (loaded.empty());
    EXPECT_EQ (library.getLastRequestedPresetName(), "");

    // A load by name remembers the request (a download may answer it) and
    // changes nothing else.
    library.getTrees().meta.setProperty ("name", "Current", nullptr);
    library.loadPreset ("Gone", false);
    EXPECT_TRUE (loaded.empty());
    EXPECT_EQ (library.getLastRequestedPresetName(), "Gone");
    EXPECT_EQ (library.getCurrentPresetName(), "Current");
    EXPECT_TRUE (messages.isEmpty());
    // presetsTree stays empty because no file was found to build a record from.
    EXPECT_EQ (library.getTrees().presetsTree.getNumChildren(), 0) << "no record for a preset that is nowhere";
}
