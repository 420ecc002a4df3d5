// The image box: a picture from the web is downloaded from the service (a
// peer on 127.0.0.1) into the cache while dots show, then shown; the cache is
// used again without a download; addresses that would leave the cache are
// refused; the picture's shorter side fills the box; damaged pictures (cut,
// bad checksums, huge sizes, random bytes) from the web or from a local file
// leave the box empty, and whole PNG, JPEG and GIF pictures show.

#include "ControlTestSupport.h"

#include "shared/SharedHeader.h"
#include "support/TestHttpPeer.h"
#include "support/TestPictures.h"
#include "ui/ImageBox.h"

#include <gtest/gtest.h>

namespace
{
using orvane::test::runMessageLoopUntil;
using orvane::test::TestHttpPeer;

/** A w x h PNG: its left half red, its right half blue. */
juce::MemoryBlock twoColourPng (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, w / 2, h);
        g.setColour (juce::Colours::blue);
        g.fillRect (w / 2, 0, w - w / 2, h);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

class ImageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! orvane::test::haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        downloadsFolder.get().deleteRecursively();
        peer.setReply ("img/wide_pic+1.png", TestHttpPeer::Reply::bytes (twoColourPng (200, 100), "image/png"));
    }

    juce::String address (const juce::String& path) const { return peer.getBaseUrl() + path; }

    static bool waitForPicture (ImageBox& box)
    {
        return runMessageLoopUntil ([&] { return box.getSourceImage().isValid() && ! box.isLoading(); }, 30000);
    }

    controltest::EditorShowing showing;
    TestHttpPeer peer;
};

//==============================================================================
TEST_F (ImageBoxTest, ShowsDotsWhileDownloadingThenThePictureFromTheCacheFile)
{
    peer.setReply ("img/wide_pic+1.png", TestHttpPeer::Reply::bytes (twoColourPng (200, 100), "image/png")
                                             .withBehaviour (TestHttpPeer::Behaviour::delayBeforeHeaders, 0));
    ImageBox box;
    box.setSize (100, 100);
    box.setImageSource (address ("img/wide_pic+1.png"));

    // Waiting for the service: no picture, the dots.
    ASSERT_TRUE (peer.waitForHeldReplies (1, 30000));
    EXPECT_TRUE (box.isLoading());
    EXPECT_FALSE (box.getDisplayImage().isValid());
    orvane::test::savePng (box.createComponentSnapshot (box.getLocalBounds(), true, 2.0f), "image_box_loading");

    peer.release();
    ASSERT_TRUE (waitForPicture (box));

    // The cache file has the address's path with blanks for "_" and "+".
    const auto cached = downloadsFolder.get().getChildFile ("img").getChildFile ("wide pic 1.png");
    EXPECT_TRUE (cached.existsAsFile());
    EXPECT_EQ (box.urlToLocalFile (juce::URL (address ("img/wide_pic+1.png")), false), cached);
    EXPECT_EQ (box.getSourceImage().getWidth(), 200);

    // Square box, wide picture: scaled so that its height fills the box; the
    // box shows its left (red) part.
    EXPECT_EQ (box.getDisplayImage().getHeight(), 100);
    EXPECT_EQ (box.getDisplayImage().getWidth(), 200);
    const auto shown = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
    orvane::test::savePng (shown, "image_box_picture");
    EXPECT_GT (shown.getPixelAt (50, 50).getRed(), 150);
    EXPECT_LT (shown.getPixelAt (50, 50).getBlue(), 100);
}

TEST_F (ImageBoxTest, ACachedPictureShowsAtOnceAndTheSameSourceTwiceDoesNothing)
{
    {
        ImageBox first;
        first.setSize (100, 100);
        first.setImageSource (address ("img/wide_pic+1.png"));
        ASSERT_TRUE (waitForPicture (first));
    }
    ASSERT_EQ (peer.getRequests ("img/wide_pic+1.png").size(), 1u);

    ImageBox second;
    second.setSize (50, 80);
    second.setImageSource (address ("img/wide_pic+1.png"));
    EXPECT_TRUE (second.getSourceImage().isValid()) << "straight from the cache";
    EXPECT_FALSE (second.isLoading());
    EXPECT_EQ (second.getDisplayImage().getWidth(), 100); // 50 / 100 of 200 x 100
    second.setImageSource (address ("img/wide_pic+1.png"));
    runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_EQ (peer.getRequests ("img/wide_pic+1.png").size(), 1u);

    // A local file by its absolute path; an empty source clears the picture.
    second.setImageSource (downloadsFolder.get().getChildFile ("img/wide pic 1.png").getFullPathName());
    EXPECT_TRUE (second.getSourceImage().isValid());
    second.setImageSource ({});
    EXPECT_FALSE (second.getSourceImage().isValid());
    EXPECT_FALSE (second.getDisplayImage().isValid());
}

