/*
 * Draws and edits an ADSR envelope. ADSR_GenGraph reads the modulator's attack, decay and release
 * times, their slopes and the sustain level into a cached path scaled into the component.
 * rebuildIfNeeded rebuilds that path only when the dirty flag is set, which happens on a resize, a
 * drag or a change broadcast from the modulator. paint adds a dot at the running stage's point,
 * and mouseMove picks the segment that a vertical drag then edits. TriggerLevel shows the input
 * level against the trigger threshold and turns drags into linear gain, and ADSRModUI builds and
 * lays out the graph, the trigger strip and four knobs.
 */
#include "modulation_editor/ADSRModUI.h"

#include "modulation/ADSRMod.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

namespace
{
// Converts linear gain to decibels, floored at -100 dB; zero, negative, NaN or infinite input all
// give the floor. Example: 0.01 gives -40 dB.
float toDecibels (float level) noexcept
{
    if (! std::isfinite (level) || level <= 0.0f)
        return -100.0f;
    return juce::jmax (-100.0f, 20.0f * std::log10 (level));
}

// Returns the point at parameter t on the quadratic Bezier p0, p1, p2: t 0 gives p0, t 1 gives p2,
// and t 0.5 gives p0/4 + p1/2 + p2/4.
juce::Point<float> quadraticAt (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, float t) noexcept
{
    const float u = 1.0f - t;
    return p0 * (u * u) + p1 * (2.0f * u * t) + p2 * (t * t);
}
} // namespace

//==============================================================================
ADSR_GenGraph::ADSR_GenGraph (ADSRMod* m)
    : mod (m), reference (m)
{
    setName ("Envelope");
    setSize (150, 200);
    setOpaque (false);
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setComponentEffect (&edgeFade);
    // Each change broadcast from the modulator marks the paths dirty and repaints; the destructor
    // removes this listener again, so no callback reaches a destroyed graph.
    if (mod != nullptr)
        mod->addChangeListener (this);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    setComponentEffect (nullptr);
    if (mod != nullptr)
        mod->removeChangeListener (this);
}

