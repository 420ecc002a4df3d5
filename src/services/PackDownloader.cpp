/*
 * Downloads one pack's presets on a background thread. `startDownload` stores the record and
 * product under `packLock`, then starts `run`. `run` refreshes the pack from the service, requests
 * each listed preset by name, and queues preset and audio downloads for those whose "pack_id"
 * matches. It polls the client to cap the requests in flight, and notifies the manager once
 * everything has finished. `stopDownload` cancels and joins the job from another thread, then
 * replaces the client. Finished sample downloads are turned into preset requests by the change
 * listener.
 */
#include "services/PackDownloader.h"

#include "services/API_Adaptor.h"
#include "services/LibraryManager.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

namespace
{
constexpr int pollMs = 100;
} // namespace

PackDownloader::PackDownloader (LibraryManager& m) : juce::Thread ("Pack Downloader"), manager (m)
{
    makeClient();
}

PackDownloader::~PackDownloader()
{
    stopDownload();
    client->removeChangeListener (this);
}

void PackDownloader::makeClient()
{
    // The old client is detached before it is destroyed, so its late change messages are not
    // heard.
    if (client != nullptr)
        client->removeChangeListener (this);

    client = std::make_unique<API_Adaptor>();
    client->addChangeListener (this);
}

void PackDownloader::startDownload (const juce::String& productName, juce::ValueTree packRecord)
{
    // A running job is cancelled and joined first, so only one job runs at a time, and `run` never
    // reads a half-set record.
    stopDownload();

    {
        const juce::ScopedLock sl (packLock);
        pack = packRecord;
        product = productName;
    }

    progress = 0.0f;
    startThread();
}

void PackDownloader::stopDownload()
{
    // Called from `run`, this would wait for its own thread forever.
    jassert (juce::Thread::getCurrentThreadId() != getThreadId());

    if (! isThreadRunning())
        return;

    // Stopping the client's thread cancels the request this thread waits for.
    signalThreadShouldExit();
    client->signalThreadShouldExit();
    waitForThreadToExit (-1);

    // A fresh client: the old one cancels its unfinished downloads as it goes.
    makeClient();
}

juce::ValueTree PackDownloader::getPack() const
{
    const juce::ScopedLock sl (packLock);
    return pack;
}

int PackDownloader::countInFlight() const
{
    int downloads = 0;
    for (const auto& target : presetTargets)
        downloads += client->isDownloading (target) ? 1 : 0;

    // For example, 3 queued requests and 2 preset targets still downloading give 5. With no target
    // downloading but `isDownloading ({})` true, the active part counts 1.
    return client->getNumQueuedRequests() + juce::jmax (downloads, client->isDownloading ({}) ? 1 : 0);
}

bool PackDownloader::waitWhileBusy (bool untilNothingRuns)
{
    for (;;)
    {
        if (threadShouldExit())
            return false;

        // With `untilNothingRuns` set, the job also waits while `isDownloading ({})` is true, even
        // below the limit.
        const bool busy = countInFlight() > maxInFlight || (untilNothingRuns && client->isDownloading ({}));
        if (! busy)
            return true;

        wait (pollMs);
    }
}

// Long: the download job from start to end on its own thread: record, the
// pack's list, the targets, the wait; each step takes the lock it needs.
void PackDownloader::run()
{
    juce::ValueTree record;
    juce::String productName;
    {
        // Copied under `packLock` because `startDownload` sets these from another thread.
        const juce::ScopedLock sl (packLock);
        record = pack;
        productName = product;
    }

    if (! record.isValid() || productName.isEmpty())
        return;

    int packId = -1;
    juce::String packName;
    {
        // The record is shared with the manager, so its fields are read under the manager's lock.
        const juce::ScopedLock sl (manager.lock);
        packId = readStoredInt (record, "id", -1);
        packName = record.getProperty ("name").toString();
    }

    // The pack's list of presets, as the service has it now (by name, or by
    // identifier for a pack known by nothing else).
    if (packName.isNotEmpty() || packId != -1)
    {
        auto url = API_Adaptor::getServiceUrl ("presets/get_pack/");
        url = packName.isNotEmpty()
                  ? url.withParameter ("product_name", productName).withParameter ("pack_name", packName)
                  : url.withParameter ("id", juce::String (packId));
        const auto reply = client->send (url, true).replyTree;

        // Only a reply carrying both "id" and "name" updates the manager's pack and the identifier
        // used below.
        if (reply.hasProperty ("id") && reply.hasProperty ("name"))
        {
            manager.updatePack (productName, reply);
            packId = readStoredInt (reply, "id", packId);
        }
    }

    juce::ValueTree list;
    {
        const juce::ScopedLock sl (manager.lock);
        list = record.getChildWithName ("presets").createCopy();
    }

    progress = 0.0f;
    presetTargets.clear();
    const int n = list.getNumChildren();

    for (int t = 0; t < n; ++t)
    {
        // For example, with 4 presets, progress reads 0, 0.25, 0.5 and 0.75 before each step. An
        // empty list runs no step and goes straight to the final wait.
        progress = (float) t / (float) n;

        if (threadShouldExit())
        {
            // Queued and running requests are dropped before leaving.
            client->clearAll();
            return;
        }

        const auto name = list.getChild (t).getProperty ("name").toString();
        const auto info = client->requestPresetByName (productName, name, true).replyTree.getChild (0);

        // A preset that another pack (or no pack) claims is skipped.
        if (info.isValid() && packId != -1 && readStoredInt (info, "pack_id", -1) == packId)
        {
            const auto presetPack = info.getProperty ("pack").toString();
            client->downloadPreset (name, productName, presetPack);
            // The target path is kept so that `countInFlight` can tell whether this preset's file
            // is still downloading.
            presetTargets.add (
                childFileWithin (presetsFolder, { productName, presetPack, formatPresetName (name) + ".fx" })
                    .getFullPathName());
            client->downloadAudio (readStoredInt (info, "asset_id", -1), {}, false);
        }

        // After each preset, the job waits until at most `maxInFlight` requests are in flight.
        if (! waitWhileBusy (false))
        {
            client->clearAll();
            return;
        }
    }

    if (! waitWhileBusy (true))
    {
        client->clearAll();
        return;
    }

    manager.sendChangeMessage();
}

void PackDownloader::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != client.get())
        return;

    const auto replies = client->getResponses();

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);

        // Only replies to file requests whose text is an absolute path, the saved file, are
        // considered.
        if (! reply.requestUrl.toString (false).startsWith ("file") || ! juce::File::isAbsolutePath (reply.replyText))
            continue;

        // The client writes "_" in downloaded names as blanks.
        const auto fileName = juce::File (reply.replyText).getFileName();
        if (fileName.endsWith ("_sample.flac") || fileName.endsWith (" sample.flac"))
        {
            // For example, "Deep Bass_sample.flac" loses its 12-character ending and asks for the
            // preset "Deep Bass" under "SFZ" and "User". The reply is then removed so it is
            // handled once.
            client->downloadPreset (fileName.dropLastCharacters (12), "SFZ", "User");
            client->removeResponse (reply);
        }
    }
}
