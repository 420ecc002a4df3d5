// Full-size layers drawn every frame: ImageBlit against the renderer's own
// drawImageTransformed, bit for bit, moved and resampled, under the clips,
// places and opacities the editor draws them with, and a refusal (nothing
// drawn) for the formats and quality it leaves to the renderer.

#include "ui/ImageBlit.h"

#include "support/ui/SamePixels.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using orvane::test::expectSamePixels;

/** Premultiplied ARGB with every channel and alpha varying. */
juce::Image pattern (int w, int h, juce::uint32 seed)
{
    // The image starts cleared, then every pixel gets a random colour and alpha. The same seed
    // always rebuilds the same image, so the expected and actual targets begin identical.
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Random random ((juce::int64) seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y,
                              juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                            (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256)));
    return image;
}

// prepare sets up the Graphics state (clip, transform, opacity) before the draw; place is the
// transform given for the image itself.
struct Case
{
    const char* name;
    std::function<void (juce::Graphics&)> prepare; // clip, transform, opacity
    juce::AffineTransform place;
};
} // namespace

// Each case draws the same 150 x 80 layer twice onto identical backgrounds: once through the
// renderer's own drawImageTransformed and once through ImageBlit. The two results are then
// compared pixel for pixel, so any difference in blending, clipping or resampling shows up.
TEST (ImageBlit, DrawsTheRenderersOwnPixels)
{
    // The target is larger than the layer, so moved and shrunk cases leave uncovered background
    // that must stay untouched in both images.
    constexpr int w = 173, h = 97;
    const auto layer = pattern (150, 80, 7);

    juce::Path ellipse;
    // Fractional ellipse coordinates give the path clip partly covered edge pixels, which tests
    // the antialiased coverage rather than only whole pixels.
    ellipse.addEllipse (10.3f, 5.7f, 140.0f, 70.0f);

    const Case cases[] = {
        { "whole target", [] (juce::Graphics&) {}, {} },
        { "moved by whole pixels, partly off the target", [] (juce::Graphics&) {},
          juce::AffineTransform::translation (40.0f, -11.0f) },
        { "moved within an eighth of a pixel", [] (juce::Graphics&) {},
          juce::AffineTransform::translation (3.0f + 1.0f / 512.0f, 2.0f + 0.1f) },
        { "a rectangle clip", [] (juce::Graphics& g) { g.reduceClipRegion (12, 9, 101, 53); }, {} },
        { "a clip of two rectangles",
          [] (juce::Graphics& g)
          {
              juce::RectangleList<int> list;
              list.add (5, 5, 40, 30);
              list.add (70, 40, 60, 45);
              // Two disjoint rectangles make a clip region that no single rectangle describes.
              g.reduceClipRegion (list);
          },
          juce::AffineTransform::translation (1.0f, 1.0f) },
        { "a hole in the clip",
          [] (juce::Graphics& g) {
              g.excludeClipRegion ({ 30, 20, 50, 30 });
          },
          {} },
        { "an antialiased path clip", [&ellipse] (juce::Graphics& g) { g.reduceClipRegion (ellipse); }, {} },
        { "the graphics moved",
          [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::translation (7.0f, 4.0f)); },
          juce::AffineTransform::translation (-2.0f, 3.0f) },
        { "half opacity", [] (juce::Graphics& g) { g.setOpacity (0.5f); }, {} },
        { "half opacity under a path clip",
          [&ellipse] (juce::Graphics& g)
          {
              g.reduceClipRegion (ellipse);
              g.setOpacity (0.7f);
          },
          juce::AffineTransform::translation (5.0f, 6.0f) },
        { "fully transparent", [] (juce::Graphics& g) { g.setOpacity (0.0f); }, {} },
        // Resampled, as a graph's capped image is when the graph is larger.
        { "stretched to twice its size", [] (juce::Graphics&) {}, juce::AffineTransform::scale (2.0f) },
        { "stretched unevenly and moved", [] (juce::Graphics&) {},
          juce::AffineTransform::scale (1.275f, 1.113f).translated (-3.3f, 2.6f) },
        { "shrunk", [] (juce::Graphics&) {}, juce::AffineTransform::scale (0.71f, 0.83f) },
        { "moved by half a pixel", [] (juce::Graphics&) {}, juce::AffineTransform::translation (10.5f, 3.25f) },
        { "stretched under a path clip at 0.6 opacity",
          [&ellipse] (juce::Graphics& g)
          {
              g.reduceClipRegion (ellipse);
              g.setOpacity (0.6f);
          },
          juce::AffineTransform::scale (1.4f) },
        { "rotated", [] (juce::Graphics&) {}, juce::AffineTransform::rotation (0.3f, 60.0f, 40.0f) },
    };

    for (const auto& c : cases)
    {
        // Seed 3 gives a varied, partly transparent background, so blending onto translucent
        // destination pixels is compared as well.
        auto expected = pattern (w, h, 3);
        {
            juce::Graphics g (expected);
            c.prepare (g);
            g.drawImageTransformed (layer, c.place);
        }

        auto actual = pattern (w, h, 3);
        {
            juce::Graphics g (actual);
            c.prepare (g);
            // ASSERT rather than EXPECT: if ImageBlit refuses a case, actual holds only the
            // background and the pixel comparison would say nothing useful.
            ASSERT_TRUE (ImageBlit::drawImageTransformed (g, layer, c.place)) << c.name;
        }

        expectSamePixels (expected, actual, c.name);
    }
}

TEST (ImageBlit, LeavesToTheRendererWhatItDoesNotMatch)
{
    const auto layer = pattern (60, 40, 9);
    // The RGB copy has no alpha channel, which gives the first format the blit must refuse.
    const auto rgbLayer = layer.convertedToFormat (juce::Image::RGB);

    struct Refusal
    {
        const char* name;
        const juce::Image* image;
        juce::Image::PixelFormat target;
        juce::AffineTransform place;
    };
    // Each row refuses for one reason. The first two use the identity transform, so only their
    // format differs; the third is an ARGB onto ARGB draw whose 1.5 scale needs resampling at low
    // quality.
    const Refusal refusals[] = {
        { "an RGB image", &rgbLayer, juce::Image::ARGB, {} },
        { "onto an RGB image", &layer, juce::Image::RGB, {} },
        { "resampled at the low quality", &layer, juce::Image::ARGB, juce::AffineTransform::scale (1.5f) },
    };

    for (const auto& r : refusals)
    {
        juce::Image target (r.target, 80, 50, true);
        // The untouched copy proves that a refusal draws nothing at all, not just that it returns
        // false.
        const auto before = target.createCopy();
        juce::Graphics g (target);
        // Low quality is set for every row, but only the scaled row resamples, so only that row
        // depends on it.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        EXPECT_FALSE (ImageBlit::drawImageTransformed (g, *r.image, r.place)) << r.name;
        expectSamePixels (before, target, r.name);
    }
}
