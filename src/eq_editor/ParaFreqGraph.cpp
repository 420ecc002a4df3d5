/*
 * Draws the EQ's band curves and handles, with input, output or difference spectra, and lets the
 * mouse select, drag and add bands. Each paced frame, renderGraph moves the bands to their
 * parameters and rebuilds the response curves and the level range. It then records every input the
 * frame depends on as 32-bit words, and needsNewFrame compares those words to let the canvas rest.
 * The curves and handles are drawn into a cached layer, which is redrawn only when its captured
 * LayerState changes; each frame copies that layer onto the back image and paints the spectra over
 * it. Analyser options are read from the processor's settings tree at construction and written
 * back at destruction.
 */
#include "eq_editor/ParaFreqGraph.h"

#include "eq/OrvaneEQAP.h"
#include "eq_editor/GraphParameterMenus.h"
#include "parameters/MidiParam.h"
#include "shared/SharedHeader.h"
#include "ui/RadialGradientFill.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <cstring>

namespace
{
// Keys in the processor's settings tree: read in the constructor and written back in the
// destructor.
const juce::Identifier displayKey ("fft_display");
const juce::Identifier colourKey ("fft_color");
const juce::Identifier lengthKey ("fft_length");

// The defaults readOption falls back on; display type 1 shows both input and output in
// applyDisplayOptions.
constexpr int defaultDisplayType = 1; // "In/Out"
constexpr int defaultColourMode = 2;  // "Highlight"
constexpr int defaultLengthIndex = 1; // "M", 100 ms

// Hz values for the vertical grid lines in paintOverlay; a line whose x lands on or past either
// edge of the graph is skipped there.
constexpr float gridFrequencies[] = { 50.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 15000.0f };

/** Frames the level range waits before it shrinks. */
constexpr int rangeHoldFrames = 30;

/** A stored option 0..2; anything else (missing, not a whole number, out of
    range: the settings file is outside input) gives the default. */
int readOption (const juce::ValueTree& settings, const juce::Identifier& key, int fallback)
{
    // Null when the key is absent, which takes the fallback.
    const auto* v = settings.getPropertyPointer (key);

    // Only numeric and boolean vars count; a string is rejected even if its text is a number.
    if (v == nullptr || ! (v->isInt() || v->isInt64() || v->isDouble() || v->isBool()))
        return fallback;

    // A bool converts to 0 or 1. A value of 1.5 fails the floor test, 3 fails the range test and
    // NaN fails isfinite; each of these gives the fallback.
    const auto d = (double) *v;
    if (! std::isfinite (d) || d != std::floor (d) || d < 0.0 || d > 2.0)
        return fallback;

    return (int) d;
}
} // namespace

//==============================================================================
void ParaFreqGraph::LevelRange::update (float curveTopDb, const float* bandLevelsDb, int numBands)
{
    // The top is never below +24 dB. A curve top of 10 dB gives 24, 30 dB gives 30, and a
    // non-finite one gives 24.
    float targetTop = std::isfinite (curveTopDb) ? juce::jmax (24.0f, curveTopDb) : 24.0f;
    float targetBottom = -24.0f;

    for (int i = 0; i < numBands; ++i)
    {
        // Band levels get 10% extra room, so a handle at -30 dB pushes the bottom to -33 and does
        // not sit on the edge.
        const float level = bandLevelsDb[i] * 1.1f;
        if (! std::isfinite (level))
            continue;

        targetTop = juce::jmax (targetTop, level);
        targetBottom = juce::jmin (targetBottom, level);
    }

    // Headroom of 10% of the span above the top: with a top of 24 and a bottom of -24, the span is
    // 48 and the top becomes 28.8.
    targetTop += (targetTop - targetBottom) * 0.1f;
    lastTargetTop = targetTop;
    lastTargetBottom = targetBottom;

    // Widening is immediate and restarts the hold, so a handle or curve is never drawn outside the
    // range.
    if (targetTop > top || targetBottom < bottom)
    {
        top = targetTop;
        bottom = targetBottom;
        holdFrames = rangeHoldFrames;
    }
    else if (targetTop == top && targetBottom == bottom)
    {
        holdFrames = rangeHoldFrames;
    }
    else if (holdFrames >= 1)
    {
        // A narrower target counts the hold down before any shrinking starts.
        --holdFrames;
    }
    else
    {
        // The range moves 10% of the way per frame. For a top of 40 and a target of 30: 39, then
        // 38.1, and so on. It snaps onto the target within 0.01 dB, so it ends exactly on it and
        // the next update takes the equal branch.
        const auto approach = [] (float current, float target)
        {
            const float next = current * 0.9f + target * 0.1f;
            return std::abs (next - target) < 0.01f ? target : next;
        };

        top = approach (top, targetTop);
        bottom = approach (bottom, targetBottom);
    }
}

