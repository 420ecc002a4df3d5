// The palette grown from one seed, the colour ids it publishes, and the fonts.

#include "support/ui/UiTestSupport.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace
{
//==============================================================================
// An independent model of the palette rules in floating point: colours as
// 0..1 channels, HSB and HSL conversions written out, no rounding until the
// end. The style sheet rounds to 8 bits at every step, so the two agree
// within a few levels per channel.
struct Rgb
{
    // Channels are 0..1; alpha defaults to opaque.
    double r = 0, g = 0, b = 0, a = 1;
};

struct Hsb
{
    // Hue is a fraction of a turn in [0, 1); saturation and brightness (HSB value) are 0..1.
    double h = 0, s = 0, v = 0;
};

// Each 8-bit channel is divided by 255, so 0x80 becomes about 0.502.
Rgb fromColour (juce::Colour c)
{
    return { c.getRed() / 255.0, c.getGreen() / 255.0, c.getBlue() / 255.0, c.getAlpha() / 255.0 };
}

// Hexcone hue from whichever channel is largest; a grey (hi equal to lo) gets hue 0, which is why
// a grey seed's accent ends up at hue 0.5.
double hueOf (const Rgb& c)
{
    const double hi = std::max ({ c.r, c.g, c.b }), lo = std::min ({ c.r, c.g, c.b });
    if (hi - lo <= 0.0)
        return 0.0;

    double h = 0.0;
    // Ties go to red, then green: yellow (1, 1, 0) takes the red branch, h = (1 - 0) / 1 = 1, and
    // after dividing by 6 gives 1/6.
    if (c.r == hi)
        h = (c.g - c.b) / (hi - lo);
    else if (c.g == hi)
        h = 2.0 + (c.b - c.r) / (hi - lo);
    else
        h = 4.0 + (c.r - c.g) / (hi - lo);

    h /= 6.0;
    // The red branch goes negative on the magenta side: (1, 0, 0.5) gives -0.5 / 6, wrapped to
    // about 0.917.
    return h < 0.0 ? h + 1.0 : h;
}

Hsb toHsb (const Rgb& c)
{
    const double hi = std::max ({ c.r, c.g, c.b }), lo = std::min ({ c.r, c.g, c.b });
    // Saturation is range over maximum, set to 0 for black so nothing is divided by zero.
    return { hueOf (c), hi > 0.0 ? (hi - lo) / hi : 0.0, hi };
}

Rgb fromHsb (Hsb x, double alpha)
{
    // Wraps the hue into [0, 1) so turned() can push past 1; e.g. 0.98 + 0.04 = 1.02 becomes 0.02.
    x.h -= std::floor (x.h);
    const double s = std::clamp (x.s, 0.0, 1.0), v = std::clamp (x.v, 0.0, 1.0);
    const double h6 = x.h * 6.0;
    // Each sixth of the turn picks which channel holds v, which holds the floor p, and which holds
    // the rising t or falling q.
    const int sector = (int) std::floor (h6) % 6;
    const double f = h6 - std::floor (h6);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector)
    {
        case 0: return { v, t, p, alpha };
        case 1: return { q, v, p, alpha };
        case 2: return { p, v, t, alpha };
        case 3: return { p, q, v, alpha };
        case 4: return { t, p, v, alpha };
        default: return { v, p, q, alpha };
    }
}

Rgb withBrightness (const Rgb& c, double v) { auto x = toHsb (c); x.v = v; return fromHsb (x, c.a); }
// Multiplies brightness and caps it at 1, so a brightness of 0.6 times 2 gives 1.
Rgb timesBrightness (const Rgb& c, double m) { auto x = toHsb (c); x.v = std::min (1.0, x.v * m); return fromHsb (x, c.a); }
Rgb withSaturation (const Rgb& c, double s) { auto x = toHsb (c); x.s = s; return fromHsb (x, c.a); }
Rgb turned (const Rgb& c, double amount) { auto x = toHsb (c); x.h += amount; return fromHsb (x, c.a); }
// Divides every channel by 1 + a: a 0.25 scales by 0.8.
Rgb darker (const Rgb& c, double a) { const double k = 1.0 / (1.0 + a); return { c.r * k, c.g * k, c.b * k, c.a }; }
Rgb brighter (const Rgb& c, double a)
{
    // Shrinks each channel's distance to white by the same factor: 0.2 with a 0.25 becomes 1 - 0.8
    // × 0.8 = 0.36.
    const double k = 1.0 / (1.0 + a);
    return { 1 - k * (1 - c.r), 1 - k * (1 - c.g), 1 - k * (1 - c.b), c.a };
}

