// Colour-shifting panels, paced repaints, edge fades and the sheen.

#include "services/MySharedData.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/EdgeFadeFilter.h"
#include "ui/PixelBlend.h"
#include "ui/StyleSheet.h"
#include "ui/SyncRepaintComponent.h"
#include "ui/SyncRepaintProxy.h"
#include "ui/UiDrawing.h"
#include "ui/UiSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
using orvane::test::haveWindowSystem;

/** A panel that paints its shifted panel colour, holding nested panels. */
struct ShiftedPanel : ColorShiftingComponent
{
    void paint (juce::Graphics& g) override
    {
        shiftColours();
        ++paints;
        g.fillAll (findColour (StyleSheet::panelColourId));
    }

    int paints = 0;
};

class ColourShift : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The plain parent carries a look of its own: a known seed.
        style.setSeedColour (juce::Colour (0xff2a6f97));
        root.setLookAndFeel (&style);
        root.setSize (300, 200);
    }

    void TearDown() override { root.setLookAndFeel (nullptr); }

    StyleSheet style;
    juce::Component root;
};

TEST_F (ColourShift, EachLevelTurnsSaturatesAndDarkens)
{
    ShiftedPanel one, two;
    root.addAndMakeVisible (one);
    one.addAndMakeVisible (two);

    one.shiftColours();
    two.shiftColours();

    const auto base = style.findColour (StyleSheet::panelColourId);
    const auto levelOne = one.findColour (StyleSheet::panelColourId);
    const auto levelTwo = two.findColour (StyleSheet::panelColourId);

    EXPECT_NEAR (levelOne.getHue(), base.getHue() + 0.02f, 0.01f);
    EXPECT_NEAR (levelTwo.getHue(), base.getHue() + 0.04f, 0.01f);
    EXPECT_NEAR (levelTwo.getBrightness(), base.getBrightness() * 0.9025f, 0.01f);
    EXPECT_NEAR (levelTwo.getSaturation(), juce::jmin (1.0f, base.getSaturation() * 1.0201f), 0.02f);

    // Every listed id shifts, and the stock widgets' ids follow the text.
    for (int id : { StyleSheet::seedColourId, StyleSheet::highlightColourId, StyleSheet::backgroundColourId,
                    StyleSheet::contrastColourId, StyleSheet::deepColourId, StyleSheet::accentGlazeColourId,
                    StyleSheet::accentLightColourId, StyleSheet::textColourId, StyleSheet::textAltColourId })
        EXPECT_EQ (one.findColour (id), one.shift (style.findColour (id))) << id;

    EXPECT_EQ (one.findColour (juce::Label::textColourId), one.findColour (StyleSheet::textColourId));
    EXPECT_EQ (one.findColour (juce::TextEditor::backgroundColourId), one.findColour (StyleSheet::backgroundColourId));
    EXPECT_EQ (one.findColour (juce::TextEditor::highlightedTextColourId), one.findColour (StyleSheet::textAltColourId));
    EXPECT_TRUE (one.findColour (juce::Label::outlineColourId).isTransparent());
}

TEST_F (ColourShift, ShiftsOnceUntilTheParentChangesAndNeverWithoutAParent)
{
    ShiftedPanel alone;
    alone.setLookAndFeel (&style);
    alone.shiftColours();
    EXPECT_FALSE (alone.isColourSpecified (StyleSheet::seedColourId));
    alone.setLookAndFeel (nullptr);

    ShiftedPanel child;
    root.addAndMakeVisible (child);
    child.shiftColours();

    // Painting again finds the seed colour already derived: nothing changes,
    // not even a colour set in between.
    child.setColour (StyleSheet::panelColourId, juce::Colours::hotpink);
    child.shiftColours();
    EXPECT_EQ (child.findColour (StyleSheet::panelColourId), juce::Colours::hotpink);

    // A new seed upstream: the next shift re-derives everything.
    style.setSeedColour (juce::Colour (0xff973f2a));
    child.shiftColours();
    EXPECT_EQ (child.findColour (StyleSheet::panelColourId), child.shift (style.findColour (StyleSheet::panelColourId)));
}

