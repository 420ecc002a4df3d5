// KW_Slider: drawing its faces (knob, faders, toggle, bar) and what
// modulation does to them.
#include "ui/KW_Slider.h"

#include "parameters/MidiParam.h"
#include "modulation/AutoMod.h"
#include "services/MySharedData.h"
#include "ui/SharedKnobCache.h"
#include "ui/StyleSheet.h"
#include "ui/UiSession.h"

#include <cmath>

namespace
{
// The knob's arc spans 1.5π radians (270°) starting at 1.25π, with angles measured clockwise from
// twelve o'clock as JUCE's pie segments use them, so the gap of the dial sits at the bottom.
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float sweepStart = pi * 1.25f;
constexpr float sweep = pi * 1.5f;

/** The icon of a two-state value: the on icon (path, fills 3 and 4) while
    on and it has one, else the off icon (path, fills 1 and 2). */
juce::DrawablePath makeStateIcon (const ParameterValueObject& vo, bool on, float strokeWidth)
{
    juce::DrawablePath icon;
    const bool useOn = on && ! vo.onIcon.isEmpty();
    icon.setPath (useOn ? vo.onIcon : vo.icon);
    icon.setFill (useOn ? vo.fill3 : vo.fill1);
    icon.setStrokeFill (useOn ? vo.fill4 : vo.fill2);
    icon.setStrokeType (juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    return icon;
}
} // namespace

//==============================================================================
float KW_Slider::angleForValue (float v) noexcept
{
    // Maps a 0..1 value onto the arc: 0 gives 1.25π (lower left), 0.5 gives 2π (straight up) and 1
    // gives 2.75π, the same direction as 0.75π (lower right). Nothing here clamps, so values
    // outside 0..1 land past the ends.
    return v * sweep + sweepStart;
}

//==============================================================================
juce::Colour KW_Slider::getModulationTint() const
{
    // The stored colour is read atomically; zero alpha counts as unset and gives white, while a
    // set colour keeps its own alpha.
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return juce::Colours::white;

    const juce::Colour tint (vo->modulationColour.load());
    return tint.getAlpha() > 0 ? tint : juce::Colours::white;
}

juce::Colour KW_Slider::getModulationColour() const
{
    // Same lookup as getModulationTint, but an unset colour falls back to yellow and a set one is
    // made fully opaque; that yellow is the colour paintLinkOverlay declines to blend in.
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return juce::Colours::yellow;

    const juce::Colour colour (vo->modulationColour.load());
    return colour.getAlpha() > 0 ? colour.withAlpha (1.0f) : juce::Colours::yellow;
}

// Long: kept whole: one pass from the parameter to the face, each colour step
// feeding the next and the face drawn at the end.
void KW_Slider::paint (juce::Graphics& g)
{
    // Without a parameter the whole component is washed with the deep colour, and nothing below
    // runs, not even the colour shifts.
    auto* p = param.get();

    if (p == nullptr)
    {
        g.fillAll (findColour (StyleSheet::deepColourId).withAlpha (0.75f));
        return;
    }

    // The enabled state follows the parameter's active flag before any colour is chosen, because
    // the hover test and the desaturation below both read isEnabled().
    const bool active = p->isActive();
    if (active != isEnabled())
        setEnabled (active);
    // These run before the size and text-mode exit, so they happen on every paint that has a
    // parameter.
    shiftColours();
    copyColoursToLabel();

    // In text mode the slider draws no face; NameAndValueLabel draws the name and value itself
    // when its owner's textMode is set.
    if (getWidth() < 5 || getHeight() < 5 || textMode)
        return;

    auto* vo = p->getValueObject();
    const bool hovered = isMouseOverOrDragging (true) && isEnabled();

    // The base is the value object's own colour when it has any alpha, else the style sheet
    // highlight. Either way it is then set to brightness 0.75, and a disabled slider loses half
    // its saturation.
    auto base = vo != nullptr && vo->colour.getAlpha() > 0 ? vo->getColour() : findColour (StyleSheet::highlightColourId);
    base = base.withBrightness (0.75f);
    if (! isEnabled())
        base = base.withMultipliedSaturation (0.5f);

    // Knob art is rebuilt only on the first paint or when the base colour changes; hasBaseColour
    // keeps the first comparison from trusting an unset baseColour.
    if (! hasBaseColour || base != baseColour)
    {
        baseColour = base;
        hasBaseColour = true;
        buildKnobArt (false);
    }

    // Three shades: full, half and quarter brightness of the base. Hovering raises all three by 30
    // percent, so the whole face lights up together.
    auto colour = base, dim = base.withMultipliedBrightness (0.5f), dark = base.withMultipliedBrightness (0.25f);
    if (hovered)
    {
        colour = colour.withMultipliedBrightness (1.3f);
        dim = dim.withMultipliedBrightness (1.3f);
        dark = dark.withMultipliedBrightness (1.3f);
    }

    // With no value object, baseColour and the knob art are still updated above, but the face is
    // replaced by a translucent block inset 2 px from each edge.
    if (vo == nullptr)
    {
        g.setColour (findColour (StyleSheet::deepColourId).withAlpha (0.5f));
        g.fillRect (juce::Rectangle<int> (2, 2, getWidth() - 4, getHeight() - 4));
        return;
    }

    // While MIDI learn is on, all three shades move 30 percent toward orange if the parameter
    // already has a mapping, and toward green if not.
    if (p->isMidiLearning())
    {
        const auto towards = p->hasMapping() ? juce::Colours::orange : juce::Colours::green;
        colour = colour.interpolatedWith (towards, 0.3f);
        dim = dim.interpolatedWith (towards, 0.3f);
        dark = dark.interpolatedWith (towards, 0.3f);
    }

    // Layers tinted with an earlier colour are drawn again.
    if (colour != knobColour || dark != knobColourDark)
    {
        layers[trackLayer].dirty = true;
        layers[fixedHighlightLayer].dirty = true;
    }
    // The face painters read these members rather than locals: the knob arc uses knobColour,
    // faders use knobColourDim and the bar thumb uses knobColourDark. The value and offset being
    // drawn are recorded alongside.
    knobColour = colour;
    knobColourDim = dim;
    knobColourDark = dark;
    lastPaintedValue = p->getValue();
    lastPaintedOffset = p->getModulationOffset();

    // Placeholder faces draw nothing but still get the link overlay below.
    switch (getFace())
    {
        case Face::toggle:          paintToggle (g); break;
        case Face::bar:             paintBar (g); break;
        case Face::horizontalFader: paintFader (g, true); break;
        case Face::verticalFader:   paintFader (g, false); break;
        case Face::knob:            paintKnob (g); break;
        case Face::placeholder:     break;
    }

    // The overlay goes last, so it covers whichever face was drawn.
    if (isLinking())
        paintLinkOverlay (g, hovered);
}

bool KW_Slider::isLinking() const
{
    // Needs shared data, link mode switched on in the UI session and a modulator currently being
    // linked. paintLinkOverlay dereferences sharedData, so it is only called once this is true.
    return sharedData != nullptr && UiSession::get (*sharedData).linkMode
           && UiSession::get (*sharedData).linkingModulator.get() != nullptr;
}

void KW_Slider::paintLinkOverlay (juce::Graphics& g, bool hovered)
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    if (auto* linking = UiSession::get (*sharedData).linkingModulator.get())
    {
        // An audio-rate modulator can only link to values flagged audioRate; any other value is
        // dimmed with black and gets none of the highlight below.
        if (linking->modType.load() == audioRateMod && ! vo->audioRate)
        {
            // This value can't follow an audio-rate modulator.
            g.fillAll (juce::Colours::black.withAlpha (0.5f));
            return;
        }
    }

