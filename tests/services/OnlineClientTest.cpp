// The online client's machinery against the HTTP test peer: queue, stored
// replies, failures and time-outs, stopping while a request hangs, downloads.

#include "services/OnlineTestSupport.h"

#include <thread>

using orvane::test::ChangeCounter;
using orvane::test::OnlineTest;
using orvane::test::TestHttpPeer;
using Behaviour = TestHttpPeer::Behaviour;
using Reply = TestHttpPeer::Reply;

namespace
{
// A repeating, non-constant byte pattern (the char wraps every 256 bytes), so a truncated or
// misordered download shows up as unequal bytes.
juce::MemoryBlock patternBytes (size_t size)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char) (i * 7 + 3);
    return block;
}

// Counts every file below the folder, including hidden partial files, without following symlinks.
juce::Array<juce::File> filesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
}
} // namespace

class OnlineClient : public OnlineTest
{
};

//==============================================================================
TEST_F (OnlineClient, IdenticalQueuedPostsAreSentOnceUnlessTheFirstIsAlreadyTaken)
{
    peer.setReply ("presets/get_pack/", Reply::json (R"({"id":3})"));
    API_Adaptor client;

    // The client's thread is held inside the first reply's callback, so the
    // first request has left the queue and nothing else is served meanwhile.
    juce::WaitableEvent entered, proceed;
    std::atomic<int> calls { 0 };
    // onResponse runs on the client's thread. Blocking the first call keeps that thread busy, so
    // the queue can be examined while the first request is already out of it.
    client.onResponse = [&]
    {
        if (calls++ == 0)
        {
            entered.signal();
            proceed.wait (30000);
        }
    };

    client.requestPackById (3);
    ASSERT_TRUE (entered.wait (20000));

    client.requestPackById (3); // queued again: the first is no longer waiting
    client.requestPackById (3); // dropped: identical to a waiting one
    client.requestPackById (4); // different fields: sent
    // The two waiting entries are the second id-3 request and the id-4 request. The third id-3
    // request matched the waiting one and was dropped.
    EXPECT_EQ (client.getNumQueuedRequests(), 2);

    proceed.signal();
    ASSERT_TRUE (waitUntilIdle (client));

    const auto sent = peer.getRequests ("presets/get_pack/");
    // Three posts reach the peer: 3, 3 and 4.
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (sent[1].field ("id"), "3");
    EXPECT_EQ (sent[2].field ("id"), "4");

    // A path keeps only its newest reply, whatever its fields.
    const auto stored = client.getResponses();
    ASSERT_EQ (stored.size(), 1);
    EXPECT_EQ (stored[0].requestUrl.getParameterValues()[0], "4");
}

TEST_F (OnlineClient, StoredRepliesAgeOutAndAreTakenIgnoringCase)
{
    API_Adaptor client;
    const auto base = API_Adaptor::getServiceAddress();

    client.addResponse (juce::URL (base + "a/").withParameter ("x", "One"), R"({"k":1})");
    client.addResponse (juce::URL ("file:///tmp/x.fx"), "filename text"); // never stored
    ASSERT_EQ (client.getResponses().size(), 1);

    // Taking a reply compares the full request text ignoring case.
    auto taken = client.getResponse (0);
    // Changes the case of both path and parameter. removeResponse still finds the stored reply,
    // because the comparison ignores case.
    taken.requestUrl = juce::URL (base + "A/").withParameter ("X", "one");
    client.removeResponse (taken);
    EXPECT_EQ (client.getResponses().size(), 0);

    // Purges drop replies older than 5000 ms. `getResponses` purges first
    // only from 10 stored replies on.
    const auto now = juce::Time::getMillisecondCounter();

    for (int i = 0; i < 9; ++i)
        client.addResponse (juce::URL (base + "old" + juce::String (i) + "/"), "{}");

    {
        // Holds the container's lock while backdating every stored reply, so the client's own
        // purge cannot run at the same time.
        const juce::ScopedLock sl (client.storedResponses.getLock());
        for (auto& r : client.storedResponses)
            r.receivedTime = now - 6000;
        client.storedResponses.getReference (0).receivedTime = now - 4000;
    }

    // Nine stored replies are below the purge threshold of 10, so the stale ones are still
    // returned.
    EXPECT_EQ (client.getResponses().size(), 9);

    client.addResponse (juce::URL (base + "new/"), "{}");
    // The tenth reply triggers a purge first. The eight replies aged 6000 ms go, leaving the 4000
    // ms one and the new one.
    EXPECT_EQ (client.getResponses().size(), 2); // the 4000 ms old one and the new one

    client.purgeOldResponses();
    EXPECT_EQ (client.getResponses().size(), 2);
    // An index past the end gives a default reply with empty text.
    EXPECT_EQ (client.getResponse (5).replyText, juce::String());
}

