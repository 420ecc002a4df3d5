#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/SyncRepaintComponent.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class InternalPlugin;
class MidiParam;

/** The base of the animated parameter graphs (the EQ's frequency-response
    graph, the LFO's wave graph).

    Two parameters of a processor are bound to the horizontal and vertical
    axes; a press and drag sets both at once inside user gestures. Rendering is
    double-buffered: a child canvas, repainted from the display's vertical
    blank (at most 40 times a second, only while enabled and only while
    `needsNewFrame` says the picture changed, or while a frame made in a
    paint that reached only part of it waits to be shown whole), asks the
    subclass to render the next frame into the back image (`renderGraph`),
    shows the front image, draws the modulation trail and the handles of the
    two parameters, the subclass's overlay and the sheen, then swaps the
    images.

    While the graph is inactive (disabled, the processor switched off, or a
    bound parameter inactive) nothing is rendered and the last frame stays.

    Message thread only. The modulation values it draws are read without locks
    while the audio thread writes them. */
class XY_Graph : public ColorShiftingComponent
{
public:
    /** Binds parameters `xParamIndex` and `yParamIndex` of `processor`'s
        parameter array when the processor is given and neither index is -1;
        an index at or beyond the array's size binds nothing. */
    XY_Graph (InternalPlugin* processor, int xParamIndex, int yParamIndex);
    ~XY_Graph() override;

    //==============================================================================
    /** Draws the next frame into the back image (`getBackImage`), clearing it
        first, at that image's size. Called from the canvas's paint. */
    virtual void renderGraph() = 0;

    /** False while disabled (parents included), while the live processor's
        "Enabled" is exactly 0, or while a bound parameter is inactive; true
        when either parameter is unbound or gone. */
    virtual bool isGraphActive();

    /** Whether the next paced frame would differ from the one on screen. The
        canvas repaints at the paced rate only while this is true; a subclass
        that knows what its frames depend on answers false when none of it
        changed. True here. */
    virtual bool needsNewFrame() { return true; }

    /** Drawn over the shown image each frame while `showOverlay` is set, in the
        canvas's (= the graph's) coordinates. Empty here. */
    virtual void paintOverlay (juce::Graphics& g);

    /** Whether paintOverlay draws from nothing but the graph's size and what
        this writes into `inputs` (empty when called; colours included), so
        that the overlay can be drawn once into an image and laid over every
        frame until one of them changes. False here: the overlay is drawn
        with each frame. */
    virtual bool describeOverlay (std::vector<juce::uint32>& inputs);

    /** How many times the overlay was drawn into its image (for inspection). */
    int getOverlayDrawings() const noexcept { return overlayDrawings; }

    /** Draws the overlay with each frame (true) or from its image when the
        subclass allows it (false, the default). The picture is the same. */
    void setOverlayCacheBypassed (bool shouldBypass) noexcept { overlayCacheBypassed = shouldBypass; }

    /** Paints the faded canvas where it falls, resampled onto the device
        pixels (true), or drawn shifted by the fraction of a pixel it falls
        off them so that it is copied onto whole ones (false, the default).
        The pictures agree within rounding; for comparing them. */
    void setSubpixelSnapBypassed (bool shouldBypass) noexcept { subpixelSnapBypassed = shouldBypass; }

    /** The shift of the canvas's last paint inside its faded image (device
        pixels; zero when the canvas sits on whole pixels). */
    juce::Point<float> getCanvasSubpixelShift() const noexcept;

    /** Makes the frames at the graph's own size and draws the frame, the
        overlay and the sheen straight onto the canvas, stretched where it is
        scaled (true), or makes them on the device pixels the canvas covers
        and copies them there (false, the default). The pictures agree
        within rounding where the device pixels are the graph's own; for
        comparing them. */
    void setDeviceLayersBypassed (bool shouldBypass) noexcept { deviceLayersBypassed = shouldBypass; }

    /** How many times a paint drew one of the graph's images (a frame, the
        overlay, the sheen) resampled onto the device's pixels instead of
        copied (for inspection). A frame made for another size or place is
        drawn so once, until the next frame is made for the new one. */
    int getResampledDraws() const noexcept { return resampledDraws; }