//==============================================================================
ParaFreqGraph::ParaFreqGraph (OrvaneEQAP* processorToShow)
    : XY_Graph (processorToShow, 1, 2),
      processor (processorToShow),
      options (&processorToShow->outputAnalyser),
      inputView (&processorToShow->inputAnalyser),
      outputView (&processorToShow->outputAnalyser),
      differenceView (&processorToShow->differenceAnalyser)
{
    // The three views read the processor's three analysers; only this one is switched to
    // difference mode.
    differenceView.setDifference (true);

    drawPoints = false;
    infoButton.setVisible (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    fftButton.setTooltip ("fft");
    fftButton.setClickingTogglesState (true);
    fftButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (211, 211, 211));
    addAndMakeVisible (fftButton);
    addChildComponent (options);

    fftButton.onClick = [this]
    {
        // The panel opens 4 px right of the button at 166 x 200, shown or hidden by the button's
        // toggle state.
        options.setBounds (fftButton.getRight() + 4, fftButton.getY(), 166, 200);
        options.setVisible (fftButton.getToggleState());
        options.toFront (false);
    };

    // The options panel reports each change through this callback, which restyles all three views.
    options.onOptionsChanged = [this] (int displayType, int colourMode) { applyDisplayOptions (displayType, colourMode); };

    // A JUCE ValueTree copy refers to the same shared data, so reading through it reads the
    // processor's settings.
    const auto settings = processor->settings;
    options.displayType = readOption (settings, displayKey, defaultDisplayType);
    options.colourMode = readOption (settings, colourKey, defaultColourMode);
    options.lengthIndex = readOption (settings, lengthKey, defaultLengthIndex);

    // The stored length index becomes milliseconds, applied to all three analysers so their
    // windows match.
    const float ms = FFTGraphView::GraphOptions::lengthMsFor (options.lengthIndex);
    for (auto* analyser : { &processor->inputAnalyser, &processor->outputAnalyser, &processor->differenceAnalyser })
        analyser->setLengthMs (ms);

    // Applied once here, so the views match the stored options before the first frame.
    options.onOptionsChanged (options.displayType, options.colourMode);
}

ParaFreqGraph::~ParaFreqGraph()
{
    // All three threads are told first, so that they end side by side.
    for (auto* view : { &inputView, &outputView, &differenceView })
        view->requestStop();

    // Written back to the shared tree with no undo manager, so the next editor reopens with the
    // same options and the write is not undoable.
    auto settings = processor->settings;
    settings.setProperty (displayKey, options.displayType, nullptr);
    settings.setProperty (colourKey, options.colourMode, nullptr);
    settings.setProperty (lengthKey, options.lengthIndex, nullptr);
}

//==============================================================================
float ParaFreqGraph::frequencyToProportion (float hz) noexcept
{
    // Hz is clamped into spectrumRange first and the proportion after: 5 Hz below the start gives
    // 0.
    return juce::jlimit (0.0f, 1.0f, spectrumRange.convertTo0to1 (juce::jlimit (spectrumRange.start, spectrumRange.end, hz)));
}

float ParaFreqGraph::proportionToFrequency (float proportion) noexcept
{
    // Inverse of frequencyToProportion; proportions outside 0..1 are clamped to the range ends.
    return spectrumRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, proportion));
}

// Out-of-range indexes, -1 among them, count as unset, so callers need no bounds check of their
// own.
bool ParaFreqGraph::isBandSet (int band) const
{
    return juce::isPositiveAndBelow (band, processor->bands.size()) && processor->bands[band]->isSet.load();
}

// Band parameter index 0 is frequency and 1 is level; renderGraph reads index 3 as the slope.
MidiParam* ParaFreqGraph::frequencyParam (int band) const { return processor->getBandParameter (band, 0); }
MidiParam* ParaFreqGraph::levelParam (int band) const { return processor->getBandParameter (band, 1); }

float ParaFreqGraph::frequencyValueFor (MidiParam& freq, float proportion) const
{
    // Through Hz, so the handle lands under the pointer whatever skew the
    // band's topology gave the parameter's range.
    return juce::jlimit (0.0f, 1.0f, freq.getNormalisableRange().convertTo0to1 (proportionToFrequency (proportion)));
}

// The host handle's x: the parameter's getValue mapped to Hz by its own range, then onto the
// graph. The modulated handle uses getRealValue instead.
float ParaFreqGraph::hostFrequencyProportion (MidiParam& freq) const
{
    return frequencyToProportion (freq.getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, freq.getValue())));
}

void ParaFreqGraph::selectBand (int band)
{
    // Reselecting the same band sends no change message and does not re-point the axes.
    if (band == selectedBand)
        return;

    selectedBand = band;
    processor->setSelectedBand (band);

    // Deselecting with -1 leaves the XY axes on the last band's parameters.
    if (band != -1)
    {
        setXParam (frequencyParam (band));
        setYParam (levelParam (band));
    }

    sendChangeMessage();
}

