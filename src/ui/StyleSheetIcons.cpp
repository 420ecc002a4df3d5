// The framework's icon set: 105 drawable paths built in code, recoloured with
// every seed colour. Each icon is drawn in a small design box of its own
// (mostly 20 x 20 units, y down); users scale it to their bounds.

#include "ui/StyleSheet.h"

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::FillType;
using juce::Path;

// Builds the framework's icons by drawing one geometry at a time into the working path of an
// IconBuilder, copying it by index into the `icons` array and then setting stroke and fill on
// those entries. Free helpers append sub-paths (lines, polylines, bands, arcs, whole shapes) to a
// path passed by reference, and several geometries are shared by more than one icon or mirrored or
// rotated to make others. Order matters: `to` copies whatever the working path holds at that
// moment, so each geometry must be complete before its `to` calls and `next` must come before the
// next one starts. Some icons take the text, background and highlight colours read when the
// builder is made, so a rebuild recolours them.
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** Builds and colours icons. The working path is filled with one geometry,
    copied to the icons that share it, then cleared. */
class IconBuilder
{
public:
    // Holds a pointer into the caller's icon array without owning it; `to`, `stroke` and `fill`
    // index it unchecked, so every index passed must lie inside that array.
    IconBuilder (juce::DrawablePath* iconsToBuild, Colour textColour, Colour backgroundColour, Colour highlightColour)
        : icons (iconsToBuild), text (textColour), background (backgroundColour), highlight (highlightColour)
    {
    }

    /** Copies the working path to `icon`. */
    IconBuilder& to (int icon)
    {
        // DrawablePath::setPath copies the path, so later edits to the working path do not reach
        // icons already given it; one geometry can be handed to several icons before `next` clears
        // it.
        icons[icon].setPath (path);
        return *this;
    }

    /** Stroke width and colour of `icon`. */
    IconBuilder& stroke (int icon, float width, FillType fill)
    {
        // Returns the builder so calls chain; a Colour or ColourGradient argument converts to a
        // FillType at the call site.
        icons[icon].setStrokeThickness (width);
        icons[icon].setStrokeFill (std::move (fill));
        return *this;
    }

    /** The stroke colour alone: the width stays what it was (0 at the first build). */
    IconBuilder& strokeColourOnly (int icon, FillType fill)
    {
        icons[icon].setStrokeFill (std::move (fill));
        return *this;
    }

    IconBuilder& fill (int icon, FillType f)
    {
        icons[icon].setFill (std::move (f));
        return *this;
    }

    /** Stroke `width` in `colour`, transparent fill: the common outline icon. */
    IconBuilder& outline (int icon, float width, Colour colour)
    {
        // Sets the stroke first and then a transparent fill, so only the outline of the path
        // shows.
        return stroke (icon, width, colour).fill (icon, Colours::transparentBlack);
    }

    /** Clears the working path for the next geometry. */
    Path& next()
    {
        path.clear();
        // Sets non-zero winding explicitly, so a geometry that switched to even-odd (the piano
        // keys, camera or gear) does not pass that rule on to the next one.
        path.setUsingNonZeroWinding (true);
        return path;
    }

    // Public, because buildIcons appends to `b.path` straight after `next()` and also assigns or
    // transforms the whole path in place.
    Path path;
    juce::DrawablePath* icons;
    const Colour text, background, highlight;
};

// An open two-point sub-path with no area: it shows only when stroked, and a fill adds nothing to
// it.
void line (Path& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}

void polyline (Path& p, std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    bool first = true;

    for (auto pt : points)
    {
        // Only the first point starts a new sub-path, so successive polylines never join up with
        // each other or with the line before them.
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);

        first = false;
    }

    if (closed)
        p.closeSubPath();
}

/** A band of `thickness` along a line, so that a stroke outlines it. */
void band (Path& p, float x1, float y1, float x2, float y2, float thickness)
{
    // Path::addLineSegment adds a closed rectangle of that thickness centred on the line; for
    // example band (p, 5, 0, 5, 20, 1) gives a rectangle from x 4.5 to 5.5 and y 0 to 20.
    p.addLineSegment ({ x1, y1, x2, y2 }, thickness);
}

// Shared geometries ------------------------------------------------------------

void powerSymbol (Path& p)
{
    // Angles here run clockwise from twelve o'clock, so an arc from 0.65 to 2π − 0.65 leaves a
    // 1.3-radian gap at the top, and the vertical line from y 1.5 down to 10 passes through that
    // gap.
    p.addCentredArc (10.0f, 11.0f, 7.5f, 7.5f, 0.0f, 0.65f, twoPi - 0.65f, true);
    line (p, 10.0f, 1.5f, 10.0f, 10.0f);
}

void playTriangle (Path& p)
{
    polyline (p, { { 4.0f, 2.0f }, { 17.0f, 10.0f }, { 4.0f, 18.0f } }, true);
}

void cross (Path& p, float inset)
{
    // With inset 3 the diagonals run from (3, 3) to (17, 17) and from (17, 3) to (3, 17).
    line (p, inset, inset, 20.0f - inset, 20.0f - inset);
    line (p, 20.0f - inset, inset, inset, 20.0f - inset);
}

void tray (Path& p)
{
    // Open at the top: the sides rise only to y 12, so an arrow can pass into the tray.
    polyline (p, { { 2.0f, 12.0f }, { 2.0f, 18.0f }, { 18.0f, 18.0f }, { 18.0f, 12.0f } });
}

void downloadGlyph (Path& p)
{
    tray (p);
    line (p, 10.0f, 2.0f, 10.0f, 14.0f);
    // The arrowhead's tip is (10, 14), the lower end of the shaft, so the glyph points down into
    // the tray.
    polyline (p, { { 5.5f, 9.5f }, { 10.0f, 14.0f }, { 14.5f, 9.5f } });
}