TEST_F (ImageBoxTest, AddressesThatLeaveTheCacheAreRefused)
{
    for (const auto* path : { "img/%2e%2e/%2e%2e/%2e%2e/evil.png", "img/..%2f..%2f..%2fevil.png", "%2fetc%2fevil.png", "/etc/evil.png",
                              "img/~/evil.png", "img/a%5c..%5c..%5cevil.png" })
    {
        ImageBox box;
        box.setSize (40, 40);
        box.setImageSource (address (path));
        EXPECT_FALSE (box.isLoading()) << path;
        EXPECT_FALSE (box.getSourceImage().isValid()) << path;
        runMessageLoopUntil ([] { return false; }, 50);
    }
    EXPECT_TRUE (peer.getRequests().empty());
    EXPECT_FALSE (downloadsFolder.get().getParentDirectory().getChildFile ("evil.png").exists());
}

TEST_F (ImageBoxTest, AMissingOrBrokenPictureLeavesTheBoxEmpty)
{
    struct Case { const char* path; TestHttpPeer::Reply reply; };
    const Case cases[] = {
        { "img/missing.png", TestHttpPeer::Reply::html ("<html>not found</html>", 404) },
        { "img/broken.png", TestHttpPeer::Reply::bytes (juce::MemoryBlock ("not a png", 9), "image/png") },
        { "img/html.png", TestHttpPeer::Reply::html ("<html><body>login</body></html>") },
    };
    for (const auto& c : cases)
    {
        peer.setReply (c.path, c.reply);
        ImageBox box;
        box.setSize (40, 40);
        box.setImageSource (address (c.path));
        ASSERT_TRUE (peer.waitForRequests (c.path, 1, 30000));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! box.getClient().isThreadRunning(); }, 30000)) << c.path;
        runMessageLoopUntil ([] { return false; }, 50);
        EXPECT_FALSE (box.getDisplayImage().isValid()) << c.path;
    }
}

TEST_F (ImageBoxTest, DamagedPicturesLeaveTheBoxEmptyAndWholeOnesShow)
{
    namespace pictures = orvane::test::pictures;
    const auto left = juce::Colours::orange, right = juce::Colours::darkblue;
    const auto samples = pictures::wholeAndDamaged (64, 48, left, right);

    for (const auto& s : samples)
        peer.setReply (juce::String ("img/") + s.name + s.extension, TestHttpPeer::Reply::bytes (s.bytes, "image/x"));

    for (const auto& s : samples)
    {
        const auto name = juce::String (s.name) + s.extension;
        ImageBox box;
        box.setSize (48, 48);
        box.setImageSource (address ("img/" + name));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! box.isLoading(); }, 30000)) << name;
        EXPECT_EQ (peer.getRequests ("img/" + name).size(), 1u) << name;
        EXPECT_EQ (box.getSourceImage().isValid(), s.shows) << name;
        EXPECT_EQ (box.getDisplayImage().isValid(), s.shows) << name;
        if (s.shows)
        {
            EXPECT_TRUE (pictures::showsTwoColours (box.getSourceImage(), 64, 48, left, right)) << name;
        }

        // The same file given by its path.
        const auto cached = box.urlToLocalFile (juce::URL (address ("img/" + name)), false);
        ImageBox local;
        local.setSize (48, 48);
        local.setImageSource (cached.existsAsFile() ? cached.getFullPathName() : juce::String());
        EXPECT_EQ (local.getSourceImage().isValid(), s.shows) << name;
    }

    // A whole GIF in a box: what a user sees.
    ImageBox gif;
    gif.setSize (96, 72);
    gif.setImageSource (address ("img/whole.gif"));
    ASSERT_TRUE (waitForPicture (gif));
    const auto shown = gif.createComponentSnapshot (gif.getLocalBounds(), true, 1.0f);
    orvane::test::savePng (shown, "image_box_gif");
    EXPECT_GT (shown.getPixelAt (20, 36).getRed(), 200);
    EXPECT_GT (shown.getPixelAt (80, 36).getBlue(), 100);
}

TEST (ImageBoxDots, CountUpThroughTheSecond)
{
    struct Case { int ms; const char* text; };
    for (const auto& c : { Case { 0, ".." }, Case { 333, ".." }, Case { 334, "..." }, Case { 700, "...." }, Case { 999, "...." } })
        EXPECT_EQ (ImageBox::loadingText (c.ms), juce::String (c.text)) << c.ms;
}
} // namespace
