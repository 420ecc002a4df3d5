/*
 * Shows and edits a step-sequencer modulator. ModGraph turns pointer presses and drags into step
 * values, and repaints every 50 ms so the playhead dot follows the modulator's phase. SeqModUI
 * lays that graph above eight knobs bound to the modulator's parameters. A press sets the
 * modulator's drawing flag and a release clears it, so each stroke is bracketed by the pair. Both
 * classes keep the raw SeqMod pointer they were built with and never re-point it.
 */
#include "modulation_editor/SeqModUI.h"

#include "modulation/SeqMod.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

//==============================================================================
SeqModUI::ModGraph::ModGraph (SeqMod* m)
    : mod (m)
{
    setOpaque (false);
    setComponentEffect (&edgeFade);
    startTimer (50);
}

SeqModUI::ModGraph::~ModGraph()
{
    // The component holds only a pointer to the effect, so the effect is detached before the graph
    // goes away.
    setComponentEffect (nullptr);
}

void SeqModUI::ModGraph::draw (const juce::MouseEvent& e)
{
    if (mod == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    mod->setDrawing (true);
    // The x position maps to phase 0..1 across the width, and the y position maps to value -1..1
    // with the top at +1. On a 200×100 graph, a press at (50, 25) gives phase 0.25 and value (1 −
    // 0.25)·2 − 1 = 0.5. Drags outside the graph are clamped to its edges.
    const float phase = juce::jlimit (0.0f, 1.0f, (float) e.x / (float) getWidth());
    const float value = juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / (float) getHeight()) * 2.0f - 1.0f;
    mod->setStepValue (phase, value);
    repaint();
}

void SeqModUI::ModGraph::mouseUp (const juce::MouseEvent&)
{
    if (mod != nullptr)
        mod->setDrawing (false);
}

void SeqModUI::ModGraph::paint (juce::Graphics& g)
{
    shiftColours();
    if (mod == nullptr)
        return;

    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;

    juce::Path curve;
    for (int x = 0; x < W; x += 2)
    {
        const float v = mod->getValueAt ((float) x / (float) W);
        // The value is negated because screen y grows downward. A non-finite sample is drawn at
        // zero.
        const float y = std::isfinite (v) ? -v : 0.0f;
        if (x == 0)
            curve.startNewSubPath ((float) x, y);
        else
            curve.lineTo ((float) x, y);
    }
    // These empty subpaths widen the path's bounds to y −1..1, so stretchToFit maps the full value
    // range onto the padded box instead of zooming into the curve's own range. A flat curve still
    // gets a non-zero height.
    curve.startNewSubPath (0.0f, 1.0f);
    curve.startNewSubPath (0.0f, -1.0f);

    const auto bounds = curve.getBounds();
    // A graph at most 2 px wide yields only the x = 0 point, and therefore zero width, so it is
    // drawn untransformed.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        curve.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                  .getTransformToFit (bounds, { 4.0f, 8.0f, (float) W - 8.0f, (float) H - 16.0f }));
    drawFilledCurve (g, *this, curve, (float) H);

    // The playhead and the step overlay are skipped for a disabled or blank modulator.
    if (! mod->enabled.load() || mod->modType.load() == blankMod)
        return;

    const float p = mod->getCurrentPhase();
    const float v = mod->getValueAt (p);
    if (std::isfinite (p) && std::isfinite (v))
    {
        // This uses the same padding as the fitted curve: v = 1 lands at y = 8 and v = −1 at y = H
        // − 8.
        const float x = ((float) W - 8.0f) * p + 4.0f;
        const float y = (0.5f - v / 2.0f) * ((float) H - 16.0f) + 8.0f;
        const juce::Colour orange (0xffffa500);
        g.setColour (orange.withAlpha (0.55f));
        g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
        g.setColour (orange);
        g.drawEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f, 1.0f);
    }

    // While the pointer hovers, one column is drawn per step, with the column under the pointer
    // brighter. For example, with 4 steps on a 200 px graph the columns are 50 px wide, starting
    // at x = 0, 50, 100 and 150. Each column's top comes from the value at that step's start.
    if (isMouseOver (true))
    {
        const float n = mod->numSteps.getRealValue();
        if (n >= 1.0f && std::isfinite (n))
        {
            const float w = (float) W / n;
            const float mouseX = (float) getMouseXYRelative().x;
            for (int t = 0; (float) t < n; ++t)
            {
                const float x = (float) W * (float) t / n;
                const float value = mod->getValueAt ((float) t / n);
                const float top = (0.5f - value / 2.0f) * (float) H;
                g.setColour (juce::Colours::white.withAlpha (mouseX >= x && mouseX < x + w ? 0.3f : 0.15f));
                g.fillRect (x, top, w, (float) H - top);
            }
        }
    }

    paintSheen (g, *this);
}

