#include "ui/XY_Graph.h"

#include "core/InternalPlugin.h"
#include "parameters/MidiParam.h"
#include "services/MySharedData.h"
#include "ui/EdgeFadeFilter.h"
#include "ui/ImageBlit.h"
#include "ui/StyleSheet.h"
#include "ui/UiDrawing.h"
#include "ui/UiSession.h"

#include <cmath>
#include <cstring>

namespace
{
/** Trail points drawn out of the 64-slot history. */
constexpr int trailLength = 48;

/** Diameter (pixels, before the size scale) and alpha of the four rings of
    one trail point, outermost first. */
constexpr float ringSizes[] = { 16.0f, 11.0f, 7.0f, 4.0f };
constexpr float ringAlphas[] = { 0.3f, 0.6f, 0.85f, 1.0f };

/** The colour of the root of the parameter's chain of master parameters. */
juce::Colour rootColour (MidiParam& p)
{
    auto* root = &p;
    for (int guard = 0; guard < 64 && root->getMasterParam() != nullptr; ++guard)
        root = root->getMasterParam();

    if (auto* vo = root->getValueObject())
        return vo->getColour();

    return p.getValueObject() != nullptr ? p.getValueObject()->getColour() : juce::Colours::white;
}

bool hasBlockModulation (const ParameterValueObject& vo)
{
    return juce::jmax (std::abs (vo.modulationMin.load()), std::abs (vo.modulationMax.load())) > 0.0f;
}
} // namespace

//==============================================================================
XY_Graph::GraphCanvas::GraphCanvas (XY_Graph& o)
    : owner (o)
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    setComponentEffect (&edgeFade);
}

XY_Graph::GraphCanvas::~GraphCanvas()
{
    setComponentEffect (nullptr);
}

bool XY_Graph::GraphCanvas::layOverBeforeFade (const juce::Image* image)
{
    if (getComponentEffect() != &edgeFade)
    {
        edgeFade.setOverlay (nullptr);
        return false;
    }

    edgeFade.setOverlay (image);
    return true;
}

bool XY_Graph::GraphCanvas::layInnerBeforeFade (const juce::Image* image, juce::Rectangle<int> paintedBounds)
{
    if (image == nullptr || getComponentEffect() != &edgeFade || image->getBounds() != paintedBounds)
    {
        edgeFade.setInnerOverlay (nullptr);
        return image == nullptr;
    }

    edgeFade.setInnerOverlay (image);
    return true;
}

bool XY_Graph::GraphCanvas::layUnderBeforeFade (const juce::Image* image, juce::Rectangle<int> paintedBounds)
{
    if (image == nullptr || getComponentEffect() != &edgeFade || isOpaque() || image->getBounds() != paintedBounds)
    {
        edgeFade.setUnderlay (nullptr);
        return image == nullptr;
    }

    edgeFade.setUnderlay (image);
    return true;
}

void XY_Graph::GraphCanvas::paint (juce::Graphics& g)
{
    // Only what this paint draws may be laid under or over its image.
    layOverBeforeFade (nullptr);
    layInnerBeforeFade (nullptr, {});
    layUnderBeforeFade (nullptr, {});

    // Drawn shifted by the fraction of a device pixel the last composite fell
    // off whole ones (a scaled layout puts the canvas anywhere), the faded
    // image is copied onto the window instead of resampled: the same picture
    // for a fraction of the work.
    const auto shift = getComponentEffect() == &edgeFade && ! owner.subpixelSnapBypassed
                           ? edgeFade.getDeviceFraction()
                           : juce::Point<float>();
    edgeFade.setSubpixelOffset (shift);

    if (! shift.isOrigin())
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (scale > 0.0f)
            g.addTransform (juce::AffineTransform::translation (shift.x / scale, shift.y / scale));
    }

    owner.paintCanvas (g, *this);
}

