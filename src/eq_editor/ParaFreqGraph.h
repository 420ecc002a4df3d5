#pragma once

#include "eq_editor/FFTGraphView.h"
#include "ui/XY_Graph.h"

#include <array>
#include <vector>

class OrvaneEQAP;
class MidiParam;

/** The EQ editor's frequency-response graph.

    Frequency runs from 20 Hz to 20 kHz on the display's mel scale, level in
    dB on a range that follows the curves and handles. Each band in use gets
    a host handle (its set values) and a modulated handle (what it plays),
    its response curve with a filled glow, and the total response is drawn
    over them; on top come up to two of the spectrum views (input, output,
    difference).

    A press on a handle selects that band in the processor and opens one
    gesture on each of its frequency and level, changing neither; a drag then
    moves the band by the pointer's motion since the press; a double click
    selects a band near the pointer or switches on the first unused band
    there; a right click on a handle opens the menus of its two parameters.
    The "info" button opens the spectrum options, which are kept in the
    processor's settings ("fft_display", "fft_color", "fft_length").

    Sends a change message whenever the selection or a handle changes.
    Message thread only. */
class ParaFreqGraph : public XY_Graph,
                      public juce::ChangeBroadcaster
{
public:
    /** `processor` must outlive the graph. Reads the spectrum settings and
        sets all three analysers' lengths from them. */
    explicit ParaFreqGraph (OrvaneEQAP* processor);
    /** Writes the spectrum settings back and stops the three render threads. */
    ~ParaFreqGraph() override;

    //==============================================================================
    /** Selects band 0..9 (or -1) in the graph and the processor and binds its
        Freq and second parameter to the axes. Nothing when already selected. */
    void selectBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    /** A band's handle in pixels: the host handle (set values) or the
        modulated one (played values, modulation included). */
    juce::Point<float> getHandlePosition (int band, bool useHostValue);

    /** Pixel y of the band's played level. */
    float getHandleY (int band);

    /** Pixel y of a level in dB on the current range. */
    float levelToY (float db) const;

    /** Graph proportion (0..1, mel scale) of a frequency, and back. */
    static float frequencyToProportion (float hz) noexcept;
    static float proportionToFrequency (float proportion) noexcept;

    /** Hands the display type and colour mode to the views (which views show,
        their trails and colours). */
    void applyDisplayOptions (int displayType, int colourMode);

    //==============================================================================
    /** The level range shown, following the curves and handles: it grows at
        once and shrinks only after 30 quiet frames, by 10 % per frame. */
    struct LevelRange
    {
        float top = 24.0f, bottom = -24.0f;
        int holdFrames = 30;

        /** One frame. `curveTopDb`: the total curve's highest level;
            `bandLevelsDb`: the levels of the bands in use (dB). */
        void update (float curveTopDb, const float* bandLevelsDb, int numBands);

        /** The last update found the range at its target: another with the
            same levels changes nothing. */
        bool isSettled() const noexcept { return top == lastTargetTop && bottom == lastTargetBottom; }

        float lastTargetTop = 24.0f, lastTargetBottom = -24.0f;
    };

    const LevelRange& getLevelRange() const noexcept { return range; }

    /** What the newest rendered frame drew for a band: whether it is in
        use, its modulated and host handles (pixels) and its curve (grid
        index, dB; empty while the band is off). For inspection. */
    struct DrawnBand
    {
        bool set = false;
        juce::Point<float> modulated, host;
        juce::Path curve;
    };
    DrawnBand getDrawnBand (int band) const;

    /** The total curve the newest rendered frame drew (grid index, dB). For
        inspection. */
    const juce::Path& getDrawnTotal() const noexcept { return layerState.total; }

    /** Frames rendered so far (the editor was showing). */
    int getFramesRendered() const noexcept { return framesRendered; }

    //==============================================================================
    void renderGraph() override;
    /** True while the picture on screen is not the newest: something a frame
        is drawn from changed (a band's settings, modulation or curve, the
        selection, the level range, the size, the colours, the rate, a new
        spectrum frame) and fewer than two frames were rendered since (the
        canvas shows the frame rendered before the current one). */
    bool needsNewFrame() override;
    void paintOverlay (juce::Graphics& g) override;
    /** The grid and its labels follow the size, the level range and the
        text colour only. */
    bool describeOverlay (std::vector<juce::uint32>& inputs) override;
    float yToProportion (float y) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void resized() override;

    //==============================================================================
    FFTGraphView& getInputView() noexcept { return inputView; }
    FFTGraphView& getOutputView() noexcept { return outputView; }
    FFTGraphView& getDifferenceView() noexcept { return differenceView; }
    FFTGraphView::GraphOptions& getOptions() noexcept { return options; }
    juce::TextButton& getFftButton() noexcept { return fftButton; }
    juce::TextButton& getInfoButton() noexcept { return infoButton; }

    /** Handle hit radius, pixels. */
    static constexpr float handleRadius = 16.0f;
    /** dB per unit of a band's second parameter: L = 48 n - 24. */
    static constexpr float levelSpanDb = 48.0f;
    static constexpr float levelOffsetDb = -24.0f;

    static float levelForProportion (float n) noexcept { return n * levelSpanDb + levelOffsetDb; }

private:
    /** What the curves, fills and handles of one frame are drawn from. */
    struct BandState
    {
        bool set = false, enabled = false;
        juce::Colour colour;
        juce::Point<float> modulated, host;
        juce::Path path; ///< curve units, enabled bands only
        bool operator== (const BandState& o) const;
    };

    struct LayerState
    {
        int width = 0, height = 0, imageWidth = 0, imageHeight = 0;
        /** The graph's coordinates to the image's pixels. */
        juce::AffineTransform toImage;
        float top = 0.0f, bottom = 0.0f;
        int selected = -2;
        juce::Colour deep, text;
        juce::Path total;
        std::array<BandState, 10> bands;
        bool operator== (const LayerState& o) const;
    };

    LayerState captureLayerState (const juce::Image& image);
    /** Everything a frame is drawn from that can change without the graph
        being told, as bit patterns, into `out` (its storage is reused). */
    void captureFrameInputs (std::vector<juce::uint32>& out);
    bool anyCurveDirty() const;
    /** Hands the bands their parameters' values; true when a band's curve
        must be sampled again. */
    bool followBandParameters();
    void drawLayer (const LayerState& state);

    bool isBandSet (int band) const;
    MidiParam* frequencyParam (int band) const;
    MidiParam* levelParam (int band) const;
    /** The Freq parameter's normalised value for a graph proportion: the
        proportion's frequency through the parameter's own range. */
    float frequencyValueFor (MidiParam& freq, float proportion) const;
    /** The graph proportion of the Freq parameter's host value. */
    float hostFrequencyProportion (MidiParam& freq) const;
    /** Where a left press on a handle took hold of a band: the pointer
        then, the band's host handle then (pixels) and its two parameters'
        host values then. band is -1 while no such press holds one. */
    struct Press
    {
        int band = -1;
        juce::Point<float> pointer, handle;
        float frequencyValue = 0.0f, levelValue = 0.0f;
    };

    /** Opens the band's parameter menus at `at` (graph coordinates). */
    void showParameterMenu (int band, juce::Point<float> at);
    void updateLevelRange();

    OrvaneEQAP* processor;
    int selectedBand = 0;
    Press press;
    juce::TextButton fftButton { "info" };
    juce::Path totalCurve;
    FFTGraphView::GraphOptions options;
    FFTGraphView inputView, outputView, differenceView;
    LevelRange range;
    int framesRendered = 0;
    juce::Image layerImage;
    LayerState layerState;
    /** What the last rendered frame was drawn from, what the frame before it
        was, and a scratch copy for the comparison. */
    std::vector<juce::uint32> renderedInputs, scratchInputs;
    /** Renders in a row from the same inputs (2: the screen shows them). */
    int stableRenders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