Rgb withLightness (const Rgb& c, double l)
{
    const double hi = std::max ({ c.r, c.g, c.b }), lo = std::min ({ c.r, c.g, c.b });
    const double oldL = (hi + lo) / 2.0;
    // HSL saturation; forced to 0 at lightness 0 or 1, where the denominator would be zero.
    const double s = (oldL <= 0.0 || oldL >= 1.0) ? 0.0 : (hi - lo) / (1.0 - std::abs (2.0 * oldL - 1.0));
    const double h = oldL <= 0.0 ? 0.0 : hueOf (c);

    // HSL to RGB.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    const auto channel = [&] (double t)
    {
        t -= std::floor (t);
        // Piecewise ramp: rises from p to q over the first sixth, holds q until one half, falls
        // back to p by two thirds, then stays at p.
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    // Red, green and blue read the ramp a third of a turn apart.
    return { channel (h + 1.0 / 3), channel (h), channel (h - 1.0 / 3), c.a };
}

Rgb blend (const Rgb& x, const Rgb& y, double t)
{
    // Premultiplied, as JUCE blends.
    const double a = x.a + (y.a - x.a) * t;
    // Mixes premultiplied channels and divides by the mixed alpha: opaque red with fully
    // transparent black at t 0.5 gives alpha 0.5 and red still 1; zero alpha yields 0 to avoid
    // dividing by zero.
    const auto mix = [&] (double cx, double cy) { return a > 0 ? (cx * x.a + (cy * y.a - cx * x.a) * t) / a : 0.0; };
    return { mix (x.r, y.r), mix (x.g, y.g), mix (x.b, y.b), a };
}

// The order of steps matters: p[8] is derived from p[5] and p[6] from the earlier p[5] before
// p[5], p[4], p[2] and p[3] are resaturated and turned.
std::array<Rgb, 15> referencePalette (juce::Colour seedColour)
{
    std::array<Rgb, 15> p;
    // Alpha is forced to 1, so a translucent seed still yields opaque seed entries.
    const auto seed = fromColour (seedColour.withAlpha (1.0f));
    const auto s = toHsb (seed);

    p[0] = p[1] = seed;

    // Brightness exactly 0.5 takes the light branch: background brightness maps 0.5..1 onto
    // 0.5..0.665, the deep shade is 0.3 of it, and later shades get darker.
    if (s.v >= 0.5)
    {
        p[2] = withBrightness (p[1], (s.v - 0.5) * 0.33 + 0.5);
        p[3] = timesBrightness (p[2], 0.3);
        p[4] = darker (p[2], 0.1);
        p[5] = darker (p[4], 0.25);
        p[6] = darker (p[5], 0.4);
    }
    else
    {
        // Dark branch: background brightness maps 0..0.5 onto 0.1..0.25 (a seed at 0.1 gives
        // 0.13), and later shades get brighter.
        p[2] = withBrightness (p[1], s.v * 0.3 + 0.1);
        p[3] = darker (p[2], 0.25);
        p[4] = brighter (p[2], 0.1);
        p[5] = brighter (p[4], 0.25);
        p[6] = brighter (p[5], 0.1);
    }

    // Text is the highlight shade at lightness 0.95 with alpha 0.9, taken before the hue turn
    // below.
    p[8] = withLightness (p[5], 0.95);
    p[8].a = 0.9;
    p[9] = p[8];

    // Saturations scale with the seed's, so a grey seed leaves these entries grey; hues turn by
    // 0.02 or 0.04 of a turn.
    p[6] = withSaturation (p[6], s.s);
    p[5] = turned (withSaturation (p[5], 0.8 * s.s), 0.02);
    p[4] = turned (withSaturation (p[4], 0.8 * s.s), 0.02);
    p[2] = turned (withSaturation (p[2], 0.6 * s.s), 0.04);
    p[3] = turned (withSaturation (p[3], 0.6 * s.s), 0.04);

    // Accent is the opposite hue, saturation clamped to 0.5..1, brightness 0.8, then 15%
    // goldenrod.
    p[7] = blend (fromHsb ({ s.h + 0.5, std::clamp (s.s, 0.5, 1.0), 0.8 }, 1.0), fromColour (juce::Colours::goldenrod), 0.15);

    // Three steps from text to accent at a quarter, a half and three quarters.
    p[10] = blend (p[8], p[7], 0.25);
    p[11] = blend (p[8], p[7], 0.5);
    p[12] = blend (p[8], p[7], 0.75);
    p[13] = p[8];
    p[14] = p[5];
    return p;
}

void expectNear (juce::Colour actual, const Rgb& expected, const std::string& what)
{
    // Alpha is only copied or set, never recomputed through several steps, so it gets a tolerance
    // of 1 level.
    constexpr double tolerance = 4.0; // 8-bit levels, rounded at every step
    EXPECT_NEAR (actual.getRed(), expected.r * 255.0, tolerance) << what << " red";
    EXPECT_NEAR (actual.getGreen(), expected.g * 255.0, tolerance) << what << " green";
    EXPECT_NEAR (actual.getBlue(), expected.b * 255.0, tolerance) << what << " blue";
    EXPECT_NEAR (actual.getAlpha(), expected.a * 255.0, 1.0) << what << " alpha";
}

// Covers both sides of the 0.5 brightness split and the exact boundary, zero saturation, both
// extremes, and a seed with alpha below 1.
const juce::Colour seeds[] = {
    juce::Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f), // the default: dark scheme
    juce::Colours::red,
    juce::Colours::aquamarine.withBrightness (0.1f),                      // the EQ's seed
    juce::Colour (0xff808080),                                           // grey
    juce::Colour (0xff0c0d10),                                           // very dark
    juce::Colours::black,
    juce::Colours::white,
    juce::Colour (0xffe8d0a0),                                           // light pastel
    juce::Colour::fromHSV (0.6f, 0.7f, 0.5f, 1.0f),                      // brightness exactly 0.5
    juce::Colour (0x40336699),                                           // translucent
};