//==============================================================================
SeqModUI::SeqModUI (SeqMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), seq (modulatorToEdit)
{
    // The order of this table fixes the knob indices that resized and getKnob rely on. It has
    // exactly as many entries as knobs.
    struct Knob { MidiParam* param; const char* tooltip; };
    const Knob table[] = {
        { &seq->length, "Sequence Length: Adjust the number of bars or beats." },
        { &seq->numSteps, "Divisions: Adjust the number of steps per beat." },
        { &seq->dest, "Slope Anchor: Adjust the timing of the slope inflection point." },
        { &seq->amount, "Slope Amount: Adjust the intensity of the slope curves." },
        { &seq->shape, "Slope Shape: Choose the curve shape between steps." },
        { &seq->skew, "Shape Control: Modulate the step sequence shape." },
        { &seq->sync, "Sync: Lock the sequence to host tempo." },
        { &seq->range, "Range: Adjust the vertical range of the sequence." },
    };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i] = std::make_unique<KW_Slider> (table[i].param);
        knobs[i]->setTooltip (table[i].tooltip);
        addAndMakeVisible (*knobs[i]);
    }
    // Sync and range sit stacked in a half-width column, so their names are hidden.
    knobs[6]->setDisplayName ({});
    knobs[7]->setDisplayName ({});

    graph = std::make_unique<ModGraph> (seq);
    addAndMakeVisible (*graph);

    clearButton.setTooltip ("Clear Automation: Reset all sequence steps to zero.");
    clearButton.onClick = [this] { if (seq != nullptr) seq->fillSteps (0.0f); };
    // The button stays hidden, and resized gives it empty bounds.
    addChildComponent (clearButton); // no room is left for it in the layout

    setSize (200, 100);
}

SeqModUI::~SeqModUI() = default;

void SeqModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void SeqModUI::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The graph takes the top 60% of the height, inset 4 px on each side.
    graph->setBounds (4, 0, (int) (W - 8.0f), (int) (H * 0.6f));

    const float b = W / 3.5f;
    // Below 35 px of width (b < 10), the knobs keep their previous bounds.
    if (b < 10.0f)
        return;

    const float c = (float) graph->getBottom() + 4.0f;
    // There are six full knobs, each W/6.5 wide, plus a half-width column for sync over range. For
    // example, at W = 260 the knobs are 40 px wide, and sync and range share x = 240 with a width
    // of 20.
    const float h = W / 6.5f;
    const float rowH = H - c;

    // length, steps, anchor, amount, shape, skew
    for (int i = 0; i < 6; ++i)
        knobs[(size_t) i]->setBounds ((int) (h * (float) i), (int) c, (int) h, (int) rowH);
    knobs[6]->setBounds ((int) (6.0f * h), (int) c, (int) (h * 0.5f), (int) (rowH * 0.5f));
    knobs[7]->setBounds ((int) (6.0f * h), (int) (c + rowH * 0.5f), (int) (h * 0.5f), (int) (rowH * 0.5f));

    // Length, anchor and shape switch to their text display.
    for (int i : { 0, 2, 4 })
        knobs[(size_t) i]->textMode = true;

    clearButton.setBounds ({});
}