    // The default wash is faint white. Hovering uses the session's link colour at 0.3 alpha plus a
    // one-pixel outline, and a value that is already linked uses its modulation tint at 0.3.
    juce::Colour c = juce::Colours::white;
    float alpha = 0.125f;

    if (hovered)
    {
        c = UiSession::get (*sharedData).linkColour;
        alpha = 0.3f;
    }
    else if (vo->hasModLinks())
    {
        c = getModulationTint();
        const juce::Colour modColour (vo->modulationColour.load());
        // The stored colour is blended in only when it is set and is not plain yellow, the
        // fallback used by getModulationColour.
        if (modColour.getAlpha() > 0 && modColour.withAlpha (1.0f) != juce::Colours::yellow)
            c = c.interpolatedWith (modColour.withAlpha (1.0f), 0.3f);
        alpha = 0.3f;
    }

    g.setColour (c.withAlpha (alpha));
    g.fillAll();

    if (hovered)
    {
        g.setColour (c);
        g.drawRect (getLocalBounds(), 1);
    }
}

void KW_Slider::paintTrail (juce::Graphics& g, juce::Rectangle<float> square, float e, juce::Colour colour)
{
    // Each excursion holds lower and upper offsets around the modulated value e, and both being
    // zero marks an empty slot. The span is clipped to 0..1, so e = 0.9 with upper 0.3 stops at 1;
    // it is drawn as a ring whose inner radius is 0.7 of the outer.
    const auto segment = [&] (const Excursion& x, float alpha)
    {
        if (x.upper == 0.0f && x.lower == 0.0f)
            return;

        const auto from = juce::jmax (e + x.lower, 0.0f);
        const auto to = juce::jmin (e + x.upper, 1.0f);
        if (! (from < to))
            return;

        juce::Path piece;
        piece.addPieSegment (square, angleForValue (from), angleForValue (to), 0.7f);
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
        g.fillPath (piece);
    };

    // A frozen trail, when present, replaces the live one and is scaled by fadeFactor. Alpha rises
    // with index from 0.005, so with 10 entries the last is drawn at 9/10 × 0.05 + 0.005 = 0.05.
    if (frozenCount > 0)
    {
        for (int i = 0; i < frozenCount; ++i)
            segment (frozenTrail[(size_t) i], ((float) i / (float) frozenCount * 0.05f + 0.005f) * fadeFactor);
    }
    else if (trailWriteCount > 0)
    {
        // The live trail is a ring of trailLength slots, and trailWriteCount counts every write,
        // so the loop walks from oldest to newest. With length 8 and 11 writes it reads slots 3
        // through 7, then 0, 1 and 2, ending on slot 10 % 8 = 2, the last one written, which is
        // drawn most opaque.
        const int n = juce::jmin (trailWriteCount, trailLength);
        for (int i = 0; i < n; ++i)
            segment (trail[(size_t) ((trailWriteCount + i - n) % trailLength)], (float) i / (float) n * 0.05f + 0.005f);
    }
}

