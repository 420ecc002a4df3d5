/*
 * Implements an interactive breakpoint-curve editor and the curve modulator's panel around it. The
 * editor maps point coordinates 0..1 to pixels with y flipped, hit-tests points within 10 pixels
 * and segments within 12, and keeps the selection, per-point drag start positions and the pressed
 * point as raw pointers into the curve's point list; prune drops any that have left the list and
 * runs first in each mouse and key handler. Edits take the curve's pointLock and end with
 * rebuildPath (0, 1). CurveModUI owns one editor bound to the modulator's curve, lays four knobs
 * below it and, 30 times a second, copies the modulator's phase into the curve's lastX playhead
 * and repaints the editor.
 */
#include "modulation_editor/CurveModUI.h"

#include "modulation/CurveMod.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

namespace
{
// Distance from m to segment ab: t is m's projection onto ab as a fraction of its length, and
// outside 0..1 the nearer endpoint is used; e.g. a = (0, 0), b = (10, 0), m = (15, 3) gives t =
// 1.5, so the distance is to b: sqrt(25 + 9) ≈ 5.83.
float distanceToSegment (juce::Point<float> m, juce::Point<float> a, juce::Point<float> b) noexcept
{
    const auto ab = b - a;
    const float lengthSquared = ab.x * ab.x + ab.y * ab.y;
    // A segment of zero length is measured from a.
    if (lengthSquared <= 0.0f)
        return m.getDistanceFrom (a);
    const float t = ((m - a).x * ab.x + (m - a).y * ab.y) / lengthSquared;
    if (t < 0.0f)
        return m.getDistanceFrom (a);
    if (t > 1.0f)
        return m.getDistanceFrom (b);
    return m.getDistanceFrom (a + ab * t);
}

bool isFinite (float v) noexcept { return std::isfinite (v); }
} // namespace

//==============================================================================
CurveEditor::CurveEditor (Curve* c)
{
    // The focus lets keyPressed, registered below as this component's own KeyListener, receive
    // copy, paste and delete keys.
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    setOpaque (false);
    setComponentEffect (&edgeFade);
    setCurve (c);
}

CurveEditor::~CurveEditor()
{
    // The effect is detached before the rest of the component is torn down.
    setComponentEffect (nullptr);
    removeKeyListener (this);
    if (curve != nullptr)
        curve->removeChangeListener (this);
}

void CurveEditor::setCurve (Curve* newCurve)
{
    // Null and the current curve are ignored, so a null argument never leaves the editor without a
    // curve.
    if (newCurve == nullptr || newCurve == curve)
        return;

    if (curve != nullptr)
        curve->removeChangeListener (this);
    curve = newCurve;
    // Every remembered pointer belongs to the old curve, so all of them are dropped before
    // switching.
    selection.clear();
    dragStarts.clear();
    pressedPoint = nullptr;
    pressPosition = { -1.0f, -1.0f };
    curve->rebuildPath (0.0f, 1.0f);
    curve->addChangeListener (this);
}

void CurveEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A state or preset load can replace the curve's points.
    prune();
}

void CurveEditor::prune()
{
    if (curve == nullptr)
        return;

    // The lock keeps the list from changing while the remembered pointers are checked against it.
    const juce::ScopedLock sl (curve->pointLock);
    for (int i = selection.size(); --i >= 0;)
        if (! curve->points.contains (selection.getUnchecked (i)))
            selection.remove (i);

    juce::Array<CurvePoint*> stale;
    // Stale keys are collected first and removed after the loop, so the map is not changed while
    // it is being iterated.
    for (juce::HashMap<CurvePoint*, juce::Point<float>>::Iterator it (dragStarts); it.next();)
        if (! curve->points.contains (it.getKey()))
            stale.add (it.getKey());
    for (auto* p : stale)
        dragStarts.remove (p);

    if (pressedPoint != nullptr && ! curve->points.contains (pressedPoint))
        pressedPoint = nullptr;
}

juce::Point<float> CurveEditor::pixelOf (const CurvePoint& p) const
{
    // x grows to the right and y is flipped so 1 is at the top: in a 200 x 100 editor the point
    // (0.25, 0.8) sits at (50, 20).
    return { p.x * (float) getWidth(), (1.0f - p.y) * (float) getHeight() };
}