void loopArrows (Path& p)
{
    // Two half rings, each ending in an arrowhead.
    p.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.35f, pi - 0.35f, true);
    // The first arc runs clockwise over the right half and ends at (10 + 7 sin(π − 0.35), 10 − 7
    // cos(π − 0.35)) ≈ (12.4, 16.6), the middle point of this arrowhead.
    polyline (p, { { 13.2f, 13.6f }, { 12.4f, 16.6f }, { 15.6f, 17.2f } });
    p.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, pi + 0.35f, twoPi - 0.35f, true);
    // The second arc ends at angle 2π − 0.35, about (7.6, 3.4), where this arrowhead's middle
    // point sits.
    polyline (p, { { 6.8f, 6.4f }, { 7.6f, 3.4f }, { 4.4f, 2.8f } });
}

void doubleChevron (Path& p, bool right)
{
    // Mirrors about x = 10 when `right` is false: x (4) becomes 16, so the chevrons point left.
    const auto x = [right] (float v) { return right ? v : 20.0f - v; };
    polyline (p, { { x (4.0f), 4.0f }, { x (10.0f), 10.0f }, { x (4.0f), 16.0f } });
    polyline (p, { { x (10.0f), 4.0f }, { x (16.0f), 10.0f }, { x (10.0f), 16.0f } });
}

void arrow (Path& p, juce::Point<float> from, juce::Point<float> to)
{
    line (p, from.x, from.y, to.x, to.y);
    const auto angle = std::atan2 (to.y - from.y, to.x - from.x);
    // The head has two strokes 6 units long at ±0.75 rad from the reversed shaft; for an arrow
    // from (2, 10) to (17, 10), angle 0, they end at about (12.6, 14.1) and (12.6, 5.9).
    const float head = 6.0f, spread = 0.75f;
    polyline (p, { { to.x - head * std::cos (angle - spread), to.y - head * std::sin (angle - spread) },
                   to,
                   { to.x - head * std::cos (angle + spread), to.y - head * std::sin (angle + spread) } });
}

void house (Path& p)
{
    // Roof, then walls, then door: three separate open polylines.
    polyline (p, { { 2.0f, 10.0f }, { 10.0f, 2.0f }, { 18.0f, 10.0f } });
    polyline (p, { { 4.0f, 8.0f }, { 4.0f, 18.0f }, { 16.0f, 18.0f }, { 16.0f, 8.0f } });
    polyline (p, { { 8.0f, 18.0f }, { 8.0f, 13.0f }, { 12.0f, 13.0f }, { 12.0f, 18.0f } });
}

void globe (Path& p)
{
    p.addEllipse (1.0f, 1.0f, 18.0f, 18.0f);
    line (p, 1.0f, 10.0f, 19.0f, 10.0f);
    line (p, 10.0f, 1.0f, 10.0f, 19.0f);
    // A 9-wide ellipse inside the 18-wide outline, seen as a second meridian.
    p.addEllipse (5.5f, 1.0f, 9.0f, 18.0f);
}

void folder (Path& p)
{
    // A closed outline whose top steps up from (9, 6) to a tab that ends at (7, 4).
    polyline (p, { { 1.0f, 4.0f }, { 7.0f, 4.0f }, { 9.0f, 6.0f }, { 19.0f, 6.0f }, { 19.0f, 17.0f }, { 1.0f, 17.0f } }, true);
}

/** Four fader tracks (x = 5, 10, 15, 20, y 0 to 20, bands of width 1), each
    crossed by a 3-unit knob bar at the given heights. */
void faders (Path& p, const float (&knobY)[4])
{
    for (int i = 0; i < 4; ++i)
    {
        const float x = 5.0f * (float) (i + 1);
        band (p, x, 0.0f, x, 20.0f, 1.0f);
        // The knob is a band 3 long and 2 thick, centred on knobY, so it covers knobY − 1 to knobY
        // + 1.
        band (p, x - 1.5f, knobY[i], x + 1.5f, knobY[i], 2.0f);
    }
}

// Filter-type curves in a 30 x 20 box, pass band up, baseline y = 20.

/** Closes an open curve down to the bottom of the box, so that a fill lies under it. */
Path closedUnder (const Path& curve)
{
    // The first iterator element is the sub-path start, so `it.x1, it.y1` is the curve's first
    // point; the curve must be non-empty and must start with startNewSubPath.
    Path::Iterator it (curve);
    it.next();
    const auto start = juce::Point<float> (it.x1, it.y1);

    auto p = curve;
    const auto end = p.getCurrentPosition();
    // For the high-pass curve the start is (0, 18) and the end (30, 4); these lines go down to
    // (30, 20), across to (0, 20) and the sub-path closes back at the start.
    p.lineTo (end.x, 20.0f);
    p.lineTo (start.x, 20.0f);
    p.closeSubPath();
    return p;
}

Path highPassCurve()
{
    Path c;
    c.startNewSubPath (0.0f, 18.0f);
    c.lineTo (7.0f, 18.0f);
    // Flat and low (y 18) up to x 7, then an S-curve up to y 4 at x 17, then flat; lower y is
    // higher on screen.
    c.cubicTo (12.0f, 18.0f, 12.0f, 4.0f, 17.0f, 4.0f);
    c.lineTo (30.0f, 4.0f);
    return c;
}

Path bandPassCurve()
{
    Path c;
    c.startNewSubPath (0.0f, 18.0f);
    // Rises from (0, 18) to a peak at (15, 3) and falls back to (30, 18), so both ends are on the
    // same height.
    c.cubicTo (9.0f, 18.0f, 9.0f, 3.0f, 15.0f, 3.0f);
    c.cubicTo (21.0f, 3.0f, 21.0f, 18.0f, 30.0f, 18.0f);
    return c;
}

Path lowShelfCurve()
{
    Path c;
    c.startNewSubPath (0.0f, 5.0f);
    c.lineTo (9.0f, 5.0f);
    // High (y 5) on the left, falling to y 13 between x 9 and 21.
    c.cubicTo (14.0f, 5.0f, 16.0f, 13.0f, 21.0f, 13.0f);
    c.lineTo (30.0f, 13.0f);
    return c;
}

