// The icon set: colours and stroke widths, recolouring with the seed, random
// icons, kept boxes, copies; and a contact sheet of all 105 icons at two seeds.

#include "support/ui/UiTestSupport.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;

juce::Colour solid (const juce::FillType& fill)
{
    return fill.isColour() ? fill.colour : juce::Colour();
}

/** Draws every icon of `style` in a numbered grid on the background colour. */
juce::Image contactSheet (StyleSheet& style)
{
    constexpr int columns = 15, cell = 72;
    const int rows = (FrameworkIcons::numIcons + columns - 1) / columns;
    juce::Image sheet (juce::Image::ARGB, columns * cell, rows * cell, true);
    juce::Graphics g (sheet);
    g.fillAll (style.findColour (StyleSheet::backgroundColourId));
    g.setFont (juce::Font (style.getTypefaces()->regular).withHeight (11.0f));

    for (int i = 0; i < FrameworkIcons::numIcons; ++i)
    {
        const juce::Rectangle<int> box ((i % columns) * cell, (i / columns) * cell, cell, cell);
        g.setColour (style.findColour (StyleSheet::panelColourId));
        g.fillRect (box.reduced (2));
        g.setColour (style.findColour (StyleSheet::textColourId).withAlpha (0.6f));
        g.drawText (juce::String (i), box.reduced (4).removeFromTop (12), juce::Justification::topLeft);
        style.icons[i].drawWithin (g, box.reduced (16).withTrimmedTop (4).toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    return sheet;
}

TEST (IconSet, ContactSheetAtTwoSeeds)
{
    StyleSheet style;

    for (int i = 0; i < FrameworkIcons::numIcons; ++i)
        EXPECT_FALSE (style.icons[i].getPath().isEmpty()) << "icon " << i;

    orvane::test::savePng (contactSheet (style), "icons-default-seed");
    style.setSeedColour (juce::Colour (0xffe0b060));
    orvane::test::savePng (contactSheet (style), "icons-light-amber-seed");
}

TEST (IconSet, StrokeWidthsAndColoursFollowTheTable)
{
    StyleSheet style;
    const auto text = style.getPalette()[8];

    struct Row
    {
        int icon;
        float width;
        Colour stroke, fill;
    };
    const Colour transparent = Colours::transparentBlack;
    const Row rows[] = {
        { 0, 1.0f, Colours::grey, transparent },
        { 1, 1.0f, Colours::gold, transparent },
        { 2, 2.0f, Colours::lightblue, Colours::lightblue.withAlpha (0.3f) },
        { 8, 3.0f, Colours::green, Colours::darkgreen },
        { 14, 3.0f, Colours::red, transparent },
        { 19, 1.0f, Colours::white, transparent },
        { 20, 1.5f, Colours::white, transparent },
        { 24, 6.0f, text, Colours::black },
        { 27, 3.0f, Colours::yellowgreen, transparent },
        { 32, 3.0f, Colours::red, transparent },
        { 40, 1.0f, text, transparent },
        { 41, 4.0f, Colours::grey, transparent },
        { 42, 4.0f, Colours::gold, transparent },
        { 45, 1.5f, Colours::lightblue, transparent },
        { 46, 2.0f, Colours::grey, Colours::grey.withAlpha (0.33f) },
        { 53, 2.0f, Colours::grey.withAlpha (0.6f), transparent },
        { 56, 2.0f, Colours::lightblue, transparent },
        { 58, 1.0f, Colours::lightgreen, transparent },
        { 59, 1.5f, Colours::salmon, Colours::salmon.withBrightness (0.5f) },
        { 60, 1.0f, Colours::lightgrey, transparent },
        { 61, 0.0f, Colours::black, text },
        { 64, 1.5f, Colours::white, transparent },
        { 66, 1.33f, Colours::gold, Colours::gold.withAlpha (0.5f) },
        { 67, 1.2f, Colours::silver, transparent },
        { 68, 2.0f, Colours::gold, Colours::gold.withAlpha (0.5f) },
        { 69, 1.5f, Colours::white, transparent },
        { 70, 0.0f, Colours::black, Colours::white },
        { 76, 0.0f, Colours::black, Colours::green },
        { 78, 1.0f, Colours::white, transparent },
        { 84, 1.0f, Colours::orange, transparent },
        { 85, 2.0f, Colours::lightgrey, transparent },
        { 86, 0.0f, Colours::black, Colours::black },
        { 87, 1.5f, Colours::white, transparent },
        { 89, 1.2f, Colours::grey, Colours::grey.withAlpha (0.6f) },
        { 90, 1.75f, Colours::lightblue.withMultipliedBrightness (1.2f), transparent },
        { 91, 4.0f, Colours::lightgreen, transparent },
        { 92, 1.0f, Colours::lightgreen, Colours::green },
        { 93, 1.0f, Colours::lightgrey.withAlpha (0.8f), transparent },
        { 94, 1.0f, Colours::lightblue, transparent },
    };

    for (const auto& row : rows)
    {
        const auto& icon = style.icons[row.icon];
        EXPECT_FLOAT_EQ (icon.getStrokeType().getStrokeThickness(), row.width) << "icon " << row.icon;
        if (row.width > 0.0f)
        {
            EXPECT_EQ (solid (icon.getStrokeFill()), row.stroke) << "icon " << row.icon;
        }
        EXPECT_EQ (solid (icon.getFill()), row.fill) << "icon " << row.icon;
    }

    // The chain link is stroked with curved joints and rounded ends.
    EXPECT_EQ (style.icons[90].getStrokeType().getJointStyle(), juce::PathStrokeType::curved);
    EXPECT_EQ (style.icons[90].getStrokeType().getEndStyle(), juce::PathStrokeType::rounded);

    // Gradients: the swap arrows, the colour square, the filter types.
    EXPECT_TRUE (style.icons[35].getStrokeFill().isGradient());
    EXPECT_TRUE (style.icons[88].getFill().isGradient());
    EXPECT_TRUE (style.icons[88].getStrokeFill().isGradient());
    for (int i = 95; i <= 104; ++i)
    {
        ASSERT_TRUE (style.icons[i].getStrokeFill().isGradient()) << i;
        const auto& stroke = *style.icons[i].getStrokeFill().gradient;
        EXPECT_EQ (stroke.getColourAtPosition (0.0).getAlpha(), 0) << i;
        const auto middle = stroke.getColourAtPosition (0.5);
        EXPECT_NEAR (middle.getRed(), text.getRed(), 3) << i;
        EXPECT_NEAR (middle.getFloatAlpha(), text.getFloatAlpha(), 0.01f) << i;
        EXPECT_NEAR (style.icons[i].getFill().gradient->getColourAtPosition (0.5).getFloatAlpha(), 0.33f, 0.01f) << i;
    }
}

/** What a seed change may alter of an icon: its colours and gradients. */
juce::String colourSignature (const juce::DrawablePath& icon)
{
    const auto fillText = [] (const juce::FillType& f)
    {
        if (f.isColour())
            return f.colour.toString();
        if (f.isGradient())
        {
            juce::String s;
            for (int i = 0; i < f.gradient->getNumColours(); ++i)
                s << f.gradient->getColour (i).toString() << ",";
            return s;
        }
        return juce::String ("?");
    };

    return fillText (icon.getFill()) + "/" + fillText (icon.getStrokeFill());
}

TEST (IconSet, ASeedChangeRecoloursOnlyThePaletteIconsAndCopiesKeepTheirColours)
{
    StyleSheet style;
    style.setSeedColour (juce::Colours::darkblue);

    juce::String before[FrameworkIcons::numIcons];
    for (int i = 0; i < FrameworkIcons::numIcons; ++i)
        before[i] = colourSignature (style.icons[i]);

    auto copiedButtonImage = style.icons[40].createCopy();
    const juce::Path copiedParameterIcon = style.icons[61].getPath();
    const auto copiedColour = solid (dynamic_cast<juce::DrawablePath&> (*copiedButtonImage).getStrokeFill());

    style.setSeedColour (juce::Colour (0xffd8c090));

    const std::set<int> paletteIcons { 9, 21, 24, 26, 29, 31, 33, 36, 38, 40, 61, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104 };
    for (int i = 0; i < FrameworkIcons::numIcons; ++i)
    {
        if (paletteIcons.count (i) != 0)
            EXPECT_NE (colourSignature (style.icons[i]), before[i]) << "icon " << i << " should follow the seed";
        else
            EXPECT_EQ (colourSignature (style.icons[i]), before[i]) << "icon " << i << " should keep its colours";
    }

    EXPECT_EQ (solid (dynamic_cast<juce::DrawablePath&> (*copiedButtonImage).getStrokeFill()), copiedColour);
    EXPECT_NE (solid (style.icons[40].getStrokeFill()), copiedColour);
    EXPECT_EQ (copiedParameterIcon.toString(), style.icons[61].getPath().toString());
}

TEST (IconSet, RandomIconsChangeAtEveryBuild)
{
    StyleSheet style;
    const auto faders = style.icons[67].getPath().toString();
    const auto noise = style.icons[86].getPath().toString();

    // Two builds give the same random picture with a tiny chance only (the
    // faders: 16^-4); three rebuilds must not all repeat it.
    int fadersChanged = 0, noiseChanged = 0;
    for (int i = 0; i < 3; ++i)
    {
        style.buildIcons();
        fadersChanged += style.icons[67].getPath().toString() != faders ? 1 : 0;
        noiseChanged += style.icons[86].getPath().toString() != noise ? 1 : 0;
    }
    EXPECT_GT (fadersChanged, 0);
    EXPECT_EQ (noiseChanged, 3);

    // The noise trace fills 200 x 100 whatever the random values.
    const auto b = style.icons[86].getPath().getBounds();
    EXPECT_NEAR (b.getWidth(), 200.0f, 0.01f);
    EXPECT_NEAR (b.getHeight(), 100.0f, 0.01f);

    // The fader knobs sit at whole heights between 2 and 17.
    juce::Path::Iterator it (style.icons[67].getPath());
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            EXPECT_TRUE (it.y1 >= -0.1f && it.y1 <= 20.1f);
        }
    }
}