// dB to pixel y from range. A span below 1 dB, as before the first update, falls back to 48. For a
// range of -24..28.8 and a height of 200, 0 dB maps to (1 - 24/52.8) * 200 ≈ 109 px.
float ParaFreqGraph::levelToY (float db) const
{
    float span = range.top - range.bottom;
    if (span < 1.0f)
        span = 48.0f;

    return (1.0f - (db - range.bottom) / span) * (float) getHeight();
}

// Inverse of levelToY, then turned into the level parameter's 0..1 value through levelOffsetDb and
// levelSpanDb, clamped.
float ParaFreqGraph::yToProportion (float y)
{
    float span = range.top - range.bottom;
    if (span < 1.0f)
        span = 48.0f;

    // A height of at least 1 keeps the division defined for a zero-height graph.
    const float h = (float) juce::jmax (1, getHeight());
    return juce::jlimit (0.0f, 1.0f, ((1.0f - y / h) * span + range.bottom - levelOffsetDb) / levelSpanDb);
}

// Two handles per band: with useHostValue, the position comes from getValue of both parameters;
// otherwise from the frequency's real value and the level's normalised value. A missing parameter
// gives the origin.
juce::Point<float> ParaFreqGraph::getHandlePosition (int band, bool useHostValue)
{
    auto* freq = frequencyParam (band);
    auto* level = levelParam (band);

    if (freq == nullptr || level == nullptr)
        return {};

    if (useHostValue)
        return { proportionToX (hostFrequencyProportion (*freq)), levelToY (levelForProportion (level->getValue())) };

    return { proportionToX (frequencyToProportion (freq->getRealValue())), getHandleY (band) };
}

// Uses the level's normalised value, the same y as the modulated handle; 0 when there is no level
// parameter.
float ParaFreqGraph::getHandleY (int band)
{
    auto* level = levelParam (band);
    return level != nullptr ? levelToY (levelForProportion (level->getNormalisedValue())) : 0.0f;
}

//==============================================================================
void ParaFreqGraph::applyDisplayOptions (int displayType, int colourMode)
{
    // Every view gets the options, even hidden ones, so switching the display shows current
    // settings.
    for (auto* view : { &inputView, &outputView, &differenceView })
        view->setOptions (displayType, colourMode, options.lengthIndex);

    // Views that are not drawn do not render.
    inputView.setShown (displayType == 1);
    outputView.setShown (displayType == 0 || displayType == 1);
    differenceView.setShown (displayType == 2);

    // Each shown view gets its own fade base for its display type.
    switch (displayType)
    {
        case 0: outputView.setFadeBase (0.9f); break;
        case 1: inputView.setFadeBase (0.0f); outputView.setFadeBase (0.5f); break;
        case 2: differenceView.setFadeBase (0.85f); break;
        default: break;
    }

    if (colourMode == 0)
    {
        // Mode 0 is a rainbow ramp: transparent at the left, with hue stops every 20% of the
        // width. It goes to the output and difference views only; input keeps its gradient.
        const auto e = juce::Colour (128, 0, 128).withSaturation (0.7f).withBrightness (0.45f);
        juce::ColourGradient g (e.withAlpha (0.0f), 0.0f, 0.0f, e.withRotatedHue (0.95f), 1.0f, 0.0f, false);
        for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
            g.addColour (stop, e.withRotatedHue (stop));

        outputView.setGradient (g);
        differenceView.setGradient (g);
    }
    else if (colourMode == 1)
    {
        // Mode 1 is mono from the theme highlight: output at full strength, and input and
        // difference at half brightness.
        const auto base = findColour (StyleSheet::highlightColourId);
        const auto e = base.withMultipliedSaturation (0.66f).withBrightness (0.6f);

        const auto makeMono = [e] (juce::Colour middle)
        {
            // Transparent at both ends, with the solid colour held from 5% to 95% of the width.
            juce::ColourGradient g (e.withAlpha (0.0f), 0.0f, 0.0f, e.withAlpha (0.0f), 1.0f, 0.0f, false);
            g.addColour (0.05, middle);
            g.addColour (0.95, middle);
            return g;
        };

        const auto dim = makeMono (e.withMultipliedBrightness (0.5f));
        inputView.setGradient (dim);
        differenceView.setGradient (dim);
        outputView.setGradient (makeMono (e));
    }
    else if (colourMode == 2 && selectedBand != -1 && juce::isPositiveAndBelow (selectedBand, processor->bands.size()))
    {
        const juce::ColourGradient g (processor->bands[selectedBand]->colour, 0.0f, 0.0f,
                                      findColour (StyleSheet::panelColourId), 1.0f, 0.0f, false);
        for (auto* view : { &inputView, &outputView, &differenceView })
            view->setGradient (g);
    }
}

