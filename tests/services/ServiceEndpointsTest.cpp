// Every service operation against the HTTP test peer: path, method and form
// fields in their order, and what the operations do with the replies.

#include "services/MySharedData.h"
#include "services/OnlineTestSupport.h"

#include "support/TestChildProcess.h"

#include <clocale>

using orvane::test::ChangeCounter;
using orvane::test::OnlineTest;
using orvane::test::TestHttpPeer;
using Reply = TestHttpPeer::Reply;

namespace
{
// Files go under the test root's "scratch" folder. A repeated name rewrites the same file with the
// new content.
juce::File scratchFile (const juce::String& name, const juce::String& content)
{
    auto f = orvane::test::getTestRoot().getChildFile ("scratch").getChildFile (name);
    f.getParentDirectory().createDirectory();
    f.replaceWithText (content);
    return f;
}

// Sets every search field with distinct values, so each case's expected field list shows which
// fields an operation keeps. For example, page 2 of 3 and tempo 90 to 120.
API_Adaptor::SearchQuery fullQuery()
{
    API_Adaptor::SearchQuery q;
    q.searchText = "kick";
    q.platformName = "Orvane EQ";
    q.artistName = "Artist";
    q.genreName = "house";
    q.packId = 4;
    q.bpmLow = 90.0f;
    q.bpmHigh = 120.0f;
    q.clipType = "loop";
    q.ownedOnly = true;
    q.pageNumber = 2;
    q.pageCount = 3;
    return q;
}

// fields lists the expected field names in send order, and values checks only the named subset. A
// null fileField means the request must carry no file at all.
struct EndpointCase
{
    const char* name;
    std::function<void (API_Adaptor&)> call;
    const char* method;
    const char* path;
    juce::StringArray fields;
    std::vector<std::pair<const char*, const char*>> values;
    const char* fileField = nullptr;
    const char* fileMime = nullptr;
};
} // namespace

class ServiceEndpoints : public OnlineTest
{
};