    /** Axis mapping between graph pixels and 0..1 proportions (clamped). */
    virtual float xToProportion (float x);
    virtual float yToProportion (float y);
    virtual float proportionToX (float proportion);
    virtual float proportionToY (float proportion);

    //==============================================================================
    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    //==============================================================================
    /** The image the next render draws into (not the one shown). */
    juce::Image& getBackImage() noexcept { return images[frontIndex ? 0 : 1]; }
    /** Where the back image's pixels lie: graph coordinates to its pixels.
        Painted through the software renderer, the frame is made at the
        device pixels the canvas covers (its scale and the fraction of a
        pixel it is shifted by included), so that it is copied, not
        resampled; otherwise it scales the graph to the image's size. A
        render draws through this. */
    const juce::AffineTransform& getBackImageTransform() const noexcept { return imageTransforms[frontIndex ? 0 : 1]; }
    /** The image shown by the next paint. */
    const juce::Image& getFrontImage() const noexcept { return images[frontIndex ? 1 : 0]; }

    MidiParam* getXParam() const noexcept;
    MidiParam* getYParam() const noexcept;

    /** Draw the modulation trail and the handles (the frequency graph draws
        its own and switches this off). */
    bool drawPoints = true;
    /** Call paintOverlay (follows the "i" button). */
    bool showOverlay = true;

    /** Largest size of the offscreen images the graph is given at its own
        size, pixels; larger graphs stretch them. */
    static constexpr int maxImageWidth = 1280;
    static constexpr int maxImageHeight = 720;
    /** Largest size of the frames made at the device's pixels; a graph that
        covers more is drawn at its own size and stretched. */
    static constexpr int maxDeviceImageWidth = 2560;
    static constexpr int maxDeviceImageHeight = 1440;

protected:
    /** Rebinds an axis (null unbinds); takes effect on the next paint. */
    void setXParam (MidiParam* p);
    void setYParam (MidiParam* p);

    /** A 10 x 10 handle at proportions (px, py) in `c`: filled at alpha 0.6,
        outlined 1.3 px. Only when the graph is at least 10 x 10. */
    void drawHandle (juce::Graphics& g, float px, float py, juce::Colour c);

    juce::WeakReference<InternalPlugin> processor;
    juce::int64 lastFpsTime = 0;
    float fps = 0.0f;

    std::array<juce::Image, 2> images;
    /** Graph coordinates to each image's pixels. */
    std::array<juce::AffineTransform, 2> imageTransforms;
    /** Which image is shown; the other is the back image. */
    bool frontIndex = false;
    bool hasRendered = false;
    /** The last paint showed the frozen frame of an inactive graph. */
    bool frozenFrameShown = false;

    juce::TextButton infoButton { "i" };

private:
    /** The child that paints: paced by the vertical blank, edges faded. */
    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas (XY_Graph& owner);
        ~GraphCanvas() override;
        void paint (juce::Graphics& g) override;
        bool hasNewFrame() override
        {
            return owner.frameOffTarget() || owner.needsNewFrame() || owner.owesWholeRepaint();
        }

        /** Hands `image` to the edge fade to lay over this paint's drawing
            before the fade; false (nothing done) when the fade is not this
            canvas's effect. */
        bool layOverBeforeFade (const juce::Image* image);

        /** The same for an image laid over this paint's drawing and under
            the image given to layOverBeforeFade; `image` must have the
            size the canvas is painted at (`paintedBounds`). */
        bool layInnerBeforeFade (const juce::Image* image, juce::Rectangle<int> paintedBounds);

        /** The same for an image laid under this paint's drawing (its first
            layer, which then is not drawn); false unless the fade is this
            canvas's effect, the canvas is not opaque and `image` has the
            size the canvas is painted at (`paintedBounds`). */
        bool layUnderBeforeFade (const juce::Image* image, juce::Rectangle<int> paintedBounds);