//==============================================================================
void ParaFreqGraph::updateLevelRange()
{
    // A fixed array of numBands entries; count is capped at that size, so extra bands cannot
    // overrun it.
    float levels[OrvaneEQAP::numBands];
    int count = 0;

    for (int b = 0; b < processor->bands.size() && count < OrvaneEQAP::numBands; ++b)
        if (isBandSet (b))
            if (auto* level = levelParam (b))
                levels[count++] = levelForProportion (level->getValue());

    // The path's y values are levels in dB: its bottom bound is the highest.
    const float curveTop = totalCurve.isEmpty() ? 0.0f : totalCurve.getBounds().getBottom();
    range.update (curveTop, levels, count);

    // The difference view scales its spectrum to the same dB range as the curves.
    differenceView.setLevelRange (range.bottom, range.top);
}

ParaFreqGraph::DrawnBand ParaFreqGraph::getDrawnBand (int band) const
{
    // Out-of-range indexes return a default DrawnBand.
    if (! juce::isPositiveAndBelow (band, (int) layerState.bands.size()))
        return {};

    const auto& b = layerState.bands[(size_t) band];
    return { b.set, b.modulated, b.host, b.path };
}

bool ParaFreqGraph::BandState::operator== (const BandState& o) const
{
    // This equality, with LayerState's below, decides whether the cached layer is redrawn.
    return set == o.set && enabled == o.enabled && colour == o.colour && modulated == o.modulated
           && host == o.host && path == o.path;
}

bool ParaFreqGraph::LayerState::operator== (const LayerState& o) const
{
    return width == o.width && height == o.height && imageWidth == o.imageWidth && imageHeight == o.imageHeight
           && toImage == o.toImage && top == o.top && bottom == o.bottom && selected == o.selected && deep == o.deep
           && text == o.text && total == o.total && bands == o.bands;
}

ParaFreqGraph::LayerState ParaFreqGraph::captureLayerState (const juce::Image& image)
{
    // Fails the build if the band array and numBands ever differ in size.
    static_assert (std::tuple_size<decltype (LayerState::bands)>::value == (size_t) OrvaneEQAP::numBands, "one entry per band");

    LayerState state;
    state.width = getWidth();
    state.height = getHeight();
    state.imageWidth = image.getWidth();
    state.imageHeight = image.getHeight();
    // The back image transform is part of the state, so a change of display scale redraws the
    // layer.
    state.toImage = getBackImageTransform();
    state.top = range.top;
    state.bottom = range.bottom;
    state.selected = selectedBand;
    state.deep = findColour (StyleSheet::deepColourId);
    state.text = findColour (StyleSheet::textColourId);
    state.total = totalCurve;

    for (int b = 0; b < processor->bands.size() && b < (int) state.bands.size(); ++b)
    {
        auto& band = state.bands[(size_t) b];
        const auto* source = processor->bands.getUnchecked (b);

        band.set = source->isSet.load();
        // Unset bands keep default fields, so their stale values never make two states differ.
        if (! band.set)
            continue;

        band.enabled = source->isEnabled.load();
        band.colour = source->colour;
        band.modulated = getHandlePosition (b, false);
        band.host = getHandlePosition (b, true);

        // Disabled bands get handles but an empty path, so drawLayer draws no curve or glow for
        // them.
        if (band.enabled)
            processor->getResponsePath (band.path, b);
    }

    return state;
}

