#pragma once

#include "services/API_Adaptor.h"
#include "shared/Notices.h"
#include "shared/SharedHeader.h"

#include "support/TestEnvironment.h"
#include "support/TestHttpPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace orvane::test
{
/** Counts change messages (message thread). */
struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    std::atomic<int> count { 0 };
};

/** Every online test talks to its own peer: the service address points at it,
    the user data is a fresh tree, the per-user root is empty and the notice
    record is clear. */
class OnlineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);
        API_Adaptor::setUserData (userData);
        userAppFolder->deleteRecursively();
        Notices::flushPending();
        Notices::clearRecorded();
    }

    void TearDown() override
    {
        ::unsetenv ("ORVANE_SERVICE_URL");
        API_Adaptor::setUserData (juce::ValueTree ("userData"));
    }

    void signIn()
    {
        userData.setProperty ("id", 5, nullptr);
        userData.setProperty ("email", "u@x.test", nullptr);
    }

    static bool waitFor (std::function<bool()> condition, int timeoutMs = 30000)
    {
        return runMessageLoopUntil (std::move (condition), timeoutMs);
    }

    static juce::StringArray notices()
    {
        Notices::flushPending();
        return Notices::getRecorded();
    }

    /** The newest stored reply whose request went to `path`. */
    static bool hasReplyFor (API_Adaptor& client, const juce::String& path)
    {
        for (const auto& r : client.getResponses())
            if (API_Adaptor::getServicePath (r.requestUrl) == path)
                return true;
        return false;
    }

    static API_Adaptor::Response replyFor (API_Adaptor& client, const juce::String& path)
    {
        for (const auto& r : client.getResponses())
            if (API_Adaptor::getServicePath (r.requestUrl) == path)
                return r;
        return {};
    }

    /** Waits until the client has nothing queued, its thread has ended and no
        download runs. */
    static bool waitUntilIdle (API_Adaptor& client)
    {
        return waitFor (
            [&] {
                return client.getNumQueuedRequests() == 0 && ! client.isThreadRunning() && ! client.isDownloading ({});
            });
    }

    TestHttpPeer peer;
    juce::ValueTree userData { "userData" };
};
} // namespace orvane::test