TEST_F (ServiceEndpoints, EveryOperationSendsItsPathMethodAndFieldsInOrder)
{
    signIn();
    const auto image = scratchFile ("face.jpg", "jpeg bytes");
    const auto presetFile = scratchFile ("My Preset.fx", "<Preset name=\"My Preset\"/>");

    // With tempo 79 to 84, pack -1 and artist id 12, searchAudio drops pack_id, bpm_low and
    // bpm_high and sends the artist as "12". searchAudioPacks still sends both tempo bounds.
    auto lowTempo = fullQuery();
    lowTempo.bpmLow = 79.0f;
    lowTempo.bpmHigh = 84.0f;
    lowTempo.packId = -1;
    lowTempo.artistId = 12;

    const std::vector<EndpointCase> cases = {
        { "register",
          [] (API_Adaptor& c) { c.registerAccount ("a@b.test", "ann", "pw"); },
          "POST",
          "customer/register/",
          { "email", "password", "user_name" },
          { { "email", "a@b.test" }, { "password", "pw" }, { "user_name", "ann" } } },
        { "login",
          [] (API_Adaptor& c) { c.login ("a@b.test", "pw"); },
          "POST",
          "customer/login/",
          { "email", "password" },
          {} },
        { "google login",
          [] (API_Adaptor& c) { c.googleLogin ("C0DE", "http://127.0.0.1:9/"); },
          "POST",
          "customer/google_login/",
          { "code", "redirect_uri" },
          { { "redirect_uri", "http://127.0.0.1:9/" } } },
        { "user info by id",
          [] (API_Adaptor& c) { c.requestUserInfoById (5, true); },
          "POST",
          "registration/get_user_info/",
          { "user_id" },
          { { "user_id", "5" } } },
        { "user info by e-mail, queued",
          [] (API_Adaptor& c) { c.requestUserInfoByEmail ("u@x.test", false); },
          "POST",
          "registration/get_user_info/",
          { "user_email" },
          {} },
        { "set user info",
          [] (API_Adaptor& c)
          {
              // headline is empty and missing from the expected fields, so empty values are left
              // out. user_email comes first, taken from the signed-in data rather than from this
              // tree.
              juce::ValueTree fields ("fields");
              fields.setProperty ("name", "N", nullptr);
              fields.setProperty ("headline", "", nullptr);
              fields.setProperty ("url", "U", nullptr);
              c.setUserInfo (fields);
          },
          "POST",
          "registration/set_user_info/",
          { "user_email", "name", "url" },
          { { "user_email", "u@x.test" } } },
        { "profile image",
          [&] (API_Adaptor& c) { c.uploadProfileImage (image); },
          "POST",
          "registration/upload_profile_image/",
          { "user_email" },
          {},
          "profile_image",
          "image/jpeg" },
        { "error e-mail",
          [] (API_Adaptor&) { API_Adaptor::sendErrorEmail ("S", "M m"); },
          "POST",
          "send_error_email/",
          { "subject", "message" },
          { { "message", "M m" } } },
        { "preset by id",
          [] (API_Adaptor& c) { c.requestPresetById (7, true); },
          "POST",
          "presets/get_preset/",
          { "preset_id", "user_email" },
          {} },
        { "preset by name, queued",
          [] (API_Adaptor& c) { c.requestPresetByName ("Orvane EQ", "Warm Pad", false); },
          "POST",
          "presets/get_preset/",
          { "preset_name", "product_name", "user_email" },
          { { "preset_name", "Warm Pad" } } },
        { "pack by id", [] (API_Adaptor& c) { c.requestPackById (3); }, "POST", "presets/get_pack/", { "id" }, {} },
        { "pack by name",
          [] (API_Adaptor& c) { c.requestPackByName ("Orvane EQ", "Starter"); },
          "POST",
          "presets/get_pack/",
          { "product_name", "pack_name" },
          {} },
        { "pack presets",
          [] (API_Adaptor& c) { c.requestPackPresets (3); },
          "POST",
          "presets/get_presets/",
          { "pack_id", "search", "page", "user_email" },
          { { "search", "" }, { "page", "1" } } },
        { "preset download",
          [] (API_Adaptor& c) { c.downloadPreset ("warm_pad", "KW Orvane EQ", "Starter"); },
          "GET",
          "presets/download_preset/",
          { "preset_name", "product_name" },
          { { "preset_name", "Warm Pad" }, { "product_name", "Orvane EQ" } } },
        { "preset upload",
          [&] (API_Adaptor& c)
          {
              // Of these properties only name and author are sent. The asset child's id becomes
              // asset_id "4", and the file goes as preset_file with type "txt".
              juce::ValueTree info ("preset");
              info.setProperty ("name", "My Preset", nullptr);
              info.setProperty ("State", "secret state", nullptr);
              info.setProperty ("owned", 1, nullptr);
              info.setProperty ("pack", "", nullptr);
              info.setProperty ("author", "A", nullptr);
              juce::ValueTree asset ("asset");
              asset.setProperty ("id", 4, nullptr);
              info.appendChild (asset, nullptr);
              c.uploadPreset (info, presetFile, true);
          },
          "POST",
          "presets/upload_preset/",
          { "name", "author", "asset_id", "user_email" },
          { { "asset_id", "4" } },
          "preset_file",
          "txt" },
        { "preset purchase",
          [] (API_Adaptor& c) { c.purchasePreset (7); },
          "POST",
          "presets/purchase/",
          { "user_id", "preset_id" },
          { { "user_id", "5" }, { "preset_id", "7" } } },
        { "pack purchase",
          [] (API_Adaptor& c) { c.purchasePack (3); },
          "POST",
          "presets/purchase_pack/",
          { "user_id", "pack_id" },
          {} },
        { "audio info",
          [] (API_Adaptor& c) { c.requestAudioInfo (11, false, true); },
          "POST",
          "clip/get_audio_info/",
          { "id", "owned", "email" },
          { { "owned", "1" } } },
        { "audio info by file name",
          [] (API_Adaptor& c) { c.requestAudioInfoByFilename ("clip one!?.flac", true, "Drums"); },
          "POST",
          "clip/get_audio_info/",
          { "pack", "email", "filename" },
          { { "filename", "clip one.flac" } } },
        { "audio download",
          [] (API_Adaptor& c) { c.downloadAudio (11, "Drums", true); },
          "POST",
          "clip/get_audio_info/",
          { "id", "email", "pack", "owned" },
          {} },
        { "audio pack",
          [] (API_Adaptor& c) { c.requestAudioPackInfo (4); },
          "POST",
          "clip/get_pack_info/",
          { "id" },
          {} },
        { "audio pack by name",
          [] (API_Adaptor& c) { c.requestAudioPackInfoByName ("Drums"); },
          "POST",
          "clip/get_pack_info/",
          { "name" },
          {} },
        { "clip purchase",
          [] (API_Adaptor& c) { c.purchaseClip (11); },
          "POST",
          "clip/purchase/",
          { "user_id", "clip_id" },
          {} },
        { "pack audio",
          [] (API_Adaptor& c)
          {
              // searchPackAudio takes its platform from currentQuery, so it must be set before the
              // call for searchPlatform to be "Orvane EQ".
              c.currentQuery.platformName = "Orvane EQ";
              c.searchPackAudio (4, 1);
          },
          "POST",
          "audioclip/search_audio/",
          { "pack", "search", "searchPlatform", "page", "email" },
          { { "searchPlatform", "Orvane EQ" }, { "page", "1" } } },
        { "clip search",
          [] (API_Adaptor& c) { c.searchAudio (fullQuery()); },
          "POST",
          "audioclip/search_audio/",
          { "search", "pack_id", "page", "bpm_low", "bpm_high", "artist", "type", "genre", "email" },
          { { "page", "2" }, { "artist", "Artist" } } },
        { "clip search, low tempo bounds",
          [&] (API_Adaptor& c) { c.searchAudio (lowTempo); },
          "POST",
          "audioclip/search_audio/",
          { "search", "page", "artist", "type", "genre", "email" },
          { { "artist", "12" } } },
        { "clip pack search, any tempo bound",
          [&] (API_Adaptor& c) { c.searchAudioPacks (lowTempo); },
          "POST",
          "clip/search_packs/",
          { "search", "searchPlatform", "page", "bpm_low", "bpm_high", "artist", "type", "genre", "email" },
          {} },
        { "preset search",
          [] (API_Adaptor& c) { c.searchPresets (fullQuery()); },
          "POST",
          "presets/get_presets/",
          { "product_name", "user_email", "page", "pack_id", "search", "owned_only" },
          { { "owned_only", "1" } } },
        { "preset pack search",
          [] (API_Adaptor& c) { c.searchPresetPacks (fullQuery()); },
          "POST",
          "presets/search_packs/",
          { "search", "product_name", "page", "email" },
          {} },
        { "current versions",
          [] (API_Adaptor& c) { c.requestCurrentVersions(); },
          "POST",
          "updates/get_all_current_versions/",
          { "OS" },
          { { "OS", "Windows" } } },
        // Requests other components build themselves go through the same client.
        { "news, through send",
          [] (API_Adaptor& c)
          { c.send (API_Adaptor::getServiceUrl ("marketing/get_news/").withParameter ("OS", "Windows"), false); },
          "POST",
          "marketing/get_news/",
          { "OS" },
          {} },
        { "pack image, queued with a file",
          [&] (API_Adaptor& c)
          {
              // The caller builds the URL itself, and the field name and mime type it gives for
              // the file reach the peer unchanged.
              c.enqueueRequest (API_Adaptor::getServiceUrl ("presets/pack/update/")
                                    .withParameter ("id", "3")
                                    .withFileToUpload ("pack_image", image, "image"),
                                API_Adaptor::formPost, {});
          },
          "POST",
          "presets/pack/update/",
          { "id" },
          { { "id", "3" } },
          "pack_image",
          "image" },
    };

    // Every case gets a new client, and the peer's request log is cleared, so each case's count of
    // 1 sees only its own request.
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        peer.clearRequests();

        {
            // The client is destroyed at the end of this block, after the peer has the request, so
            // no client outlives its case.
            API_Adaptor client;
            tc.call (client);
            // Waits up to 20 seconds, which also covers the "queued" cases whose request is sent
            // from the client's thread.
            ASSERT_TRUE (peer.waitForRequests (tc.path, 1, 20000));
        }

        const auto requests = peer.getRequests (tc.path);
        // Exactly one request, which also catches an operation that sends twice.
        ASSERT_EQ (requests.size(), 1u);
        const auto& r = requests.front();

        EXPECT_EQ (r.method, tc.method);
        // Compared as ordered arrays, so a field in the wrong order fails even if the set of names
        // is right.
        EXPECT_EQ (r.fieldNames(), tc.fields);

        // Only the listed fields are checked by value; the others need only their name in the
        // right place.
        for (const auto& [name, value] : tc.values)
            EXPECT_EQ (r.field (name), value) << name;

        if (tc.fileField != nullptr)
        {
            ASSERT_EQ (r.files.size(), 1u);
            EXPECT_EQ (r.files[0].field, tc.fileField);
            EXPECT_EQ (r.files[0].mimeType, tc.fileMime);
        }
        else
        {
            EXPECT_TRUE (r.files.empty());
        }
    }
}