//==============================================================================
XY_Graph::XY_Graph (InternalPlugin* processorToUse, int xParamIndex, int yParamIndex)
    : processor (processorToUse)
{
    if (processorToUse != nullptr && xParamIndex != -1 && yParamIndex != -1)
    {
        xParam = processorToUse->getParam (xParamIndex);
        yParam = processorToUse->getParam (yParamIndex);
    }

    for (auto& image : images)
        image = juce::Image (juce::Image::ARGB, 500, 500, true);

    canvas = std::make_unique<GraphCanvas> (*this);

    // The shared edge mask is made on first use; asking for it here makes sure
    // it exists before the first effect paint.
    EdgeFadeFilter::getEdgeMaskSource();

    addAndMakeVisible (*canvas);

    infoButton.setClickingTogglesState (true);
    infoButton.setToggleState (true, juce::dontSendNotification);
    infoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff555555));
    addAndMakeVisible (infoButton);
    infoButton.setVisible (false);
    infoButton.onClick = [this]
    {
        showOverlay = infoButton.getToggleState();
        repaint();
    };
}

XY_Graph::~XY_Graph()
{
    canvas.reset();
}

juce::Point<float> XY_Graph::getCanvasSubpixelShift() const noexcept
{
    return canvas->getSubpixelShift();
}

//==============================================================================
MidiParam* XY_Graph::getXParam() const noexcept { return xParam.get(); }
MidiParam* XY_Graph::getYParam() const noexcept { return yParam.get(); }

void XY_Graph::setXParam (MidiParam* p) { xParam = p; }
void XY_Graph::setYParam (MidiParam* p) { yParam = p; }

bool XY_Graph::isGraphActive()
{
    if (! isEnabled())
        return false;

    if (auto* p = processor.get())
        if (p->enabledParam.getRealValue() == 0.0f)
            return false;

    auto* x = xParam.get();
    auto* y = yParam.get();

    if (x == nullptr || y == nullptr)
        return true;

    return x->isActive() && y->isActive();
}

void XY_Graph::paintOverlay (juce::Graphics&) {}

bool XY_Graph::describeOverlay (std::vector<juce::uint32>&) { return false; }

namespace
{
bool sameTransform (const juce::AffineTransform& a, const juce::AffineTransform& b)
{
    constexpr float tolerance = 1.0e-4f;
    return std::abs (a.mat00 - b.mat00) < tolerance && std::abs (a.mat01 - b.mat01) < tolerance
           && std::abs (a.mat02 - b.mat02) < tolerance && std::abs (a.mat10 - b.mat10) < tolerance
           && std::abs (a.mat11 - b.mat11) < tolerance && std::abs (a.mat12 - b.mat12) < tolerance;
}

juce::uint32 bitsOf (float v)
{
    juce::uint32 bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}
} // namespace

XY_Graph::Placement XY_Graph::placementFor (juce::Graphics& g, GraphCanvas& c)
{
    // The edge fade's image is the canvas's bounds times the context's scale,
    // rounded out, and the canvas draws into it through a scale of the
    // rounded size over its own (then the fade's fraction of a pixel). A
    // layer drawn through the same transform into an image of that size has
    // the pixels the canvas would draw, whatever the scale.
    const auto device = EdgeFadeFilter::getDeviceTransform (g);

    if (! device || c.getWidth() <= 0 || c.getHeight() <= 0)
        return {};

    const auto& t = *device;
    constexpr float tolerance = 1.0e-5f;

    if (std::abs (t.mat01) > tolerance || std::abs (t.mat10) > tolerance || ! (t.mat00 > 0.0f) || ! (t.mat11 > 0.0f))
        return {};

    // The whole pixels of the translation move the image; what is left (in
    // [0, 1)) stays in its drawing.
    const auto whole = [] (float v) { return (int) std::floor (v + 1.0e-3f); };
    Placement placement;
    placement.origin = { whole (t.mat02), whole (t.mat12) };
    placement.transform = juce::AffineTransform (t.mat00, 0.0f, t.mat02 - (float) placement.origin.x,
                                                 0.0f, t.mat11, t.mat12 - (float) placement.origin.y);
    placement.painted = { juce::roundToInt ((float) c.getWidth() * t.mat00), juce::roundToInt ((float) c.getHeight() * t.mat11) };

    if (placement.painted.isEmpty())
        return {};

    return placement;
}

void XY_Graph::drawOnDevice (juce::Graphics& g, const juce::Image& image, const Placement& placement)
{
    // Back through the canvas's transform onto the device pixel at the
    // image's origin; the renderer copies an image whose place is within an
    // eighth of a pixel above a whole one, and the 1/512 keeps rounding on
    // that side.
    constexpr float nudge = 1.0f / 512.0f;
    const auto back = juce::AffineTransform::translation (nudge, nudge).followedBy (placement.transform.inverted());
    if (! ImageBlit::drawImageTransformed (g, image, back))
        g.drawImageTransformed (image, back);
}