// Long: one layer image from its state in drawing order; every pass shares
// the image and its mapping from curve units to pixels.
void ParaFreqGraph::drawLayer (const LayerState& state)
{
    // Reallocated only when the image size changes; otherwise the same image is cleared and
    // reused.
    if (layerImage.getWidth() != state.imageWidth || layerImage.getHeight() != state.imageHeight)
        layerImage = juce::Image (juce::Image::ARGB, state.imageWidth, state.imageHeight, false);

    // Cleared to the deep theme colour, which is the graph's background under the spectra.
    layerImage.clear (layerImage.getBounds(), state.deep);

    const float width = (float) state.width, height = (float) state.height;

    juce::Graphics g (layerImage);
    // The image lies on the device pixels the graph is painted on (or, at
    // most 1280 x 720, is stretched over the graph when shown).
    g.addTransform (state.toImage);

    // Curve units (grid index, dB) to pixels: y flipped, then the curve's
    // x extent and the level range stretched over the graph.
    const auto curveBounds = state.total.getBounds();
    const float curveWidth = juce::jmax (curveBounds.getWidth(), 1.0f);
    const float span = juce::jmax (state.top - state.bottom, 1.0f);
    // Take a point (x, dB): y becomes -dB, then x - curveX and top - dB, then both are scaled. So
    // dB = top lands on y 0, dB = bottom on the full height, and the curve's x extent fills the
    // width.
    const auto toPixels = juce::AffineTransform::scale (1.0f, -1.0f)
                              .followedBy (juce::AffineTransform::translation (-curveBounds.getX(), state.top))
                              .followedBy (juce::AffineTransform::scale (width / curveWidth, height / span));

    // The 0 dB line in pixels, the same formula as levelToY; it positions the glow centre.
    const float zeroLine = (1.0f - (0.0f - state.bottom) / span) * height;

    for (int b = 0; b < (int) state.bands.size(); ++b)
    {
        const auto& band = state.bands[(size_t) b];
        if (! band.set)
            continue;

        auto c = band.colour;
        // A disabled band is drawn grey at 66% alpha.
        if (! band.enabled)
            c = c.withSaturation (0.0f).withAlpha (0.66f);

        const auto m = band.modulated;
        const auto h = band.host;

        // The modulated handle is an 8 px ring with a half-alpha fill; the host handle is a 12 px
        // ring with a slightly rotated hue.
        const juce::Rectangle<float> modulated (m.x - 4.0f, m.y - 4.0f, 8.0f, 8.0f);
        g.setColour (c);
        g.drawEllipse (modulated, 1.2f);
        g.setColour (c.withMultipliedAlpha (0.5f));
        g.fillEllipse (modulated);

        auto hc = c.withRotatedHue (0.07f).withMultipliedAlpha (0.5f);
        const juce::Rectangle<float> host (h.x - 6.0f, h.y - 6.0f, 12.0f, 12.0f);
        g.setColour (hc);
        g.drawEllipse (host, 1.6f);
        g.setColour (hc.withMultipliedAlpha (0.66f));
        g.fillEllipse (host);

        // The line from 6 px off the modulated handle to 14 px short of the
        // host handle; closer handles overlap and get none (its ends would cross).
        const float d = m.getDistanceFrom (h);
        // Over 20 px the 6 px and 14 px cut-offs leave a segment; at 20 px or less they would meet
        // or cross.
        if (d > 20.0f)
            g.drawLine ({ m + (h - m) * (6.0f / d), m + (h - m) * ((d - 14.0f) / d) });

        if (! band.enabled)
            continue;

        // Unselected bands' curves and glows are dimmed; only the selected one also gets an
        // outline stroke.
        if (b != state.selected)
            hc = hc.withMultipliedBrightness (0.6f).withMultipliedSaturation (0.8f);

        // Transformed on a copy, so the path kept in the state stays in curve units for the next
        // comparison.
        auto bandPath = band.path;
        bandPath.applyTransform (toPixels);

        if (b == state.selected)
        {
            g.setColour (hc.withAlpha (0.5f));
            g.strokePath (bandPath, juce::PathStrokeType (1.0f));
        }

        // The radial glow's centre y is the handle's distance from the zero line, never above 0. A
        // handle at y 50 with the zero line at 120 gives -70.
        const float glowY = juce::jmin ((float) (int) (m.y - zeroLine), 0.0f);
        juce::ColourGradient glow (hc.withAlpha (0.4f), m.x, glowY, hc.withAlpha (0.0f), m.x, height, true);
        glow.addColour (0.33, hc.withAlpha (0.3f));
        glow.addColour (0.66, hc.withAlpha (0.075f));
        // When RadialGradientFill returns false, JUCE's own gradient fill paints the path.
        if (! RadialGradientFill::fillPath (g, bandPath, glow))
        {
            g.setGradientFill (glow);
            g.fillPath (bandPath);
        }
    }

    // The summed curve is stroked last, over every band's fill.
    auto total = state.total;
    total.applyTransform (toPixels);
    g.setColour (state.text.withAlpha (0.66f));
    g.strokePath (total, juce::PathStrokeType (1.3f));
}

bool ParaFreqGraph::followBandParameters()
{
    // Audio may not run (no device, a host that has not prepared the
    // processor or stopped processing): the bands take their parameters'
    // values here as well.
    processor->updateBandTargets();
    // True when any set and enabled band still has a curve flagged dirty after the update.
    return anyCurveDirty();
}

bool ParaFreqGraph::anyCurveDirty() const
{
    for (auto* band : processor->bands)
        if (band->isSet.load() && band->isEnabled.load() && band->curveDirty.load())
            return true;

    return false;
}