TEST_F (OnlineClient, FailedPostsStoreAnEmptyReplyAndNeverLookLikeSuccess)
{
    const auto deep = juce::String::repeatedString ("[", 10000) + juce::String::repeatedString ("]", 10000);
    // 1024 bytes past maxReplyBytes, so the reply must be refused rather than stored whole.
    juce::MemoryBlock huge ((size_t) API_Adaptor::maxReplyBytes + 1024);
    huge.fillWith ('7');

    struct Case
    {
        const char* name;
        Reply reply;
        bool textKept; // a complete reply that is just not JSON keeps its text
    };

    const std::vector<Case> cases = {
        { "error status with a body", Reply::json (R"({"id":3,"name":"Starter"})", 500), false },
        { "html instead of json", Reply::html ("<html><body>Maintenance</body></html>"), true },
        { "closed without a reply", Reply::json ("{}").withBehaviour (Behaviour::closeWithoutReply), false },
        { "cut off half way",
          Reply::json (R"({"id":3,"name":"Starter","more":"xxxxxxxxxx"})").withBehaviour (Behaviour::dropMidBody),
          false },
        { "10,000-deep nesting", Reply::json (deep), true },
        { "beyond the size limit", Reply::bytes (huge, "application/json"), false },
        { "redirected elsewhere",
          Reply::json (R"({"id":3})", 307).withHeader ("Location", peer.getBaseUrl() + "elsewhere/"), false },
        // Held by the peer until the test ends: the client's time-outs cut them.
        { "no headers within the time-out",
          Reply::json (R"({"id":3})").withBehaviour (Behaviour::delayBeforeHeaders, 0), false },
        { "stalled after the headers", Reply::json (R"({"id":3})").withBehaviour (Behaviour::stallAfterHeaders),
          false },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        peer.setReply ("presets/get_pack/", tc.reply);

        // A new client and counter for each case, so no queue, stored reply or notification leaks
        // into the next case.
        API_Adaptor client;
        ChangeCounter changes;
        client.addChangeListener (&changes);

        client.requestPackById (3);
        // Waits for both the stored reply and the change notification. The 60000 limit leaves room
        // for the cases that end only when the client's time-outs fire.
        ASSERT_TRUE (waitFor ([&] { return hasReplyFor (client, "presets/get_pack/") && changes.count > 0; }, 60000));

        const auto reply = replyFor (client, "presets/get_pack/");
        EXPECT_EQ (reply.replyTree.getNumProperties(), 0);
        EXPECT_EQ (reply.replyTree.getNumChildren(), 0);
        // Only the complete non-JSON replies, the HTML page and the 10,000-deep nesting, keep
        // their text. All cases give an empty tree.
        EXPECT_EQ (reply.replyText.isNotEmpty(), tc.textKept);
        client.removeChangeListener (&changes);
    }

    // A form is never carried on to another address.
    EXPECT_TRUE (peer.getRequests ("elsewhere/").empty());
}