bool XY_Graph::isOnDevice (int index, const Placement& placement) const
{
    return ! placement.painted.isEmpty() && images[(size_t) index].getBounds() == placement.painted
           && sameTransform (imageTransforms[(size_t) index], placement.transform);
}

std::pair<juce::Rectangle<int>, juce::AffineTransform> XY_Graph::frameTargetFor (const Placement& placement) const
{
    // A frame is the graph's own size (as resized made it, capped), stretched
    // over the canvas when shown; where those are the very pixels the canvas
    // covers on the device, it is made there (with the fraction of a pixel
    // the canvas is shifted by) and copied instead.
    const int w = juce::jmax (1, getWidth()), h = juce::jmax (1, getHeight());
    const auto bounds = w > 40 && h > 10 ? juce::Rectangle<int> (juce::jmin (w, maxImageWidth), juce::jmin (h, maxImageHeight))
                                         : images[frontIndex ? 0 : 1].getBounds();

    if (! placement.painted.isEmpty() && placement.painted.getWidth() <= maxDeviceImageWidth
        && placement.painted.getHeight() <= maxDeviceImageHeight && placement.painted.getWidth() == bounds.getWidth()
        && placement.painted.getHeight() == bounds.getHeight())
        return { placement.painted, placement.transform };

    return { bounds, juce::AffineTransform::scale ((float) bounds.getWidth() / (float) w, (float) bounds.getHeight() / (float) h) };
}

bool XY_Graph::frameOffTarget()
{
    const int front = frontIndex ? 1 : 0;
    const auto target = frameTargetFor (lastPlacement);

    if (images[(size_t) front].getBounds() == target.first && sameTransform (imageTransforms[(size_t) front], target.second))
        return false;

    return isGraphActive();
}

void XY_Graph::prepareBackImage (const Placement& placement)
{
    const int back = frontIndex ? 0 : 1;
    auto& image = images[(size_t) back];
    const auto target = frameTargetFor (placement);

    if (image.getBounds() != target.first || image.getFormat() != juce::Image::ARGB)
    {
        image = juce::Image (juce::Image::ARGB, target.first.getWidth(), target.first.getHeight(), false);
        image.clear (image.getBounds(), findColour (StyleSheet::backgroundColourId));
    }

    imageTransforms[(size_t) back] = target.second;
}

bool XY_Graph::updateOverlayImage (GraphCanvas& c, const Placement& placement)
{
    overlayScratch.clear();

    if (overlayCacheBypassed || placement.painted.isEmpty() || ! describeOverlay (overlayScratch))
    {
        overlayImage = {};
        overlayInputs.clear();
        return false;
    }

    const auto& t = placement.transform;
    overlayScratch.push_back ((juce::uint32) c.getWidth());
    overlayScratch.push_back ((juce::uint32) c.getHeight());
    overlayScratch.push_back ((juce::uint32) placement.painted.getWidth());
    overlayScratch.push_back ((juce::uint32) placement.painted.getHeight());

    for (const float v : { t.mat00, t.mat02, t.mat11, t.mat12 })
        overlayScratch.push_back (bitsOf (v));

    if (overlayImage.isValid() && overlayScratch == overlayInputs)
        return true;

    std::swap (overlayInputs, overlayScratch);

    if (overlayImage.getBounds() != placement.painted)
        overlayImage = juce::Image (juce::Image::ARGB, placement.painted.getWidth(), placement.painted.getHeight(), true);
    else
        overlayImage.clear (overlayImage.getBounds());

    // Drawn as the canvas would draw it: in its coordinates, on its pixels.
    juce::Graphics g (overlayImage);
    g.addTransform (t);
    paintOverlay (g);
    ++overlayDrawings;
    return true;
}

float XY_Graph::xToProportion (float x)
{
    return juce::jlimit (0.0f, 1.0f, x / (float) juce::jmax (1, getWidth()));
}

float XY_Graph::yToProportion (float y)
{
    return juce::jlimit (0.0f, 1.0f, 1.0f - y / (float) juce::jmax (1, getHeight()));
}

float XY_Graph::proportionToX (float proportion)
{
    return (float) getWidth() * juce::jlimit (0.0f, 1.0f, proportion);
}

