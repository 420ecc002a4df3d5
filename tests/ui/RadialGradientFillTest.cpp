// The graph's radial glow fill against the renderer's own fillPath: the same
// pixels, bit for bit, over a table of paths, gradients, transforms and
// clips, and a refusal (nothing drawn) where it cannot match.

#include "ui/RadialGradientFill.h"

#include "support/ui/SamePixels.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using orvane::test::expectSamePixels;

/** A premultiplied background with every channel varying, so that each blend
    has something to blend over. */
juce::Image background (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x80204060), 0.0f, 0.0f, juce::Colour (0xf0a0c010),
                                             (float) w, (float) h, false));
    g.fillAll();
    g.setColour (juce::Colour (0x6010f0e0));
    g.fillEllipse (0.1f * (float) w, 0.2f * (float) h, 0.5f * (float) w, 0.7f * (float) h);
    return image;
}

/** A band's glow as the graph draws it: centre above (or on) the top edge at
    the handle, fading to nothing at the bottom. */
juce::ColourGradient glowGradient (float x, float top, float bottom, juce::Colour c)
{
    // With isRadial true, the second point only sets the radius, the distance from (x, top) to (x,
    // bottom), so the glow is a circle centred at the handle with radius bottom minus top; e.g.
    // top -12 and bottom 461 give radius 473.
    juce::ColourGradient glow (c.withAlpha (0.4f), x, top, c.withAlpha (0.0f), x, bottom, true);
    // The stops at 0.33 and 0.66 split the ramp into three segments of different slope, so the
    // fill must interpolate across several stops and not just two end colours.
    glow.addColour (0.33, c.withAlpha (0.3f));
    glow.addColour (0.66, c.withAlpha (0.075f));
    return glow;
}

/** A bell-shaped band curve closed along the zero line. */
juce::Path bellPath (float w, float zero, float peak, float centre, float width)
{
    juce::Path p;
    p.startNewSubPath (0.0f, zero);
    // Samples every 3 pixels; the last sample can fall short of w by less than 3, and the lineTo
    // after the loop still ends the curve at w before closing.
    for (float x = 0.0f; x <= w; x += 3.0f)
    {
        const float u = (x - centre) / width;
        // Height is peak at u = 0 and half of it where u = ±1, i.e. width pixels either side of
        // centre; a negative peak, as in the whole-pixel case, bends the curve below the zero
        // line.
        p.lineTo (x, zero - peak / (1.0f + u * u));
    }
    p.lineTo (w, zero);
    p.closeSubPath();
    return p;
}

juce::Path starPath (float cx, float cy, float r)
{
    juce::Path p;
    // Seven points alternating between radii 0.3 r and r give sharp inner corners and thin spikes,
    // so edge coverage varies a lot along the outline.
    p.addStar ({ cx, cy }, 7, r * 0.3f, r, 0.2f);
    return p;
}

// One table row: image size, a transform added after the clip, and path and gradient built from
// the image's width and height; the clip defaults to doing nothing.
struct Case
{
    const char* name;
    int width, height;
    juce::AffineTransform transform;
    std::function<juce::Path (float, float)> path;
    std::function<juce::ColourGradient (float, float)> gradient;
    std::function<void (juce::Graphics&)> clip = [] (juce::Graphics&) {};
};

} // namespace

