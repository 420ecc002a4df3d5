/*
 * Painting helpers with no state of their own that take colours from the component they draw for,
 * searching its parents too. drawFilledCurve fills the path built by closeCurveToBaseline and then
 * strokes the original curve over it. Each of the other helpers paints one effect in a single
 * call.
 */
#include "ui/UiDrawing.h"

#include "ui/StyleSheet.h"

#include <cmath>

juce::Font makeKernedFont (juce::Font font, float extraKerning)
{
    // The font arrives by value, so the caller's copy keeps its kerning.
    font.setExtraKerningFactor (extraKerning);
    return font;
}

void drawComboBoxBackground (juce::Graphics& g, juce::Component& box)
{
    const auto bounds = box.getLocalBounds();
    const auto highlight = box.findColour (StyleSheet::highlightColourId, true);

    g.setColour (box.findColour (StyleSheet::deepColourId, true).withAlpha (0.25f));
    g.fillRect (bounds);

    // The gradient spans the box height from top to bottom, so the outline is invisible at the top
    // edge and strongest at the bottom.
    g.setGradientFill (juce::ColourGradient (highlight.withAlpha (0.0f), 0.0f, 0.0f,
                                             highlight.withAlpha (0.9f), 0.0f, (float) bounds.getHeight(), false));
    g.drawRect (bounds, 1);
}

juce::Path closeCurveToBaseline (const juce::Path& curve, float baselineY)
{
    juce::Path closed;
    const auto bounds = curve.getBounds();
    juce::Path::Iterator it (curve);
    // Only the first sub-path is copied; started records that its start has been seen.
    bool started = false;

    while (it.next())
    {
        using E = juce::Path::Iterator::PathElementType;

        if (it.elementType == E::startNewSubPath)
        {
            if (started)
                break; // a second sub-path ends the walk

            // The left bound of the whole curve anchors the fill, so a curve starting right of
            // that bound still closes from the far left.
            closed.startNewSubPath (bounds.getX(), baselineY);
            closed.lineTo (it.x1, it.y1);
            started = true;
        }
        else if (! started || it.elementType == E::closePath)
        {
            // Elements before any start are dropped. Close markers are dropped too, so the curve's
            // own close cannot jump back to its start before the baseline segment.
            continue;
        }
        else if (it.elementType == E::lineTo)
        {
            closed.lineTo (it.x1, it.y1);
        }
        else if (it.elementType == E::quadraticTo)
        {
            closed.quadraticTo (it.x1, it.y1, it.x2, it.y2);
        }
        else if (it.elementType == E::cubicTo)
        {
            closed.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
        }
    }

    // A curve with no sub-path yields an empty path, since no start was seen.
    if (started)
        closed.lineTo (bounds.getRight(), baselineY);

    return closed;
}

void drawFilledCurve (juce::Graphics& g, juce::Component& owner, juce::Path curve, float baselineY)
{
    const auto w = (float) owner.getWidth();
    const auto h = (float) owner.getHeight();
    const auto extent = curve.getBounds();

    // Only a curve whose points all coincide is rejected; a flat horizontal line has zero height
    // but is still drawn.
    if (w < 20.0f || h < 10.0f || (extent.getWidth() == 0.0f && extent.getHeight() == 0.0f))
        return;

    // The curve colour: the deepest shade with its brightness turned half way round.
    const auto deep = owner.findColour (StyleSheet::deepColourId, true);
    // Worked example: a brightness of 0.2 becomes 0.7, and 0.8 becomes 0.3 (1.3 wrapped by fmod).
    const auto e = deep.withBrightness (std::fmod (deep.getBrightness() + 0.5f, 1.0f));

    const auto edge = e.withAlpha (0.4f).withRotatedHue (0.1f);
    const auto clear = e.withAlpha (0.0f);
    juce::ColourGradient fill;
    fill.point1 = { 0.0f, 0.0f };
    fill.point2 = { 0.0f, h };
    fill.isRadial = false;

    // The fill is clear at the baseline and at 0.4 alpha away from it. A baseline near the top
    // fades in towards the bottom, one near the bottom the reverse, and anything between is solid
    // at both ends with the clear stop at the baseline.
    if (baselineY <= 1.0f)
    {
        fill.addColour (0.0, clear);
        fill.addColour (1.0, edge);
    }
    else if (baselineY >= h - 1.0f)
    {
        fill.addColour (0.0, edge);
        fill.addColour (1.0, clear);
    }
    else
    {
        fill.addColour (0.0, edge);
        // The clamp keeps the middle stop off the end stops at 0 and 1. For example, a height of
        // 100 with the baseline at 50 puts it at 0.5.
        fill.addColour (juce::jlimit (0.01, 0.99, (double) (baselineY / h)), clear);
        fill.addColour (1.0, edge);
    }

    g.setGradientFill (fill);
    g.fillPath (closeCurveToBaseline (curve, baselineY));

    // The stroke gradient is radial from the centre: full colour there, 0.8 alpha at 70 percent of
    // the way out, and 0.2 alpha with a further hue turn at the top-left corner's distance.
    juce::ColourGradient stroke (e, w * 0.5f, h * 0.5f, e.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f, true);
    stroke.addColour (0.7, e.withAlpha (0.8f));
    g.setGradientFill (stroke);
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}