TEST_F (ColourShift, NestedPanelsOnScreenShowTheHueDrift)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // Five panels, each inset in its parent, in a real window.
    juce::OwnedArray<ShiftedPanel> panels;
    juce::Component* parent = &root;
    for (int level = 0; level < 5; ++level)
    {
        auto* p = panels.add (new ShiftedPanel());
        parent->addAndMakeVisible (p);
        p->setBounds (parent == &root ? juce::Rectangle<int> (0, 0, 300, 200) : juce::Rectangle<int> (20, 12, parent->getWidth() - 40, parent->getHeight() - 24));
        parent = p;
    }

    orvane::test::TestWindow window (root);
    ASSERT_TRUE (window.waitUntilShowing());
    const auto shot = orvane::test::saveSnapshot (root, "nested-panels");

    // Sample each level on the left edge of its band: the hue steps by 0.02.
    float previousHue = -1.0f;
    for (int level = 0; level < 5; ++level)
    {
        const auto pixel = shot.getPixelAt (10 + 20 * level, 100);
        if (previousHue >= 0.0f)
        {
            EXPECT_NEAR (pixel.getHue() - previousHue, 0.02f, 0.012f) << "level " << level;
        }
        previousHue = pixel.getHue();
    }
    EXPECT_LT (shot.getPixelAt (90, 100).getBrightness(), shot.getPixelAt (10, 100).getBrightness());
}

//==============================================================================
/** Counts its paints; paced by the vertical blank. */
struct PacedView : SyncRepaintComponent
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }

    bool hasNewFrame() override { return fresh; }

    std::atomic<int> paints { 0 };
    bool fresh = true;
};

TEST (SyncRepaint, AtMostFortyPerSecondOnlyWhileEnabledAndOnlyWithSomethingNew)
{
    PacedView view;

    view.handleVerticalBlank (10.0);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 10.0);
    view.handleVerticalBlank (10.02); // two blanks 0.02 s apart: one repaint
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 10.0);
    view.handleVerticalBlank (10.025);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 10.025);

    // A 240 Hz display still gives at most 40 a second.
    int repaints = 0;
    double last = view.getLastRepaintTime();
    for (int i = 1; i <= 240; ++i)
    {
        view.handleVerticalBlank (11.0 + i / 240.0);
        if (view.getLastRepaintTime() != last)
            ++repaints, last = view.getLastRepaintTime();
    }
    EXPECT_LE (repaints, 40);
    EXPECT_GE (repaints, 30);

    // Nothing new to show: no repaint however long it waits; the first blank
    // after something changed repaints at once.
    view.fresh = false;
    view.handleVerticalBlank (15.0);
    view.handleVerticalBlank (16.0);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), last);
    view.fresh = true;
    view.handleVerticalBlank (16.001);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), 16.001);
    last = view.getLastRepaintTime();

    view.setEnabled (false);
    view.handleVerticalBlank (20.0);
    EXPECT_DOUBLE_EQ (view.getLastRepaintTime(), last);
}

TEST (SyncRepaint, TheProxyStopsWhileGraphPaintingIsOff)
{
    auto shared = getSharedData();
    juce::Component target;
    SyncRepaintProxy proxy (target);

    proxy.handleVerticalBlank (5.0);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 5.0);

    UiSession::get (*shared).noGraphPainting = true;
    proxy.handleVerticalBlank (6.0);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 5.0);
    UiSession::get (*shared).noGraphPainting = false;

    target.setEnabled (false);
    proxy.handleVerticalBlank (7.0);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 5.0);

    target.setEnabled (true);
    proxy.handleVerticalBlank (7.01);
    EXPECT_DOUBLE_EQ (proxy.getLastRepaintTime(), 7.01);
}

TEST (SyncRepaint, OnScreenTheDisplayDrivesPacedRepaints)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    PacedView view;
    view.setSize (200, 120);
    orvane::test::TestWindow window (view);
    ASSERT_TRUE (window.waitUntilShowing());

    // The vertical blank keeps repainting the view on its own; the count over
    // the measured time never exceeds the rate (load only lowers it).
    const int before = view.paints.load();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return view.paints.load() >= before + 10; }, 20000));
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
    EXPECT_LE (view.paints.load() - before, (int) (40.0 * elapsedSeconds) + 2);
}