TEST (StyleSheetPalette, EveryEntryFollowsTheRulesForDarkLightGreyAndBlackSeeds)
{
    for (auto seed : seeds)
    {
        // Every entry of the built palette is checked against the model for every seed.
        const auto actual = StyleSheet::buildPalette (seed);
        const auto expected = referencePalette (seed);

        for (int i = 0; i < StyleSheet::Palette::size; ++i)
            expectNear (actual[i], expected[(size_t) i], "seed " + seed.toString().toStdString() + " entry " + std::to_string (i));
    }
}

TEST (StyleSheetPalette, SchemeSplitAccentAndOpacity)
{
    // Brightness exactly 0.5 is light: background at 0.5, deepest shade 0.3 of it.
    const auto half = StyleSheet::buildPalette (juce::Colour::fromHSV (0.6f, 0.7f, 0.5f, 1.0f));
    // (0.5 - 0.5) × 0.33 + 0.5 gives a background of 0.5, and 0.3 of that is 0.15.
    EXPECT_NEAR (half[2].getBrightness(), 0.5f, 0.01f);
    EXPECT_NEAR (half[3].getBrightness(), 0.15f, 0.01f);

    // A translucent seed still gives opaque seed entries.
    const auto translucent = StyleSheet::buildPalette (juce::Colour (0x40336699));
    EXPECT_TRUE (translucent[0].isOpaque());
    EXPECT_TRUE (translucent[1].isOpaque());
    // Only alpha is raised; red, green and blue stay as given.
    EXPECT_EQ (translucent[1], juce::Colour (0xff336699));

    // The accent keeps a full saturation, lifts a weak one to 0.5; the
    // goldenrod blend is undone to read the saturation before it.
    const auto unblend = [] (juce::Colour accent)
    {
        const auto g = juce::Colours::goldenrod;
        // Inverts a = 0.85 c + 0.15 g per channel, rounded and clamped to 0..255; the result is
        // approximate because the accent was already rounded to 8 bits.
        const auto channel = [] (int c, int gc) { return juce::jlimit (0, 255, juce::roundToInt ((c - 0.15 * gc) / 0.85)); };
        return juce::Colour ((juce::uint8) channel (accent.getRed(), g.getRed()), (juce::uint8) channel (accent.getGreen(), g.getGreen()),
                             (juce::uint8) channel (accent.getBlue(), g.getBlue()));
    };
    EXPECT_NEAR (unblend (StyleSheet::buildPalette (juce::Colours::red)[7]).getSaturation(), 1.0f, 0.02f);
    // A seed saturation of 0.2 is below the clamp and lifts to 0.5.
    EXPECT_NEAR (unblend (StyleSheet::buildPalette (juce::Colour::fromHSV (0.3f, 0.2f, 0.6f, 1.0f))[7]).getSaturation(), 0.5f, 0.02f);

    // A grey seed has hue 0: its accent sits at hue 0.5 (not red).
    const auto greyAccent = unblend (StyleSheet::buildPalette (juce::Colours::grey)[7]);
    EXPECT_NEAR (greyAccent.getHue(), 0.5f, 0.01f);
    EXPECT_NEAR (greyAccent.getBrightness(), 0.8f, 0.01f);
}