TEST_F (OnlineClient, NoServiceConfiguredFailsAtOnceWithoutTouchingTheNetwork)
{
    ::unsetenv ("ORVANE_SERVICE_URL");
    // With no variable set, the address falls back to one ending in ".invalid/", so nothing can
    // reach a real host.
    EXPECT_TRUE (API_Adaptor::getServiceAddress().endsWith (".invalid/"));

    API_Adaptor client;
    // login answers at once with an empty tree.
    EXPECT_EQ (client.login ("a@b.test", "pw").getNumProperties(), 0);
    client.requestPackById (3);
    ASSERT_TRUE (waitUntilIdle (client));
    // The queued request still stores a failed reply, although the peer saw no request at all.
    EXPECT_TRUE (hasReplyFor (client, "presets/get_pack/"));
    EXPECT_TRUE (peer.getRequests().empty());

    // Only https, or plain http to this machine, may carry passwords.
    const std::vector<std::pair<const char*, const char*>> addresses = {
        { "https://service.example.test", "https://service.example.test/" },
        { "http://127.0.0.1:8080/api/", "http://127.0.0.1:8080/api/" },
        { "http://localhost:9", "http://localhost:9/" },
        { "http://[::1]:9/", "http://[::1]:9/" },
        { "http://service.example.test/", nullptr },
        { "ftp://127.0.0.1/", nullptr },
        { "https://user@service.example.test/", nullptr },
        { "https://service.example.test/?a=1", nullptr },
        { "127.0.0.1:9", nullptr },
    };

    // Accepted addresses get a trailing slash if they lack one. Rejected ones fall back to the
    // ".invalid/" address, and the reason is not reported.
    for (const auto& [given, expected] : addresses)
    {
        ::setenv ("ORVANE_SERVICE_URL", given, 1);
        const auto address = API_Adaptor::getServiceAddress();

        if (expected != nullptr)
            EXPECT_EQ (address, expected) << given;
        else
            EXPECT_TRUE (address.endsWith (".invalid/")) << given;
    }
}

//==============================================================================
TEST_F (OnlineClient, StoppingTheClientCutsARequestThatHangs)
{
    signIn();

    // A queued post that hangs: the thread still ends on its own (true: JUCE
    // kills a thread only when its stop time-out runs out).
    peer.setReply ("presets/get_pack/", Reply::json (R"({"id":3})").withBehaviour (Behaviour::delayBeforeHeaders, 0));
    API_Adaptor client;
    client.requestPackById (3);
    // Waits until the post is held at the peer, so stopThread has to cut a request that is in
    // flight.
    ASSERT_TRUE (peer.waitForHeldReplies (1, 20000));
    EXPECT_TRUE (client.stopThread (10000));

    // A synchronous purchase (20 s time-out) waiting on another thread is cut
    // by the same stop, long before its own time-out, and is no success.
    client.startThread(); // nothing queued: the run ends at once, clearing the stop
    ASSERT_TRUE (client.waitForThreadToExit (10000));

    peer.setReply ("presets/purchase/", Reply::json (R"({"balance":3})").withBehaviour (Behaviour::stallAfterHeaders));
    juce::WaitableEvent returned;
    std::atomic<bool> result { true };

    std::thread caller (
        [&]
        {
            result = client.purchasePreset (7);
            returned.signal();
        });

    // The count includes the earlier held post, so reaching 2 means the purchase request has also
    // arrived.
    ASSERT_TRUE (peer.waitForHeldReplies (2, 20000));
    // Only signals the thread to exit, without waiting. The purchase running on another thread has
    // to notice the signal and return early.
    client.signalThreadShouldExit();

    EXPECT_TRUE (returned.wait (10000));
    caller.join();
    EXPECT_FALSE (result.load());
    // A purchase cut off this way must not leave a balance behind.
    EXPECT_FALSE (userData.hasProperty ("balance"));
}