// Scaling first and translating second maps x to 30 − x; the high-pass start (0, 18) becomes (30,
// 18), which turns it into the low-pass curve.
const auto mirrorX = juce::AffineTransform::scale (-1.0f, 1.0f).translated (30.0f, 0.0f);
// Maps y to 20 − y: the band-pass peak at y 3 goes to 17, making the dip of the notch.
const auto mirrorY = juce::AffineTransform::scale (1.0f, -1.0f).translated (0.0f, 20.0f);

void outwardArrows (Path& p)
{
    // Drawn above the box at y −5, from near the middle outwards, so the path's bounds grow
    // upwards to take them in.
    p.addArrow ({ 13.0f, -5.0f, 0.0f, -5.0f }, 1.0f, 6.0f, 6.0f);
    p.addArrow ({ 17.0f, -5.0f, 30.0f, -5.0f }, 1.0f, 6.0f, 6.0f);
}
} // namespace

// Long: a table, one short entry per icon in index order; split up, the
// indices the entries share (b.to, the later passes) would be hard to follow.
void StyleSheet::buildIcons()
{
    // The text and background colours come from the palette and the highlight from the
    // look-and-feel colour at the moment of the call, so a rebuild picks up any change to them.
    IconBuilder b (icons, palette[8], palette[2], findColour (highlightColourId));
    const auto text = b.text;

    // Power symbol.
    powerSymbol (b.next());
    // Icons 0 and 1 share one geometry and stroke width; only the stroke colour tells them apart.
    b.to (0).to (1).outline (0, 1.0f, Colours::grey).outline (1, 1.0f, Colours::gold);

    // Lightning bolt.
    polyline (b.next(), { { 11.5f, 0.0f }, { 3.0f, 11.0f }, { 9.0f, 11.0f }, { 7.0f, 20.0f },
                          { 17.0f, 8.0f }, { 11.0f, 8.0f }, { 13.5f, 0.0f } }, true);
    b.to (2).stroke (2, 2.0f, Colours::lightblue).fill (2, Colours::lightblue.withAlpha (0.3f));

    // Rings.
    b.next().addEllipse (2.0f, 2.0f, 16.0f, 16.0f);
    b.to (3).to (4).stroke (3, 4.0f, Colours::darkred).fill (3, Colours::darkred.withAlpha (0.5f))
                   .stroke (4, 4.0f, Colours::darkred).fill (4, Colours::red);

    // Drawn in a larger box (4 to 41) than most, so its 8-unit stroke is relative to that size
    // once scaled.
    b.next().addEllipse (4.0f, 4.0f, 37.0f, 37.0f);
    b.to (5).to (6).stroke (5, 8.0f, Colours::lightblue.withAlpha (0.75f)).fill (5, Colours::blue.withAlpha (0.5f))
                   .stroke (6, 8.0f, Colours::lightblue).fill (6, Colours::blue);

    // Layers: a rhombus over two chevrons.
    {
        auto& p = b.next();
        polyline (p, { { 10.0f, 1.0f }, { 19.0f, 6.0f }, { 10.0f, 11.0f }, { 1.0f, 6.0f } }, true);
        for (float y : { 10.0f, 14.0f })
        {
            // Each pair of thin bands makes a V from (1, y) down to (10, y + 5) and back up to
            // (19, y); y 10 and 14 give two chevrons under the rhombus.
            band (p, 1.0f, y, 10.0f, y + 5.0f, 0.5f);
            band (p, 10.0f, y + 5.0f, 19.0f, y, 0.5f);
        }
        b.to (7).stroke (7, 2.0f, Colours::darkred).fill (7, Colours::red.withAlpha (0.5f));
    }

    // Transport.
    playTriangle (b.next());
    // One triangle feeds three icons, which differ in stroke colour and fill.
    b.to (8).to (10).to (11).stroke (8, 3.0f, Colours::green).fill (8, Colours::darkgreen)
                            .stroke (10, 3.0f, Colours::green).fill (10, Colours::lightgreen)
                            .outline (11, 3.0f, Colours::lightgrey);

    line (b.next(), 6.0f, 3.0f, 6.0f, 17.0f);
    // `b.path` still holds the first bar, so this appends the second rather than replacing it.
    line (b.path, 14.0f, 3.0f, 14.0f, 17.0f);
    // A 5-unit stroke turns the two lines into bars 5 units wide.
    b.to (9).outline (9, 5.0f, text);

    b.next().addEllipse (1.0f, 1.0f, 18.0f, 18.0f);
    b.path.addEllipse (6.0f, 6.0f, 8.0f, 8.0f);
    b.to (12).stroke (12, 1.0f, Colours::darkgoldenrod).fill (12, Colours::goldenrod);

    b.next().addRectangle (3.0f, 3.0f, 14.0f, 14.0f);
    b.to (13).to (17).stroke (13, 3.0f, Colours::blue).fill (13, Colours::darkblue)
                     .stroke (17, 3.0f, Colours::skyblue).fill (17, Colours::blue);

    // The same cross feeds icons 14 and 24; 24 gets only a stroke, so its fill stays as it was.
    cross (b.next(), 3.0f);
    b.to (14).outline (14, 3.0f, Colours::red);
    b.to (24).stroke (24, 6.0f, text);

    polyline (b.next(), { { 3.0f, 3.0f }, { 17.0f, 10.0f }, { 3.0f, 17.0f } }, true);
    // The bar at x 24 lies outside the 20-unit box, so this icon's box is wider.
    line (b.path, 24.0f, 3.0f, 24.0f, 17.0f);
    b.to (15).outline (15, 5.0f, Colours::green);

    line (b.next(), 6.0f, 3.0f, 6.0f, 17.0f);
    polyline (b.path, { { 27.0f, 3.0f }, { 13.0f, 10.0f }, { 27.0f, 17.0f } }, true);
    b.to (16).outline (16, 5.0f, Colours::green);

    // Upload and download, and the download glyph turned.
    {
        auto& p = b.next();
        tray (p);
        // The shaft runs upwards and the arrowhead's tip is (10, 2), the mirror of the download
        // glyph.
        line (p, 10.0f, 14.0f, 10.0f, 2.0f);
        polyline (p, { { 5.5f, 6.5f }, { 10.0f, 2.0f }, { 14.5f, 6.5f } });
        b.to (18).outline (18, 1.0f, Colours::white);
    }
    {
        downloadGlyph (b.next());
        b.to (19).outline (19, 1.0f, Colours::white);

        // The glyph spans x 2 to 18 and y 2 to 18, so the turn is about (10, 10) and the rotated
        // glyph stays in the same box.
        const auto centre = b.path.getBounds().getCentre();
        const auto download = b.path;
        b.path = download;
        // On a y-down screen a −π/2 turn carries the downward arrow (0, 1) to (1, 0), so icon 22
        // points right.
        b.path.applyTransform (juce::AffineTransform::rotation (-pi * 0.5f, centre.x, centre.y));
        b.to (22).strokeColourOnly (22, Colours::green).fill (22, Colours::transparentBlack);
        // Starting again from the unturned copy makes the second turn absolute rather than adding
        // to the first; −1.5π carries (0, 1) to (−1, 0), pointing left.
        b.path = download;
        b.path.applyTransform (juce::AffineTransform::rotation (-pi * 1.5f, centre.x, centre.y));
        b.to (23).strokeColourOnly (23, Colours::yellowgreen).fill (23, Colours::transparentBlack);
    }

    folder (b.next());
    line (b.path, 10.0f, 8.5f, 10.0f, 14.5f);
    // A plus sign centred at (10, 11.5) inside the folder.
    line (b.path, 7.0f, 11.5f, 13.0f, 11.5f);
    b.to (20).outline (20, 1.5f, Colours::white);

    // Share: three dots joined.
    {
        auto& p = b.next();
        line (p, 5.0f, 10.0f, 15.0f, 4.0f);
        line (p, 5.0f, 10.0f, 15.0f, 16.0f);
        p.addEllipse (12.5f, 1.5f, 5.0f, 5.0f);
        p.addEllipse (2.5f, 7.5f, 5.0f, 5.0f);
        p.addEllipse (12.5f, 13.5f, 5.0f, 5.0f);
        // The dots are filled with the background colour; each line ends at the centre of a dot.
        b.to (21).stroke (21, 1.0f, text).fill (21, b.background);
    }

    loopArrows (b.next());
    b.to (25).to (26).to (27).outline (25, 3.0f, Colours::darkgreen).outline (26, 3.0f, text)
                             .outline (27, 3.0f, Colours::yellowgreen);

    {
        auto& p = b.next();
        // Radii 2, 4.5, 7 and 9.5, all centred on (10, 10), evenly spaced by 2.5.
        for (float r : { 2.0f, 4.5f, 7.0f, 9.5f })
            p.addEllipse (10.0f - r, 10.0f - r, 2.0f * r, 2.0f * r);
        b.to (28).to (29).to (30).outline (28, 2.0f, Colours::white).outline (29, 2.0f, text)
                                 .outline (30, 2.0f, Colours::yellowgreen);
    }

    b.next().addEllipse (2.0f, 2.0f, 16.0f, 16.0f);
    line (b.path, 4.5f, 15.5f, 15.5f, 4.5f);
    b.to (31).to (32).outline (31, 4.0f, text).outline (32, 3.0f, Colours::red);

    // Right-angled triangle; icon 33 takes the highlight colour of the moment.
    polyline (b.next(), { { 3.0f, 17.0f }, { 17.0f, 17.0f }, { 17.0f, 3.0f } }, true);
    b.to (33).to (34).stroke (33, 4.0f, b.highlight).stroke (34, 4.0f, Colours::goldenrod);

    // Swap: two opposed arrows.
    {
        auto& p = b.next();
        arrow (p, { 2.0f, 6.0f }, { 18.0f, 6.0f });
        arrow (p, { 18.0f, 14.0f }, { 2.0f, 14.0f });
        // The gradient runs vertically from y 0 (brighter) to y 20 (darker), in the icon's own
        // units.
        b.to (35).stroke (35, 1.0f, juce::ColourGradient (Colours::grey.withBrightness (0.8f), 0.0f, 0.0f,
                                                          Colours::grey.withBrightness (0.2f), 0.0f, 20.0f, false));
    }

    doubleChevron (b.next(), true);
    b.to (36).to (37).stroke (36, 3.0f, text).stroke (37, 3.0f, Colours::lightblue);
    doubleChevron (b.next(), false);
    b.to (38).to (39).stroke (38, 3.0f, text).stroke (39, 3.0f, Colours::lightblue);

    // A window inside a window (the "Desktop" button).
    {
        auto& p = b.next();
        p.addRectangle (1.0f, 2.0f, 18.0f, 16.0f);
        line (p, 1.0f, 5.0f, 19.0f, 5.0f);
        p.addRectangle (6.0f, 8.0f, 9.0f, 7.0f);
        b.to (40).outline (40, 1.0f, text);
    }

    // Bulleted list.
    {
        auto& p = b.next();
        for (float y : { 3.0f, 10.0f, 17.0f })
        {
            // Each bullet is a 1-unit circle; the 4-unit stroke enlarges it into a solid dot.
            p.addEllipse (1.5f, y - 0.5f, 1.0f, 1.0f);
            line (p, 7.0f, y, 19.0f, y);
        }
        b.to (41).to (42).outline (41, 4.0f, Colours::grey).outline (42, 4.0f, Colours::gold);
    }

    // Three blocks; piano keys (even-odd, so the black keys cut into the white).
    b.next().addRectangle (1.0f, 1.0f, 8.0f, 8.0f);
    b.path.addRectangle (1.0f, 11.0f, 8.0f, 8.0f);
    b.path.addRectangle (11.0f, 1.0f, 8.0f, 18.0f);
    // Icon 43 gets only the geometry; its stroke and fill stay as they were.
    b.to (43);

    {
        auto& p = b.next();
        p.setUsingNonZeroWinding (false);
        p.addRectangle (1.0f, 1.0f, 18.0f, 18.0f);
        for (float x : { 6.5f, 12.5f })
            p.addRectangle (x - 0.25f, 1.0f, 0.5f, 18.0f);
        for (float x : { 4.5f, 10.5f, 14.5f })
            p.addRectangle (x, 1.0f, 3.0f, 11.0f);
        b.to (44);
    }

    b.next();
    for (float y : { 4.0f, 10.0f, 16.0f })
        line (b.path, 2.0f, y, 18.0f, y);
    b.to (45).outline (45, 1.5f, Colours::lightblue);

    // Stacked squares.
    b.next().addRectangle (8.0f, 2.0f, 10.0f, 10.0f);
    b.path.addRectangle (5.0f, 5.0f, 10.0f, 10.0f);
    b.path.addRectangle (2.0f, 8.0f, 10.0f, 10.0f);
    b.to (46).to (47).stroke (46, 2.0f, Colours::grey).fill (46, Colours::grey.withAlpha (0.33f))
                     .stroke (47, 2.0f, Colours::lemonchiffon).fill (47, Colours::lemonchiffon.withAlpha (0.5f));

    // Arrows.
    arrow (b.next(), { 10.0f, 18.0f }, { 10.0f, 3.0f });
    // The upward arrow feeds icons 48 and 50, which differ only in stroke colour.
    b.to (48).to (50).outline (48, 5.0f, Colours::white).outline (50, 5.0f, Colours::goldenrod);
    arrow (b.next(), { 2.0f, 10.0f }, { 17.0f, 10.0f });
    b.to (49).outline (49, 5.0f, Colours::white);
    arrow (b.next(), { 10.0f, 2.0f }, { 10.0f, 17.0f });
    b.to (51).to (52).outline (51, 5.0f, Colours::white).outline (52, 5.0f, Colours::goldenrod);

    house (b.next());
    b.to (53).to (54).outline (53, 2.0f, Colours::grey.withAlpha (0.6f)).outline (54, 2.0f, Colours::lightblue);

    globe (b.next());
    b.to (55).to (56).outline (55, 2.0f, Colours::grey.withAlpha (0.6f)).outline (56, 2.0f, Colours::lightblue);

    // A seven-pointed star centred at (10, 10), inner radius 4 and outer 9.5.
    b.next().addStar ({ 10.0f, 10.0f }, 7, 4.0f, 9.5f);
    b.to (57).outline (57, 2.0f, Colours::lightblue);

    // Piano keyboard: three keys, two black keys.
    {
        auto& p = b.next();
        p.addRectangle (1.0f, 3.0f, 18.0f, 14.0f);
        line (p, 7.0f, 3.0f, 7.0f, 17.0f);
        line (p, 13.0f, 3.0f, 13.0f, 17.0f);
        p.addRectangle (5.0f, 3.0f, 4.0f, 8.0f);
        p.addRectangle (11.0f, 3.0f, 4.0f, 8.0f);
        b.to (58).outline (58, 1.0f, Colours::lightgreen);
    }

    // Loudspeaker.
    {
        auto& p = b.next();
        polyline (p, { { 2.0f, 7.0f }, { 6.0f, 7.0f }, { 11.0f, 2.0f }, { 11.0f, 18.0f }, { 6.0f, 13.0f }, { 2.0f, 13.0f } }, true);
        // Angles 0.6 to π − 0.6 keep both arcs on the right of the centre (12, 10), away from the
        // cone.
        p.addCentredArc (12.0f, 10.0f, 3.5f, 3.5f, 0.0f, 0.6f, pi - 0.6f, true);
        p.addCentredArc (12.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.6f, pi - 0.6f, true);
        b.to (59).stroke (59, 1.5f, Colours::salmon).fill (59, Colours::salmon.withBrightness (0.5f));
    }

    // Grid in a rounded square.
    {
        auto& p = b.next();
        p.addRoundedRectangle (1.0f, 1.0f, 18.0f, 18.0f, 2.0f);
        for (float v : { 7.0f, 13.0f })
        {
            band (p, v, 1.0f, v, 19.0f, 0.5f);
            band (p, 1.0f, v, 19.0f, v, 0.5f);
        }
        b.to (60).outline (60, 1.0f, Colours::lightgrey);
    }

    // Plus in the middle of a 20 x 20 box; the two empty sub-paths keep the box.
    {
        auto& p = b.next();
        p.startNewSubPath (0.0f, 0.0f);
        p.startNewSubPath (20.0f, 20.0f);
        band (p, 10.0f, 4.0f, 10.0f, 16.0f, 3.0f);
        band (p, 4.0f, 10.0f, 16.0f, 10.0f, 3.0f);
        // Only the fill is set, so the 3-unit bands show as solid bars from 4 to 16.
        b.to (61).fill (61, text);
    }

    cross (b.next(), 6.0f);
    b.to (62).outline (62, 2.0f, Colours::lightblue);

    {
        auto& p = b.next();
        arrow (p, { 17.0f, 3.0f }, { 4.0f, 16.0f });
        line (p, 14.0f, 1.0f, 19.0f, 6.0f);
        b.to (63).outline (63, 2.0f, Colours::yellow);
    }

    folder (b.next());
    b.to (64).outline (64, 1.5f, Colours::white);

    polyline (b.next(), { { 4.0f, 1.0f }, { 12.0f, 1.0f }, { 16.0f, 5.0f }, { 16.0f, 19.0f }, { 4.0f, 19.0f } }, true);
    // The fold: a small corner from (12, 1) down to (12, 5) and across to (16, 5).
    polyline (b.path, { { 12.0f, 1.0f }, { 12.0f, 5.0f }, { 16.0f, 5.0f } });
    b.to (65).outline (65, 1.0f, Colours::white);

    // Metronome: a tapered body with a pendulum arm.
    {
        auto& p = b.next();
        polyline (p, { { 5.5f, 19.0f }, { 8.0f, 1.5f }, { 12.0f, 1.5f }, { 14.5f, 19.0f } }, true);
        // The pendulum arm leans from (10, 15) up to (15.5, 4) and the weight sits on it at about
        // (14.3, 7.3).
        band (p, 10.0f, 15.0f, 15.5f, 4.0f, 0.8f);
        p.addEllipse (13.0f, 6.0f, 2.6f, 2.6f);
        b.to (66).stroke (66, 1.33f, Colours::gold).fill (66, Colours::gold.withAlpha (0.5f));
    }

    // Four faders with random knob heights, new at every build.
    {
        auto& random = juce::Random::getSystemRandom();
        float knobY[4];
        for (auto& y : knobY)
            y = (float) (int) (random.nextFloat() * 16.0f + 2.0f);
        faders (b.next(), knobY);
        b.to (67).outline (67, 1.2f, Colours::silver);
    }

    // Padlock.
    {
        auto& p = b.next();
        p.addRoundedRectangle (3.0f, 9.0f, 14.0f, 10.0f, 1.5f);
        // From −π/2 through 0 to π/2 the arc goes from (5, 9) over the top at (10, 3) to (15, 9),
        // so the shackle stands on the body.
        p.addCentredArc (10.0f, 9.0f, 5.0f, 6.0f, 0.0f, -pi * 0.5f, pi * 0.5f, true);
        b.to (68).stroke (68, 2.0f, Colours::gold).fill (68, Colours::gold.withAlpha (0.5f));
    }

    // Push-pin, turned 30 degrees clockwise about the middle of its box.
    {
        auto& p = b.next();
        p.addRectangle (7.0f, 1.0f, 6.0f, 3.0f);
        polyline (p, { { 8.0f, 4.0f }, { 12.0f, 4.0f }, { 13.0f, 10.0f }, { 7.0f, 10.0f } }, true);
        line (p, 5.0f, 10.0f, 15.0f, 10.0f);
        line (p, 10.0f, 10.0f, 10.0f, 19.0f);
        // Turned after all the parts are added, so they turn together about (10, 10).
        p.applyTransform (juce::AffineTransform::rotation (pi / 6.0f, 10.0f, 10.0f));
        b.to (69).outline (69, 1.5f, Colours::white);
    }

    // MIDI sources (filled white, no outline).
    b.next().addEllipse (5.0f, 5.0f, 10.0f, 10.0f);
    b.to (70).fill (70, Colours::white);

    b.next().addRectangle (2.0f, 15.0f, 16.0f, 3.0f);
    polyline (b.path, { { 8.0f, 2.0f }, { 12.0f, 2.0f }, { 12.0f, 8.0f }, { 15.5f, 8.0f }, { 10.0f, 13.0f },
                        { 4.5f, 8.0f }, { 8.0f, 8.0f } }, true);
    b.to (71).fill (71, Colours::white);

    // Two arrows from the centre, heads 7 wide and 6 long, make one double-headed arrow from x 1
    // to 19.
    b.next().addArrow ({ 10.0f, 10.0f, 1.0f, 10.0f }, 2.5f, 7.0f, 6.0f);
    b.path.addArrow ({ 10.0f, 10.0f, 19.0f, 10.0f }, 2.5f, 7.0f, 6.0f);
    b.to (72).fill (72, Colours::white);

    b.next().addArrow ({ 10.0f, 10.0f, 10.0f, 1.0f }, 2.5f, 7.0f, 6.0f);
    b.path.addArrow ({ 10.0f, 10.0f, 10.0f, 19.0f }, 2.5f, 7.0f, 6.0f);
    b.to (73).fill (73, Colours::white);

    {
        auto& p = b.next();
        Path head;
        head.addEllipse (-3.5f, -2.5f, 7.0f, 5.0f);
        // The ellipse is built about the origin so that the rotation tilts it in place; the
        // translation then puts its centre at (6.5, 15.5).
        p.addPath (head, juce::AffineTransform::rotation (-0.4f).translated (6.5f, 15.5f));
        band (p, 9.6f, 15.0f, 9.6f, 2.0f, 1.5f);
        polyline (p, { { 9.0f, 1.5f }, { 16.0f, 6.5f }, { 15.0f, 9.5f }, { 10.0f, 6.0f } }, true);
        b.to (74).fill (74, Colours::white);
    }

    b.next().addEllipse (3.0f, 3.0f, 14.0f, 14.0f);
    b.to (75).outline (75, 2.0f, Colours::white);

    // The glyph "$" in the default font, 25 units high.
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (25.0f), "$", 0.0f, 0.0f);
        // The glyph sits on a baseline at y 0, so most of this path lies at negative y.
        glyphs.createPath (b.next());
        b.to (76).fill (76, Colours::green);
    }

    // One closed outline, a tick with a stroke width given by its own geometry.
    polyline (b.next(), { { 2.0f, 11.0f }, { 5.0f, 8.0f }, { 8.0f, 11.0f }, { 16.0f, 3.0f }, { 19.0f, 6.0f }, { 8.0f, 17.0f } }, true);
    b.to (77).fill (77, Colours::green);

    b.next().addEllipse (2.0f, 2.0f, 11.0f, 11.0f);
    line (b.path, 11.5f, 11.5f, 18.0f, 18.0f);
    b.to (78).outline (78, 1.0f, Colours::white);

    line (b.next(), 10.0f, 3.0f, 10.0f, 17.0f);
    line (b.path, 3.0f, 10.0f, 17.0f, 10.0f);
    b.to (79).outline (79, 1.0f, Colours::white);

    // Camera: body, raised top and a round lens (even-odd, the lens is cut out).
    {
        auto& p = b.next();
        p.setUsingNonZeroWinding (false);
        p.addRoundedRectangle (1.0f, 6.0f, 18.0f, 12.0f, 2.0f);
        polyline (p, { { 6.0f, 3.0f }, { 14.0f, 3.0f }, { 15.5f, 6.5f }, { 4.5f, 6.5f } }, true);
        p.addEllipse (6.5f, 8.5f, 7.0f, 7.0f);
        // Only a fill, so the even-odd holes are what show the lens and the raised top's outline.
        b.to (80).fill (80, Colours::deepskyblue.withSaturation (0.6f));
    }

    // Cloud: three bumps over a flat base, one outline.
    {
        auto& p = b.next();
        p.startNewSubPath (16.0f, 16.0f);
        p.lineTo (6.0f, 16.0f);
        // Arcs join the current sub-path because startAsNewSubPath is false; starting at π puts
        // the first point at (6, 12.5 + 3.5) = (6, 16), where the line ended, so there is no jump.
        p.addCentredArc (6.0f, 12.5f, 3.5f, 3.5f, 0.0f, pi, twoPi + 0.4f, false);
        p.addCentredArc (11.0f, 9.0f, 5.0f, 5.0f, 0.0f, -1.2f, 1.35f, false);
        p.addCentredArc (16.0f, 12.0f, 4.0f, 4.0f, 0.0f, 0.25f, pi, false);
        // Closing draws the base back from the last bump's end to (16, 16).
        p.closeSubPath();
        b.to (81).stroke (81, 2.0f, Colours::beige).fill (81, Colours::beige.withAlpha (0.6f));
    }

    polyline (b.next(), { { 5.0f, 3.0f }, { 16.0f, 5.0f }, { 14.0f, 19.0f }, { 3.0f, 17.0f } }, true);
    polyline (b.path, { { 8.0f, 1.0f }, { 19.0f, 2.5f }, { 17.5f, 16.0f } });
    b.to (82).outline (82, 1.0f, Colours::white);

    {
        auto& p = b.next();
        p.addEllipse (7.0f, 1.5f, 6.0f, 6.0f);
        p.startNewSubPath (3.0f, 19.0f);
        // Shoulders: a curve from (3, 19) bulging up to about y 12.25 and back down to (17, 19).
        p.cubicTo (3.0f, 10.0f, 17.0f, 10.0f, 17.0f, 19.0f);
        p.closeSubPath();
        b.to (83).stroke (83, 1.0f, Colours::lightgrey).fill (83, Colours::grey.withAlpha (0.5f));
    }

    polyline (b.next(), { { 1.0f, 18.0f }, { 5.0f, 2.0f }, { 9.0f, 9.0f }, { 14.0f, 9.0f }, { 19.0f, 18.0f } });
    b.to (84).outline (84, 1.0f, Colours::orange);

    {
        const float knobY[4] = { 6.0f, 13.0f, 4.0f, 10.0f };
        // Fixed knob heights, unlike icon 67.
        faders (b.next(), knobY);
        b.to (85).outline (85, 2.0f, Colours::lightgrey);
    }

    // Random noise trace, new at every build, filling 200 x 100; no colours of its own.
    {
        auto& random = juce::Random::getSystemRandom();
        auto& p = b.next();
        p.startNewSubPath (0.0f, 0.0f);
        for (int x = 0; x < 40; ++x)
            p.lineTo ((float) x, random.nextFloat() * 200.0f - 100.0f);
        p.lineTo (41.0f, 0.0f);
        // Without kept proportions the bounds, x 0 to 41 and y from the lowest to the highest
        // point, are stretched to 200 by 100.
        p.scaleToFit (0.0f, 0.0f, 200.0f, 100.0f, false);
        b.to (86);
    }

    // One sine period; the empty sub-paths keep a 24-unit-high box.
    {
        auto& p = b.next();
        p.startNewSubPath (0.0f, 12.0f);
        p.startNewSubPath (0.0f, -12.0f);
        p.startNewSubPath (0.0f, 0.0f);
        for (int i = 1; i <= 48; ++i)
        {
            const float x = (float) i * 0.5f;
            // Samples every 0.5 from x 0.5 to 24; at x 6 y is −8 sin (π / 2) = −8, the crest,
            // drawn upwards on screen.
            p.lineTo (x, -8.0f * std::sin (twoPi * x / 24.0f));
        }
        b.to (87).outline (87, 1.5f, Colours::white);
    }

    // Colour square with a red-to-blue gradient.
    {
        b.next().addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        const juce::ColourGradient redToBlue (Colours::red, 0.0f, 0.0f, Colours::blue, 10.0f, 10.0f, false);
        // Stroke and fill share one gradient, red at (0, 0) to blue at (10, 10).
        b.to (88).stroke (88, 2.0f, redToBlue).fill (88, redToBlue);
    }

    // Gear with five teeth and a hole.
    {
        auto& p = b.next();
        // Even-odd, so the centre circle added after the teeth is cut out of the wheel.
        p.setUsingNonZeroWinding (false);
        const int teeth = 5;
        for (int i = 0; i < teeth * 4; ++i)
        {
            // Four corners per tooth: two on the outer radius, two on the inner.
            const float a = twoPi * ((float) (i / 4) + (float) (i % 4) * 0.25f) / (float) teeth;
            // Corners 1 and 2 of a tooth sit on the outer radius; i = 5 is tooth 1, corner 1, a =
            // 2π (1 + 0.25) / 5 = π/2, which gives (19, 10).
            const float r = (i % 4 == 1 || i % 4 == 2) ? 9.0f : 6.5f;
            const juce::Point<float> pt (10.0f + r * std::sin (a), 10.0f - r * std::cos (a));
            if (i == 0)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
        }
        p.closeSubPath();
        p.addEllipse (7.0f, 7.0f, 6.0f, 6.0f);
        b.to (89).stroke (89, 1.2f, Colours::grey).fill (89, Colours::grey.withAlpha (0.6f));
    }

    // Chain link: two rounded links at 45 degrees.
    {
        auto& p = b.next();
        Path link;
        link.addRoundedRectangle (-7.0f, -3.0f, 14.0f, 6.0f, 3.0f);
        // The link is built about the origin so that both copies turn by −45° in place before
        // moving to (7, 13) and (13, 7).
        p.addPath (link, juce::AffineTransform::rotation (-pi * 0.25f).translated (7.0f, 13.0f));
        p.addPath (link, juce::AffineTransform::rotation (-pi * 0.25f).translated (13.0f, 7.0f));
        b.to (90).outline (90, 1.75f, Colours::lightblue.withMultipliedBrightness (1.2f));
    }

    // Circular arrow.
    {
        auto& p = b.next();
        p.addCentredArc (10.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.6f, twoPi - 0.35f, true);
        // The arc ends at angle 2π − 0.35, about (7.6, 3.4), next to this arrowhead's middle
        // point.
        polyline (p, { { 4.0f, 2.0f }, { 7.7f, 3.4f }, { 6.2f, 7.0f } });
        b.to (91).outline (91, 4.0f, Colours::lightgreen);
    }

    {
        auto& p = b.next();
        p.addRectangle (2.0f, 10.0f, 3.0f, 8.0f);
        p.addRectangle (7.0f, 5.0f, 3.0f, 13.0f);
        p.addRectangle (12.0f, 12.0f, 3.0f, 6.0f);
        // Four bars on a shared base at y 18, with tops at 10, 5, 12 and 3.
        p.addRectangle (17.0f, 3.0f, 3.0f, 15.0f);
        b.to (92).stroke (92, 1.0f, Colours::lightgreen).fill (92, Colours::green);
    }

    polyline (b.next(), { { 1.0f, 18.0f }, { 3.0f, 10.0f }, { 5.0f, 13.0f }, { 7.0f, 4.0f }, { 9.0f, 9.0f },
                          { 11.0f, 6.0f }, { 13.0f, 12.0f }, { 15.0f, 9.0f }, { 17.0f, 15.0f }, { 19.0f, 18.0f } });
    b.to (93).outline (93, 1.0f, Colours::lightgrey.withAlpha (0.8f));

    {
        auto& p = b.next();
        polyline (p, { { 1.0f, 1.0f }, { 1.0f, 19.0f }, { 19.0f, 19.0f } });
        polyline (p, { { 3.0f, 15.0f }, { 9.0f, 8.0f }, { 13.0f, 11.0f }, { 18.0f, 4.0f } });
        // The dots are centred on (9, 8) and (18, 4), two of the line's corners.
        p.addEllipse (7.5f, 6.5f, 3.0f, 3.0f);
        p.addEllipse (16.5f, 2.5f, 3.0f, 3.0f);
        b.to (94).outline (94, 1.0f, Colours::lightblue);
    }

    // Filter types, derived from one another, in the text colour faded at both ends.
    {
        const auto hp = highPassCurve();
        // Copied before mirroring, since hp is also used unmirrored.
        auto lowPass = hp;
        lowPass.applyTransform (mirrorX);
        auto notch = bandPassCurve();
        notch.applyTransform (mirrorY);
        auto highShelf = lowShelfCurve();
        highShelf.applyTransform (mirrorX);

        // Peak: the band-pass bump above the middle line, the notch dip below it.
        Path peak;
        {
            auto bump = bandPassCurve();
            // Maps y to 0.5 y + 1: the band-pass ends at y 18 go to 10 and its peak at 3 goes to
            // 2.5.
            bump.applyTransform (juce::AffineTransform::scale (1.0f, 0.5f).translated (0.0f, 1.0f));
            auto dip = bump;
            // Maps y to 20 − y: the ends stay at 10 and the peak at 2.5 goes to 17.5, so bump and
            // dip meet on the middle line.
            dip.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f).translated (0.0f, 20.0f));
            peak.addPath (bump);
            peak.addPath (dip);
        }

        // Index order gives 95 low-pass, 96 high-pass, 97 band-pass, 98 notch, 99 low shelf, 100
        // high shelf and 101 peak; the peak is left as two open curves.
        const Path shapes[] = { closedUnder (lowPass), closedUnder (hp), closedUnder (bandPassCurve()),
                                closedUnder (notch), closedUnder (lowShelfCurve()), closedUnder (highShelf), peak };

        for (int i = 0; i < 7; ++i)
        {
            b.next() = shapes[i];
            b.to (95 + i);
        }

        for (int i = 0; i < 3; ++i)
        {
            // i 0, 1 and 2 pick the band-pass, notch and peak shapes, which become icons 102 to
            // 104 with arrows above.
            b.next() = shapes[i == 0 ? 2 : (i == 1 ? 3 : 6)];
            outwardArrows (b.path);
            b.to (102 + i);
        }

        // Runs horizontally from x 1 to 29: clear at both ends, full text colour from 5% to 95% of
        // the way.
        juce::ColourGradient strokeFade (text.withAlpha (0.0f), 1.0f, 0.0f, text.withAlpha (0.0f), 29.0f, 0.0f, false);
        strokeFade.addColour (0.05, text);
        strokeFade.addColour (0.95, text);
        juce::ColourGradient fillFade (text.withAlpha (0.0f), 1.0f, 0.0f, text.withAlpha (0.0f), 29.0f, 0.0f, false);
        fillFade.addColour (0.05, text.withAlpha (0.33f));
        fillFade.addColour (0.95, text.withAlpha (0.33f));

        // All ten filter icons, 95 to 104, get the same faded stroke and fill, set after their
        // geometries are in place.
        for (int i = 95; i <= 104; ++i)
            b.stroke (i, 1.0f, strokeFade).fill (i, fillFade);
    }

    // The chain link's stroke: curved joints and rounded ends.
    icons[90].setStrokeType (juce::PathStrokeType (1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