TEST (ReadyToRepaint, OnlyOnScreenWithTheEditorShowingAndNotEmpty)
{
    auto shared = getSharedData();
    ShiftedPanel panel;
    panel.setSize (100, 50);
    EXPECT_FALSE (panel.isReadyToRepaint()) << "not in a window";

    if (! haveWindowSystem())
        GTEST_SKIP() << "the rest needs a display (run under xvfb-run)";

    juce::Component host;
    host.setSize (200, 100);
    host.addAndMakeVisible (panel);
    orvane::test::TestWindow window (host);
    ASSERT_TRUE (window.waitUntilShowing());
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([] { return juce::Time::getApproximateMillisecondCounter() > 500; }, 5000));

    UiSession::get (*shared).editorShowing = false;
    EXPECT_FALSE (panel.isReadyToRepaint()) << "editor not showing";
    UiSession::get (*shared).editorShowing = true;
    EXPECT_TRUE (panel.isReadyToRepaint());
    panel.setSize (0, 50);
    EXPECT_FALSE (panel.isReadyToRepaint()) << "empty";
    UiSession::get (*shared).editorShowing = false;
}

//==============================================================================
TEST (EdgeFade, FadeWidthMaskAndPixels)
{
    EXPECT_EQ (EdgeFadeFilter::getFadeWidth (100, 50, 0.03f), 1);
    EXPECT_EQ (EdgeFadeFilter::getFadeWidth (2000, 2000, 0.03f), 40);
    EXPECT_EQ (EdgeFadeFilter::getFadeWidth (400, 300, 0.03f), 9);

    // The source: opaque in the middle, clear at the corner, fading at the rim.
    const auto source = EdgeFadeFilter::getEdgeMaskSource();
    ASSERT_EQ (source.getWidth(), 128);
    EXPECT_EQ (source.getPixelAt (64, 64).getAlpha(), 255);
    EXPECT_EQ (source.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_GT (source.getPixelAt (64, 5).getAlpha(), 0);
    EXPECT_LT (source.getPixelAt (64, 5).getAlpha(), source.getPixelAt (64, 14).getAlpha());

    // Applied to a flat opaque image: each pixel scaled by (mask + 1) / 256.
    EdgeFadeFilter fade;
    juce::Image image (juce::Image::ARGB, 400, 300, false);
    image.clear (image.getBounds(), juce::Colour (0xffc08040));
    juce::Image out (juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g (out);
        fade.applyEffect (image, g, 1.0f, 1.0f);
    }
    const auto& mask = fade.getMask();

    for (auto pt : { juce::Point<int> (0, 0), juce::Point<int> (200, 150), juce::Point<int> (200, 1), juce::Point<int> (3, 150),
                     juce::Point<int> (399, 299), juce::Point<int> (6, 6) })
    {
        const auto m = (unsigned) mask.getPixelAt (pt.x, pt.y).getAlpha();
        const auto px = out.getPixelAt (pt.x, pt.y);
        const auto expectedAlpha = m == 0 ? 0u : (m == 255 ? 255u : (255u * (m + 1)) >> 8);
        EXPECT_NEAR ((int) px.getAlpha(), (int) expectedAlpha, 1) << pt.toString();
    }
    EXPECT_EQ (out.getPixelAt (200, 150), juce::Colour (0xffc08040));
    EXPECT_EQ (out.getPixelAt (0, 0).getAlpha(), 0);

    // The mask is kept while the size stays.
    const auto* before = mask.getPixelData();
    {
        juce::Graphics g (out);
        fade.applyEffect (image, g, 1.0f, 1.0f);
    }
    EXPECT_EQ (fade.getMask().getPixelData(), before);
}

TEST (EdgeFade, ADrawingShiftedByItsFractionIsCopiedOntoWholePixels)
{
    // Contexts as a component's effect gets them: placed at a fraction of a
    // pixel (at some scale), then scaled back to the image's own pixels.
    struct Case { float scale, x, y; };
    const Case cases[] = { { 1.0f, 10.25f, 20.625f }, { 1.37f, 13.7f, 41.1f }, { 1.0f, -3.5f, 7.75f }, { 2.0f, 8.0f, 6.0f } };

    juce::Random random (7);
    juce::Image source (juce::Image::ARGB, 200, 150, true);
    source.clear (source.getBounds(), juce::Colour (0xff203040));
    {
        // Pixels no resampling would leave as they are.
        const juce::Image::BitmapData data (source, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
                reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y))[x].setARGB (255, (juce::uint8) random.nextInt (256),
                                                                                          (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256));
    }

    for (const auto& c : cases)
    {
        const auto where = juce::String (c.scale) + " at " + juce::String (c.x) + ", " + juce::String (c.y);
        EdgeFadeFilter fade;
        juce::Image out (juce::Image::ARGB, 400, 300, true);

        const auto composite = [&]
        {
            out.clear (out.getBounds());
            juce::Graphics g (out);
            g.addTransform (juce::AffineTransform::scale (c.scale).translated (c.x, c.y));
            g.addTransform (juce::AffineTransform::scale (1.0f / c.scale));
            auto image = source.createCopy();
            fade.applyEffect (image, g, c.scale, 1.0f);
        };

        // The first composite tells where it fell.
        composite();
        const juce::Point<float> fraction (c.x - std::floor (c.x), c.y - std::floor (c.y));
        EXPECT_NEAR (fade.getDeviceFraction().x, fraction.x, 1.0e-3f) << where;
        EXPECT_NEAR (fade.getDeviceFraction().y, fraction.y, 1.0e-3f) << where;

        // Drawn shifted by that fraction, the image is copied unchanged with
        // its origin on the whole pixel below the place, where the shifted
        // drawing then sits at the place itself.
        fade.setSubpixelOffset (fade.getDeviceFraction());
        composite();
        EXPECT_EQ (fade.getDeviceFraction(), fade.getSubpixelOffset()) << where;

        const int x0 = (int) std::floor (c.x), y0 = (int) std::floor (c.y);
        const auto& mask = fade.getMask();
        int compared = 0, different = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
                if (mask.getPixelAt (x, y).getAlpha() == 255 && out.getBounds().contains (x0 + x, y0 + y))
                {
                    ++compared;
                    different += out.getPixelAt (x0 + x, y0 + y) != source.getPixelAt (x, y) ? 1 : 0;
                }

        EXPECT_GT (compared, 150 * 100) << where;
        EXPECT_EQ (different, 0) << where;
    }
}