float XY_Graph::proportionToY (float proportion)
{
    return (float) getHeight() * (1.0f - juce::jlimit (0.0f, 1.0f, proportion));
}

//==============================================================================
void XY_Graph::resized()
{
    const int w = getWidth(), h = getHeight();

    if (w > 40 && h > 10)
    {
        const auto fill = findColour (StyleSheet::backgroundColourId);

        for (auto& image : images)
        {
            image = juce::Image (juce::Image::ARGB, juce::jmin (w, maxImageWidth), juce::jmin (h, maxImageHeight), false);
            image.clear (image.getBounds(), fill);
        }

        for (auto& transform : imageTransforms)
            transform = juce::AffineTransform::scale ((float) juce::jmin (w, maxImageWidth) / (float) w,
                                                      (float) juce::jmin (h, maxImageHeight) / (float) h);

        frozenCopyMade = false;
    }

    canvas->setBounds (getLocalBounds());
    canvas->toBack();
    infoButton.setBounds (0, 0, 20, 20);
}

// Long: one paint of the canvas in drawing order (frame, points, overlay,
// sheen), each layer either handed to the edge fade or drawn here.
void XY_Graph::paintCanvas (juce::Graphics& g, GraphCanvas& canvasComponent)
{
    if (canvasComponent.getPeer() == nullptr)
        return;

    const bool active = isGraphActive();
    const auto placement = deviceLayersBypassed ? Placement() : placementFor (g, canvasComponent);
    lastPlacement = placement;

    // The first paint after the canvas asked for a repaint (from its
    // vertical blank) repaints all of it. Any other paint (a sibling over the
    // graph repainting, a part of the window exposed) may reach only part of
    // the screen.
    const double requestTime = canvasComponent.getLastRepaintTime();
    const bool askedFor = requestTime != answeredRequestTime;
    answeredRequestTime = requestTime;

    // A paint the window system asks for (an expose, a window above moving
    // away) while nothing the graph shows has changed shows the frame it
    // already has, unless that frame was made for other device pixels (the
    // window moved by a fraction of a pixel, the scale changed).
    const bool render = ! hasRendered || (active && (needsNewFrame() || frameOffTarget()));

    if (render)
    {
        prepareBackImage (placement);
        renderGraph();
        hasRendered = true;
        frozenCopyMade = false;

        // This paint shows the frame before; the one made now is shown by
        // the next paint, which may be partial as well. Made in a paint the
        // canvas did not ask for, it would let the graph rest with an older
        // picture on screen wherever no other paint reaches (without audio a
        // loaded preset would go on showing the curve before it): the canvas
        // asks for one whole repaint more.
        if (! askedFor)
            wholeRepaintOwedSince = requestTime;
    }
    else if (! frozenCopyMade)
    {
        // Frozen: both images hold the newest frame, whichever one is shown.
        const int front = frontIndex ? 1 : 0;
        images[(size_t) (1 - front)] = images[(size_t) front].createCopy();
        imageTransforms[(size_t) (1 - front)] = imageTransforms[(size_t) front];
        frozenCopyMade = true;
    }

    const int shown = frontIndex ? 1 : 0;

    // The frame is the canvas's first layer. Made on the pixels the canvas
    // is painted on, the edge fade lays the rest over it in the pass it makes
    // over the image anyway (or it is copied here); made for other pixels, it
    // is drawn stretched.
    const auto& front = images[(size_t) shown];

    if (isOnDevice (shown, placement))
    {
        if (! canvasComponent.layUnderBeforeFade (&front, placement.painted))
            drawOnDevice (g, front, placement);
    }
    else
    {
        canvasComponent.layUnderBeforeFade (nullptr, {});
        const auto area = canvasComponent.getLocalBounds().toFloat();
        if (! ImageBlit::drawImage (g, front, area))
            g.drawImage (front, area, juce::RectanglePlacement::stretchToFit);
        ++resampledDraws;
    }

    if (active && drawPoints)
        drawPointsAndHandles (g);

    // An overlay that only changes with its inputs is drawn once into an
    // image, which the edge fade lays over the canvas's drawing in the pass
    // it makes anyway; drawn in the same coordinates, it gives the same
    // pixels. Without the fade it is drawn here.
    if (showOverlay)
    {
        if (! updateOverlayImage (canvasComponent, placement) || ! canvasComponent.layInnerBeforeFade (&overlayImage, placement.painted))
        {
            canvasComponent.layInnerBeforeFade (nullptr, {});
            paintOverlay (g);
        }
    }

    if (render && active)
        frontIndex = ! frontIndex;

    frozenFrameShown = ! active;

    drawSheen (g, canvasComponent, placement);
}