CurvePoint* CurveEditor::pointAt (juce::Point<float> m) const
{
    if (curve == nullptr)
        return nullptr;
    const juce::ScopedLock sl (curve->pointLock);
    // The test is a 20 x 20 pixel square, and the first point in list order wins where markers
    // overlap.
    for (auto* p : curve->points)
    {
        const auto px = pixelOf (*p);
        if (std::abs (px.x - m.x) <= 10.0f && std::abs (px.y - m.y) <= 10.0f)
            return p;
    }
    return nullptr;
}

int CurveEditor::segmentAt (juce::Point<float> m) const
{
    if (curve == nullptr)
        return -1;
    const juce::ScopedLock sl (curve->pointLock);
    // Segment i joins points i and i + 1 in list order; the first one within 12 pixels is
    // returned.
    for (int i = 0; i + 1 < curve->points.size(); ++i)
        if (distanceToSegment (m, pixelOf (*curve->points[i]), pixelOf (*curve->points[i + 1])) <= 12.0f)
            return i;
    return -1;
}

void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    prune();
    const auto m = e.position;
    // The cursor tells what a drag would do: a hand over a point, an up-down arrow over a segment
    // when fewer than two points are selected (the drag bends it), and a hand over a segment when
    // two or more are selected (the drag moves them).
    if (pointAt (m) != nullptr)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (segmentAt (m) >= 0)
        setMouseCursor (selection.size() < 2 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    prune();
    rubberBandActive = false;
    pressPosition = e.position;
    lastPressX = e.position.x;
    pressedPoint = pointAt (e.position);

    if (pressedPoint != nullptr)
    {
        // Shift toggles the pressed point in or out of the selection.
        if (e.mods.isShiftDown())
        {
            if (selection.contains (pressedPoint))
                selection.removeFirstMatchingValue (pressedPoint);
            else
                selection.add (pressedPoint);
        }
        else if (! selection.contains (pressedPoint))
        {
            selection.clearQuick();
            selection.add (pressedPoint);
        }
    }
    else if (! (selection.size() >= 2 && segmentAt (e.position) >= 0))
    {
        selection.clearQuick();
    }

    // mouseDrag adds the total offset since the press to these starts rather than per-event
    // deltas, so clamping is not cumulative: a point starting at x 0.9 dragged +0.3 stops at 1.0,
    // and dragged back to +0.0 returns to 0.9.
    dragStarts.clear();
    for (auto* p : selection)
        dragStarts.set (p, { p->x, p->y });

    repaint();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    prune();
    if (curve == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    // Moved points are out of order until the path rebuild sorts them: the
    // audio thread must not see the points in between.
    const juce::ScopedLock edit (curve->pointLock);

    const float W = (float) getWidth(), H = (float) getHeight();
    const auto m = e.position;
    const auto d = e.mouseDownPosition;

    if (! selection.isEmpty())
    {
        // Offsets in curve units, with y turned upward; e.g. W = 200 and a drag from x 50 to x 70
        // gives dx = 0.1.
        const float dx = m.x / W - d.x / W;
        const float dy = (1.0f - m.y / H) - (1.0f - d.y / H);
        const juce::ScopedLock sl (curve->pointLock);
        for (auto* p : selection)
        {
            const auto start = dragStarts.contains (p) ? dragStarts[p] : juce::Point<float>();
            p->x = juce::jlimit (0.0f, 1.0f, start.x + dx);
            p->y = juce::jlimit (0.0f, 1.0f, start.y + dy);
        }
    }
    else if (pressedPoint != nullptr || segmentAt (d) >= 0)
    {
        const juce::ScopedLock sl (curve->pointLock);
        for (int i = 0; i + 1 < curve->points.size(); ++i)
        {
            auto& a = *curve->points.getUnchecked (i);
            auto& b = *curve->points.getUnchecked (i + 1);
            const float x0 = a.x * W, x1 = b.x * W;
            // Segments whose x span does not include the press are skipped; where several spans
            // share that x, each of them is bent.
            if (d.x < x0 || d.x > x1)
                continue;

            // A segment of no width or height keeps its bend in that direction.
            const float spanX = (b.x - a.x) * W;
            if (spanX != 0.0f)
            {
                // curve_x is the mouse position as a fraction of the segment's width; e.g. x0 =
                // 40, x1 = 140 and m.x = 90 give (90 - 40) / 100 = 0.5.
                const float cx = juce::jlimit (0.0f, 1.0f, (m.x - x0) / spanX);
                if (isFinite (cx))
                    a.curve_x = cx;
            }

            const float ya = (1.0f - a.y) * H, yb = (1.0f - b.y) * H;
            if (yb - ya != 0.0f)
            {
                // Measured in pixel y from a to b; both ends are flipped the same way, so the
                // fraction equals the one in curve units.
                const float cy = juce::jlimit (0.0f, 1.0f, (m.y - ya) / (yb - ya));
                if (isFinite (cy))
                    a.curve_y = cy;
            }
        }
    }
    else
    {
        // Otherwise the drag draws a rubber band; it returns before the rebuild because no point
        // has moved.
        rubberBandActive = true;
        rubberBand = juce::Rectangle<float> (juce::jmin (d.x, m.x), juce::jmin (d.y, m.y), std::abs (m.x - d.x), std::abs (m.y - d.y));
        repaint();
        return;
    }

    // With pressPosition at -1 no segment matches the pressed-handle test in drawCurve, so the
    // bend handles stay hidden while the button is held.
    pressPosition = { -1.0f, -1.0f };
    curve->rebuildPath (0.0f, 1.0f);
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent& e)
{
    prune();

    if (rubberBandActive && curve != nullptr)
    {
        selection.clearQuick();
        rubberBandActive = false;
        const juce::ScopedLock sl (curve->pointLock);
        for (auto* p : curve->points)
        {
            const auto px = pixelOf (*p);
            // The test is half-open: a point exactly on the band's right or bottom edge is left
            // out.
            if (rubberBand.getX() <= px.x && px.x < rubberBand.getRight() && rubberBand.getY() <= px.y && px.y < rubberBand.getBottom())
                selection.add (p);
        }
        repaint();
    }
    else if (! e.mouseWasDraggedSinceMouseDown() && pressedPoint != nullptr && ! e.mods.isShiftDown() && selection.size() > 1)
    {
        selection.clearQuick();
        selection.add (pressedPoint);
        repaint();
    }

    dragStarts.clear();
    pressedPoint = nullptr;
}

// removeObject with true deletes the point, so every remembered pointer to it is dropped first.
void CurveEditor::deletePoint (CurvePoint* p)
{
    selection.removeFirstMatchingValue (p);
    dragStarts.remove (p);
    if (pressedPoint == p)
        pressedPoint = nullptr;
    const juce::ScopedLock sl (curve->pointLock);
    curve->points.removeObject (p, true);
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    prune();
    if (curve == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    // An added point is out of order until the path rebuild sorts it in.
    const juce::ScopedLock edit (curve->pointLock);

    // Double-clicking a point deletes it; anywhere else adds a point there, selected alone, with
    // its bend centred at 0.5 on both axes.
    if (auto* p = pointAt (e.position))
    {
        deletePoint (p);
    }
    else
    {
        auto* added = new CurvePoint();
        added->active = false;
        added->x = juce::jlimit (0.0f, 1.0f, e.position.x / (float) getWidth());
        added->y = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight());
        added->curve_x = added->curve_y = 0.5f;
        added->curveType = 1;
        {
            const juce::ScopedLock sl (curve->pointLock);
            curve->points.add (added);
        }
        selection.clearQuick();
        selection.add (added);
        pressPosition = { -1.0f, -1.0f };
    }

    curve->rebuildPath (0.0f, 1.0f);
    repaint();
}

bool CurveEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    prune();
    // Every key is reported as handled, also when there is no curve.
    if (curve == nullptr)
        return true;

    const int code = key.getKeyCode();
    // Command is accepted as Ctrl, so the same shortcuts work on macOS.
    const bool ctrl = key.getModifiers().isCtrlDown() || key.getModifiers().isCommandDown();

    // Pasted points are out of order until the path rebuild sorts them in.
    const juce::ScopedLock edit (curve->pointLock);

    if (ctrl && (code == 'C' || code == 'c'))
    {
        // The clipboard holds copies, not pointers, so deleting the originals later leaves it
        // intact.
        clipboard.clearQuick();
        for (auto* p : selection)
            clipboard.add (*p);
    }
    else if (ctrl && (code == 'V' || code == 'v'))
    {
        if (clipboard.isEmpty())
            return true;

        // g and h become the lowest and highest x in the clipboard.
        float g = clipboard.getReference (0).x, h = g;
        for (auto& p : clipboard)
        {
            g = juce::jmin (g, p.x);
            h = juce::jmax (h, p.x);
        }

        // The block lands at the last press and always inside 0..1.
        const float W = (float) getWidth();
        const float width = h - g;
        // e is the block's new left edge: the last press x in curve units, clamped so the block
        // ends by 1; e.g. clipboard x 0.2..0.5 (width 0.3) and a press at 180 of 200 pixels give
        // 0.9, clamped to 0.7, so the points land on 0.7..1.0.
        const float e = juce::jlimit (0.0f, juce::jmax (0.0f, 1.0f - width), W > 0.0f ? lastPressX / W : 0.0f);

        selection.clearQuick();
        dragStarts.clear();
        // The points being replaced may be among the remembered ones, so all remembered pointers
        // are cleared before deleting.
        pressedPoint = nullptr;
        {
            const juce::ScopedLock sl (curve->pointLock);
            // Existing points inside the landing span are deleted, counting down so each removal
            // leaves the indexes still to visit unchanged.
            for (int i = curve->points.size(); --i >= 0;)
            {
                const float x = curve->points.getUnchecked (i)->x;
                if (e <= x && x <= e + width)
                    curve->points.remove (i, true);
            }
            for (auto& p : clipboard)
            {
                // Each pasted point keeps its y and bend; only x is shifted by e - g.
                auto* added = new CurvePoint (p);
                added->x = juce::jlimit (0.0f, 1.0f, p.x - g + e);
                curve->points.add (added);
                selection.add (added);
            }
        }
        curve->rebuildPath (0.0f, 1.0f);
        repaint();
    }
    else if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && ! selection.isEmpty())
    {
        // deletePoint edits the selection, so the loop runs over a copy.
        const auto doomed = selection;
        for (auto* p : doomed)
            deletePoint (p);
        selection.clearQuick();
        curve->rebuildPath (0.0f, 1.0f);
        repaint();
    }

    return true;
}

