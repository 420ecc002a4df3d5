#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "services/ApiResponse.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** Client of the maker's online service.

    There is no single client per process: every component that talks to the
    service owns one (each processor and its content rescanner, the content
    library, the editor shell, image boxes, the news list, the account
    panels), so queues, stored replies and downloads are per owner.

    Requests are HTTP POSTs of form fields to the service's base address (see
    `getServiceAddress`) followed by a path such as "presets/get_pack/". They
    are either
    - queued (`enqueueRequest`): served one after the other, in queue order,
      on the client's own thread "API connection" (which runs while requests
      wait, restarted by a 100 ms timer when needed); the reply is parsed by `JsonToJuceReader` into a
      tree of type "response", stored as a `Response`, `onResponse` is called
      and a change message is sent; or
    - synchronous: sent on the caller's thread, which waits up to the
      operation's time-out.
    Stored replies are kept until the owner takes them (`removeResponse`) or
    for 5000 ms. Each path keeps only its newest reply.

    Downloads (`downloadFile`, `queueDownload`, `downloadPreset`) are GETs that
    land in the data folders: a preset or an image goes through a ".tmp" file
    next to its target, any other file through a hidden temporary file, and the
    target is replaced only by a complete download with an HTTP success status
    (a preset must also be XML). Finished downloads are stored as replies whose
    URL is the local file's "file" URL and whose text is its full path.

    Failures never look like success: no connection, a refused connection, a
    time-out, a dropped connection, an HTTP status outside 200..299, a reply
    over the size limit or cut short all give an empty reply text and an empty
    tree (as with no connection), and nothing is retried. A complete reply
    that is not JSON (an HTML page) keeps its text with an empty tree.

    Every network wait is bounded: connection and stall time-outs on every
    request, a reply (for a download: its headers) that has not arrived within
    twice the request's time-out is cut off, and stopping the client's thread (`signalThreadShouldExit`, `stopThread`, destruction)
    cancels whatever it and this client's synchronous callers are waiting for,
    so the thread ends well within its stop time-out and is never killed.

    Threads: unless a member says otherwise, any thread. Change messages reach
    listeners on the message thread. No lock is held across a network call.

    Nothing sent or received is logged, posts follow no redirect, and the
    replies to sign-in requests (which carry the password) are never stored. */
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer,
                    public juce::URL::DownloadTaskListener,
                    private juce::Thread::Listener
{
public:
    //==============================================================================
    /** Kinds of queued request. Stored values; append only. */
    enum RequestType
    {
        /** A form POST whose reply is stored. */
        formPost = 1,
        /** A GET of `requestUrl` into `targetPath`. */
        fileDownload = 3
    };

    /** One queue entry. */
    struct QueuedRequest
    {
        /** Service address, path, form fields and files to upload. */
        juce::URL requestUrl;
        /** `formPost` or `fileDownload`. */
        int requestType = formPost;
        /** Full path of the file a download writes; empty for posts. */
        juce::String targetPath;
    };

    /** One stored reply, copied by value (see ApiResponse.h). */
    using Response = ApiResponse;

    /** What a search asks for; kept as `currentQuery` by every search. */
    struct SearchQuery
    {
        /** The text typed into the search box. */
        juce::String searchText;
        /** The product searched for: "product_name" of preset searches,
            "searchPlatform" of the clip-pack search. */
        juce::String platformName;
        juce::String artistName;
        /** Takes precedence over `artistName` when not -1. */
        int artistId = -1;
        juce::String genreName;
        juce::String packName;
        /** Takes precedence over `packName` when not -1. */
        int packId = -1;
        /** Tempo bounds in bpm; 0 = none. */
        float bpmLow = 0.0f;
        float bpmHigh = 0.0f;
        /** Sent as "type". */
        juce::String clipType;
        /** The search screen runs the online searches only when set. */
        bool searchOnline = true;
        /** The search screen runs its local search only when set. */
        bool searchLocal = true;
        /** Restricts preset searches to owned presets. */
        bool ownedOnly = false;
        /** Page to ask for. */
        int pageNumber = 1;
        /** Pages the last reply announced (set by the search screen). */
        int pageCount = 1;
        /** 0 clips and clip packs, 1 clip packs, 2 presets and preset packs,
            3 preset packs; other values search nothing. */
        int searchKind = 0;
    };

    //==============================================================================
    /** Connection time-out of a served queued post, in ms. */
    static constexpr int queuedTimeoutMs = 3000;
    /** Connection time-out of a synchronous `send`, in ms. */
    static constexpr int sendTimeoutMs = 5000;
    /** Connection and stall time-out of a download, in ms (a download whose
        data stops for this long fails). */
    static constexpr int downloadTimeoutMs = 30000;
    /** Largest reply body kept, in bytes; a longer reply counts as failed. */
    static constexpr int maxReplyBytes = 8 * 1024 * 1024;
    /** Most download tasks one client holds; a further one is cancelled. */
    static constexpr int maxDownloadTasks = 32;
    /** Age in ms after which an untaken reply is purged. */
    static constexpr juce::uint32 maxResponseAgeMs = 5000;

    /** Sets up the members; the thread is not started. When the crash log
        (userAppFolder / "crashLog") exists, calls `sendCrashLog`. */
    API_Adaptor();

    /** Stops the timer, stops the thread (cancelling a request in flight),
        clears weak references, drops stored replies and waiting requests and
        cancels every unfinished download (its partial file is removed). */
    ~API_Adaptor() override;

    //==============================================================================
    /** The service's base address, ending in "/". In order:
        - the environment variable "ORVANE_SERVICE_URL";
        - the property "serviceAddress" of the settings file
          settingsFolder / "Online.settings" (read once per process);
        - the placeholder "https://api.keldwright.invalid/", on a reserved
          domain: requests to it fail at once without touching the network.
        A configured address must be https, or http to the loopback host
        (127.0.0.1, localhost, [::1]); anything else falls back to the
        placeholder, so passwords never travel in clear. Read per request. */
    static juce::String getServiceAddress();

    /** The service's base address followed by `path` (for example
        "presets/get_pack/"), as a URL without fields. */
    static juce::URL getServiceUrl (const juce::String& path);

    /** The service path of a request ("presets/get_pack/") when `url` is
        addressed to the current base address, else empty. Owners identify
        replies with it. */
    static juce::String getServicePath (const juce::URL& url);

    /** True when `url` asks for `path` of the service (compared exactly after
        the service's base address). */
    static bool isServicePath (const juce::URL& url, const char* path);

    /** A reply body as text: UTF-8 when it is valid UTF-8 (a byte-order mark
        dropped), otherwise each byte as one Latin-1 character; anything after
        a zero byte is ignored. Never reads outside `size`. */
    static juce::String replyTextFromBytes (const void* data, size_t size);

    //==============================================================================
    /** Queues a request unless one with exactly the same full URL text
        (address, path and fields) is waiting; a request being served is no
        longer waiting. Then starts the thread, or (re)starts the 100 ms timer
        while it runs. */
    void enqueueRequest (const juce::URL& url, int type, const juce::File& target);

    /** Generic POST. Synchronous: sent on the calling thread with a 5000 ms
        time-out, the reply stored (`addResponse`), a change message sent, and
        the stored Response returned (the default one when the reply was
        dropped). Otherwise queued as a `formPost`; returns the default
        Response. */
    Response send (const juce::URL& url, bool synchronous);

    /** Parses and stores a reply. Dropped when the thread has been asked to
        stop, or when the text begins with "file". Otherwise every stored reply
        for the same address (path, whatever its fields) is replaced by the new
        one, then `onResponse` is called on this thread. */
    void addResponse (const juce::URL& url, const juce::String& text);

    /** A copy of the stored reply at `index`, or the default Response. */
    Response getResponse (int index) const;

    /** A copy of the newest stored reply, or the default Response. */
    Response getLatestResponse() const;

    /** A copy of every stored reply, oldest first; purges old ones first when
        10 or more are stored. */
    juce::Array<Response> getResponses();

    /** Removes every stored reply whose full request URL text equals the
        given one's, ignoring case. */
    void removeResponse (const Response& response);

    /** Removes replies older than 5000 ms. */
    void purgeOldResponses();

    /** Empties the stored replies, then the queue. */
    void clearAll();

    /** Starts the thread when requests wait, then purges old replies.
        Called by the timer on the message thread. */
    virtual void serviceQueue();

    /** Number of requests waiting to be served. */
    int getNumQueuedRequests() const;

    //==============================================================================
    /** Downloads `url` (http or https) into the file `urlToLocalFile` gives.
        An empty URL, another scheme, or an address that maps to no safe local
        file does nothing. */
    void downloadFile (const juce::URL& url);

    /** `downloadFile` with the URL made from `url`. A post in flight is left
        to finish (its reply would otherwise be lost). */
    void downloadFile (const juce::String& url);

    /** Queues a download of `url` into `target`, unless a download into that
        file is running. `target` must lie inside the per-user or the
        machine-wide data root; anything else is refused. Creates the target's
        folder. */
    void queueDownload (const juce::URL& url, const juce::File& target);

    /** The local file for a download address:
        - presets/download_preset/ of the service: presetsFolder / <its
          "product_name"> / <its "preset_name"> + ".fx";
        - otherwise the address's path below `downloadsFolder`, unescaped, with
          "_" and "+" made blanks and a folder "5462" read as "1"; a preview
          ("<name>_p.mp3") is replaced by an existing full-quality sibling
          "<name>" + one of the audio extensions, first found in list order;
          with `allowCommonFolder`, a file missing there but present below
          `commonDownloadsFolder` is taken from there.
        Returns an empty File when a name from the address is unsafe: "." or
        ".." components, components starting with "~", backslashes, or a
        result outside its folder (however it was encoded). */
    juce::File urlToLocalFile (const juce::URL& url, bool allowCommonFolder = false) const;

    /** True while an unfinished download writes `path` (ignoring case); an
        empty path asks whether any download is unfinished. A download is
        finished once its file is in place and its reply stored. */
    bool isDownloading (const juce::String& path) const;

    /** True while this client sends a request that carries a file. */
    bool isUploading() const noexcept { return uploadsInFlight.load() > 0; }

    //==============================================================================
    /** Replaces the process-wide user-data tree (shares the object, so later
        changes to it are seen by every request). The tree's "email" and "id"
        say who is signed in. */
    static void setUserData (const juce::ValueTree& tree);

    /** The process-wide user-data tree ("userData" until replaced). */
    static juce::ValueTree getUserData();

    //==============================================================================
    // Account and profile.

    /** customer/register/ with "email", "password", "user_name"; synchronous,
        6000 ms. Returns the reply tree (type "response"; empty on failure). */
    juce::ValueTree registerAccount (const juce::String& email, const juce::String& userName,
                                     const juce::String& password);

    /** customer/login/ with "email", "password"; synchronous, 8000 ms.
        Returns the reply tree (type "response"). */
    juce::ValueTree login (const juce::String& email, const juce::String& password);

    /** customer/google_login/ with "code", "redirect_uri"; synchronous,
        8000 ms. Returns the reply tree (type "tree"; a successful one carries
        the account fields and "sso_token"). */
    juce::ValueTree googleLogin (const juce::String& code, const juce::String& redirectUri);

    /** registration/get_user_info/ with "user_id". An id below 1 does
        nothing. Synchronous (5000 ms): returns the reply tree (type
        "userData"); queued: returns an invalid tree. */
    juce::ValueTree requestUserInfoById (int userId, bool synchronous = false);

    /** registration/get_user_info/ with "user_email". Synchronous (6000 ms):
        returns the reply tree (type "userData"); queued: an invalid tree. */
    juce::ValueTree requestUserInfoByEmail (const juce::String& email, bool synchronous = false);

    /** registration/set_user_info/ with "user_email" (user data), then every
        property of `fields` whose text is not empty, in the tree's order;
        synchronous, 3000 ms; the reply is not used. */
    void setUserInfo (const juce::ValueTree& fields);

    /** registration/upload_profile_image/ with "user_email" (or "none") and
        the file part "profile_image" (image/jpeg); synchronous, 10000 ms.
        Shows "Profile Updated", the service's "errorMessage" (and mails an
        error report), or "connection error" (and mails one) when the reply is
        not JSON or the request failed. */
    void uploadProfileImage (const juce::File& image);

    /** send_error_email/ with "subject", "message"; synchronous, 5000 ms; the
        reply is not used. Needs no client. */
    static void sendErrorEmail (const juce::String& subject, const juce::String& message);

    //==============================================================================
    // Presets and preset packs.

    /** presets/get_preset/ with "preset_id" and, for a signed-in user,
        "user_email"; through `send`. */
    Response requestPresetById (int presetId, bool synchronous);

    /** presets/get_preset/ with "preset_name", "product_name" and, for a
        signed-in user, "user_email"; through `send`. */
    Response requestPresetByName (const juce::String& productName, const juce::String& presetName, bool synchronous);

    /** presets/get_pack/ with "id"; queued. */
    void requestPackById (int packId);

    /** presets/get_pack/ with "product_name", "pack_name"; queued. */
    void requestPackByName (const juce::String& productName, const juce::String& packName);

    /** Sets `currentQuery` to this pack (page 0, 1 page, kind 2, no text) and
        queues presets/get_presets/ with "pack_id", "search" (empty), "page"
        ("1") and "user_email" when signed in. */
    void requestPackPresets (int packId);

    /** Queues the GET presets/download_preset/ with "preset_name" (formatted
        like every preset name) and "product_name" (a leading "KW " removed)
        into presetsFolder / product / pack / preset + ".fx". Names that can't
        be file names (separators, "..") download nothing. */
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& packName);

    /** presets/upload_preset/: the info tree's properties (not "state" or
        "owned", not empty) in order, "asset_id" from an "asset" child with an
        id, "user_email", and the file part "preset_file" ("txt"); through
        `send`. */
    Response uploadPreset (const juce::ValueTree& presetInfo, const juce::File& presetFile, bool synchronous);

    /** presets/purchase/ with "user_id", "preset_id"; synchronous, 20000 ms,
        the reply stored. Signed out: "Not Logged In!", false, nothing sent.
        A reply with "balance" updates the user data's balance (kept as the
        service sent it), shows "Purchase Complete!", sends a change message,
        true. "error_message" "Already Owned": true, no notice; another error
        message: shown, false; anything else: "Purchase Failed!", false. */
    bool purchasePreset (int presetId);

    /** presets/purchase_pack/ with "user_id", "pack_id"; as `purchasePreset`,
        except that every error message (also "Already Owned") is shown and
        gives false. */
    bool purchasePack (int packId);

    //==============================================================================
    // Clips and clip packs.

    /** clip/get_audio_info/ with "id", "owned" = "1" when owned, "email" when
        signed in. An id below 1 does nothing. Queued, or synchronous
        (3000 ms) with the reply stored and no change message. */
    void requestAudioInfo (int clipId, bool synchronous = false, bool owned = false);

    /** clip/get_audio_info/ with "pack" (when given), "email" (when the user
        data has one) and "filename" (reduced to letters, digits and
        "_:/=+- ."). An empty name does nothing and returns an invalid tree.
        Queued: returns an invalid tree; synchronous (3000 ms): stores the
        reply, sends a change message and returns its tree. */
    juce::ValueTree requestAudioInfoByFilename (const juce::String& fileName, bool synchronous,
                                                const juce::String& packName);

    /** clip/get_audio_info/ with "id", "email", "pack", "owned"; synchronous
        (10000 ms); downloads the reply's "download_link", else its
        "preview_link", through `downloadFile`. An id of -1 does nothing. */
    void downloadAudio (int clipId, const juce::String& packName, bool owned);

    /** clip/get_pack_info/ with "id"; queued. */
    void requestAudioPackInfo (int packId);

    /** clip/get_pack_info/ with "name"; queued. */
    void requestAudioPackInfoByName (const juce::String& packName);

    /** clip/purchase/ with "user_id", "clip_id"; queued. An id of -1 does
        nothing; signed out: "Not Logged In!" and nothing is sent. */
    void purchaseClip (int clipId);

    /** Sets `currentQuery` to this pack (page 0, 1 page, kind 0, no text) and
        queues audioclip/search_audio/ with "pack", "search" (empty),
        "searchPlatform" (the application's name; inside a plug-in, where there
        is no application, the query's product), "page" and "email" when
        signed in. */
    void searchPackAudio (int packId, int page);

    //==============================================================================
    // Searches (queued; each stores its query as `currentQuery`).

    /** audioclip/search_audio/ (fields in the order of the service table). */
    void searchAudio (const SearchQuery& query);
    /** clip/search_packs/. */
    void searchAudioPacks (const SearchQuery& query);
    /** presets/get_presets/. */
    void searchPresets (const SearchQuery& query);
    /** presets/search_packs/. */
    void searchPresetPacks (const SearchQuery& query);

    /** With `clear`, drops stored replies and waiting requests first; stores
        the query and queues the searches of its kind. */
    void search (const SearchQuery& query, bool clear);

    /** When `currentQuery` has more pages, asks for the next one (without
        clearing); otherwise nothing. */
    void searchNextPage();

    //==============================================================================
    // Product, usage and crash reports.

    /** updates/get_all_current_versions/ with "OS" = "Windows"; queued. */
    void requestCurrentVersions();

    /** usage/start_session/ with "user_email", "product_name", "version" (two
        decimals), "OS", "region"; queued; at most once per process. */
    void startSession (const juce::String& productName, double version);

    /** crashlogs/report_crash/ with "product_name" = "API", "version" = "1",
        "OS", "user_email", and the crash log as the file part "crash_file"
        (text/plain). At most once per process: the URL is built here, the
        upload runs later on the message thread (4000 ms) while this client
        still exists, and the log is deleted only when the service accepted it
        (a success status and a JSON reply); otherwise it stays for the next
        run. */
    void sendCrashLog();

    //==============================================================================
    /** The last search query; the search screen reads and writes it directly
        (message thread). */
    SearchQuery currentQuery;

    /** Called after every stored reply, on the thread that stored it (the
        client's thread, a synchronous caller's thread or a download thread).
        Empty by default. Set it before requests are made, or replace it while
        requests run through `setOnResponse`. */
    std::function<void()> onResponse;

    /** Replaces `onResponse` while the client's threads may be storing
        replies (they take a copy under the same lock). */
    void setOnResponse (std::function<void()> callback);

    /** Stored replies, oldest first. Owners may read them under the array's
        lock; readers get copies. */
    juce::Array<Response, juce::CriticalSection> storedResponses;

    /** Progress of the download that reported last, 0..100; 0 after a
        download finishes. */
    std::atomic<int> downloadProgress { 0 };

    //==============================================================================
    /** juce::ChangeListener: nothing. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** juce::Thread ("API connection"): serves queued requests in order until
        the queue is empty or the thread is asked to stop. */
    void run() override;

    /** juce::Timer (100 ms, message thread): once the thread has ended, stops
        itself and calls `serviceQueue`. */
    void timerCallback() override;

    /** A download ended (on its own thread): a complete ".tmp" download
        replaces its final file; the reply for the local file is stored;
        `downloadProgress` is reset and a change message sent. */
    void finished (juce::URL::DownloadTask* task, bool success) override;

    /** A download's progress (on its own thread): sets `downloadProgress`. */
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

