/*
 * Builds the audio modulator's editor from a source selector with its input meter, six knobs, a
 * shape control and an output range bar. The meters keep no state of their own: each 50 ms timer
 * repaints them from the modulator's atomics, which read as zero until displayReady is set.
 * ShapeControl edits the shape parameter in two ways. Clicking its 20 px label band cycles three
 * presets, while pressing below the band starts a horizontal drag over the normalised value. The
 * editor's paint copies its colours to the child components each time it runs.
 */
#include "modulation_editor/AudioModUI.h"

#include "modulation/AudioMod.h"
#include "shared/FrameworkLook.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

namespace
{
// Replaces NaN or infinite values with 0 so the drawing maths stays finite.
float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
}

//==============================================================================
AudioModUI::ShapeControl::ShapeControl (AudioMod* m) : mod (m)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

int AudioModUI::ShapeControl::nearestPreset (float shape) noexcept
{
    // Strict less-than keeps the earlier preset on a tie: shape 50 maps to 0, and -50 maps to
    // -100.
    const int presets[] = { -100, 0, 100 };
    int best = presets[0];
    for (int p : presets)
        if (std::abs (shape - (float) p) < std::abs (shape - (float) best))
            best = p;
    return best;
}

juce::String AudioModUI::ShapeControl::presetName (int preset)
{
    return preset < 0 ? "Punch" : (preset > 0 ? "Bloom" : "Smooth");
}

void AudioModUI::ShapeControl::mouseDown (const juce::MouseEvent& e)
{
    if (mod == nullptr)
        return;

    // A press below the 20 px label starts a drag from the current normalised value and hides the
    // cursor until mouseUp. The immediate mouseDrag call has zero distance and writes back the
    // same value.
    if (e.y > 20)
    {
        dragStart = mod->shape.getNormalisedValue();
        dragging = true;
        setMouseCursor (juce::MouseCursor::NoCursor);
        mouseDrag (e);
        return;
    }

    // A click on the label cycles Punch to Smooth to Bloom and back, starting from the preset
    // nearest the current value.
    const int nearest = nearestPreset (finiteOrZero (mod->shape.getRealValue()));
    const int next = nearest == -100 ? 0 : (nearest == 0 ? 100 : -100);
    mod->shape.setRealValue ((float) next);
    dragging = false;
    repaint();
}

void AudioModUI::ShapeControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || mod == nullptr || getWidth() < 10 || getHeight() < 10)
        return;

    // Dragging across the full width covers the whole normalised range, measured from the value at
    // the press: at width 100, moving 25 px right from 0.5 gives 0.75.
    const float value = juce::jlimit (0.0f, 1.0f, dragStart + (float) e.getDistanceFromDragStartX() / (float) getWidth());
    mod->shape.setValueInternal (value, true, 0.0);
    repaint();
}

void AudioModUI::ShapeControl::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void AudioModUI::ShapeControl::paint (juce::Graphics& g)
{
    if (getWidth() < 10 || getHeight() < 10 || mod == nullptr)
        return;

    const float s = finiteOrZero (mod->shape.getRealValue());
    const float f = s / 100.0f;
    const auto text = findColour (FrameworkColourIds::textColourId);
    g.setColour (text);
    g.setFont (makeKernedFont (juce::Font (11.0f, juce::Font::italic), 0.075f));
    g.drawText (presetName (nearestPreset (s)), juce::Rectangle<int> (0, 0, getWidth(), 20), juce::Justification::centred, true);

    const float d = (float) getWidth() - 8.0f, l = (float) getHeight() - 28.0f;
    if (d < 4.0f || l < 4.0f)
        return;

    // Attack and release weights come from f as a = (f+1)/2 and r = (1-f)/2, each floored at 0.001
    // so u and t never divide by zero. u is the peak's position along x: f 0 gives 0.5, a
    // symmetric triangle, and f 1 gives about 0.999, a slow rise then a sudden fall.
    const float a = juce::jmax ((f + 1.0f) / 2.0f, 0.001f), r = juce::jmax ((1.0f - f) / 2.0f, 0.001f);
    const float u = a / (a + r), t = r / (a + r);

    juce::Path p;
    // Plots 41 points of a ramp that rises linearly to 1 at u and falls back to 0 at x 1. The ramp
    // is drawn between y 24 and y 24 + l, 4 px in from each side.
    for (int i = 0; i <= 40; ++i)
    {
        const float x = (float) i / 40.0f;
        const float b = x < u ? x / u : 1.0f - (x - u) / t;
        const juce::Point<float> point (x * d + 4.0f, (l + 24.0f) - juce::jlimit (0.0f, 1.0f, b) * l);
        if (i == 0)
            p.startNewSubPath (point);
        else
            p.lineTo (point);
    }
    g.strokePath (p, juce::PathStrokeType (1.25f));
    g.setColour (text.withAlpha (0.25f));
    // Marks the peak with a faint 1 px line.
    g.fillRect (u * d + 4.0f - 0.5f, 24.0f, 1.0f, l);
    paintSheen (g, *this);
}

