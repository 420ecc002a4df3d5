#include "ui/EdgeFadeFilter.h"

#include "ui/ImageBlit.h"
#include "ui/PixelBlend.h"
#include "ui/SoftwareRendererState.h"

#include <cmath>
#include <memory>
#include <optional>

namespace
{
/** Holds the edge mask source for the process; JUCE deletes it at shutdown. */
class EdgeMaskSource : public juce::DeletedAtShutdown
{
public:
    EdgeMaskSource()
        : image (juce::Image::SingleChannel, 128, 128, true)
    {
        juce::Graphics g (image);
        for (int i = 0; i < 10; ++i)
        {
            const auto opacity = std::pow ((float) (i + 1) / 10.0f, 2.0f);
            const auto inset = 1.5f * (float) i;
            g.setColour (juce::Colours::white.withAlpha (opacity));
            g.fillRoundedRectangle (inset, inset, 128.0f - 3.0f * (float) i, 128.0f - 3.0f * (float) i, 24.0f - (float) i);
        }
    }

    ~EdgeMaskSource() override { instance = nullptr; }

    static EdgeMaskSource& get()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (instance == nullptr)
            instance = new EdgeMaskSource();
        return *instance;
    }

    juce::Image image;

private:
    static EdgeMaskSource* instance;
};

EdgeMaskSource* EdgeMaskSource::instance = nullptr;

/** Where an image drawn at the origin of `g` lands on the device, when `g`
    only moves it (within the renderer's own tolerance); nothing otherwise. */
std::optional<juce::Point<float>> deviceOrigin (juce::Graphics& g)
{
    const auto transform = EdgeFadeFilter::getDeviceTransform (g);
    if (! transform)
        return std::nullopt;

    const auto& t = *transform;
    constexpr float tolerance = 0.002f;
    if (std::abs (t.mat00 - 1.0f) > tolerance || std::abs (t.mat11 - 1.0f) > tolerance
        || std::abs (t.mat01) > tolerance || std::abs (t.mat10) > tolerance)
        return std::nullopt;

    return juce::Point<float> (t.mat02, t.mat12);
}
} // namespace

EdgeFadeFilter::EdgeFadeFilter() = default;
EdgeFadeFilter::~EdgeFadeFilter() = default;

std::optional<juce::AffineTransform> EdgeFadeFilter::getDeviceTransform (juce::Graphics& g)
{
    auto* state = getSoftwareRendererState (g);
    if (state == nullptr)
        return std::nullopt;

    return state->transform.getTransform();
}

juce::Image EdgeFadeFilter::getEdgeMaskSource()
{
    return EdgeMaskSource::get().image;
}

int EdgeFadeFilter::getFadeWidth (int w, int h, float fraction)
{
    return juce::jmin ((int) ((float) w * fraction), (int) ((float) h * fraction), 40);
}

void EdgeFadeFilter::rebuildMask (int w, int h)
{
    maskWidth = w;
    maskHeight = h;
    maskFraction = fadeFraction;
    maskOffset = subpixelOffset;
    mask = juce::Image (juce::Image::SingleChannel, w, h, true);

    const int e = getFadeWidth (w, h, fadeFraction);
    const auto source = getEdgeMaskSource();
    juce::Graphics g (mask);
    // The mask follows the drawing it fades.
    if (! maskOffset.isOrigin())
        g.addTransform (juce::AffineTransform::translation (maskOffset.x, maskOffset.y));

    // Nine-patch: 16-pixel source corners stretched to e, the middle to the rest.
    struct Patch { int sx, sy, sw, sh, dx, dy, dw, dh; };
    const Patch patches[] = {
        { 0, 0, 16, 16, 0, 0, e, e },
        { 112, 0, 16, 16, w - e, 0, e, e },
        { 0, 112, 16, 16, 0, h - e, e, e },
        { 112, 112, 16, 16, w - e, h - e, e, e },
        { 16, 0, 96, 16, e, 0, w - 2 * e, e },
        { 16, 112, 96, 16, e, h - e, w - 2 * e, e },
        { 0, 16, 16, 96, 0, e, e, h - 2 * e },
        { 112, 16, 16, 96, w - e, e, e, h - 2 * e },
        { 16, 16, 96, 96, e, e, w - 2 * e, h - 2 * e },
    };

    for (const auto& p : patches)
        if (p.dw > 0 && p.dh > 0)
            g.drawImage (source, p.dx, p.dy, p.dw, p.dh, p.sx, p.sy, p.sw, p.sh, false);

    findSpans();
}

void EdgeFadeFilter::findSpans()
{
    spans.clear();
    const juce::Image::BitmapData maskData (mask, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < maskData.height; ++y)
    {
        const auto* m = maskData.getLinePointer (y);

        for (int x = 0; x < maskData.width;)
        {
            if (m[x * maskData.pixelStride] == 255)
            {
                ++x;
                continue;
            }

            const int x0 = x;
            while (x < maskData.width && m[x * maskData.pixelStride] != 255)
                ++x;

            spans.push_back ({ y, x0, x });
        }
    }
}

