/*
 * Edits a wave-generator LFO. WaveGeneratorGraph renders a window of the generator's waveform,
 * centred on its display phase, into a back image. It also hosts a wave-type selector that fades
 * in while the pointer is over the graph. WaveGenModUI places that graph above six knobs for the
 * LFO's parameters. The selector and the generator are kept in step both ways: a user choice
 * writes the wave type and updates the wavetable, and the generator's change messages move the
 * selector back. The updating flag stops either side from echoing the other.
 */
#include "modulation_editor/WaveGenModUI.h"

#include "modulation/WaveGenMod.h"
#include "modulation/WaveGenerator.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
}

//==============================================================================
WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> gen)
    : XY_Graph (nullptr, -1, -1), generator (std::move (gen))
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (generator != nullptr)
    {
        generator->addChangeListener (this);
        selector.setWaveGenerator (generator);
        // ComboBox ids start at 1, because 0 means nothing selected, while wave types start at 0.
        selector.setSelectedId (generator->waveType.load() + 1);
    }

    // The selector starts hidden and is only shown by mouseEnter.
    addChildComponent (selector);

    // The choice reaches the generator at once: a change message of the
    // generator that is already on its way must not undo it.
    selector.onChange = [this]
    {
        if (updating || generator == nullptr)
            return;
        const int index = selector.getSelectedItemIndex();
        if (index != generator->waveType.load())
        {
            generator->waveType = index;
            generator->updateWavetable(); // asks for the new table, and tells the listeners
        }
    };
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    // The selector's fade is stopped and its callback detached before the members are destroyed.
    animator.cancelAllAnimations (false);
    selector.onChange = nullptr;
    if (generator != nullptr)
        generator->removeChangeListener (this);
}

void WaveGeneratorGraph::resized()
{
    // At tiny sizes nothing changes, so points keeps its previous length.
    if (getWidth() <= 10 || getHeight() <= 10)
        return;

    XY_Graph::resized();
    // There is one sample per pixel column, reset to zero until the next render.
    points.resize (getWidth());
    points.fill (0.0f);
    selector.setBounds (getWidth() - 32, 2, 30, 17);
}

void WaveGeneratorGraph::renderGraph()
{
    if (! isReadyToRepaint())
        return;
    shiftColours();
    if (generator == nullptr)
        return;

    const int n = points.size();
    const float increment = generator->phaseIncrement.load();
    // The window spans 100 phase increments per pixel, centred on displayPhase. For example, an
    // increment of 0.001 on a 300 px graph gives a span of 30 rad, starting 15 rad before the
    // display phase.
    const float span = (std::isfinite (increment) ? increment : 0.0f) * 100.0f * (float) n;
    const float start = generator->displayPhase.load() - span / 2.0f;

    for (int i = 0; i < n; ++i)
    {
        float angle = start + (n > 1 ? span * (float) i / (float) (n - 1) : 0.0f);
        // fmod keeps the sign of its argument, so a negative result is moved into [0, 2π); for
        // example, −1 becomes about 5.283.
        angle = std::fmod (angle, twoPi);
        if (angle < 0.0f)
            angle += twoPi;
        const float v = generator->getSample (angle, 1.0f);
        // Samples are negated so that positive values rise on screen, and non-finite samples
        // become zero.
        points.setUnchecked (i, std::isfinite (v) ? -v : 0.0f);
    }

    const float h = (float) getHeight();
    auto* amp = getYParam();
    juce::Path path;
    for (int i = 0; i < n; ++i)
    {
        float d = points[i];
        if (amp != nullptr)
            d *= amp->getNormalisedValue();
        // This maps d from −1.2..1.2 onto 8..h − 8. For example, at h = 116, d = 0 gives y = 58
        // and d = −1 gives about 16.3.
        const float y = (d + 1.2f) / 2.4f * (h - 16.0f) + 8.0f;
        if (i == 0)
            path.startNewSubPath (0.0f, y);
        else
            path.lineTo ((float) i, y);
    }
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);
    lastPath = path;

    // If there is no valid back image, lastPath is still updated but nothing is drawn.
    auto& image = getBackImage();
    if (! image.isValid())
        return;

    image.clear (image.getBounds());
    juce::Graphics g (image);
    g.addTransform (getBackImageTransform());

    drawFilledCurve (g, *this, path, (float) (getHeight() / 2));

    juce::ColourGradient gradient (juce::Colours::transparentBlack, 0.0f, 0.0f,
                                   juce::Colours::transparentBlack, (float) getWidth(), 0.0f, false);
    // The stroke is transparent at both ends, runs in the accent colour up to the middle, then
    // switches almost at once to the deep colour.
    gradient.addColour (0.5, findColour (FrameworkColourIds::accentColourId));
    gradient.addColour (0.501, findColour (FrameworkColourIds::deepColourId).withAlpha (0.75f));
    g.setGradientFill (gradient);
    g.strokePath (path, juce::PathStrokeType (1.75f));

    // frontIndex flips only after a complete render, so the early returns above leave it
    // unchanged.
    frontIndex = ! frontIndex;
}