TEST (StyleSheetPalette, PublishesTheFrameworkAndJuceIdsAndSaysSo)
{
    StyleSheet style;
    const auto seed = juce::Colour (0xff3366aa);

    ::testing::internal::CaptureStdout();
    // Two calls with the same seed, to show each call prints both lines even when nothing changes,
    // and that rebuilding gives an equal palette.
    style.setSeedColour (seed);
    const auto firstTables = style.getPalette();
    style.setSeedColour (seed);
    const auto output = juce::String (::testing::internal::GetCapturedStdout());

    // The diagnostic lines, in order, once per call.
    EXPECT_EQ (output, "COLOR ff3366aa\nPALETTE BUILT\nCOLOR ff3366aa\nPALETTE BUILT\n");
    EXPECT_TRUE (style.getPalette() == firstTables);

    const auto& p = style.getPalette();
    // Expected colour for each id: some are palette entries as they stand, others are derived from
    // entries with JUCE Colour operations.
    const std::pair<int, juce::Colour> ids[] = {
        { StyleSheet::seedColourId, p[1] },
        { StyleSheet::backgroundColourId, p[2] },
        { StyleSheet::panelColourId, p[4] },
        { StyleSheet::highlightColourId, p[5] },
        { StyleSheet::contrastColourId, p[6] },
        { StyleSheet::accentColourId, p[7] },
        { StyleSheet::textColourId, p[8] },
        { StyleSheet::textAltColourId, p[9] },
        { StyleSheet::accentBlend1ColourId, p[10] },
        { StyleSheet::accentBlend2ColourId, p[11] },
        { StyleSheet::accentBlend3ColourId, p[12] },
        { StyleSheet::deepColourId, p[3] },
        { StyleSheet::panelShadowColourId, p[4].darker (0.4f) },
        { StyleSheet::accentGlazeColourId, p[10].withAlpha (0.15f) },
        { StyleSheet::accentLightColourId, p[11].withLightness (0.9f) },
        { StyleSheet::tintColourId, juce::Colour (0xffaaaaee).interpolatedWith (p[8], 0.3f) },
        { StyleSheet::yellowColourId, juce::Colours::yellow },
        { StyleSheet::lightBlueColourId, juce::Colours::lightblue },
        { StyleSheet::orangeRedColourId, juce::Colours::orangered },
        { StyleSheet::whiteColourId, juce::Colours::white },
        // A few of JUCE's ids.
        { juce::ResizableWindow::backgroundColourId, p[5] },
        { juce::ListBox::backgroundColourId, p[3] },
        { juce::PopupMenu::backgroundColourId, p[3].withAlpha (0.99f) },
        { juce::PopupMenu::highlightedBackgroundColourId, p[6].withAlpha (0.5f) },
        { juce::ComboBox::textColourId, p[8].withBrightness (0.8f) },
        { juce::TextButton::buttonColourId, p[5].withAlpha (0.5f) },
        { juce::TooltipWindow::outlineColourId, p[5] },
        { juce::ScrollBar::trackColourId, juce::Colours::transparentBlack },
        { juce::HyperlinkButton::textColourId, style.findColour (StyleSheet::tintColourId) },
    };

    // Exact equality: the derived colours must match bit for bit.
    for (auto [id, colour] : ids)
        EXPECT_EQ (style.findColour (id), colour) << "id " << juce::String::toHexString (id);

    for (int unset : { 10003, 10004, 10011, 10016, 10018, 10019, 10022 })
        EXPECT_FALSE (style.isColourSpecified (unset)) << unset;

    // The V4 scheme is changed in place (its odd test colours included).
    auto& scheme = style.getCurrentColourScheme();
    EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground), p[2]);
    EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::defaultText), juce::Colours::yellow);
    EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::menuBackground), juce::Colours::green);
}