bool XY_Graph::owesWholeRepaint() noexcept
{
    // Settled once the canvas has asked for a repaint since the frame was
    // made: that repaint paints all of it and shows the newest frame.
    if (wholeRepaintOwedSince.has_value() && canvas->getLastRepaintTime() != *wholeRepaintOwedSince)
        wholeRepaintOwedSince.reset();

    return wholeRepaintOwedSince.has_value();
}

void XY_Graph::drawSheen (juce::Graphics& g, GraphCanvas& c, const Placement& placement)
{
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
    {
        c.layOverBeforeFade (nullptr);
        return;
    }

    // A full-size radial gradient per frame costs more than the rest of the
    // canvas; it only changes when the window moves, the scale or the
    // colours change. It is made on the pixels the canvas is painted on
    // (at its own size where those are not known).
    const bool onDevice = ! placement.painted.isEmpty();
    const auto sheenBounds = onDevice ? placement.painted : c.getLocalBounds();
    const auto transform = onDevice ? placement.transform : juce::AffineTransform();
    const SheenKey key { c.getScreenBounds(), sheenBounds, c.findColour (StyleSheet::highlightColourId, true), transform };

    if (! sheenImage.isValid() || ! (key == sheenKey))
    {
        sheenKey = key;
        sheenImage = juce::Image (juce::Image::ARGB, sheenBounds.getWidth(), sheenBounds.getHeight(), true);
        juce::Graphics sheenGraphics (sheenImage);
        sheenGraphics.addTransform (transform);
        paintSheen (sheenGraphics, c);
    }

    // The sheen is the canvas's last drawing, so laying it over the finished
    // image gives the same pixels; the fade does it in the pass it makes over
    // the image anyway, faster than the renderer's general image fill.
    // Painted without the fade, it is copied here.
    if (onDevice && c.layOverBeforeFade (&sheenImage))
        return;

    c.layOverBeforeFade (nullptr);

    // The renderer draws an image at the alpha of the last colour set (the
    // overlay's text): the sheen is drawn whole.
    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);

    if (onDevice)
    {
        drawOnDevice (g, sheenImage, placement);
        return;
    }

    if (! ImageBlit::drawImage (g, sheenImage, c.getLocalBounds().toFloat()))
        g.drawImage (sheenImage, c.getLocalBounds().toFloat());
    ++resampledDraws;
}

void XY_Graph::drawHandle (juce::Graphics& g, float px, float py, juce::Colour c)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    if (w < 10.0f || h < 10.0f)
        return;

    const juce::Rectangle<float> r (w * px - 5.0f, (1.0f - py) * h - 5.0f, 10.0f, 10.0f);
    g.setColour (c.withAlpha (0.6f));
    g.fillEllipse (r);
    g.setColour (c);
    g.drawEllipse (r, 1.3f);
}