void ADSR_GenGraph::rebuildIfNeeded()
{
    // Parameters are read only when something has marked the cache out of date, so repeated paints
    // reuse the same paths.
    if (! dirty || mod == nullptr)
        return;

    const float W = (float) getWidth(), H = (float) getHeight();
    attackMs = mod->attack.getRealValue();
    decayMs = mod->decay.getRealValue();
    releaseMs = mod->release.getRealValue();
    attackSlope = mod->attackSlope.getNormalisedValue();
    decaySlope = mod->decaySlope.getNormalisedValue();
    releaseSlope = mod->releaseSlope.getNormalisedValue();
    const float s = mod->sustain.getNormalisedValue();

    total = attackMs + releaseMs + decayMs;
    // The sustain level is stored as a distance from the top: s 0.75 at H 100 puts the plateau at
    // y 25.
    sustainHeight = (1.0f - s) * H;
    const float K = sustainHeight;

    // When all three times are zero or the total is non-finite there is no shape to scale, so the
    // fractions are zeroed and the paths cleared; paint then draws nothing.
    if (! (total > 0.0f) || ! std::isfinite (total))
    {
        total = 0.0f;
        fractionA = fractionD = fractionS = fractionR = 0.0f;
        shape.clear();
        display.clear();
        dirty = false;
        return;
    }

    // Attack, decay and release share 80 % of the width in proportion to their times, and sustain
    // always gets a fixed 20 %, so the four fractions sum to 1. Example: 100, 100 and 200 ms give
    // 0.2, 0.2, 0.2 and 0.4.
    fractionA = attackMs * 0.8f / total;
    fractionD = decayMs * 0.8f / total;
    fractionS = 0.2f;
    fractionR = releaseMs * 0.8f / total;
    const float a = fractionA, dc = fractionD, su = fractionS;

    shape.clear();
    // The path is built in component units with y pointing down. Each curve's control point sits
    // halfway across its segment at a height set by its slope, so slopes 0 and 1 pull the curve
    // toward the top or bottom of that segment's vertical span.
    shape.startNewSubPath (0.0f, H);
    shape.quadraticTo (a * W / 2.0f, H * attackSlope, a * W, 0.0f);
    shape.quadraticTo ((a * W + (a + dc) * W) / 2.0f, K * decaySlope, (a + dc) * W, K);
    shape.lineTo ((a + dc + su) * W, K);
    shape.quadraticTo (((a + dc + su) * W + W) / 2.0f, K + (H - K) * releaseSlope, W, H);

    const auto bounds = shape.getBounds();
    // Stretches the path's bounds into the component, inset 4 px left and right and 8 px top and
    // bottom. A path with zero width or height has no valid scaling, so the identity is used
    // instead. paint maps its marker points through this same transform so they land on the drawn
    // curve.
    fit = bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f
              ? juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                    .getTransformToFit (bounds, { 4.0f, 8.0f, W - 8.0f, H - 16.0f })
              : juce::AffineTransform();
    display = shape;
    display.applyTransform (fit);
    dirty = false;
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    shiftColours();
    rebuildIfNeeded();
    if (total <= 0.0f || mod == nullptr)
        return;

    const float W = (float) getWidth(), H = (float) getHeight();
    drawFilledCurve (g, *this, display, 0.9f * H);

    const auto accent = findColour (FrameworkColourIds::accentColourId);
    const float a = fractionA, dc = fractionD, su = fractionS, K = sustainHeight;

    {
        // Rebuilds the current stage's control points with the same formulas as rebuildIfNeeded.
        // Stages 1, 2 and 4 get a dot on their curve, stage 3 lights the sustain plateau, and any
        // other stage draws no marker.
        const auto position = mod->getCurrentStage();
        const int stage = position.stage;
        const float time = position.stageTime;
        juce::Point<float> p0, p1, p2;
        float stageMs = 0.0f;
        bool curve = true;

        switch (stage)
        {
            case 1: p0 = { 0.0f, H }; p1 = { a * W / 2.0f, H * attackSlope }; p2 = { a * W, 0.0f }; stageMs = attackMs; break;
            case 2: p0 = { a * W, 0.0f }; p1 = { (a * W + (a + dc) * W) / 2.0f, K * decaySlope }; p2 = { (a + dc) * W, K }; stageMs = decayMs; break;
            case 4: p0 = { (a + dc + su) * W, K }; p1 = { ((a + dc + su) * W + W) / 2.0f, K + (H - K) * releaseSlope }; p2 = { W, H }; stageMs = releaseMs; break;
            default: curve = false; break;
        }

        if (curve)
        {
            // Progress through the stage is elapsed time over stage length, clamped to 0..1, and a
            // zero-length stage is shown at its end. Example: 30 ms into a 120 ms decay gives t
            // 0.25.
            const float t = stageMs > 0.0f ? juce::jlimit (0.0f, 1.0f, time / stageMs) : 1.0f;
            const auto p = quadraticAt (p0, p1, p2, std::isfinite (t) ? t : 0.0f).transformedBy (fit);
            float level = mod->getCurrentLevel();
            if (! std::isfinite (level))
                level = 0.0f;
            // The dot's radius grows with the output level: level 0 gives 4 px and level 1 gives
            // 11 px, and the radial gradient fades to transparent at the rim.
            const float rad = level * 7.0f + 4.0f;
            g.setGradientFill (juce::ColourGradient (accent, p.x, p.y, accent.withAlpha (0.0f), p.x + rad, p.y, true));
            g.fillEllipse (p.x - rad, p.y - rad, 2.0f * rad, 2.0f * rad);
        }
        else if (stage == 3)
        {
            const auto from = juce::Point<float> ((a + dc) * W, K).transformedBy (fit);
            const auto to = juce::Point<float> ((a + dc + su) * W, K).transformedBy (fit);
            g.setColour (accent);
            g.drawLine ({ from, to }, 1.0f);
        }
    }

    // Shades the hovered segment across the inset width. The loop leaves x0 at the sum of the
    // fractions before the hovered segment and sum at the total through it: with 0.2, 0.2, 0.2,
    // 0.4 and hovered 2, the band runs from 0.2 to 0.4 of the width.
    if ((isMouseOver() || isMouseButtonDown()) && hovered > 0)
    {
        const float fractions[] = { fractionA, fractionD, fractionS, fractionR };
        float x0 = 4.0f, sum = 0.0f;
        for (int k = 1; k <= hovered; ++k)
        {
            x0 = sum * (W - 8.0f) + 4.0f;
            sum += fractions[k - 1];
        }
        const float x1 = sum * (W - 8.0f) + 4.0f;
        g.setColour (findColour (FrameworkColourIds::textColourId).withAlpha (0.13f));
        g.fillRect (x0, 4.0f, x1 - x0, H - 8.0f);
    }

    paintSheen (g, *this);
}