TEST_F (ServiceEndpoints, SignedOutRequestsCarryNoIdentityAndPurchasesSendNothing)
{
    userData.setProperty ("email", MySharedData::notSignedInEmail, nullptr);
    API_Adaptor client;

    // No wait comes before the check, so with true the request has reached the peer by the time
    // the call returns. Signed out, it carries no user_email.
    client.requestPresetById (7, true);
    ASSERT_EQ (peer.getRequests ("presets/get_preset/").size(), 1u);
    EXPECT_EQ (peer.getRequests ("presets/get_preset/")[0].fieldNames(), juce::StringArray ({ "preset_id" }));

    // Signed out, purchases fail without sending anything. Each of the three gives its own "Not
    // Logged In!" notice.
    EXPECT_FALSE (client.purchasePreset (7));
    EXPECT_FALSE (client.purchasePack (3));
    client.purchaseClip (11);
    EXPECT_EQ (notices(), juce::StringArray ({ "Not Logged In!", "Not Logged In!", "Not Logged In!" }));

    // Nothing to do for ids that stand for "none".
    client.requestAudioInfo (0);
    client.requestUserInfoById (0, true);
    client.downloadAudio (-1, {}, false);
    EXPECT_FALSE (client.requestAudioInfoByFilename ({}, true, {}).isValid());

    // After the client is idle, the peer has still seen only the one preset request.
    EXPECT_TRUE (waitUntilIdle (client));
    EXPECT_EQ (peer.getRequests().size(), 1u);
}