void CurveEditor::paint (juce::Graphics& g)
{
    shiftColours();
    // Layers in order: background, hook below the curve, curve, rubber band, hook above it, sheen
    // and a border.
    g.fillAll (findColour (FrameworkColourIds::deepColourId));

    paintUnderCurve (g);
    drawCurve (g);

    if (rubberBandActive)
    {
        const auto accent = findColour (FrameworkColourIds::accentColourId);
        g.setColour (accent.withAlpha (0.15f));
        g.fillRect (rubberBand);
        g.setColour (accent.withAlpha (0.5f));
        g.drawRect (rubberBand, 1.0f);
    }

    paintOverRubberBand (g);
    paintSheen (g, *this);

    const auto hl = findColour (FrameworkColourIds::highlightColourId);
    // The border's highlight fades out over the top third of the height.
    g.setGradientFill (juce::ColourGradient (hl, 0.0f, 0.0f, hl.withAlpha (0.0f).withRotatedHue (0.05f), 0.0f, (float) (getHeight() / 3), false));
    g.drawRect (getLocalBounds().toFloat(), 2.5f);
}

void CurveEditor::drawCurve (juce::Graphics& g)
{
    if (curve == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    prune();
    const juce::ScopedLock sl (curve->pointLock);
    const float W = (float) getWidth(), H = (float) getHeight();

    juce::Graphics::ScopedSaveState save (g);
    // Scaling by 1 - 8 / W about the centre leaves about 4 pixels of margin on each side so
    // markers at 0 and 1 are not clipped; for W = 200 the factor is 0.96, mapping x 0 to 4 and x
    // 200 to 196.
    g.addTransform (juce::AffineTransform::scale (1.0f - 8.0f / W, 1.0f - 8.0f / H, W / 2.0f, H / 2.0f));

    const auto hl = findColour (FrameworkColourIds::highlightColourId);
    const auto c = hl.withMultipliedLightness (1.5f).withAlpha (0.75f);
    const auto accent = findColour (FrameworkColourIds::accentColourId);

    // The line on the same fixed mapping as the point markers: stretching the
    // path's bounds over the editor would move it off its points whenever the
    // curve does not reach both 0 and 1. The path's samples stop one step
    // short of the end; the line is finished to the curve's value there.
    auto path = curve->path;
    if (! path.isEmpty())
        path.lineTo (1.0f, 1.0f - curve->evaluateLocked (1.0f));
    path.applyTransform (juce::AffineTransform::scale (W, H));
    g.setColour (c);
    g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (auto* p : curve->points)
    {
        const auto px = pixelOf (*p);
        // Selected points are drawn in the accent colour.
        const auto k = selection.contains (p) ? accent : c;
        g.setColour (k.withMultipliedBrightness (0.75f));
        g.fillEllipse (px.x - 3.0f, px.y - 3.0f, 6.0f, 6.0f);
        g.setColour (k);
        g.drawEllipse (px.x - 3.0f, px.y - 3.0f, 6.0f, 6.0f, 2.0f);
    }

    const auto mouse = getMouseXYRelative();
    const bool down = isMouseButtonDown();
    const bool over = isMouseOver();
    const auto handle = accent.withMultipliedLightness (1.5f);

    for (int i = 0; i + 1 < curve->points.size(); ++i)
    {
        const auto& a = *curve->points.getUnchecked (i);
        const auto p = pixelOf (a);
        const auto e = pixelOf (*curve->points.getUnchecked (i + 1));
        // Bend handles show for the segment under the press while the button is held, or, with no
        // button down, for the segment under the hovering mouse inside the editor's height.
        const bool show = (down && pressPosition.x >= p.x && pressPosition.x <= e.x)
                          || (over && ! down && (float) mouse.x >= p.x && (float) mouse.x < e.x && mouse.y >= 0 && (float) mouse.y < H);
        if (! show)
            continue;

        // The handle sits at fractions curve_x and curve_y of the way from the segment's left end
        // to its right end, in pixels.
        const float kx = p.x + (e.x - p.x) * a.curve_x, ky = p.y + (e.y - p.y) * a.curve_y;
        g.setColour (handle.withAlpha (0.66f));
        g.drawEllipse (kx - 2.0f, ky - 2.0f, 4.0f, 4.0f, 1.5f);
        g.setColour (handle.withAlpha (0.33f));
        g.drawLine (kx, ky, p.x, p.y, 1.5f);
        g.drawLine (kx, ky, e.x, e.y, 1.5f);
    }

    const float playhead = curve->lastX;
    // A playhead at 0 or a non-finite value is not drawn.
    if (playhead > 0.0f && std::isfinite (playhead))
    {
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.75f).withMultipliedLightness (1.5f), 0.0f, 0.0f,
                                                 accent.withAlpha (0.33f), 0.0f, H, false));
        g.fillRect (playhead * W - 0.5f, 0.0f, 1.0f, H);
    }
}