//==============================================================================
TEST_F (OnlineClient, DownloadLandsWithProgressOnlyOnceComplete)
{
    const auto data = patternBytes (100000);
    peer.setReply ("media/Pack/clip_one.flac",
                   Reply::bytes (data).withBehaviour (Behaviour::slowWithLength).withChunks (40000, 0, true));

    API_Adaptor client;
    // The underscore in the link becomes a space in the local name of target below.
    client.downloadFile (peer.getBaseUrl() + "media/Pack/clip_one.flac");

    const auto target = downloadsFolder.getChildFile ("media/Pack/clip one.flac");
    // Waits until some bytes have arrived while the peer holds the rest, so the in-flight state
    // can be checked.
    ASSERT_TRUE (waitFor ([&] { return client.downloadProgress > 0; }));

    // An empty name asks whether any download is running; a full path asks about that file only.
    EXPECT_TRUE (client.isDownloading ({}));
    EXPECT_TRUE (client.isDownloading (target.getFullPathName()));
    EXPECT_FALSE (target.exists()); // nothing half written under the final name

    // Releases the rest of the body so the download can finish.
    peer.release();
    ASSERT_TRUE (waitFor ([&] { return client.getResponses().size() == 1; }));

    const auto reply = client.getLatestResponse();
    // A finished download is recorded as a reply whose text is the local path and whose URL is a
    // local file.
    EXPECT_EQ (reply.replyText, target.getFullPathName());
    EXPECT_TRUE (reply.requestUrl.isLocalFile());

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_EQ (written, data);
    // Exactly one file remains, so the partial file was renamed or removed, not left beside the
    // result.
    EXPECT_EQ (filesBelow (downloadsFolder).size(), 1);
    // Progress goes back to 0 after completion.
    EXPECT_TRUE (waitFor ([&] { return client.downloadProgress == 0; }));

    // An existing file that is not a preset is not fetched again.
    peer.clearRequests();
    client.downloadFile (peer.getBaseUrl() + "media/Pack/clip_one.flac");
    ASSERT_TRUE (waitUntilIdle (client));
    EXPECT_TRUE (peer.getRequests().empty());
}

TEST_F (OnlineClient, ACancelledDownloadLeavesNothingBehind)
{
    peer.setReply (
        "media/Pack/big.wav",
        Reply::bytes (patternBytes (100000)).withBehaviour (Behaviour::slowChunked).withChunks (40000, 0, true));

    auto client = std::make_unique<API_Adaptor>();
    client->downloadFile (peer.getBaseUrl() + "media/Pack/big.wav");
    // Checks both that the download has started and that the peer is holding its body; a wait
    // limit of 0 only probes.
    ASSERT_TRUE (waitFor ([&] { return client->isDownloading ({}) && peer.waitForHeldReplies (1, 0); }));
    ASSERT_TRUE (waitFor ([&] { return filesBelow (downloadsFolder).size() == 1; })); // the hidden partial file

    // Destroying the client while the body is held must remove the partial file.
    client.reset(); // cancels the download

    EXPECT_EQ (filesBelow (downloadsFolder).size(), 0);
    // Released only after the check, so the file cannot have gone because the download finished.
    peer.release();
}

