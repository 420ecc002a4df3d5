#include "core/PresetLibrary.h"
#include "core/PresetTestSupport.h"

#include "services/API_Adaptor.h"

#include <gtest/gtest.h>

#include <vector>

// The preset library on its own: replies stored with its client reach the
// callbacks it was given, and nothing else.

using namespace presettest;

namespace
{
juce::ValueTree withChild (juce::ValueTree child)
{
    juce::ValueTree t ("response");
    t.appendChild (child, nullptr);
    return t;
}

/** Callbacks that write down each call as "name:detail". */
struct Recorder
{
    std::vector<juce::String> calls;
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
        c.forwardReply = [this] (const ApiResponse& r)
        { calls.push_back ("reply:" + API_Adaptor::getServicePath (r.requestUrl)); };
        c.forwardDownload = [this] (const ApiResponse&) { calls.push_back ("download"); };
        return c;
    }
};
} // namespace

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
    EXPECT_EQ (client.storedResponses.size(), 0);
}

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