// Long: the point's marks in drawing order (modulation trail, host handle,
// modulated point and the line to it); the order is the picture.
void XY_Graph::drawPointsAndHandles (juce::Graphics& g)
{
    auto* x = xParam.get();
    auto* y = yParam.get();

    if (x == nullptr || y == nullptr)
        return;

    const float width = (float) juce::jmax (1, getWidth());
    const float height = (float) juce::jmax (1, getHeight());

    const float bx = juce::jlimit (0.0f, 1.0f, x->getValue() + x->getModulationOffset());
    const float by = juce::jlimit (0.0f, 1.0f, y->getValue() + y->getModulationOffset());

    // Trail of recent modulation.
    auto* xvo = x->getValueObject();
    auto* yvo = y->getValueObject();

    if (xvo != nullptr && yvo != nullptr)
    {
        // The history ring is written by the audio thread; a torn read only
        // misplaces one dot of one frame.
        const int xCount = xvo->historyWriteIndex;
        const int yCount = yvo->historyWriteIndex;
        const int total = juce::jmax (xCount, yCount);

        if (total > 0)
        {
            const bool xMoves = hasBlockModulation (*xvo);
            const bool yMoves = hasBlockModulation (*yvo);
            const auto xColour = xvo->getColour();
            const auto yColour = yvo->getColour();
            const auto base = (xMoves && yMoves) ? xColour.interpolatedWith (yColour, 0.5f)
                                                 : (xMoves ? xColour : yColour);
            const auto trailColour = juce::Colour (base.getHue(), base.getSaturation(), 0.75f * base.getLightness(), 1.0f);

            const int n = juce::jmin (total, trailLength);
            constexpr int size = ParameterValueObject::historySize;

            for (int i = 0; i < n; ++i)
            {
                const int k = ((total - n + i) % size + size) % size;
                const float mx = xCount >= 1 ? xvo->modulationHistory[k] : 0.0f;
                const float my = yCount >= 1 ? yvo->modulationHistory[k] : 0.0f;

                if (mx == 0.0f && my == 0.0f)
                    continue;

                const juce::Point<float> centre (proportionToX (juce::jlimit (0.0f, 1.0f, bx + mx)),
                                                 proportionToY (juce::jlimit (0.0f, 1.0f, by + my)));
                const float t = (float) i / (float) n;
                const float sizeScale = (1.0f - t) * 0.4f + 2.5f;
                const float alphaScale = t * 0.08f + 0.02f;

                for (int ring = 0; ring < 4; ++ring)
                {
                    const float d = sizeScale * ringSizes[ring];
                    g.setColour (trailColour.withAlpha (alphaScale * ringAlphas[ring]));
                    g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (centre));
                }
            }
        }
    }

    // Host handle.
    const float hx = proportionToX (x->getValue()) / width;
    const float hy = proportionToY (y->getValue());
    drawHandle (g, hx, 1.0f - hy / height, findColour (StyleSheet::accentColourId));

    // Modulated point and the line to it.
    const float mxp = proportionToX (bx) / width;
    const float myp = proportionToY (by) / height;
    const juce::Point<float> a (hx * width, hy), b (mxp * width, myp * height);
    const float dist = a.getDistanceFrom (b);

    const auto colour = rootColour (*x).interpolatedWith (rootColour (*y), 0.5f);
    const auto faded = colour.withMultipliedAlpha (0.33f * juce::jlimit (0.0f, 1.0f, (dist - 8.0f) * 0.125f));

    if (dist > 14.0f)
    {
        const auto direction = (b - a) / dist;
        g.setColour (faded);
        g.drawLine ({ a + direction * 7.0f, a + direction * (dist - 7.0f) }, 1.0f);
    }

    if (dist > 8.0f)
        drawHandle (g, mxp, 1.0f - myp, faded);
}

//==============================================================================
void XY_Graph::paintOverChildren (juce::Graphics& g)
{
    if (! isShowing() || getWidth() < 50 || getHeight() < 50 || sharedData == nullptr
        || ! UiSession::get (*sharedData).debugView)
        return;

    const auto now = juce::Time::currentTimeMillis();

    if (! isMouseButtonDown())
    {
        const auto seconds = (double) (now - lastFpsTime) * 0.001;
        fps = seconds > 0.0 ? (float) (1.0 / seconds) : 0.0f;
        lastFpsTime = now;
    }

    if (fps > 1.0f)
    {
        g.setColour (juce::Colours::white);
        g.setFont (30.0f);
        g.drawText ("FPS " + juce::String ((int) fps), juce::Rectangle<int> (10, 35, 100, 30),
                    juce::Justification::centredLeft, true);
    }
}

//==============================================================================
void XY_Graph::mouseDown (const juce::MouseEvent& e)
{
    auto* x = xParam.get();
    auto* y = yParam.get();

    if (x == nullptr)
        return;

    const float px = xToProportion ((float) e.x);
    const float py = yToProportion ((float) e.y);

    x->beginGesture();
    x->setValueInternal (px, true, 0.0);

    if (y != nullptr)
    {
        y->beginGesture();
        y->setValueInternal (py, true, 0.0);
    }
}

void XY_Graph::mouseDrag (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NoCursor);

    auto* x = xParam.get();
    auto* y = yParam.get();

    if (x == nullptr)
        return;

    x->setValueInternal (xToProportion ((float) e.x), true, 0.0);

    if (y != nullptr)
        y->setValueInternal (yToProportion ((float) e.y), true, 0.0);
}

void XY_Graph::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (auto* x = xParam.get())
    {
        x->endGesture();

        if (auto* y = yParam.get())
            y->endGesture();
    }
}
