#include "ui/StyleSheet.h"

namespace
{
struct Hsb
{
    float h, s, b;
};

/** HSB taken once from the seed, so that a grey seed keeps a defined hue
    through every derived colour (JUCE's HSB round trips lose it). */
Hsb toHsb (juce::Colour c)
{
    Hsb hsb {};
    c.getHSB (hsb.h, hsb.s, hsb.b);
    return hsb;
}

juce::Colour hsb (float h, float s, float b, float alpha = 1.0f)
{
    h -= std::floor (h);
    return juce::Colour::fromHSV (h, juce::jlimit (0.0f, 1.0f, s), juce::jlimit (0.0f, 1.0f, b), alpha);
}

void setIcon (juce::DrawablePath& icon, const juce::Path& path, juce::Colour stroke, float thickness = 1.5f)
{
    icon.setPath (path);
    icon.setFill (juce::FillType (juce::Colours::transparentBlack));
    icon.setStrokeFill (juce::FillType (stroke));
    icon.setStrokeType (juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

StyleSheet::StyleSheet()
{
    setSeedColour (juce::Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f));
}

StyleSheet::~StyleSheet() = default;

void StyleSheet::setSeedColour (juce::Colour seed)
{
    seedColour = seed;
    const auto base = toHsb (seed);

    const auto background = hsb (base.h, base.s, juce::jmax (base.b, 0.08f));
    const auto panel      = hsb (base.h, base.s, juce::jmax (base.b, 0.08f) + 0.08f);
    const auto outline    = hsb (base.h, base.s * 0.5f, 0.4f);
    const auto text       = hsb (base.h, 0.05f, 0.95f);
    const auto dimText    = text.withAlpha (0.6f);
    const auto accent     = hsb (base.h + 0.5f, 0.5f, 0.8f);
    const auto highlight  = hsb (base.h + 0.33f, 0.7f, 0.9f);

    // Every framework id gets a colour, so findColour never falls back to black.
    for (int id = backgroundColourId; id <= deepColourId; ++id)
        setColour (id, background.interpolatedWith (accent, (float) (id - backgroundColourId) / (float) (deepColourId - backgroundColourId)));

    setColour (backgroundColourId, background);
    setColour (panelColourId, panel);
    setColour (contrastColourId, outline);
    setColour (accentColourId, accent);
    setColour (textColourId, text);
    setColour (textAltColourId, dimText);
    setColour (highlightColourId, highlight);
    setColour (seedColourId, seed.withAlpha (1.0f));
    setColour (yellowColourId, juce::Colours::yellow);
    setColour (lightBlueColourId, juce::Colours::lightblue);

    setColourScheme ({ background, panel, panel, outline, text, accent, text, highlight, text });
    setColour (juce::DocumentWindow::textColourId, text);
    setColour (juce::ResizableWindow::backgroundColourId, background);

    buildIcons();
}

void StyleSheet::buildIcons()
{
    const auto stroke = findColour (textColourId);

    {
        juce::Path p;
        p.addCentredArc (10.0f, 11.0f, 8.0f, 8.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        p.startNewSubPath (10.0f, 1.0f);
        p.lineTo (10.0f, 10.0f);
        setIcon (icons[FrameworkIcons::power], p, stroke);
    }
    {
        juce::Path p;
        p.addEllipse (7.0f, 7.0f, 6.0f, 6.0f);
        p.addCentredArc (10.0f, 10.0f, 9.0f, 9.0f, 0.0f, -0.8f, 0.8f, true);
        p.addCentredArc (10.0f, 10.0f, 9.0f, 9.0f, 0.0f, juce::MathConstants<float>::pi - 0.8f, juce::MathConstants<float>::pi + 0.8f, true);
        setIcon (icons[FrameworkIcons::lightning], p, stroke);
    }
    {
        juce::Path p;
        p.startNewSubPath (2.0f, 7.0f);
        p.lineTo (6.0f, 7.0f);
        p.lineTo (11.0f, 2.0f);
        p.lineTo (11.0f, 18.0f);
        p.lineTo (6.0f, 13.0f);
        p.lineTo (2.0f, 13.0f);
        p.closeSubPath();
        p.addLineSegment ({ 14.0f, 7.0f, 19.0f, 13.0f }, 0.0f);
        p.addLineSegment ({ 14.0f, 13.0f, 19.0f, 7.0f }, 0.0f);
        setIcon (icons[FrameworkIcons::mute], p, stroke);
    }
    {
        juce::Path p;
        p.addCentredArc (10.0f, 10.0f, 8.0f, 8.0f, 0.0f, 0.3f, juce::MathConstants<float>::pi - 0.3f, true);
        p.addCentredArc (10.0f, 10.0f, 8.0f, 8.0f, 0.0f, juce::MathConstants<float>::pi + 0.3f, juce::MathConstants<float>::twoPi - 0.3f, true);
        p.startNewSubPath (10.0f, 10.0f);
        p.lineTo (10.0f, 5.0f);
        setIcon (icons[FrameworkIcons::metronome], p, stroke);
    }
    {
        juce::Path p;
        p.addRoundedRectangle (2.0f, 5.0f, 16.0f, 10.0f, 4.0f);
        p.startNewSubPath (12.0f, 2.0f);
        p.lineTo (15.0f, 5.0f);
        p.lineTo (12.0f, 8.0f);
        setIcon (icons[FrameworkIcons::loop], p, stroke);
    }
    {
        juce::Path p;
        p.addRectangle (3.0f, 3.0f, 14.0f, 14.0f);
        setIcon (icons[FrameworkIcons::plus], p, stroke);
    }
    {
        juce::Path p;
        p.startNewSubPath (1.0f, 10.0f);

        for (int i = 1; i <= 36; ++i)
            p.lineTo (1.0f + (float) i * 0.5f, 10.0f - 7.0f * std::sin ((float) i / 36.0f * juce::MathConstants<float>::twoPi));

        setIcon (icons[FrameworkIcons::sine], p, stroke);
    }
    {
        juce::Path p;
        p.startNewSubPath (1.0f, 18.0f);
        p.quadraticTo (4.0f, 2.0f, 8.0f, 3.0f);
        p.quadraticTo (13.0f, 4.0f, 19.0f, 18.0f);
        setIcon (icons[FrameworkIcons::jagged], p, stroke);
    }
    {
        juce::Path p;
        p.startNewSubPath (1.0f, 18.0f);
        p.lineTo (5.0f, 2.0f);
        p.lineTo (9.0f, 9.0f);
        p.lineTo (14.0f, 9.0f);
        p.lineTo (19.0f, 18.0f);
        setIcon (icons[FrameworkIcons::adsr], p, stroke);
    }
    {
        juce::Path p;
        const float heights[] = { 8.0f, 14.0f, 5.0f, 11.0f };

        for (int i = 0; i < 4; ++i)
            p.addRectangle (2.0f + (float) i * 4.5f, 18.0f - heights[i], 3.0f, heights[i]);

        setIcon (icons[FrameworkIcons::bars], p, stroke, 1.0f);
    }
    {
        juce::Path p;
        p.addEllipse (3.0f, 3.0f, 14.0f, 14.0f);
        p.startNewSubPath (10.0f, 10.0f);
        p.lineTo (15.0f, 5.0f);
        setIcon (icons[FrameworkIcons::powerOn], p, stroke);
    }
    {
        juce::Path p;
        const float heights[] = { 4.0f, 10.0f, 16.0f, 8.0f, 12.0f, 6.0f };

        for (int i = 0; i < 6; ++i)
        {
            const auto x = 2.5f + (float) i * 3.0f;
            p.startNewSubPath (x, 10.0f - heights[i] * 0.5f);
            p.lineTo (x, 10.0f + heights[i] * 0.5f);
        }

        setIcon (icons[FrameworkIcons::loudspeaker], p, stroke);
    }
}