/** Premultiplied ARGB pixels of every kind: clear, opaque, faint, and
    random ones (channels never above alpha). */
juce::Image randomPremultiplied (int w, int h, juce::Random& random)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));

        for (int x = 0; x < w; ++x)
        {
            const int kind = random.nextInt (4);
            const auto a = (juce::uint8) (kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? random.nextInt (14) : random.nextInt (256));
            const auto channel = [&] { return (juce::uint8) (a == 0 ? 0 : random.nextInt (a + 1)); };
            line[x].setARGB (a, channel(), channel(), channel());
        }
    }

    return image;
}

TEST (PixelBlend, RunsMatchTheRenderersPixelBlendExactly)
{
    juce::Random random (42);

    // Widths around the four-pixel steps, so that both the wide and the
    // single-pixel paths are covered.
    for (int n : { 1, 3, 4, 5, 17, 64 })
    {
        const auto bottom = randomPremultiplied (n, 1, random);
        const auto middle = randomPremultiplied (n, 1, random);
        const auto top = randomPremultiplied (n, 1, random);

        const juce::Image::BitmapData b (bottom, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData m (middle, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData t (top, juce::Image::BitmapData::readOnly);
        const auto* pb = reinterpret_cast<const juce::PixelARGB*> (b.data);
        const auto* pm = reinterpret_cast<const juce::PixelARGB*> (m.data);
        const auto* pt = reinterpret_cast<const juce::PixelARGB*> (t.data);

        std::vector<juce::PixelARGB> two ((size_t) n), three ((size_t) n);
        PixelBlend::blendRun (two.data(), pb, pm, n);
        PixelBlend::blendRun3 (three.data(), pb, pm, pt, n);

        for (int i = 0; i < n; ++i)
        {
            auto expected = pb[i];
            expected.blend (pm[i]);
            EXPECT_EQ (two[(size_t) i].getNativeARGB(), expected.getNativeARGB()) << n << " @ " << i;
            expected.blend (pt[i]);
            EXPECT_EQ (three[(size_t) i].getNativeARGB(), expected.getNativeARGB()) << n << " @ " << i;
        }
    }
}

TEST (EdgeFade, LayersHandedToTheFadeGiveWhatDrawingThemWouldHave)
{
    // What a canvas would get by drawing its frame first, then its own
    // drawing, its grid and its sheen last, with the rim rule after, against
    // the same with the frame, grid and sheen handed to the fade.
    juce::Random random (7);
    const int w = 203, h = 101;
    const auto frame = randomPremultiplied (w, h, random);
    const auto drawing = randomPremultiplied (w, h, random);
    const auto grid = randomPremultiplied (w, h, random);
    const auto sheen = randomPremultiplied (w, h, random);

    for (int layers = 0; layers < 8; ++layers)
    {
        const bool withFrame = (layers & 1) != 0, withGrid = (layers & 2) != 0, withSheen = (layers & 4) != 0;

        juce::Image expected (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (expected);
            if (withFrame)
                g.drawImageAt (frame, 0, 0);
            g.drawImageAt (drawing, 0, 0);
            if (withGrid)
                g.drawImageAt (grid, 0, 0);
            if (withSheen)
                g.drawImageAt (sheen, 0, 0);
        }

        EdgeFadeFilter reference;
        juce::Image wanted (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (wanted);
            reference.applyEffect (expected, g, 1.0f, 1.0f);
        }

        EdgeFadeFilter fade;
        fade.setUnderlay (withFrame ? &frame : nullptr);
        fade.setInnerOverlay (withGrid ? &grid : nullptr);
        fade.setOverlay (withSheen ? &sheen : nullptr);
        auto source = drawing.createCopy();
        juce::Image got (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (got);
            fade.applyEffect (source, g, 1.0f, 1.0f);
        }

        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += got.getPixelAt (x, y) != wanted.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "frame " << withFrame << ", grid " << withGrid << ", sheen " << withSheen;
    }

    // A last layer of another size is left out rather than misplaced.
    {
        EdgeFadeFilter fade;
        const juce::Image small (juce::Image::ARGB, 10, 10, true);
        fade.setOverlay (&small);
        auto source = drawing.createCopy();
        juce::Image got (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (got);
            fade.applyEffect (source, g, 1.0f, 1.0f);
        }
        EXPECT_EQ (got.getPixelAt (100, 50), drawing.getPixelAt (100, 50));
    }

    // A grid made for another size still shows, stretched over the image.
    {
        EdgeFadeFilter fade;
        juce::Image opaqueGrid (juce::Image::ARGB, 20, 10, true);
        opaqueGrid.clear (opaqueGrid.getBounds(), juce::Colours::red);
        fade.setInnerOverlay (&opaqueGrid);
        auto source = drawing.createCopy();
        juce::Image got (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (got);
            fade.applyEffect (source, g, 1.0f, 1.0f);
        }
        EXPECT_EQ (got.getPixelAt (100, 50), juce::Colour (juce::Colours::red));
    }
}

TEST (Sheen, AFaintOverlayThatKeepsWhatIsUnderIt)
{
    ShiftedPanel panel;
    StyleSheet style;
    panel.setLookAndFeel (&style);
    panel.setSize (200, 100);

    juce::Image image (juce::Image::ARGB, 200, 100, false);
    image.clear (image.getBounds(), juce::Colours::grey);
    {
        juce::Graphics g (image);
        paintSheen (g, panel);
    }

    // At most 5 % of any colour is laid over.
    for (auto pt : { juce::Point<int> (0, 0), juce::Point<int> (100, 50), juce::Point<int> (199, 99) })
        EXPECT_NEAR (image.getPixelAt (pt.x, pt.y).getRed(), juce::Colours::grey.getRed(), 13) << pt.toString();

    panel.setLookAndFeel (nullptr);
}
} // namespace