//==============================================================================
TEST (StyleSheetFonts, EmbeddedFacesAreSharedAndChosenByStyle)
{
    // A weak pointer observes the shared faces without keeping them alive, so their release can be
    // checked once both sheets are gone.
    std::weak_ptr<StyleSheet::Typefaces> firstFaces;
    juce::Typeface::Ptr firstRegular; // kept, so a new face can't reuse its address
    {
        auto a = std::make_unique<StyleSheet>();
        auto b = std::make_unique<StyleSheet>();
        // Two sheets alive at once share a single Typefaces object.
        EXPECT_EQ (a->getTypefaces(), b->getTypefaces());
        firstFaces = a->getTypefaces();
        firstRegular = a->getTypefaces()->regular;

        const std::pair<const char*, bool> styles[] = { { "Bold Italic", true }, { "Oblique", true }, { "italic", true },
                                                        { "Bold", false }, { "Regular", false }, { "Italicised", false } };
        // Any-case "italic" and "Oblique" get the italic face, while "Italicised" gets the regular
        // face despite containing the letters of "Italic".
        for (auto [styleName, italic] : styles)
        {
            juce::Font font ("Any Family", styleName, 12.0f);
            EXPECT_EQ (a->getTypefaceForFont (font).get(),
                       italic ? a->getTypefaces()->italic.get() : a->getTypefaces()->regular.get())
                << styleName;
        }

        juce::TextButton button;
        // The height follows the button height: 30 gives 16 and 20 gives 14.
        EXPECT_FLOAT_EQ (a->getTextButtonFont (button, 30).getHeight(), 16.0f);
        EXPECT_FLOAT_EQ (a->getTextButtonFont (button, 20).getHeight(), 14.0f);
        EXPECT_FLOAT_EQ (a->getPopupMenuFont().getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (a->getPopupMenuFont().getExtraKerningFactor(), 0.075f);

        // The faces are the embedded Poppins ones.
        EXPECT_EQ (a->getTypefaces()->regular->getName(), "Poppins");
        EXPECT_TRUE (a->getTypefaces()->italic->getStyle().containsIgnoreCase ("Italic"));
    }

    // Both gone: the next style sheet makes fresh faces (unless the default
    // look-and-feel, a style sheet too, still holds them in this process).
    if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr)
        return;

    // Both unique_ptrs have been destroyed, so with nothing else holding the faces the weak
    // pointer must have expired.
    EXPECT_TRUE (firstFaces.expired());
    StyleSheet c;
    EXPECT_NE (c.getTypefaces()->regular.get(), firstRegular.get());
}

TEST (StyleSheetFonts, EveryGlyphTheToolkitShowsIsInBothFaces)
{
    StyleSheet style;
    // Mixes ASCII with UTF-8 escapes; each escape sequence is several bytes in the source but one
    // character in the String, which the glyph count below relies on.
    const juce::String text = juce::String::fromUTF8 ("Aa0 % dB Hz ms \xc2\xb5s \xe2\x88\x9e \xcf\x80 $ 1/4 -12.5");

    for (auto face : { style.getTypefaces()->regular, style.getTypefaces()->italic })
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions (text, glyphs, offsets);
        // One glyph per character is required so that glyphs[i] lines up with text[i].
        ASSERT_EQ (glyphs.size(), text.length());

        for (int i = 0; i < glyphs.size(); ++i)
        {
            // Spaces are skipped because a space glyph has an empty outline.
            if (text[i] == ' ')
                continue;

            juce::Path outline;
            face->getOutlineForGlyph (glyphs[i], outline);
            // Glyph index 0 is a font's missing-glyph slot, so a non-zero index shows the face
            // maps the character.
            EXPECT_NE (glyphs[i], 0) << "missing glyph for U+" << juce::String::toHexString ((int) text[i]);
            EXPECT_FALSE (outline.isEmpty()) << "empty glyph for U+" << juce::String::toHexString ((int) text[i]);
        }
    }

    // A sample line in both faces for a person to look at.
    juce::Image sample (juce::Image::ARGB, 420, 70, true);
    {
        juce::Graphics g (sample);
        g.fillAll (style.findColour (StyleSheet::backgroundColourId));
        g.setColour (style.findColour (StyleSheet::textColourId));
        g.setFont (juce::Font (style.getTypefaces()->regular).withHeight (24.0f));
        g.drawText (text, 8, 4, 404, 30, juce::Justification::centredLeft);
        g.setFont (juce::Font (style.getTypefaces()->italic).withHeight (24.0f));
        g.drawText (text, 8, 36, 404, 30, juce::Justification::centredLeft);
    }
    orvane::test::savePng (sample, "fonts");
}
} // namespace