void ParaFreqGraph::captureFrameInputs (std::vector<juce::uint32>& out)
{
    // clear keeps the vector's capacity, so reusing scratchInputs does not reallocate each frame.
    out.clear();

    const auto add = [&out] (float v)
    {
        juce::uint32 bits;
        // Floats are stored by bit pattern, so the comparison is exact: 0 and -0 differ, and the
        // same NaN matches itself.
        std::memcpy (&bits, &v, sizeof (bits));
        out.push_back (bits);
    };
    const auto addInt = [&out] (int v) { out.push_back ((juce::uint32) v); };

    addInt (getWidth());
    addInt (getHeight());
    addInt (getBackImage().getWidth());
    addInt (getBackImage().getHeight());
    addInt (selectedBand);
    addInt (options.displayType);
    addInt (options.colourMode);
    addInt (showOverlay ? 1 : 0);
    add ((float) processor->processSpec.sampleRate);
    add (range.top);
    add (range.bottom);

    // Theme colours are included, so a theme change forces a frame.
    for (auto id : { StyleSheet::backgroundColourId, StyleSheet::deepColourId, StyleSheet::textColourId,
                     StyleSheet::highlightColourId, StyleSheet::panelColourId })
        out.push_back (findColour (id).getARGB());

    for (int b = 0; b < processor->bands.size(); ++b)
    {
        const auto* band = processor->bands.getUnchecked (b);
        // Four flags packed into the low four bits of one word.
        addInt ((band->isSet.load() ? 1 : 0) | (band->isEnabled.load() ? 2 : 0)
                | (band->useLeft.load() ? 4 : 0) | (band->useRight.load() ? 8 : 0));
        out.push_back (band->colour.getARGB());
        addInt (band->topologyIndex.load());
        addInt (band->filterMode.load());

        // Four parameters per band, with four values each; a missing parameter adds nothing.
        for (int j = 0; j < 4; ++j)
        {
            if (auto* p = processor->getBandParameter (b, j))
            {
                add (p->getValue());
                add (p->getRealValue());
                add (p->getNormalisedValue());
                add (p->getModulationOffset());
            }
        }
    }

    // Only the slot versions of views that are drawn are recorded, so hidden analysers never ask
    // for frames.
    switch (options.displayType)
    {
        case 0: addInt (outputView.getSlotVersion()); break;
        case 1: addInt (inputView.getSlotVersion()); addInt (outputView.getSlotVersion()); break;
        case 2: addInt (differenceView.getSlotVersion()); break;
        default: break;
    }
}

bool ParaFreqGraph::needsNewFrame()
{
    // Analyser views resting on silence look for sound only seldom by
    // themselves; the paced frames wake them as soon as it comes.
    for (auto* view : { &inputView, &outputView, &differenceView })
        view->wakeIfSoundCame();

    // An inactive graph asks for frames only until frozenFrameShown is set.
    if (! isGraphActive())
        return ! frozenFrameShown;

    // Frames keep coming until two identical renders in a row, a settled range and clean curves.
    if (! isReadyToRepaint() || stableRenders < 2 || ! range.isSettled() || anyCurveDirty())
        return true;

    // Compared with the inputs of the last render, whose counter needsNewFrame's checks above rely
    // on.
    captureFrameInputs (scratchInputs);
    return scratchInputs != renderedInputs;
}