TEST_F (OnlineClient, AFailedOrPartialDownloadNeverReplacesAGoodPreset)
{
    const auto preset = presetsFolder.getChildFile ("Orvane EQ/Starter/Warm Pad.fx");
    const juce::String good = "<Preset name=\"Warm Pad\" version=\"1\"/>";
    const juce::String newer = "<Preset name=\"Warm Pad\" version=\"2\"/>";

    struct Case
    {
        const char* name;
        Reply reply;
        bool replaced;
    };

    const std::vector<Case> cases = {
        { "error page", Reply::html ("<html>Not Found</html>", 404), false },
        { "server error with xml", Reply::json (newer, 500), false },
        { "cut off",
          Reply::json (newer + juce::String::repeatedString (" ", 4000)).withBehaviour (Behaviour::dropMidBody),
          false },
        { "not a preset", Reply::html ("<html><body>Captive portal"), false },
        { "closed", Reply::json (newer).withBehaviour (Behaviour::closeWithoutReply), false },
        { "good", Reply::json (newer), true },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        // The good preset is rewritten before every case, so each case starts from the same file.
        ASSERT_TRUE (preset.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (preset.replaceWithText (good));
        peer.setReply ("presets/download_preset/", tc.reply);
        peer.clearRequests();

        API_Adaptor client;
        ChangeCounter changes;
        client.addChangeListener (&changes);
        client.downloadPreset ("Warm Pad", "Orvane EQ", "Starter");

        // Confirms the request actually went out, so an unchanged file means the reply was
        // refused, not that nothing was asked.
        ASSERT_TRUE (peer.waitForRequests ("presets/download_preset/", 1, 20000));

        if (tc.replaced)
        {
            ASSERT_TRUE (waitFor ([&] { return client.getResponses().size() == 1; }));
            EXPECT_EQ (client.getLatestResponse().replyText, preset.getFullPathName());
        }
        else
        {
            ASSERT_TRUE (waitUntilIdle (client));
            // A rejected download stores no reply but still sends a change notification.
            ASSERT_TRUE (waitFor ([&] { return changes.count > 0; })); // failures still notify
            EXPECT_EQ (client.getResponses().size(), 0);
        }

        EXPECT_EQ (preset.loadFileAsString(), tc.replaced ? newer : good);
        // Only the preset file itself remains: no temporary file survives any case.
        EXPECT_EQ (filesBelow (presetsFolder).size(), 1); // no ".tmp" left over
        client.removeChangeListener (&changes);
    }
}

TEST_F (OnlineClient, NoLinkFromTheServiceWritesOutsideItsFolder)
{
    API_Adaptor client;
    const auto base = peer.getBaseUrl();

    // Encoded dot-dot segments, encoded or backslash separators, "~" and "./" all map to no file,
    // and the downloads started with them must not reach the peer.
    for (auto* link : { "media/%2e%2e/%2e%2e/%2e%2e/evil.txt", "media/..%2F..%2F..%2Fevil.txt", "%7E/evil.txt",
                        "media/%2E%2E/x/evil.txt", "..%5C..%5Cevil.txt", "media/./evil.txt" })
    {
        SCOPED_TRACE (link);
        EXPECT_EQ (client.urlToLocalFile (juce::URL (base + link)), juce::File());
        client.downloadFile (base + link);
    }

    // A local-file link, and preset, product or pack names containing separators or "..", are
    // refused before any request is made.
    client.downloadFile (juce::String ("file:///etc/hostname"));
    client.downloadPreset ("../../evil", "Orvane EQ", "Starter");
    client.downloadPreset ("Warm Pad", "../Orvane EQ", "Starter");
    client.downloadPreset ("Warm Pad", "Orvane EQ", "a/b");

    ASSERT_TRUE (waitUntilIdle (client));
    // No request of any kind reached the peer, and no "evil.txt" appeared above the test root.
    EXPECT_TRUE (peer.getRequests().empty());
    EXPECT_FALSE (orvane::test::getTestRoot().getChildFile ("evil.txt").exists());

    // Encoded separators and the "5462" folder stay inside the downloads folder.
    EXPECT_EQ (client.urlToLocalFile (juce::URL (base + "media%2FPack%2Fa_b.flac")),
               downloadsFolder.getChildFile ("media/Pack/a b.flac"));
    EXPECT_EQ (client.urlToLocalFile (juce::URL (base + "media/5462/x+y.wav")),
               downloadsFolder.getChildFile ("media/1/x y.wav"));

    // A preview stands for its full-quality sibling when that is here.
    const auto full = downloadsFolder.getChildFile ("media/Pack/clip one.wav");
    full.create();
    // The preview link ends in "_p.mp3", and its full-quality ".wav" sibling already exists, so
    // the mapping returns the existing file.
    EXPECT_EQ (client.urlToLocalFile (juce::URL (base + "media/Pack/clip_one_p.mp3")), full);

    // The service's preset download maps into the presets folder.
    const auto presetUrl = API_Adaptor::getServiceUrl ("presets/download_preset/")
                               .withParameter ("preset_name", "Warm Pad")
                               .withParameter ("product_name", "Orvane EQ");
    // A service preset download maps to presets/<product>/<preset>.fx. A preset name of ".." maps
    // to no file.
    EXPECT_EQ (client.urlToLocalFile (presetUrl), presetsFolder.getChildFile ("Orvane EQ/Warm Pad.fx"));
    EXPECT_EQ (client.urlToLocalFile (API_Adaptor::getServiceUrl ("presets/download_preset/")
                                          .withParameter ("preset_name", "..")
                                          .withParameter ("product_name", "Orvane EQ")),
               juce::File());
}

TEST_F (OnlineClient, AudioDownloadFollowsTheServicesLinkIntoTheDownloadsFolder)
{
    signIn();
    const auto data = patternBytes (5000);
    peer.setReply ("media/Drums/clip_one.flac", Reply::bytes (data));

    // A service reply whose download link climbs out of the folder. The link must not be fetched.
    peer.setReply ("clip/get_audio_info/", Reply::json ("{\"id\":11,\"download_link\":\"" + peer.getBaseUrl()
                                                        + "media/Drums/%2e%2e/%2e%2e/%2e%2e/evil.flac\"}"));
    API_Adaptor client;
    client.downloadAudio (11, "Drums", true);
    ASSERT_TRUE (waitUntilIdle (client));
    // The traversing link was never requested.
    EXPECT_TRUE (peer.getRequests ("evil.flac").empty());

    peer.setReply ("clip/get_audio_info/", Reply::json ("{\"id\":11,\"preview_link\":\"" + peer.getBaseUrl()
                                                        + "media/Drums/x_p.mp3\","
                                                          "\"download_link\":\""
                                                        + peer.getBaseUrl() + "media/Drums/clip_one.flac\"}"));
    // With true as the third argument, download_link is fetched, not preview_link, and the file
    // lands under the given folder "Drums".
    client.downloadAudio (11, "Drums", true);
    ASSERT_TRUE (waitFor ([&] { return client.getResponses().size() == 1; }));

    juce::MemoryBlock written;
    ASSERT_TRUE (downloadsFolder.getChildFile ("media/Drums/clip one.flac").loadFileAsData (written));
    EXPECT_EQ (written, data);
}

TEST_F (OnlineClient, TheThirtyThirdSimultaneousDownloadIsCancelled)
{
    // Every request gets a reply that stalls after its headers, so each download stays open until
    // the release below.
    peer.setDefaultReply (Reply::bytes (patternBytes (1000)).withBehaviour (Behaviour::stallAfterHeaders));

    API_Adaptor client;

    // One more download than maxDownloadTasks.
    for (int i = 0; i < API_Adaptor::maxDownloadTasks + 1; ++i)
        client.downloadFile (peer.getBaseUrl() + "media/f" + juce::String (i) + ".wav");

    // Every allowed download has reached the peer and is held there.
    ASSERT_TRUE (peer.waitForHeldReplies (API_Adaptor::maxDownloadTasks, 60000));
    // The queue is empty and the thread has stopped, so the surplus download has been dealt with
    // and is not still waiting.
    ASSERT_TRUE (waitFor ([&] { return client.getNumQueuedRequests() == 0 && ! client.isThreadRunning(); }));

    const auto last = downloadsFolder.getChildFile ("media/f" + juce::String (API_Adaptor::maxDownloadTasks) + ".wav");
    // Only the surplus one, the last requested, is absent from the running downloads.
    EXPECT_FALSE (client.isDownloading (last.getFullPathName()));
    EXPECT_TRUE (client.isDownloading (downloadsFolder.getChildFile ("media/f0.wav").getFullPathName()));

    peer.release();
    ASSERT_TRUE (waitFor (
        [&] {
            // After the release, exactly maxDownloadTasks files land and none are still running.
            return ! client.isDownloading ({}) && filesBelow (downloadsFolder).size() == API_Adaptor::maxDownloadTasks;
        }));

    EXPECT_EQ (peer.getRequests().size(), (size_t) API_Adaptor::maxDownloadTasks);
    // The peer never saw a request for the surplus file.
    EXPECT_FALSE (last.exists());
}