void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent&)
{
    selector.setAlpha (0.0f);
    selector.setVisible (true);
    animator.animateComponent (&selector, selector.getBounds(), 1.0f, 250, false, 1.0, 1.0);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent&)
{
    // An exit onto the selector itself also lands here, and the check keeps the selector shown in
    // that case.
    if (isMouseOver (true))
        return;
    animator.animateComponent (&selector, selector.getBounds(), 0.0f, 1000, false, 1.0, 1.0);
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (updating || generator == nullptr)
        return;

    updating = true;
    // The selector is set only when it differs from the generator. If onChange arrives after the
    // flag is cleared, the index already matches waveType, so nothing is written back.
    if (selector.getSelectedItemIndex() != generator->waveType.load())
        selector.setSelectedItemIndex (generator->waveType.load());
    repaint();
    updating = false;
}

//==============================================================================
WaveGenModUI::WaveGenModUI (WaveGenMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), lfo (modulatorToEdit)
{
    struct Knob { MidiParam* param; const char* tooltip; };
    const Knob table[] = {
        { &lfo->freq, "Frequency\nAdjust the speed of the LFO." },
        { &lfo->amp, "Amplitude\nAdjust the depth of the modulation." },
        { &lfo->skew, "Skew\nAdjust the symmetry of the waveform." },
        { &lfo->phase, "Phase\nAdjust the starting point of the waveform." },
        { &lfo->sync, "Sync\nLock the LFO to host tempo." },
        { &lfo->range, "Range\nAdjust the vertical range of the modulation." },
    };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i] = std::make_unique<KW_Slider> (table[i].param);
        // All six knob names are hidden, and their tooltips carry the names instead.
        knobs[i]->setDisplayName ({});
        knobs[i]->setTooltip (table[i].tooltip);
        addAndMakeVisible (*knobs[i]);
    }

    graph = std::make_unique<WaveGeneratorGraph> (lfo->generator);
    // Frequency and amplitude become the graph's two axis parameters.
    graph->setParams (&lfo->freq, &lfo->amp);
    addAndMakeVisible (*graph);

    setSize (200, 100);
}

WaveGenModUI::~WaveGenModUI() = default;

void WaveGenModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void WaveGenModUI::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    graph->setBounds (4, 0, (int) (W - 8.0f), (int) (H * 0.6f));

    const float b = W / 4.5f;
    // Below 45 px of width (b < 10), the knobs keep their previous bounds.
    if (b < 10.0f)
        return;

    const float c = (float) graph->getBottom() + 4.0f;
    const float h = H - c;

    for (int i = 0; i < 4; ++i)
        knobs[(size_t) i]->setBounds ((int) (b * (float) i), (int) c, (int) b, (int) h);

    knobs[4]->setBounds ((int) (4.0f * b + 2.0f), (int) c, (int) (b * 0.5f - 2.0f), (int) (h * 0.5f));
    knobs[5]->setBounds ((int) (4.0f * b + 2.0f), (int) (c + h * 0.5f), (int) (b * 0.5f - 2.0f), (int) (h * 0.5f));
}