void ParaFreqGraph::renderGraph()
{
    if (! isReadyToRepaint())
        return;

    shiftColours();

    auto& image = getBackImage();

    // Runs before updateResponseCurves, so the curves are built from current targets.
    const bool curvesChanged = followBandParameters();
    // One curve point per pixel of the graph's own width, at any scale.
    processor->updateResponseCurves (juce::jmin (getWidth(), maxImageWidth));
    // Band -1 gives the summed curve, which updateLevelRange and captureLayerState read.
    processor->getResponsePath (totalCurve, -1);

    updateLevelRange();

    // What this frame is drawn from: the same as the last frame's twice in a
    // row means the screen shows it, and the canvas can rest.
    captureFrameInputs (scratchInputs);
    // A change resets the count to 1; the next identical render makes it 2, which needsNewFrame
    // requires before resting.
    if (curvesChanged || scratchInputs != renderedInputs)
    {
        std::swap (renderedInputs, scratchInputs);
        stableRenders = 1;
    }
    else
    {
        ++stableRenders;
    }

    // Curves, fills and handles change only when a band, the range or the
    // selection does: they are drawn into a layer of their own then, and
    // each frame starts from a copy of it.
    auto state = captureLayerState (image);
    // Redrawn on the first frame, when the layer image is still invalid, and whenever any captured
    // field differs.
    if (! layerImage.isValid() || ! (state == layerState))
    {
        drawLayer (state);
        layerState = std::move (state);
    }

    {
        const juce::Image::BitmapData from (layerImage, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
        // Only the overlapping rows and columns are copied, so images of different sizes are not
        // overrun.
        const auto rowBytes = (size_t) juce::jmin (from.width, to.width) * (size_t) to.pixelStride;

        for (int y = 0; y < juce::jmin (from.height, to.height); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
    }

    // The spectra follow the selected band's highlight.
    if (juce::isPositiveAndBelow (selectedBand, (int) layerState.bands.size()))
    {
        const auto& band = layerState.bands[(size_t) selectedBand];

        if (band.set && band.enabled)
        {
            auto hc = band.colour.withRotatedHue (0.07f).withMultipliedAlpha (0.5f);

            // The slope is clamped to 12..96. A slope of 12 gives a half width of (1 - 0.125) *
            // 0.25 + 0.07 = 0.28875; a slope of 96 gives 0.07. Steeper bands get a narrower
            // highlight.
            float slope = 12.0f;
            if (auto* slopeParam = processor->getBandParameter (selectedBand, 3))
                slope = juce::jlimit (12.0f, 96.0f, slopeParam->getRealValue());

            const float halfWidth = (1.0f - slope / 12.0f * 0.125f) * 0.25f + 0.07f;
            for (auto* view : { &inputView, &outputView, &differenceView })
                view->setHighlightRange (hc, band.modulated.x / (float) juce::jmax (1, getWidth()), halfWidth);
        }
    }

    juce::Graphics g (image);
    // The spectra are painted over the copied layer through the same transform the layer used.
    g.addTransform (getBackImageTransform());

    switch (options.displayType)
    {
        case 0: outputView.paintOver (image, g); break;
        case 1: inputView.paintOver (image, g); outputView.paintOver (image, g); break;
        case 2: differenceView.paintOver (image, g); break;
        default: break;
    }

    ++framesRendered;
}

bool ParaFreqGraph::describeOverlay (std::vector<juce::uint32>& inputs)
{
    // The level range and text colour are pushed by bit pattern, as in captureFrameInputs.
    for (const float v : { range.top, range.bottom })
    {
        juce::uint32 bits;
        std::memcpy (&bits, &v, sizeof (bits));
        inputs.push_back (bits);
    }

    inputs.push_back (findColour (StyleSheet::textColourId).getARGB());
    return true;
}

void ParaFreqGraph::paintOverlay (juce::Graphics& g)
{
    const float width = (float) getWidth(), height = (float) getHeight();
    const auto text = findColour (StyleSheet::textColourId);
    g.setFont (12.0f);

    for (float f : gridFrequencies)
    {
        const float x = proportionToX (frequencyToProportion (f));
        if (! (x > 0.0f && x < width))
            continue;

        g.setColour (text.withAlpha (0.1f));
        g.drawVerticalLine ((int) x, 0.0f, height);
        g.setColour (text.withAlpha (0.45f));
        // Labels: 500 gives "500", 1000 gives "1k" and 15000 gives "15k".
        const auto label = f >= 1000.0f ? juce::String ((int) (f / 1000.0f)) + "k" : juce::String ((int) f);
        g.drawText (label, juce::Rectangle<float> (x + 2.0f, height - 14.0f, 40.0f, 12.0f), juce::Justification::centredLeft, true);
    }

    // Lines run from -24 dB up to the top in 6 dB steps; only lines strictly inside the height are
    // drawn.
    if (range.top >= -24.0f)
    {
        for (float level = -24.0f; level <= range.top; level += 6.0f)
        {
            const float y = levelToY (level);
            if (! (y > 0.0f && y < height))
                continue;

            g.setColour (text.withAlpha (0.1f));
            g.drawHorizontalLine ((int) y, 0.0f, width);
            g.setColour (text.withAlpha (0.45f));
            g.drawText (juce::String ((int) level), juce::Rectangle<float> (0.0f, y - 14.0f, 18.0f, 12.0f),
                        juce::Justification::centredRight, true);
        }
    }
}

//==============================================================================
void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    // Every press closes the options panel and clears the selection first. So a press on the band
    // that was selected still passes selectBand's same-band check and re-points the axes.
    options.setVisible (false);
    fftButton.setToggleState (false, juce::dontSendNotification);
    selectedBand = -1;
    press = {};

    const auto point = e.position;
    int hit = -1;

    // The first set band, in index order, with either handle within handleRadius wins.
    for (int b = 0; b < processor->bands.size() && hit < 0; ++b)
    {
        if (! isBandSet (b))
            continue;

        if (point.getDistanceFrom (getHandlePosition (b, true)) <= handleRadius
            || point.getDistanceFrom (getHandlePosition (b, false)) <= handleRadius)
            hit = b;
    }

    // A miss returns without a change message, leaving the selection cleared.
    if (hit < 0)
        return;

    selectBand (hit);

    auto* freq = frequencyParam (hit);
    auto* level = levelParam (hit);

    if (e.mods.isPopupMenu())
    {
        // A right click only opens the menus; it does not move the band.
        showParameterMenu (hit, point);
    }
    else if (freq != nullptr && level != nullptr)
    {
        // The press only takes hold of the band: anywhere inside the hit
        // radius, or on the modulated handle, setting the values from the
        // pointer would make the band jump to it. The drag moves it by the
        // pointer's motion from here instead.
        press = { hit, point, getHandlePosition (hit, true), freq->getValue(), level->getValue() };
        freq->beginGesture();
        level->beginGesture();
    }

    sendChangeMessage();
}

void ParaFreqGraph::showParameterMenu (int band, juce::Point<float> at)
{
    auto* freq = frequencyParam (band);
    auto* level = levelParam (band);

    if (freq == nullptr || level == nullptr)
        return;

    auto menu = GraphParameterMenus::makeCompositeMenu (*freq, *level);

    // The menu answers asynchronously; the safe and weak pointers give null if the graph or
    // parameters are gone by then.
    juce::Component::SafePointer<ParaFreqGraph> safeThis (this);
    juce::WeakReference<MidiParam> weakFreq (freq), weakLevel (level);

    // The menu opens where the handle was clicked, not at the graph's edge.
    const auto screenPoint = localPointToGlobal (at).roundToInt();
    const auto menuOptions = juce::PopupMenu::Options()
                                 .withTargetComponent (this)
                                 .withTargetScreenArea (juce::Rectangle<int> (screenPoint.x, screenPoint.y, 1, 1));

    menu.showMenuAsync (menuOptions,
                        [safeThis, weakFreq, weakLevel] (int result)
                        {
                            GraphParameterMenus::applyCompositeResult (result, weakFreq.get(), weakLevel.get(),
                                                                       safeThis.getComponent());
                        });
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    // Only a drag that started on the band now selected moves anything; right drags are ignored.
    if (selectedBand == -1 || press.band != selectedBand || e.mods.isPopupMenu())
        return;

    // The cursor is hidden while a band is dragged.
    setMouseCursor (juce::MouseCursor::NoCursor);

    auto* freq = frequencyParam (press.band);
    auto* level = levelParam (press.band);
    const auto offset = e.position - press.pointer;

    // An axis the pointer is back on at the press gets the press's value
    // itself: through pixels and back it would come out a hair off, and a
    // band dragged along one axis, or back to where it was taken, would drift.
    if (freq != nullptr)
    {
        // The new value comes from the handle's press position plus the pointer offset, not from
        // the pointer itself. A 30 px move right puts the host handle 30 px right of where it was.
        const float value = offset.x == 0.0f ? press.frequencyValue
                                             : frequencyValueFor (*freq, xToProportion (press.handle.x + offset.x));
        freq->setValueInternal (value, true, 0.0);
    }

    if (level != nullptr)
    {
        const float value = offset.y == 0.0f ? press.levelValue : yToProportion (press.handle.y + offset.y);
        level->setValueInternal (value, true, 0.0);
    }

    sendChangeMessage();
}

void ParaFreqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Both pointer axes are turned into proportions once, for the hit test and for a new band.
    const float px = xToProportion (e.position.x);
    const float py = yToProportion (e.position.y);

    selectedBand = -1;

    for (int b = 0; b < processor->bands.size(); ++b)
    {
        auto* freq = frequencyParam (b);

        if (! isBandSet (b) || freq == nullptr)
            continue;

        // Within 5% of the width of the host handle's x, and 10 px of the modulated handle's y,
        // the existing band is selected. Only the local selection is set here.
        if (std::abs (hostFrequencyProportion (*freq) - px) < 0.05f && std::abs (e.position.y - getHandleY (b)) < 10.0f)
        {
            selectedBand = b;
            sendChangeMessage();
            return;
        }
    }

    // When no handle is near, the first unset band is switched on at the pointer; when every band
    // is set, nothing happens.
    for (int b = 0; b < processor->bands.size(); ++b)
    {
        if (isBandSet (b))
            continue;

        auto* freq = frequencyParam (b);
        auto* level = levelParam (b);
        auto* band = processor->bands.getUnchecked (b);

        band->isSet = true;
        band->isEnabled = true;

        if (freq != nullptr)
            freq->setValueInternal (frequencyValueFor (*freq, px), true, 0.0);

        // Told to the host as well, like the frequency.
        if (level != nullptr)
            level->setValueInternal (py, true, 0.0);

        // Marking the curve dirty keeps needsNewFrame asking for frames until the new curve is
        // built.
        band->curveDirty = true;
        selectedBand = b;
        processor->setSelectedBand (b);
        sendChangeMessage();
        return;
    }
}

//==============================================================================
void ParaFreqGraph::resized()
{
    XY_Graph::resized();

    // The analyser images are kept at the graph's size.
    for (auto* view : { &inputView, &outputView, &differenceView })
        view->setImageSize (getWidth(), getHeight());

    fftButton.setBounds (infoButton.getRight(), infoButton.getY(), 20, 20);
    // The FFT button is hidden when the graph is 100 px tall or less.
    fftButton.setVisible (getHeight() > 100);
}