TEST_F (ServiceEndpoints, QueuedRepliesBecomeTreesForTheOwner)
{
    peer.setReply (
        "presets/get_pack/",
        Reply::json (
            R"({"id":3,"name":"Starter","plugin":"Orvane EQ","presets":["Warm Pad","Air"],"pagination":{"page":1}})"));

    API_Adaptor client;
    ChangeCounter changes;
    client.addChangeListener (&changes);
    std::atomic<int> callbacks { 0 };
    client.onResponse = [&] { ++callbacks; };

    client.requestPackById (3);
    // Waits for both the stored reply and the change broadcast, since either can arrive first.
    ASSERT_TRUE (waitFor ([&] { return hasReplyFor (client, "presets/get_pack/") && changes.count > 0; }));

    const auto reply = replyFor (client, "presets/get_pack/");
    // A JSON object becomes a tree named "response": scalars become properties and nested objects
    // or arrays become children.
    EXPECT_EQ (reply.replyTree.getType().toString(), "response");
    EXPECT_EQ ((int) reply.replyTree["id"], 3);
    EXPECT_EQ (reply.replyTree["plugin"].toString(), "Orvane EQ");
    // The last object or array member of the text is the first child.
    ASSERT_EQ (reply.replyTree.getNumChildren(), 2);
    EXPECT_EQ (reply.replyTree.getChild (0).getType().toString(), "pagination");
    // Array members become properties named by their index, so "Air", the second preset, is
    // property "1".
    EXPECT_EQ (reply.replyTree.getChild (1)["1"].toString(), "Air");
    // onResponse fired exactly once for the one reply.
    EXPECT_EQ (callbacks.load(), 1);

    // The owner takes it; a copy handed out does not change what is stored.
    auto copy = client.getLatestResponse();
    copy.replyTree.setProperty ("id", 99, nullptr);
    EXPECT_EQ ((int) client.getLatestResponse().replyTree["id"], 3);

    client.removeResponse (reply);
    EXPECT_EQ (client.getResponses().size(), 0);
    // changes is declared after client and so is destroyed before it; removing it here keeps the
    // client from holding a pointer to a destroyed listener.
    client.removeChangeListener (&changes);
}