void KW_Slider::paintKnob (juce::Graphics& g)
{
    auto* p = param.get();
    const int w = getWidth(), h = getHeight();

    // Knobs need more than 25 px each way. A NaN value draws nothing, while a non-finite
    // modulation offset counts as no offset.
    if (textMode || w <= 25 || h <= 25)
        return;

    const float v = p->getValue();
    const float m = p->getModulationOffset();
    if (std::isnan (v))
        return;

    const float a = angleForValue (v);
    // e is the modulated value clamped to 0..1 and is also stored in shownModulatedValue; the arc
    // angle itself comes from the raw value.
    const float e = juce::jlimit (0.0f, 1.0f, v + (std::isfinite (m) ? m : 0.0f));
    shownModulatedValue = e;

    // The square leaves 4 px on each side and 18 px below: a 60 × 70 slider gets s = min(52, 52) =
    // 52 at x = 30 − 26 = 4. Heights of 26 or 27 give s under 10 and are skipped.
    const int s = juce::jmin (h - 18, w - 8);
    const int x = w / 2 - s / 2, y = 4;
    if (s < 10)
        return;

    const juce::Rectangle<float> square ((float) x, (float) y, (float) s, (float) s);
    paintKnobTrack (g, square, v, e);
    paintKnobBody (g, square, a);
}

/** The track layer, the value arc, the current range, the modulation trail
    and the modulated span, in `square`, for value `v` modulated to `e`. */