TEST (RadialGradientFill, DrawsTheRenderersOwnPixels)
{
    const auto teal = juce::Colour (0xff30d0b0), rose = juce::Colour (0xffe04070);

    const Case cases[] = {
        { "glow at the design size",
          816,
          461,
          {},
          [] (float w, float h) { return bellPath (w, 0.6f * h, 0.5f * h, 0.3f * w, 40.0f); },
          [teal] (float w, float h) { return glowGradient (0.3f * w, -12.0f, h, teal); } },
        { "glow, whole-pixel move", 300, 170, juce::AffineTransform::translation (3.0f, -2.0f),
          [] (float w, float h) { return bellPath (w, 0.5f * h, -0.3f * h, 0.7f * w, 25.0f); },
          [rose] (float w, float h) { return glowGradient (0.7f * w, 0.0f, h, rose); } },
        { "glow, fractional move", 301, 173, juce::AffineTransform::translation (0.37f, 0.61f),
          [] (float w, float h) { return bellPath (w, 0.55f * h, 0.45f * h, 0.45f * w, 12.0f); },
          [teal] (float w, float h) { return glowGradient (0.45f * w + 0.3f, -40.5f, h, teal); } },
        { "small radius inside (edge of the gradient crossed)", 160, 120,
          juce::AffineTransform::translation (-5.25f, 7.5f),
          [] (float w, float h) { return starPath (0.5f * w, 0.5f * h, 0.45f * h); },
          [] (float w, float h)
          {
              // The radius is the length of (0.2 h, 0.1 h), about 0.224 h; with h 120 that is
              // about 26.8 px while the star reaches 54 px, so much of the star lies past the last
              // stop.
              juce::ColourGradient g (juce::Colours::yellow, 0.5f * w, 0.5f * h, juce::Colours::blue.withAlpha (0.5f),
                                      0.5f * w + 0.2f * h, 0.5f * h + 0.1f * h, true);
              g.addColour (0.5, juce::Colours::red.withAlpha (0.8f));
              return g;
          } },
        { "thin slivers and a path partly off the image", 97, 61, juce::AffineTransform::translation (0.5f, 0.25f),
          [] (float w, float h)
          {
              juce::Path p;
              // Runs from -0.3 w to 1.3 w, so the path spills past both side edges.
              p.addEllipse (-0.3f * w, 0.2f * h, 1.6f * w, 0.9f * h);
              // Only 0.4 px tall, and the triangle is 3 px tall, giving slivers with partial
              // coverage only.
              p.addRectangle (0.1f * w, 0.1f * h, 0.6f * w, 0.4f);
              p.addTriangle (0.0f, 0.0f, w, 1.5f, 0.0f, 3.0f);
              return p;
          },
          [rose] (float w, float h) { return glowGradient (0.9f * w, -3.0f, 2.0f * h, rose); } },
        { "glow under a rectangle and a path clip", 240, 150, juce::AffineTransform::translation (2.0f, 1.0f),
          [] (float w, float h) { return bellPath (w, 0.7f * h, 0.6f * h, 0.5f * w, 30.0f); },
          [teal] (float w, float h) { return glowGradient (0.5f * w, -8.0f, h, teal); },
          [] (juce::Graphics& g)
          {
              g.reduceClipRegion (20, 10, 180, 120);
              juce::Path hole;
              hole.addEllipse (30.5f, 20.25f, 150.0f, 90.0f);
              g.reduceClipRegion (hole);
          } },
    };

    // Both images get the same background, clip and transform in the same order, so any difference
    // can only come from the fill call.
    for (const auto& c : cases)
    {
        const float w = (float) c.width, h = (float) c.height;
        const auto path = c.path (w, h);
        const auto gradient = c.gradient (w, h);

        auto expected = background (c.width, c.height);
        {
            // Scoped so the Graphics is destroyed before the image is compared.
            juce::Graphics g (expected);
            c.clip (g);
            g.addTransform (c.transform);
            g.setGradientFill (gradient);
            g.fillPath (path);
        }

        auto actual = background (c.width, c.height);
        {
            juce::Graphics g (actual);
            c.clip (g);
            g.addTransform (c.transform);
            // ASSERT stops the test at the first refusal, since a refused case would leave the
            // image unfilled and the pixel comparison would be meaningless.
            ASSERT_TRUE (RadialGradientFill::fillPath (g, path, gradient)) << c.name;
        }

        expectSamePixels (expected, actual, c.name);
    }
}

TEST (RadialGradientFill, LeavesToTheRendererWhatItCannotMatch)
{
    const auto path = bellPath (200.0f, 80.0f, 50.0f, 90.0f, 20.0f);
    const auto radial = glowGradient (90.0f, -5.0f, 120.0f, juce::Colours::aquamarine);
    auto linear = radial;
    // Same points and stops with only isRadial flipped, so the gradient kind alone is what is
    // refused.
    linear.isRadial = false;

    struct Refusal
    {
        const char* name;
        juce::Image::PixelFormat format;
        juce::AffineTransform transform;
        const juce::ColourGradient* gradient;
    };
    // Each row changes one thing from an accepted setup: gradient kind, a scale, a rotation, or a
    // pixel format without alpha.
    const Refusal refusals[] = {
        { "linear gradient", juce::Image::ARGB, {}, &linear },
        { "scaled", juce::Image::ARGB, juce::AffineTransform::scale (2.0f), &radial },
        { "rotated", juce::Image::ARGB, juce::AffineTransform::rotation (0.1f), &radial },
        { "RGB image", juce::Image::RGB, {}, &radial },
    };

    for (const auto& r : refusals)
    {
        juce::Image image (r.format, 200, 120, true);
        // createCopy makes a separate image, so later drawing into image cannot alter it.
        const auto before = image.createCopy();
        juce::Graphics g (image);
        g.addTransform (r.transform);
        EXPECT_FALSE (RadialGradientFill::fillPath (g, path, *r.gradient)) << r.name;
        // Checks that a false return comes with no pixel written.
        expectSamePixels (before, image, r.name);
    }
}