TEST_F (ServiceEndpoints, PurchasesReportOnlyWhatTheServiceConfirmed)
{
    signIn();

    struct Case
    {
        const char* name;
        Reply reply;
        // Chooses between the pack and the preset purchase endpoint.
        bool pack;
        bool expected;
        juce::StringArray expectedNotices;
        bool balanceSet;
    };

    // "Already Owned" counts as success for a preset, with no notice, but as failure with a notice
    // for a pack. Only a parsed JSON body with a balance sets the user's balance.
    const std::vector<Case> cases = {
        { "balance", Reply::json (R"({"balance":12.5,"preset_id":7})"), false, true, { "Purchase Complete!" }, true },
        { "already owned preset", Reply::json (R"({"error_message":"Already Owned"})"), false, true, {}, false },
        { "already owned pack",
          Reply::json (R"({"error_message":"Already Owned"})"),
          true,
          false,
          { "Already Owned" },
          false },
        { "no credit", Reply::json (R"({"error_message":"No Credit"})"), false, false, { "No Credit" }, false },
        { "empty body", Reply::json (""), false, false, { "Purchase Failed!" }, false },
        // None of these is a confirmed purchase, whatever the body says.
        { "error status", Reply::json (R"({"balance":12.5})", 500), false, false, { "Purchase Failed!" }, false },
        { "html", Reply::html ("<html>{\"balance\":1}</html>"), false, false, { "Purchase Failed!" }, false },
        { "closed",
          Reply::json (R"({"balance":12.5})").withBehaviour (TestHttpPeer::Behaviour::closeWithoutReply),
          false,
          false,
          { "Purchase Failed!" },
          false },
        { "cut short",
          Reply::json (R"({"balance":12.5,"preset_id":7,"padding":"xxxxxxxxxxxxxxxx"})")
              .withBehaviour (TestHttpPeer::Behaviour::dropMidBody),
          false,
          false,
          { "Purchase Failed!" },
          false },
        { "deep nesting",
          Reply::json ("{\"balance\":1,\"x\":" + juce::String::repeatedString ("[", 10000)
                       + juce::String::repeatedString ("]", 10000) + "}"),
          false,
          false,
          { "Purchase Failed!" },
          false },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        // Each case starts with no balance and no notices, so balanceSet and expectedNotices
        // reflect this case alone.
        userData.removeProperty ("balance", nullptr);
        Notices::clearRecorded();
        peer.setReply (tc.pack ? "presets/purchase_pack/" : "presets/purchase/", tc.reply);

        API_Adaptor client;
        // The result is checked right after the call, so a purchase waits for its reply, or for
        // its failure, before returning.
        EXPECT_EQ (tc.pack ? client.purchasePack (3) : client.purchasePreset (7), tc.expected);
        EXPECT_EQ (notices(), tc.expectedNotices);
        EXPECT_EQ (userData.hasProperty ("balance"), tc.balanceSet);

        // The reply is stored for the owners too.
        EXPECT_TRUE (hasReplyFor (client, tc.pack ? "presets/purchase_pack/" : "presets/purchase/"));
    }

    // The balance is kept as sent (no float rounding of a price).
    userData.removeProperty ("balance", nullptr);
    // 9.99 has no exact binary form. An exact double comparison only passes if the balance is kept
    // as the same double the text gives.
    peer.setReply ("presets/purchase/", Reply::json (R"({"balance":9.99})"));
    API_Adaptor client;
    ASSERT_TRUE (client.purchasePreset (7));
    EXPECT_EQ ((double) userData["balance"], 9.99);
}