void KW_Slider::paintKnobTrack (juce::Graphics& g, juce::Rectangle<float> square, float v, float e)
{
    auto* p = param.get();
    auto* vo = p->getValueObject();
    const float a = angleForValue (v);
    // Arc brightness runs from 0.35 at v = 0 to 1.0 at v = 1, for example 0.675 at v = 0.5.
    const auto arcColour = knobColour.withBrightness (v * 0.65f + 0.35f);
    const float x = square.getX(), y = square.getY(), s = square.getWidth();

    auto& track = layers[trackLayer];

    // The track layer is re-rendered only when flagged, which paint does when the colours change.
    if (track.dirty)
    {
        renderKnobLayer (trackLayer, square, 0.0f);
        track.dirty = false;
    }

    // Everything below is drawn only when the track layer has a working image after rendering.
    if (track.working != nullptr)
    {
        g.setOpacity (1.0f);
        g.drawImage (track.image, track.target);

        // The value arc path is cached and rebuilt only when the angle or the square moves, so an
        // unchanged knob reuses it.
        if (a != arcAngle || x != arcX || y != arcY || s != arcSize)
        {
            arcPath.clear();
            arcPath.addPieSegment (square, sweepStart, a, 0.8f);
            arcAngle = a;
            arcX = x;
            arcY = y;
            arcSize = s;
        }

        // While the value object is recording, the arc turns translucent red instead of the
        // value-shaded colour.
        g.setColour (vo->recording.load() ? juce::Colours::red.withAlpha (0.5f) : arcColour);
        g.fillPath (arcPath);

        const auto current = p->getCurrentRange();
        const auto maximum = p->getMaxRange();
        // A current range narrower than the maximum range is shown as a yellow band, with its ends
        // mapped into the maximum range's 0..1 and clamped there.
        if (current.start != maximum.start || current.end != maximum.end)
        {
            const auto from = juce::jlimit (0.0f, 1.0f, maximum.convertTo0to1 (current.start));
            const auto to = juce::jlimit (0.0f, 1.0f, maximum.convertTo0to1 (current.end));
            juce::Path range;
            range.addPieSegment (square, angleForValue (from), angleForValue (to), 0.8f);
            g.setColour (juce::Colours::yellow.withAlpha (0.3f));
            g.fillPath (range);
        }

        paintTrail (g, square, e, getModulationColour());

        // When modulation moves the value, a filled inner ring (radius ratio 0.45) and a thin
        // outline at 0.8 span from the value's angle to the modulated one, in either direction.
        if (e != v)
        {
            const auto tint = getModulationTint();
            juce::Path inner, outer;
            inner.addPieSegment (square, a, angleForValue (e), 0.45f);
            g.setColour (tint.withAlpha (0.5f));
            g.fillPath (inner);
            outer.addPieSegment (square, a, angleForValue (e), 0.8f);
            g.setColour (tint);
            g.strokePath (outer, juce::PathStrokeType (1.0f));
        }
    }
}

/** The turning body frame and the two highlight layers, inside `square`,
    turned to angle `a`. */