void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    rebuildIfNeeded();
    const float fractions[] = { fractionA, fractionD, fractionS, fractionR };
    const float W = (float) getWidth();
    float sum = 0.0f;
    // Picks the first segment whose cumulative right edge (fraction sum times W) reaches the
    // pointer. Example: fractions 0.2, 0.2, 0.2, 0.4, W 150 and x 50 give sums of 30 then 60, so
    // hovered becomes 2. When no edge reaches x, hovered keeps its previous value.
    for (int k = 1; k <= 4; ++k)
    {
        sum += fractions[k - 1];
        if (sum * W >= (float) e.x)
        {
            hovered = k;
            break;
        }
    }

    // Repaints only when the segment changes, so moves within one segment cost nothing.
    if (hovered != lastHovered)
    {
        lastHovered = hovered;
        repaint();
    }
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent& e)
{
    // Updates hovered first, so the drag edits the segment under the press.
    mouseMove (e);
    if (mod == nullptr)
        return;
    // Snapshots the values at press time; mouseDrag adds the total drag offset to these rather
    // than accumulating per-event deltas.
    startAttackSlope = mod->attackSlope.getNormalisedValue();
    startDecaySlope = mod->decaySlope.getNormalisedValue();
    startSustain = mod->sustain.getNormalisedValue();
    startReleaseSlope = mod->releaseSlope.getNormalisedValue();
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (mod == nullptr)
        return;

    // 100 px of vertical drag covers the whole 0..1 range. Dragging down raises the slopes, while
    // sustain subtracts dy because its height is measured from the top: dragging down 25 px from
    // 0.6 gives sustain 0.35.
    const float dy = (float) e.getDistanceFromDragStartY() / 100.0f;
    switch (hovered)
    {
        case 1: mod->attackSlope.setValueInternal (juce::jlimit (0.0f, 1.0f, startAttackSlope + dy), true, 0.0); break;
        case 2: mod->decaySlope.setValueInternal (juce::jlimit (0.0f, 1.0f, startDecaySlope + dy), true, 0.0); break;
        case 3: mod->sustain.setValueInternal (juce::jlimit (0.0f, 1.0f, startSustain - dy), true, 0.0); break;
        case 4: mod->releaseSlope.setValueInternal (juce::jlimit (0.0f, 1.0f, startReleaseSlope + dy), true, 0.0); break;
        default: break;
    }
    // Marks the paths dirty here, so the next paint shows the new value without waiting for a
    // change broadcast.
    dirty = true;
    repaint();
}

void ADSR_GenGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    dirty = true;
    repaint();
}