//==============================================================================
CurveModUI::CurveModUI (CurveMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), curveMod (modulatorToEdit)
{
    // The editor points into the modulator's curve; AutoModUI's counted reference keeps the
    // modulator alive as long as this panel.
    editor = std::make_unique<CurveEditor> (&curveMod->curve);
    addAndMakeVisible (*editor);

    struct Knob { MidiParam* param; const char* tooltip; };
    // Table order is knob order; resized places knobs by these indexes.
    const Knob table[] = {
        { &curveMod->length, "Length: Adjust the duration of the curve sweep (bars/beats)." },
        { &curveMod->loopMode, "Loop: repeat the curve continuously, or play once (one-shot)." },
        { &curveMod->sync, "Sync: Lock the curve to host tempo." },
        { &curveMod->range, "Mode: +/- for bipolar output, + for unipolar output." },
    };
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i] = std::make_unique<KW_Slider> (table[i].param);
        knobs[i]->setTooltip (table[i].tooltip);
        // Only the first knob keeps its display name.
        if (i > 0)
            knobs[i]->setDisplayName ({});
        addAndMakeVisible (*knobs[i]);
    }
    knobs[0]->textMode = true;

    setSize (200, 100);
    startTimerHz (30);
}

CurveModUI::~CurveModUI()
{
    // The timer is stopped so no callback reaches the editor after this panel starts going away.
    stopTimer();
}

void CurveModUI::timerCallback()
{
    const float phase = curveMod->getCurrentPhase();
    // A non-finite phase leaves the previous playhead in place.
    if (std::isfinite (phase))
        curveMod->curve.lastX = phase;
    editor->repaint();
}

void CurveModUI::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    editor->setBounds (4, 0, (int) (W - 8.0f), (int) (H * 0.6f));
    // Below 40 pixels wide the knobs keep their old bounds.
    if (W < 40.0f)
        return;

    const float b = (float) editor->getBottom() + 4.0f;
    // The knobs fill the strip under the editor; e.g. H = 100 gives an editor 60 high, b = 64 and
    // s = 36: a 36-pixel knob at the left, one at W - 72, and two 36 x 18 knobs stacked at the
    // right edge.
    const float s = H - b;
    knobs[0]->setBounds (0, (int) b, (int) s, (int) s);
    knobs[1]->setBounds ((int) (W - 2.0f * s), (int) b, (int) s, (int) s);
    knobs[2]->setBounds ((int) (W - s), (int) b, (int) s, (int) (s / 2.0f));
    knobs[3]->setBounds ((int) (W - s), (int) (b + s / 2.0f), (int) s, (int) (s / 2.0f));
}
