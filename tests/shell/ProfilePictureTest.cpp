// The profile picture with damaged pictures: one from the service (a peer on
// 127.0.0.1), one the user picks and the stored one. Cut, damaged, oversized
// or random pictures change nothing (the stored picture and the upload stay
// as they were); whole PNG, JPEG and GIF pictures show.

#include "ServiceUserTestSupport.h"

#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/UserProfileLayout.h"
#include "support/TestHttpPeer.h"
#include "support/TestPictures.h"
#include "ui/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using orvane::test::runMessageLoopUntil;
using orvane::test::TestHttpPeer;
namespace pictures = orvane::test::pictures;

// The two colours every sample picture is drawn in, left half and right half; the checks look for
// them in what is shown.
const auto left = juce::Colours::orange;
const auto right = juce::Colours::darkblue;

class ProfilePictureTest : public shelltest::ServiceUserTest
{
protected:
    void SetUp() override
    {
        ServiceUserTest::SetUp();
        // A skipped base set-up leaves nothing to clear, so the test stops here.
        if (IsSkipped())
            return;
        // Clearing downloads and the stored picture means no picture from an earlier test or run
        // can show or be compared against.
        downloadsFolder.get().deleteRecursively();
        UserImageBox::getProfileImageFile().deleteFile();
    }

    void TearDown() override
    {
        UserImageBox::getProfileImageFile().deleteFile();
        ServiceUserTest::TearDown();
    }

    /** Until the box's client has nothing left to do or to hand over. */
    static bool waitUntilHandled (UserImageBox& box)
    {
        auto& client = box.getClient();
        // Every condition must hold at once: no queued request, no running thread, no download and
        // no response still waiting to be handed over. This gives up after 30 seconds and returns
        // false, which the callers assert on.
        return runMessageLoopUntil ([&]
        {
            return client.getNumQueuedRequests() == 0 && ! client.isThreadRunning() && ! client.isDownloading ({})
                   && client.getResponses().isEmpty();
        }, 30000);
    }

    static juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        // A missing file leaves the block empty, so a test that has stored nothing compares equal
        // to an empty block.
        file.loadFileAsData (block);
        return block;
    }

    // Each sample's `shows` flag says whether its bytes are a whole picture that should display.
    const std::vector<pictures::Sample> samples = pictures::wholeAndDamaged (64, 48, left, right);
};
} // namespace

TEST_F (ProfilePictureTest, APictureFromTheServiceShowsOnlyWhenWhole)
{
    // Each sample gets a new user id, so no box can reuse the previous sample's user.
    int userId = 100;
    for (const auto& s : samples)
    {
        const auto name = juce::String (s.name) + s.extension;
        const auto path = "face/" + name;
        // The content type is no image type, so only the bytes decide whether the picture shows.
        // Both replies are set before the box asks for its user.
        peer.setReply (path, TestHttpPeer::Reply::bytes (s.bytes, "image/x"));
        peer.setReply ("registration/get_user_info/",
                       TestHttpPeer::Reply::json ("{\"userId\":" + juce::String (userId) + ",\"profile_image\":\""
                                                  + peer.getBaseUrl() + path + "\"}"));
        UserImageBox box;
        box.setSize (80, 80);
        box.setUserId (userId++);
        // This first waits for the picture request to reach the peer, then for the client to
        // finish with the answer.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! peer.getRequests (path).empty(); }, 30000)) << name;
        ASSERT_TRUE (waitUntilHandled (box)) << name;

        if (s.shows)
        {
            EXPECT_TRUE (pictures::showsTwoColours (box.getImage(), 64, 48, left, right)) << name;
        }
        else
        {
            // A picture that does not show leaves the box's 200 x 200 placeholder.
            EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (0, 0, 200, 200)) << name << ": still dark grey";
        }
        // Painting covers both cases, the shown picture and the placeholder.
        box.createComponentSnapshot (box.getLocalBounds()); // paints whatever it holds
    }
}

TEST_F (ProfilePictureTest, APickedPictureIsStoredAndUploadedOnlyWhenWhole)
{
    const auto folder = downloadsFolder.get().getSiblingFile ("picked");
    folder.createDirectory();
    const auto stored = UserImageBox::getProfileImageFile();

    UserImageBox box;
    box.setSize (80, 80);
    // Each whole sample should add exactly one upload request; damaged ones add none.
    size_t uploads = 0;
    // This starts empty, matching the absent stored file, until the first whole sample is stored.
    juce::MemoryBlock before;

    for (const auto& s : samples)
    {
        const auto name = juce::String (s.name) + s.extension;
        const auto chosen = folder.getChildFile (name);
        chosen.replaceWithData (s.bytes.getData(), s.bytes.getSize());
        box.profileImageChosen (chosen);

        if (s.shows)
        {
            ++uploads;
            // A whole picture is cut to the box's 80 x 80 size.
            EXPECT_EQ (box.getImage().getBounds(), juce::Rectangle<int> (0, 0, 80, 80)) << name;
            // The centred square of a picture twice as wide as high is mostly its left half.
            EXPECT_GT (box.getImage().getPixelAt (20, 40).getRed(), 200) << name;
            EXPECT_TRUE (stored.existsAsFile()) << name;
            before = contentOf (stored);
        }
        else
        {
            // A damaged pick leaves the bytes of the last whole picture on disk.
            EXPECT_EQ (contentOf (stored), before) << name << ": the stored picture stays";
        }
        EXPECT_EQ (peer.getRequests ("registration/upload_profile_image/").size(), uploads) << name;
    }

    // A folder named like a picture is no picture either.
    const auto fake = folder.getChildFile ("folder.jpg");
    // This is a folder with a picture's extension, passed where a file is expected.
    fake.createDirectory();
    box.profileImageChosen (fake);
    EXPECT_EQ (contentOf (stored), before);
    EXPECT_EQ (peer.getRequests ("registration/upload_profile_image/").size(), uploads);
    folder.deleteRecursively();
}

TEST_F (ProfilePictureTest, TheProfilePageShowsAStoredPictureOnlyWhenWhole)
{
    const auto stored = UserImageBox::getProfileImageFile();
    stored.getParentDirectory().createDirectory();

    for (const auto& s : samples)
    {
        const auto name = juce::String (s.name) + s.extension;
        stored.replaceWithData (s.bytes.getData(), s.bytes.getSize());
        // Each page is built after the file is rewritten, so it reads this sample's bytes.
        UserProfileLayout page ("PassThrough");
        page.setSize (400, 300);
        const auto& image = page.getImageBox().getImage();
        if (s.shows)
        {
            EXPECT_TRUE (pictures::showsTwoColours (image, 64, 48, left, right)) << name;
        }
        else
        {
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 200, 200)) << name;
        }
    }
}