//==============================================================================
ADSRModUI::TriggerLevel::TriggerLevel (ADSRMod* m)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox), mod (m)
{
    // Acts only while the mouse is held on the slider, so programmatic value changes leave the
    // threshold alone. The slider's proportion maps linearly onto -60..0 dB and is stored as
    // linear gain: halfway gives -30 dB, about 0.0316.
    onValueChange = [this]
    {
        if (mod == nullptr || ! isMouseButtonDown (true))
            return;
        const float p = (float) valueToProportionOfLength (getValue());
        const float db = p * 60.0f - 60.0f;
        mod->triggerLevel = std::pow (10.0f, db / 20.0f);
        repaint();
    };
    // Repaints every 50 ms so the meter follows the modulator's input level.
    startTimer (50);
}

void ADSRModUI::TriggerLevel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (FrameworkColourIds::deepColourId));
    if (mod == nullptr)
        return;

    // The input bar and the threshold line both map -60..0 dB onto the strip's height: -40 dB
    // lands a third of the way up, and anything under -60 dB sits at the bottom.
    const float e = juce::jlimit (0.0f, 1.0f, (toDecibels (mod->lastInputLevel.load()) + 60.0f) / 60.0f);
    g.setColour (findColour (FrameworkColourIds::highlightColourId).withAlpha (0.66f));
    g.fillRect (0.0f, (1.0f - e) * h, w, e * h);

    const float y = (1.0f - juce::jlimit (0.0f, 1.0f, (toDecibels (mod->triggerLevel.load()) + 60.0f) / 60.0f)) * h;
    g.setColour (findColour (FrameworkColourIds::textColourId));
    g.drawLine (2.0f, y, w - 2.0f, y, 4.5f);
    paintSheen (g, *this);
}

//==============================================================================
ADSRModUI::ADSRModUI (ADSRMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), adsr (modulatorToEdit)
{
    graph = std::make_unique<ADSR_GenGraph> (adsr);
    addAndMakeVisible (*graph);

    // Rows are in knob order A, D, S, R, and the loop needs the table to have one row for each of
    // the four knobs.
    struct Knob { MidiParam* param; const char* name; const char* tooltip; };
    const Knob table[] = {
        { &adsr->attack, "A", "Attack Time\nhow quickly the sound builds" },
        { &adsr->decay, "D", "Decay Time\nhow quickly the sound falls back" },
        { &adsr->sustain, "S", "Sustain Level\nhow loud this is when held" },
        { &adsr->release, "R", "Release Time\nhow quickly the sound fades away" },
    };
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i] = std::make_unique<KW_Slider> (table[i].param);
        knobs[i]->setDisplayName (table[i].name);
        knobs[i]->setTooltip (table[i].tooltip);
        addAndMakeVisible (*knobs[i]);
    }

    trigger = std::make_unique<TriggerLevel> (adsr);
    trigger->setTooltip ("Input Trigger Threshold: Adjust the level required to trigger the envelope.");
    addAndMakeVisible (*trigger);

    setSize (200, 100);
}

ADSRModUI::~ADSRModUI() = default;

void ADSRModUI::paint (juce::Graphics& g)
{
    shiftColours();
    g.setColour (findColour (FrameworkColourIds::textColourId));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    // Labels the trigger strip in the 20 px band above it.
    g.drawText ("Hit", juce::Rectangle<int> (trigger->getX(), 0, trigger->getWidth(), 20), juce::Justification::centred, true);
}

void ADSRModUI::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The trigger strip starts 22 px down, under its label, and is at most 12 px wide (20 minus
    // 8). At 200 x 100 the graph starts at x 22 and fills the rest of the width and 60 % of the
    // height, and the four knobs split its width into 44 px columns below it.
    trigger->setBounds (2, 22, (int) (juce::jmin (W * 0.1f, 20.0f) - 8.0f), (int) (H - 22.0f - 4.0f));
    const int c = trigger->getRight() + 8;
    graph->setBounds (c, 0, getWidth() - c, (int) (H * 0.6f));
    const int d = graph->getBottom() + 4;
    const int f = graph->getWidth() / 4;
    for (int i = 0; i < 4; ++i)
        knobs[(size_t) i]->setBounds (c + i * f, d, f, getHeight() - d);
}