void EdgeFadeFilter::fadeSpans (juce::Image& image) const
{
    const juce::Image::BitmapData maskData (mask, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (const auto& span : spans)
    {
        const auto* m = maskData.getLinePointer (span.y);
        auto* line = pixels.getLinePointer (span.y);

        for (int x = span.x0; x < span.x1; ++x)
        {
            const unsigned int level = m[x * maskData.pixelStride];
            auto* px = line + x * pixels.pixelStride;

            // Premultiplied ARGB: every channel scales alike.
            for (int c = 0; c < 4; ++c)
                px[c] = level == 0 ? 0 : (juce::uint8) (((unsigned int) px[c] * (level + 1)) >> 8);
        }
    }
}

namespace
{
bool fitsOver (const juce::Image* layer, const juce::Image& image)
{
    return layer != nullptr && layer->isValid() && layer->getFormat() == juce::Image::ARGB
           && layer->getBounds() == image.getBounds();
}

/** `image` laid over `under` (when given), then `inner` and `over` laid over
    that in turn (each when given), written back into `image`; all ARGB of
    one size. */
void layInto (juce::Image& image, const juce::Image* under, const juce::Image* inner, const juce::Image* over)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    std::unique_ptr<juce::Image::BitmapData> below, middle, above;

    if (under != nullptr)
        below = std::make_unique<juce::Image::BitmapData> (*under, juce::Image::BitmapData::readOnly);
    if (inner != nullptr)
        middle = std::make_unique<juce::Image::BitmapData> (*inner, juce::Image::BitmapData::readOnly);
    if (over != nullptr)
        above = std::make_unique<juce::Image::BitmapData> (*over, juce::Image::BitmapData::readOnly);

    const auto row = [] (const std::unique_ptr<juce::Image::BitmapData>& data, int y)
    {
        return data != nullptr ? reinterpret_cast<const juce::PixelARGB*> (data->getLinePointer (y)) : nullptr;
    };

    for (int y = 0; y < pixels.height; ++y)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        const auto* bottom = row (below, y);
        const auto* centre = row (middle, y);
        const auto* top = row (above, y);

        // The layers in order, two at a time where there are two: the image
        // over the underlay, then the inner overlay, then the overlay.
        if (bottom != nullptr && centre != nullptr)
            PixelBlend::blendRun3 (line, bottom, line, centre, pixels.width);
        else if (bottom != nullptr && top != nullptr)
            PixelBlend::blendRun3 (line, bottom, line, top, pixels.width);
        else if (bottom != nullptr)
            PixelBlend::blendRun (line, bottom, line, pixels.width);
        else if (centre != nullptr && top != nullptr)
            PixelBlend::blendRun3 (line, line, centre, top, pixels.width);
        else if (centre != nullptr)
            PixelBlend::blendRun (line, line, centre, pixels.width);
        else if (top != nullptr)
            PixelBlend::blendRun (line, line, top, pixels.width);

        if (bottom != nullptr && centre != nullptr && top != nullptr)
            PixelBlend::blendRun (line, line, top, pixels.width);
    }
}
} // namespace

void EdgeFadeFilter::applyEffect (juce::Image& source, juce::Graphics& g, float, float)
{
    const int w = source.getWidth(), h = source.getHeight();

    if (w <= 0 || h <= 0)
        return;

    if (w != maskWidth || h != maskHeight || fadeFraction != maskFraction || subpixelOffset != maskOffset || ! mask.isValid())
        rebuildMask (w, h);

    // JUCE makes the image for this paint only, so an ARGB one is faded where
    // it lies; any other format is converted first.
    const bool startedClear = source.getFormat() == juce::Image::ARGB;
    auto faded = startedClear ? source : source.convertedToFormat (juce::Image::ARGB);

    const auto* under = startedClear && fitsOver (underlay, faded) ? underlay : nullptr;
    const auto* inner = fitsOver (innerOverlay, faded) ? innerOverlay : nullptr;
    const auto* over = fitsOver (overlay, faded) ? overlay : nullptr;

    if (innerOverlay != nullptr && innerOverlay->isValid() && inner == nullptr)
    {
        // A layer made for another size is still the component's drawing:
        // stretched over the image in its place rather than left out.
        if (under != nullptr)
            layInto (faded, under, nullptr, nullptr);

        {
            juce::Graphics stretched (faded);
            stretched.drawImage (*innerOverlay, faded.getBounds().toFloat());
        }

        if (over != nullptr)
            layInto (faded, nullptr, nullptr, over);
    }
    else if (under != nullptr || inner != nullptr || over != nullptr)
    {
        layInto (faded, under, inner, over);
    }

    fadeSpans (faded);

    // Where this composite falls tells the next paint how far to shift.
    deviceFraction = {};
    if (const auto origin = deviceOrigin (g))
    {
        const auto fraction = [] (float v)
        {
            const auto f = v - std::floor (v);
            // Within rounding of a whole pixel counts as on it.
            return f < 1.0e-3f || f > 1.0f - 1.0e-3f ? 0.0f : f;
        };
        // Measured before this image's own shift is taken off.
        deviceFraction = { fraction (origin->x), fraction (origin->y) };
    }

    if (subpixelOffset.isOrigin())
    {
        if (! ImageBlit::drawImageAt (g, faded, 0, 0))
            g.drawImageAt (faded, 0, 0);
        return;
    }

    // The drawing sits `subpixelOffset` inside the image, so the image goes
    // that much up and left. The renderer copies an image whose place is
    // within an eighth of a pixel above a whole one (and resamples any
    // other); the 1/512 keeps a place that rounding leaves just below a
    // whole pixel on the copying side.
    constexpr float nudge = 1.0f / 512.0f;
    const auto shift = juce::AffineTransform::translation (nudge - subpixelOffset.x, nudge - subpixelOffset.y);
    if (! ImageBlit::drawImageTransformed (g, faded, shift))
        g.drawImageTransformed (faded, shift);
}