TEST_F (ServiceEndpoints, ProfileImageUploadTellsTheUserAndReportsErrors)
{
    signIn();
    const auto image = scratchFile ("face.jpg", "jpeg bytes");

    struct Case
    {
        const char* name;
        Reply reply;
        const char* notice;
        // A non-null value is the expected message of the one error report sent to
        // send_error_email.
        const char* errorMail; // null: no report
    };

    const std::vector<Case> cases = {
        { "accepted", Reply::json ("{}"), "Profile Updated", nullptr },
        { "refused", Reply::json (R"({"errorMessage":"Too Large"})"), "Too Large", "connection error Too Large" },
        { "html", Reply::html ("<html>oops</html>"), "connection error", "connection error trying to upload preset" },
        { "error status", Reply::json ("{}", 500), "connection error", "connection error trying to upload preset" },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        peer.clearRequests();
        Notices::clearRecorded();
        peer.setReply ("registration/upload_profile_image/", tc.reply);

        API_Adaptor client;
        client.uploadProfileImage (image);
        // Each outcome gives exactly one notice, either the service's own message or "connection
        // error".
        EXPECT_EQ (notices(), juce::StringArray (tc.notice));
        // The upload has finished, with its notice and any error report, by the time the call
        // returns.
        EXPECT_FALSE (client.isUploading());

        const auto mails = peer.getRequests ("send_error_email/");

        if (tc.errorMail == nullptr)
        {
            EXPECT_TRUE (mails.empty());
        }
        else
        {
            ASSERT_EQ (mails.size(), 1u);
            EXPECT_EQ (mails[0].field ("subject"), "ERROR");
            EXPECT_EQ (mails[0].field ("message"), tc.errorMail);
        }

        const auto uploads = peer.getRequests ("registration/upload_profile_image/");
        ASSERT_EQ (uploads.size(), 1u);
        ASSERT_EQ (uploads[0].files.size(), 1u);
        // The file's bytes reach the service unchanged whatever the reply.
        EXPECT_EQ (uploads[0].files[0].data.toString(), "jpeg bytes");
    }
}