private:
    class Download;
    class StreamGuard;
    struct Exchange;

    /** One network exchange (POST with form fields, or multipart when files
        are attached) on the calling thread, bounded and cancellable. */
    Exchange post (const juce::URL& url, int timeoutMs);

    /** Runs one request on the calling thread, registered with `guard` under
        `owner` for its whole length; `cancelled` (may be empty) is asked once
        the stream is registered, for a stop that came before. */
    static Exchange runExchange (const juce::URL& url, bool usePost, int timeoutMs, StreamGuard& guard,
                                 const void* owner, const std::function<bool()>& cancelled);

    /** `addResponse` that also hands back what it stored. */
    std::unique_ptr<Response> storeResponse (const juce::URL& url, const juce::String& text);

    /** Sends a synchronous request and converts its reply into a new tree of
        type `treeType` (nothing stored). */
    juce::ValueTree sendAndConvert (const juce::URL& url, int timeoutMs, const juce::Identifier& treeType);

    /** Sends a synchronous request, stores its reply; returns what was stored. */
    std::unique_ptr<Response> sendAndStore (const juce::URL& url, int timeoutMs);

    bool purchase (const juce::URL& url, bool alreadyOwnedIsSuccess);

    /** The crash-log upload itself (message thread). */
    void uploadCrashLog (const juce::URL& url);

    void startDownloadTask (const juce::URL& url, const juce::File& target);
    void removeFinishedTasks (std::vector<std::unique_ptr<Download>>& toDelete);

    /** juce::Thread::Listener: cancels what this client waits for. */
    void exitSignalSent() override;

    juce::Array<QueuedRequest, juce::CriticalSection> requestQueue;

    std::vector<std::unique_ptr<Download>> downloadTasks;
    juce::CriticalSection downloadLock;
    juce::CriticalSection responseCallbackLock; ///< guards `onResponse` against `setOnResponse`

    /** Full URL texts of requests that carry a file, until they are sent. */
    void noteUpload (const juce::URL& url);
    bool takeUpload (const juce::URL& url);

    std::shared_ptr<StreamGuard> streamGuard;
    juce::StringArray uploadKeys;
    juce::CriticalSection uploadKeysLock;
    std::atomic<int> uploadsInFlight { 0 };
    std::atomic<bool> shuttingDown { false };
    /** Held around every start of the thread and while shutting down starts,
        so the thread never starts once the destructor has begun (timers and
        callers may run on other threads). */
    juce::CriticalSection threadStartLock;
    /** Starts the thread unless shutting down; false when it did not start. */
    bool startThreadUnlessShuttingDown();

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