TEST (IconSet, PaddedBoxesAndDerivedGlyphs)
{
    StyleSheet style;

    // The plus keeps its 20 x 20 box, the sine its 24-unit height.
    EXPECT_EQ (style.icons[61].getPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 20.0f));
    EXPECT_NEAR (style.icons[87].getPath().getBounds().getHeight(), 24.0f, 0.001f);
    EXPECT_NEAR (style.icons[87].getPath().getBounds().getCentreY(), 0.0f, 0.001f);

    // Fitted into a square button, the plus stays in the middle half.
    juce::Image button (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (button);
        style.icons[61].drawWithin (g, { 0.0f, 0.0f, 40.0f, 40.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    EXPECT_EQ (button.getPixelAt (2, 20).getAlpha(), 0);
    EXPECT_EQ (button.getPixelAt (20, 2).getAlpha(), 0);
    EXPECT_GT (button.getPixelAt (20, 20).getAlpha(), 200);

    // 22 and 23 are the download glyph turned a quarter turn anticlockwise and
    // three quarters (about its centre): same box, turned.
    const auto glyph = style.icons[19].getPath().getBounds();
    for (int i : { 22, 23 })
    {
        const auto turned = style.icons[i].getPath().getBounds();
        EXPECT_NEAR (turned.getCentreX(), glyph.getCentreX(), 0.01f) << i;
        EXPECT_NEAR (turned.getWidth(), glyph.getHeight(), 0.01f) << i;
    }
    // Anticlockwise on screen (y down): a point (x, y) of the glyph goes to
    // (cx + (y - cy), cy - (x - cx)); a further half turn mirrors that.
    const auto firstPoint = [] (const juce::Path& p)
    {
        juce::Path::Iterator it (p);
        it.next();
        return juce::Point<float> (it.x1, it.y1);
    };
    const auto c = glyph.getCentre();
    const auto p19 = firstPoint (style.icons[19].getPath());
    const auto p22 = firstPoint (style.icons[22].getPath());
    const auto p23 = firstPoint (style.icons[23].getPath());
    EXPECT_NEAR (p22.x, c.x + (p19.y - c.y), 0.01f);
    EXPECT_NEAR (p22.y, c.y - (p19.x - c.x), 0.01f);
    EXPECT_NEAR (p23.x, c.x - (p19.y - c.y), 0.01f);
    EXPECT_NEAR (p23.y, c.y + (p19.x - c.x), 0.01f);

    // Icon 86 has no colours of its own: filled black, no outline.
    EXPECT_EQ (solid (style.icons[86].getFill()), Colours::black);
    EXPECT_EQ (style.icons[86].getStrokeType().getStrokeThickness(), 0.0f);

    // The glyph icon is the "$" sign, 25 units high.
    EXPECT_NEAR (style.icons[76].getPath().getBounds().getHeight(), 25.0f * 0.8f, 6.0f);

    // The morphing filter icons carry their arrows above the curve.
    for (int i : { 102, 103, 104 })
        EXPECT_LT (style.icons[i].getPath().getBounds().getY(), -5.0f) << i;
}
} // namespace