TEST_F (ServiceEndpoints, SearchKindsAndPaging)
{
    signIn();
    API_Adaptor client;

    auto query = fullQuery();
    // Kind 0 searches audio clips, then clip packs; kind 2 searches presets, then preset packs.
    query.searchKind = 0;
    client.search (query, true);
    ASSERT_TRUE (waitUntilIdle (client));

    // Request paths in the order the peer received them, so the checks below cover order too.
    auto paths = [this]
    {
        juce::StringArray result;
        for (const auto& r : peer.getRequests())
            result.add (r.path);
        return result;
    };

    EXPECT_EQ (paths(), juce::StringArray ({ "audioclip/search_audio/", "clip/search_packs/" }));

    peer.clearRequests();
    query.searchKind = 2;
    client.search (query, true);
    ASSERT_TRUE (waitUntilIdle (client));
    EXPECT_EQ (paths(), juce::StringArray ({ "presets/get_presets/", "presets/search_packs/" }));
    // search stores the query it ran as currentQuery; searchNextPage builds on that.
    EXPECT_EQ (client.currentQuery.searchText, "kick");

    // The next page asks again with page + 1; the last page asks nothing.
    peer.clearRequests();
    client.searchNextPage();
    ASSERT_TRUE (waitUntilIdle (client));
    ASSERT_EQ (peer.getRequests ("presets/get_presets/").size(), 1u);
    // Page 2 plus one gives "3", and the stored query moves to page 3.
    EXPECT_EQ (peer.getRequests ("presets/get_presets/")[0].field ("page"), "3");
    EXPECT_EQ (client.currentQuery.pageNumber, 3);

    peer.clearRequests();
    // Page 3 of 3 is the last page, so nothing is sent. The kind-5 search that follows also sends
    // nothing.
    client.searchNextPage();
    query.searchKind = 5;
    client.search (query, true);
    ASSERT_TRUE (waitUntilIdle (client));
    EXPECT_TRUE (peer.getRequests().empty());
}

//==============================================================================
// Once per process: run in a process of its own.

TEST (ServiceEndpointsChild, DISABLED_StartsOneUsageSession)
{
    // A process starts in the "C" locale whatever its environment says; the
    // host's locale is the host's business, and the session's region is read
    // without touching it.
    ASSERT_STREQ (::setlocale (LC_ALL, nullptr), "C");

    // Two starts in the same process must send only one session.
    API_Adaptor client;
    client.startSession ("Orvane EQ", 9.41);
    client.startSession ("Orvane EQ", 9.41);
    // Starting a session leaves the process locale at "C".
    EXPECT_STREQ (::setlocale (LC_ALL, nullptr), "C");
    // Waits until the session request has been sent and the worker thread has ended, before the
    // process exits.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil (
        [&] { return client.getNumQueuedRequests() == 0 && ! client.isThreadRunning(); }, 30000));
}

TEST_F (ServiceEndpoints, AUsageSessionIsStartedOncePerProcess)
{
    // The child reaches the peer through the same environment variable the fixture sets.
    juce::StringPairArray env;
    env.set ("ORVANE_SERVICE_URL", peer.getBaseUrl());
    // A user locale other than "C", as a user's environment has.
    env.set ("LC_ALL", "C.UTF-8");

    // The test is disabled so an ordinary run skips it. It runs only here, in a process of its
    // own, which the once-per-process rule needs.
    const auto child =
        orvane::test::runTestInChildProcess ("ServiceEndpointsChild.DISABLED_StartsOneUsageSession", env, 60000);
    ASSERT_TRUE (child.exited) << child.output;
    EXPECT_EQ (child.exitCode, 0) << child.output;

    const auto sessions = peer.getRequests ("usage/start_session/");
    // One session, even though the child called startSession twice.
    ASSERT_EQ (sessions.size(), 1u);
    EXPECT_EQ (sessions[0].fieldNames(),
               juce::StringArray ({ "user_email", "product_name", "version", "OS", "region" }));
    EXPECT_EQ (sessions[0].field ("version"), "9.41");
    EXPECT_TRUE (sessions[0].field ("region").isNotEmpty());
    // The OS value ends with the build's word size, " (64)" or " (32)".
    EXPECT_TRUE (sessions[0].field ("OS").endsWith (" (64)") || sessions[0].field ("OS").endsWith (" (32)"));
}