void KW_Slider::paintKnobBody (juce::Graphics& g, juce::Rectangle<float> square, float a)
{
    const float s = square.getWidth();
    // The body sits in a square shrunk by an eighth of its width on every side, so it is three
    // quarters of the knob's size.
    const auto inner = square.reduced (s / 8.0f);
    // t maps the angle back to 0..1 and scales it to the cache's frame count: with N frames, v =
    // 0.5 gives round(0.5 × (N − 1)). Clamping keeps out-of-range values on the first or last
    // frame.
    const int t = juce::jlimit (0, SharedKnobCache::numFrames - 1,
                                juce::roundToInt ((a - sweepStart) / sweep * (float) (SharedKnobCache::numFrames - 1)));

    // Images are drawn with the context's opacity: the trail left it faint.
    g.setOpacity (1.0f);

    const auto& frame = getKnobFrame (t, inner.getWidth());
    if (frame.isValid())
        g.drawImageAt (frame, juce::roundToInt (inner.getX()), juce::roundToInt (inner.getY()));

    auto& fixed = layers[fixedHighlightLayer];
    if (fixed.dirty)
    {
        // The fixed highlight is turned toward the top centre of the display holding the slider.
        // atan2 of the horizontal offset over the vertical distance gives 0 for a knob straight
        // below that point and a positive angle for a knob left of it; with no display found, the
        // angle stays 0.
        float towardsMonitor = 0.0f;
        const auto centre = localPointToGlobal (inner.getCentre());
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            towardsMonitor = std::atan2 ((float) display->totalArea.getCentreX() - centre.x,
                                         centre.y - (float) display->totalArea.getY());
        renderKnobLayer (fixedHighlightLayer, inner, towardsMonitor);
        fixed.dirty = false;
    }
    if (fixed.working != nullptr)
        g.drawImage (fixed.image, fixed.target);

    auto& turning = layers[turningHighlightLayer];
    // The turning highlight re-renders on a dirty flag, a new frame index or a new knobColour. The
    // recorded frame and colour are updated first, so the next paint compares against this render.
    if (turning.dirty || t != turning.lastFrame || ! turning.hasLastColour || turning.lastColour != knobColour)
    {
        turning.lastFrame = t;
        turning.lastColour = knobColour;
        turning.hasLastColour = true;
        turning.dirty = false;
        renderKnobLayer (turningHighlightLayer, inner, a);
    }
    if (turning.working != nullptr)
        g.drawImage (turning.image, turning.target);
}

void KW_Slider::paintFader (juce::Graphics& g, bool horizontal)
{
    auto* p = param.get();
    auto* vo = p->getValueObject();

    // The saved state undoes the rotation when the function returns.
    const juce::Graphics::ScopedSaveState saved (g);
    // A vertical fader rotates the context a quarter turn anticlockwise and shifts it down by the
    // height, mapping (x, y) to (y, height − x). All drawing below then happens in a horizontal
    // space of length L and thickness S, with x = 0 at the bottom so the value grows upward.
    if (! horizontal)
        g.addTransform (juce::AffineTransform::rotation (-pi * 0.5f).translated (0.0f, (float) getHeight()));

    const float L = (float) juce::jmax (getWidth(), getHeight());
    const float S = (float) juce::jmin (getWidth(), getHeight());

    g.setColour (findColour (StyleSheet::deepColourId));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, L, S));

    const float v = p->getValue();
    const float m = p->getModulationOffset();
    const float e = juce::jlimit (0.0f, 1.0f, v + m);
    shownModulatedValue = e;

    // The filled part uses knobColourDim, its brightness scaled between 0.5 and 0.9 by the value,
    // inset 1.5 px from the edges.
    const auto fill = knobColourDim.withMultipliedBrightness (v * 0.4f + 0.5f);
    g.setColour (fill);
    g.fillRect (1.5f, 1.5f, juce::jmax (v * L, 0.0f), S - 3.0f);

    // Trail in rectangles.
    const auto colour = getModulationColour();
    // The trail follows the knob's scheme but as full-thickness strips along the length, with half
    // the alpha ramp (0.025 instead of 0.05).
    const auto bar = [&] (const Excursion& x, float alpha)
    {
        if (x.upper == 0.0f && x.lower == 0.0f)
            return;
        const auto from = juce::jmax ((e + x.lower) * L, 0.0f);
        const auto to = juce::jmin ((e + x.upper) * L, L);
        if (from < to)
        {
            g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
            g.fillRect (from, 0.0f, to - from, S);
        }
    };

    if (frozenCount > 0)
    {
        for (int i = 0; i < frozenCount; ++i)
            bar (frozenTrail[(size_t) i], ((float) i / (float) frozenCount * 0.025f + 0.005f) * fadeFactor);
    }
    else if (trailWriteCount > 0)
    {
        const int n = juce::jmin (trailWriteCount, trailLength);
        for (int i = 0; i < n; ++i)
            bar (trail[(size_t) ((trailWriteCount + i - n) % trailLength)], (float) i / (float) n * 0.025f + 0.005f);
    }

    // Recording replaces the modulation span with a red overlay. Otherwise, a finite non-zero
    // offset draws a strip from v to the clamped modulated value, fading from transparent at v to
    // 0.33 alpha toward v + m.
    if (vo->recording.load())
    {
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRect (1.5f, 1.5f, juce::jmax ((L - 8.0f) * v, 0.0f), S - 3.0f);
    }
    else if (m != 0.0f && std::isfinite (m))
    {
        const auto tint = getModulationTint();
        const juce::ColourGradient gradient (tint.withAlpha (0.0f), v * L, 0.0f, tint.withAlpha (0.33f), (v + m) * L, 0.0f, false);
        const auto span = juce::Rectangle<float>::leftTopRightBottom (juce::jmin (v, e) * L, 1.5f, juce::jmax (v, e) * L, S - 1.5f);
        g.setGradientFill (gradient);
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    // The outline sits half a pixel outside the face, shading from dark to light.
    const juce::ColourGradient outline (fill.withBrightness (0.0f).withAlpha (0.2f), 0.0f, 0.0f,
                                        fill.withBrightness (0.8f).withAlpha (0.2f), 0.0f, (float) getHeight(), false);
    g.setGradientFill (outline);
    g.drawRect (juce::Rectangle<float> (-0.5f, -0.5f, L + 1.0f, S + 1.0f), 1.0f);
}