void drawBox (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (c);
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f, 4.0f);

    // The hue turn grows with the box's x, so equal boxes at different positions shade
    // differently. c1 takes the left edge and c2 the right.
    const auto c1 = c.withMultipliedBrightness (1.35f).withRotatedHue (x / StyleSheet::positionHueDivisor);
    const auto c2 = c.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / StyleSheet::positionHueDivisor);

    g.setGradientFill (juce::ColourGradient (c1, 0.2f * w, 0.2f * h, c2, 0.9f * w, 0.9f * h, true));
    // jmax keeps sizes non-negative for boxes under 3 px. The second outline swaps the gradient
    // ends, so each edge carries one bright and one dark stroke.
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), 4.0f, 1.5f);

    g.setGradientFill (juce::ColourGradient (c2, 0.2f * w, 0.2f * h, c1, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (x + 0.75f, y + 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f), 4.0f, 1.5f);
}

void paintSheen (juce::Graphics& g, juce::Component& c)
{
    const auto base = c.findColour (StyleSheet::highlightColourId, true).interpolatedWith (juce::Colours::white, 0.33f);

    // The light leans towards the middle of the monitor the component is on.
    const auto screen = c.getScreenBounds();
    // Pi is the fallback when no display is found: sin is 0 and cos is -1, which puts the centre r
    // below the middle.
    float angle = juce::MathConstants<float>::pi;

    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen))
    {
        const auto monitor = display->totalArea;
        const auto dx = (float) ((screen.getX() + screen.getWidth() / 2) - (monitor.getX() + monitor.getWidth() / 2));
        const auto sy = (float) (screen.getY() + screen.getHeight() / 2);
        // dx is the horizontal offset of the component's centre from the monitor's, while sy is
        // its absolute screen height. With dx 0 the angle is 2 pi, putting the centre r above the
        // middle; a positive dx swings it left, towards the monitor's centre.
        angle = std::atan2 (dx, -sy) + juce::MathConstants<float>::pi;
    }

    const int w2 = c.getWidth() / 2, h2 = c.getHeight() / 2;
    // For a 200 x 100 component, r is 62.5, so the centre sits outside the shorter side, measured
    // from (100, 50).
    const auto r = (float) juce::jmin (w2, h2) * 1.25f;
    const juce::Point<float> centre ((float) w2 + std::sin (angle) * r, (float) h2 - std::cos (angle) * r);
    const auto reach = (float) juce::jmax (w2, h2) * 0.9f;

    juce::ColourGradient sheen (base.withAlpha (0.05f), centre.x, centre.y,
                                juce::Colours::black.withAlpha (0.05f), centre.x + reach, centre.y + reach, true);
    // Two clear stops leave a transparent ring between 0.4 and 0.6 of the gradient radius. The
    // radius is reach times the square root of two, because the end point is offset on both axes.
    sheen.addColour (0.4, base.withAlpha (0.0f));
    sheen.addColour (0.6, base.withAlpha (0.0f));
    g.setGradientFill (sheen);
    g.fillRect (c.getLocalBounds());
}