        /** How far (image pixels, each in [0, 1)) this paint's drawing is
            shifted inside the fade's image so that the faded image lands on
            whole device pixels; zero without the fade. */
        juce::Point<float> getSubpixelShift() const noexcept { return edgeFade.getSubpixelOffset(); }

    private:
        XY_Graph& owner;
    };

    /** Where a paint puts the canvas on the device's pixels: the image of
        `painted` (from the origin) whose pixel (0, 0) is the device pixel at
        `origin`, and `transform`, the canvas's coordinates to that image's
        pixels (its scale and a fraction of a pixel of shift). An image
        drawn through `transform` holds the pixels the canvas would draw
        there. `painted` is empty where the context scales unevenly or turns,
        or is not the software renderer's. */
    struct Placement
    {
        juce::Rectangle<int> painted;
        juce::Point<int> origin;
        juce::AffineTransform transform;
    };

    void paintCanvas (juce::Graphics& g, GraphCanvas& canvasComponent);
    void drawPointsAndHandles (juce::Graphics& g);
    /** Brings the overlay's image up to date for the canvas's placement;
        false (and no image) when the subclass draws its overlay with each
        frame. */
    bool updateOverlayImage (GraphCanvas& canvasComponent, const Placement& placement);
    static Placement placementFor (juce::Graphics& g, GraphCanvas& canvasComponent);
    /** Draws `image`, made at `placement`, onto the device pixels it was made
        for: a copy, never a resample. */
    static void drawOnDevice (juce::Graphics& g, const juce::Image& image, const Placement& placement);
    /** Whether image `index` was made for `placement`. */
    bool isOnDevice (int index, const Placement& placement) const;
    /** The size and transform a frame is made at for `placement`: on the
        device's pixels when they are known and not too many, else at the
        graph's own size (up to maxImageWidth x maxImageHeight). */
    std::pair<juce::Rectangle<int>, juce::AffineTransform> frameTargetFor (const Placement& placement) const;
    /** The frame shown was made for other pixels than the last paint's
        (the window moved by a fraction of a pixel, the scale changed), and
        the graph is active: the next paint makes a new one. */
    bool frameOffTarget();
    /** Gives the back image the size and transform of frameTargetFor. */
    void prepareBackImage (const Placement& placement);
    /** A frame was made in a paint the canvas did not ask for, and the
        canvas has not asked for a repaint since (see paintCanvas). */
    bool owesWholeRepaint() noexcept;
    /** The sheen over the canvas, drawn from an image made again only when
        what it depends on changes (size, colour, place on screen). The edge
        fade lays it over the finished canvas image in its own pass. */
    void drawSheen (juce::Graphics& g, GraphCanvas& canvasComponent, const Placement& placement);

    struct SheenKey
    {
        juce::Rectangle<int> screenBounds, painted;
        juce::Colour colour;
        juce::AffineTransform transform;
        bool operator== (const SheenKey& o) const noexcept
        {
            return screenBounds == o.screenBounds && painted == o.painted && colour == o.colour && transform == o.transform;
        }
    };

    juce::WeakReference<MidiParam> xParam, yParam;
    /** The back image already holds a copy of the frozen front frame. */
    bool frozenCopyMade = false;
    juce::Image sheenImage;
    SheenKey sheenKey;
    /** The overlay drawn once, what it was drawn from, and a scratch copy. */
    juce::Image overlayImage;
    std::vector<juce::uint32> overlayInputs, overlayScratch;
    int overlayDrawings = 0;
    bool overlayCacheBypassed = false;
    bool subpixelSnapBypassed = false;
    bool deviceLayersBypassed = false;
    int resampledDraws = 0;
    /** Where the canvas's last paint put it. */
    Placement lastPlacement;
    /** The canvas's last paced repaint request a paint has answered (its
        getLastRepaintTime then). */
    double answeredRequestTime = 0.0;
    /** While a whole repaint is owed: the request that was the last when it
        fell due. */
    std::optional<double> wholeRepaintOwedSince;
    std::unique_ptr<GraphCanvas> canvas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};