//==============================================================================
AudioModUI::InputLevelMeter::InputLevelMeter (AudioMod* m) : mod (m) { startTimer (50); }

void AudioModUI::InputLevelMeter::paint (juce::Graphics& g)
{
    g.fillAll (findColour (FrameworkColourIds::deepColourId));
    if (mod == nullptr)
        return;

    // Until the modulator has run a block there is nothing to show.
    const float v = mod->displayReady.load() ? finiteOrZero (mod->inputPeak.load()) : 0.0f;
    float fraction;
    // In log mode the value is used directly as a 0..1 fraction. Otherwise it is converted to
    // decibels and -60..0 dB spans the meter, with the 0.0001 offset keeping log10 away from zero:
    // v 0.1 gives about -20 dB, two thirds of the height.
    if (mod->logMode.getRealValue() > 0.5f)
    {
        fraction = juce::jlimit (0.0f, 1.0f, v);
    }
    else
    {
        const float x = v + 0.0001f;
        const float db = x > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (x)) : -100.0f;
        fraction = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
    }

    const float h = (float) getHeight();
    g.setColour (findColour (FrameworkColourIds::highlightColourId).withAlpha (0.66f));
    g.fillRect (0.0f, (1.0f - fraction) * h, (float) getWidth(), fraction * h);
}

//==============================================================================
AudioModUI::OutputRangeIndicator::OutputRangeIndicator (AudioMod* m) : mod (m) { startTimer (50); }

void AudioModUI::OutputRangeIndicator::paint (juce::Graphics& g)
{
    g.fillAll (findColour (FrameworkColourIds::deepColourId));
    if (mod == nullptr)
        return;

    const bool ready = mod->displayReady.load();
    const float lo = ready ? finiteOrZero (mod->outputMin.load()) : 0.0f;
    const float hi = ready ? finiteOrZero (mod->outputMax.load()) : 0.0f;
    const float H = (float) getHeight();
    float top, bottom, zero;

    // When range is below 0.5 the bar rises from the bottom to the larger magnitude of min and
    // max. Otherwise it spans min to max around a centre zero line: at H 100 with min -0.5 and max
    // 0.25, the top is 37.5 and the bottom 75.
    if (mod->range.getRealValue() < 0.5f)
    {
        top = juce::jlimit (0.0f, H, H - juce::jmax (std::abs (lo), std::abs (hi)) * H);
        bottom = H;
        zero = H;
    }
    else
    {
        const float m = H / 2.0f;
        zero = m;
        top = juce::jlimit (0.0f, H, m - m * hi);
        bottom = juce::jlimit (0.0f, H, m - m * lo);
        // Pins each end of the bipolar bar to the zero line when the output stays on one side, so
        // an all-positive range never reaches below the centre.
        if (lo >= 0.0f)
            bottom = m;
        if (hi <= 0.0f)
            top = m;
    }

    // Nothing is filled when the range collapses to zero height.
    if (bottom > top)
    {
        g.setColour (findColour (FrameworkColourIds::highlightColourId).withAlpha (0.66f));
        g.fillRect (0.0f, top, (float) getWidth(), bottom - top);
    }
    g.setColour (findColour (FrameworkColourIds::textColourId));
    g.drawLine (0.0f, zero, (float) getWidth(), zero, 1.0f);
}