void KW_Slider::paintToggle (juce::Graphics& g)
{
    auto* p = param.get();
    auto* vo = p->getValueObject();

    // The toggle draws its own name, so the shared name label is hidden.
    nameLabel.setVisible (false);

    auto area = getLocalBounds();
    // Only from 25 px tall does the name get a 10 px strip at the top, with 2 px more trimmed
    // before the icon area.
    if (getHeight() >= 25)
    {
        g.setColour (findColour (StyleSheet::textColourId).withMultipliedAlpha (0.7f));
        g.setFont (juce::Font (10.0f));
        g.drawText (getName(), 0, 0, getWidth(), 10, juce::Justification::centred, true);
        area = area.withTrimmedTop (12);
    }

    area = juce::Rectangle<int> (area.getX() + 2, area.getY() + 2, area.getWidth() - 4, area.getHeight() - 4);
    if (area.isEmpty())
        return;

    // Only an exact normalised 1.0 counts as on; any other value, 0.999 included, shows the off
    // icon.
    const bool on = p->getNormalisedValue() == 1.0f;
    auto icon = makeStateIcon (*vo, on, 1.75f);
    // The icon is centred and may shrink to fit, but it is never scaled up.
    icon.drawWithin (g, area.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}

void KW_Slider::paintBar (juce::Graphics& g)
{
    auto* p = param.get();
    float v = p->getValue();
    // An inverted parameter is drawn mirrored, so 0.2 sits where 0.8 would.
    if (p->isInverted())
        v = 1.0f - v;

    const int w = getWidth(), h = getHeight();
    const auto deep = findColour (StyleSheet::deepColourId);
    const auto background = findColour (StyleSheet::backgroundColourId);
    const auto panel = findColour (StyleSheet::panelColourId);
    const auto highlight = findColour (StyleSheet::highlightColourId);

    // A bar wider than it is tall is drawn horizontally and shows only the value, with no
    // modulation span and no update of shownModulatedValue.
    if (w > h)
    {
        const juce::Rectangle<float> track (2.0f, (float) h * 0.5f - 5.0f, (float) w - 4.0f, 10.0f);
        g.setColour (deep.withAlpha (0.75f));
        g.fillRoundedRectangle (track, 5.0f);
        g.setGradientFill (juce::ColourGradient (background, 0.0f, track.getY(), panel, 0.0f, track.getBottom(), false));
        g.drawRoundedRectangle (track, 5.0f, 1.0f);

        // The thumb's centre is clamped to 6..w − 6 so its 12 px stay inside: with w = 100, v = 0
        // puts it at 0..12 and v = 1 at 88..100.
        const float x = juce::jlimit (6.0f, (float) w - 6.0f, (float) w * v) - 6.0f;
        const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, (float) h - 2.0f);
        g.setColour (background);
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (juce::ColourGradient (highlight, 0.0f, thumb.getY(), deep, 0.0f, thumb.getBottom(), false));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        // A second outline 1 px inside the thumb, with the gradient reversed, gives an inner edge
        // shaded the opposite way.
        g.setGradientFill (juce::ColourGradient (deep, 0.0f, thumb.getY(), highlight, 0.0f, thumb.getBottom(), false));
        g.drawRoundedRectangle (x + 1.0f, 2.0f, 10.0f, (float) h - 4.0f, 4.0f, 1.0f);
        return;
    }

    // The vertical track runs for f pixels from just below a visible name label (l). Heights
    // leaving under 24 px, or a track under 20 px, draw nothing.
    const int labelHeight = nameLabel.isVisible() ? nameLabel.getHeight() : 0;
    const float f = (float) (h - 4 - labelHeight);
    const float l = (float) (labelHeight + 2);
    if (h - 4 < 24 || f < 20.0f)
        return;

    // Thumb thickness o is a twentieth of the height in whole pixels, but at least 10. Its centre
    // c is clamped so the thumb stays between the label and the bottom: h = 200 with a 10 px label
    // gives f = 186, l = 12 and o = 10, and at v = 0.25, c = 0.75 × 186 + 12 = 151.5, within
    // 16..194.
    const float o = (float) juce::jmax (h / 20, 10);
    const float c = juce::jlimit ((float) labelHeight + o * 0.5f + 1.0f, (float) h - o * 0.5f - 1.0f, (1.0f - v) * f + l);
    const float trackX = (float) w * 0.5f - 3.0f;

    const juce::Rectangle<float> track (trackX, l, 6.0f, f);
    g.setColour (deep.withAlpha (0.66f));
    g.fillRoundedRectangle (track, 3.0f);
    const auto B = deep.getBrightness();
    // Brightness offsets wrap with fmod, so a deep colour of brightness 0.8 gets an outline
    // running from 0.1 to 0.3 rather than saturating at 1.
    g.setGradientFill (juce::ColourGradient (deep.withBrightness (std::fmod (B + 0.3f, 1.0f)), 0.0f, l,
                                             deep.withBrightness (std::fmod (B + 0.5f, 1.0f)), 0.0f, l + f, false));
    g.drawRoundedRectangle (track, 3.0f, 1.3f);

    const float m = p->getModulationOffset();
    shownModulatedValue = juce::jlimit (0.0f, 1.0f, v + m);
    // The modulation span is a 4 px strip inside the track, running from the thumb centre to the
    // clamped modulated position and fading in toward the modulated end.
    if (m != 0.0f && std::isfinite (m))
    {
        const float ym = juce::jlimit (0.0f, 1.0f, 1.0f - (m + v)) * f + l;
        const auto tint = getModulationTint();
        g.setGradientFill (juce::ColourGradient (tint.withAlpha (0.0f), 0.0f, c, tint.withAlpha (0.5f), 0.0f, ym, false));
        const auto span = juce::Rectangle<float>::leftTopRightBottom (trackX + 1.0f, juce::jmin (c, ym), trackX + 5.0f, juce::jmax (c, ym));
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    const juce::Rectangle<float> thumb (0.0f, c - o * 0.5f, (float) w - 2.0f, o);
    const float cx = ((float) w - 2.0f) * 0.5f + 1.0f;
    juce::ColourGradient gradient (knobColourDark.withAlpha (0.9f), cx, c + 0.1f * o, background.withAlpha (0.6f), cx, c + 0.8f * o, false);
    g.setGradientFill (gradient);
    // JUCE limits a corner to half the thumb's height anyway.
    const float corner = juce::jmin ((float) h / 3.0f, o * 0.5f);
    g.fillRoundedRectangle (thumb, corner);
    gradient = juce::ColourGradient (highlight.withMultipliedBrightness (1.25f), cx, c + 0.1f * o, background.withAlpha (0.6f), cx, c + 0.8f * o, false);
    g.setGradientFill (gradient);
    g.drawRoundedRectangle (thumb, corner, 1.25f);
}
