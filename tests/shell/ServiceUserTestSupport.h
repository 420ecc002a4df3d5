#pragma once

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "support/TestHttpPeer.h"
#include "support/ui/UiTestSupport.h"
#include "ui/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace shelltest
{
/** The account windows' world, with a display: the service a test peer on
    127.0.0.1 that answers an empty object unless the test says otherwise,
    and the shared user signed out and kept in memory (the user file is not
    these tests' subject), its identity carried by requests as a processor
    sets it up. Subclasses call `SetUp` first and return when it skipped;
    they undo their own settings before calling `TearDown`. */
class ServiceUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);
        peer.setDefaultReply (orvane::test::TestHttpPeer::Reply::json ("{}"));
        shared->settingsLoaded = false;
        shared->getUserData().removeAllProperties (nullptr);
        previousClientUser = API_Adaptor::getUserData();
        API_Adaptor::setUserData (shared->getUserData());
    }

    void TearDown() override
    {
        shared->getUserData().removeAllProperties (nullptr);
        API_Adaptor::setUserData (previousClientUser);
        ::unsetenv ("ORVANE_SERVICE_URL");
    }

    std::shared_ptr<MySharedData> shared = getSharedData();
    juce::ValueTree previousClientUser;
    controltest::EditorShowing showing;
    orvane::test::TestHttpPeer peer;
};
} // namespace shelltest