//==============================================================================
AudioModUI::AudioModUI (AudioMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), audio (modulatorToEdit)
{
    struct Knob { MidiParam* param; const char* tooltip; };
    // Index order fixes the layout in resized: 0 depth, 1 range, 2 skew, 3 speed, 4 step, 5
    // logMode, and range has no tooltip. The table needs one row for each knob.
    const Knob table[] = {
        { &audio->depth, "Depth\nAmount of audio-rate modulation." },
        { &audio->range, nullptr },
        { &audio->skew, "Skew\nBend the modulation curve: negative pulls toward zero, positive pushes toward extremes." },
        { &audio->speed, "Time\nSmoothing time in milliseconds. Smoothes the audio-rate modulation signal." },
        { &audio->step, "Hold\nSample-and-hold interval. Holds the modulation value for the selected beat division." },
        { &audio->logMode, "Transfer\nLinear or log(dB) magnitude. Log mode applies a dB perceptual compression before modulation." },
    };
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i] = std::make_unique<KW_Slider> (table[i].param);
        if (table[i].tooltip != nullptr)
            knobs[i]->setTooltip (table[i].tooltip);
        addAndMakeVisible (*knobs[i]);
    }
    knobs[4]->textMode = true;
    knobs[5]->textMode = true;

    shapeControl = std::make_unique<ShapeControl> (audio);
    shapeControl->setTooltip ("Shape\nDrag left/right to adjust attack/release balance.");
    addAndMakeVisible (*shapeControl);

    sourceSelector.setTooltip ("Source\nAudio source for modulation: main input or sidechain.");
    addAndMakeVisible (sourceSelector);

    auto sources = audio->getAudioSources();
    // When no sources are reported, two defaults are offered: Input from channel 0 and Sidechain
    // from channel 2.
    if (sources.isEmpty())
    {
        AudioSourceInfo input, sidechain;
        input.id = "input"; input.name = "Input"; input.firstChannel = 0;
        sidechain.id = "sidechain"; sidechain.name = "Sidechain"; sidechain.firstChannel = 2;
        sources.add (input);
        sources.add (sidechain);
    }

    for (int i = 0; i < sources.size(); ++i)
    {
        juce::DrawablePath icon;
        // Each item's id is its source index; external sources get the sine icon and the others
        // the loudspeaker.
        icon.setPath (FrameworkLook::getIconPath (sources[i].external ? FrameworkIcons::sine : FrameworkIcons::loudspeaker));
        icon.setStrokeFill (juce::Colour (0xff90ee90));
        icon.setFill (juce::Colour (0xff90ee90).withAlpha (0.0f));
        icon.setStrokeThickness (1.5f);
        sourceSelector.addItem (icon, i, sources[i].name);
    }

    // The stored index is clamped into the list before the matching item is selected, so an
    // out-of-range index selects the nearest end.
    const int index = juce::jlimit (0, sources.size() - 1, audio->sourceIndex.load());
    for (int i = 0; i < sourceSelector.getNumItems(); ++i)
        if (sourceSelector.getItemId (i) == index)
            sourceSelector.setSelectedItemIndex (i);

    sourceSelector.onChange = [this]
    {
        const int selected = sourceSelector.getSelectedItemIndex();
        // Writes the chosen item's id back as the source index, or 0 when no valid item is
        // selected.
        audio->sourceIndex = juce::isPositiveAndBelow (selected, sourceSelector.getNumItems()) ? sourceSelector.getItemId (selected) : 0;
    };

    inputMeter = std::make_unique<InputLevelMeter> (audio);
    inputMeter->setTooltip ("Input Level\nCurrent audio level from the selected source.");
    addAndMakeVisible (*inputMeter);

    outputRange = std::make_unique<OutputRangeIndicator> (audio);
    outputRange->setTooltip ("Output Range\nMin/max of the modulated signal sent to the linked parameter.");
    addAndMakeVisible (*outputRange);

    setSize (200, 100);
}

AudioModUI::~AudioModUI() = default;

void AudioModUI::paint (juce::Graphics&)
{
    shiftColours();
    // Copies the editor's explicit colours to these children on every paint, so they follow the
    // colours shiftColours has just set.
    for (juce::Component* c : { (juce::Component*) &sourceSelector, (juce::Component*) inputMeter.get(),
                                (juce::Component*) outputRange.get(), (juce::Component*) shapeControl.get() })
        copyAllExplicitColoursTo (*c);
}

void AudioModUI::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // Below 60 x 60 the previous layout is kept.
    if (W < 60.0f || H < 60.0f)
        return;

    // Lays out a grid of eighths of the width, where e is a narrow column and k a square knob two
    // eighths wide. At W 200, c is 25, e 17 and k 42, and the columns start at 29, 79, 129 and
    // 175.
    const float c = W * 0.125f;
    const int e = (int) (c - 8.0f), k = (int) (2.0f * c - 8.0f);
    const int h = getHeight();

    sourceSelector.setBounds (4, 4, e, 24);
    inputMeter->setBounds (4, sourceSelector.getBottom(), e, h - sourceSelector.getBottom() - 4);

    int x = (int) (c + 4.0f);
    knobs[2]->setBounds (x, 4, k, k);
    knobs[5]->setBounds (x, h - k - 4, k, k);

    x = (int) (3.0f * c + 4.0f);
    shapeControl->setBounds (x, 4, k, k);
    // The speed knob is a 20 px high strip under the shape control.
    knobs[3]->setBounds (x, h - 30, k, 20);

    x = (int) (5.0f * c + 4.0f);
    knobs[0]->setBounds (x, 4, k, k);
    knobs[4]->setBounds (x, h - k - 4, k, k);

    x = (int) (7.0f * c);
    outputRange->setBounds (x, 4, e, h - 8 - e);
    // The range knob fills an e-sized square at the bottom of the last column, under the output
    // bar.
    knobs[1]->setBounds (x, h - e, e, e);
}
