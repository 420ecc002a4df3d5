// KW_Slider: the knob art, its layers parsed, recoloured and rendered.
#include "ui/KW_Slider.h"

#include "ui/SharedKnobCache.h"
#include "ui/StyleSheet.h"

#include <BinaryData.h>

namespace
{
/** The layers' SVG documents, in layer order. */
juce::String layerDocument (int index)
{
    // Each layer index maps to one embedded SVG document; any other index yields an empty string,
    // which parseLayer turns into a null drawable.
    switch (index)
    {
        case KW_Slider::trackLayer:            return juce::String::fromUTF8 (BinaryData::knob_track_svg, BinaryData::knob_track_svgSize);
        case KW_Slider::bodyLayer:             return juce::String::fromUTF8 (BinaryData::knob_svg, BinaryData::knob_svgSize);
        case KW_Slider::fixedHighlightLayer:   return juce::String::fromUTF8 (BinaryData::knob_highlights_svg, BinaryData::knob_highlights_svgSize);
        case KW_Slider::turningHighlightLayer: return juce::String::fromUTF8 (BinaryData::knob_highlights_rot_svg, BinaryData::knob_highlights_rot_svgSize);
        default:                               return {};
    }
}

// Returns null for an unknown index or text that does not parse as XML, so buildKnobArt keeps
// whatever drawable that layer already had.
std::unique_ptr<juce::Drawable> parseLayer (int index)
{
    const auto text = layerDocument (index);
    if (text.isEmpty())
        return {};

    if (auto xml = juce::XmlDocument::parse (text))
        return juce::Drawable::createFromSVG (*xml);

    return {};
}

/** The art's own frame: an SVG document's view box, else its drawn bounds. */
juce::Rectangle<float> artBounds (const juce::Drawable& d)
{
    // The drawn bounds are the fallback when the art is not a composite or its content area is
    // empty.
    if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&d))
    {
        const auto area = composite->getContentArea();
        if (! area.isEmpty())
            return area;
    }
    return d.getDrawableBounds();
}
} // namespace

//==============================================================================
void KW_Slider::tintImage (juce::Image& image, juce::Colour tint)
{
    // An invalid image has no pixels to recolour.
    if (! image.isValid())
        return;

    // With hue and saturation fixed, a colour's RGB scales with its HSB
    // brightness, and a premultiplied pixel's largest channel is its
    // brightness times its alpha: so the tinted pixel is the tint at full
    // brightness scaled by that largest channel.
    const auto full = tint.withBrightness (1.0f);
    // Example: the tint (200, 100, 50) at full brightness is about (255, 128, 64); a pixel whose
    // largest channel is 128 then becomes (128, 64, 32) with its alpha unchanged.
    const juce::uint32 tr = full.getRed(), tg = full.getGreen(), tb = full.getBlue();

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    // Only ARGB pixels are recoloured; images in other formats are left as they are.
    if (data.pixelFormat != juce::Image::ARGB)
        return;

    for (int y = 0; y < data.height; ++y)
    {
        auto* row = data.getLinePointer (y);
        for (int x = 0; x < data.width; ++x)
        {
            auto& pixel = *reinterpret_cast<juce::PixelARGB*> (row + x * data.pixelStride);
            const auto alpha = pixel.getAlpha();
            // Fully transparent pixels stay zero, so the art's empty background never picks up the
            // tint.
            if (alpha == 0)
                continue;

            const juce::uint32 m = juce::jmax (pixel.getRed(), pixel.getGreen(), pixel.getBlue());
            // Each result channel is at most m, the pixel's largest channel. Adding 127 before
            // dividing by 255 rounds to the nearest value instead of truncating.
            pixel.setARGB (alpha, (juce::uint8) ((tr * m + 127) / 255), (juce::uint8) ((tg * m + 127) / 255),
                           (juce::uint8) ((tb * m + 127) / 255));
        }
    }
}

//==============================================================================
void KW_Slider::buildKnobArt (bool force)
{
    // A parsed track drawable marks the art as already parsed, so without `force` this happens
    // once per widget.
    if (layers[trackLayer].drawable == nullptr || force)
    {
        for (int i = 0; i < (int) layers.size(); ++i)
        {
            if (auto parsed = parseLayer (i))
            {
                layers[(size_t) i].drawable = std::move (parsed);
                layers[(size_t) i].dirty = true;
            }
        }
    }

    for (auto& layer : layers)
    {
        if (layer.drawable == nullptr)
            continue;

        // Every call resets the per-widget caches, including the body frame's index and colour, so
        // the next paint renders afresh.
        layer.working = layer.drawable->createCopy();
        layer.dirty = true;
        layer.lastFrame = -1;
        layer.hasLastColour = false;
    }

    // The track's outline is taken once here; renderKnobLayer fills it in the deep colour beneath
    // the track art.
    if (auto* track = layers[trackLayer].working.get())
        layers[trackLayer].outline = track->getOutlineAsPath();

    auto& body = layers[bodyLayer];
    if (body.working != nullptr)
    {
        constexpr auto size = SharedKnobCache::frameSize;
        // The body is drawn once at the shared frame size, filling the square around its centre;
        // this picture is the source of the shared frames.
        body.image = juce::Image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (body.image);
        body.working->drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size },
                                  juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred, 1.0f);
    }

    // Only the first widget that reaches this point with an unbuilt cache renders the frames.
    // `built` is never cleared here, so a forced rebuild reparses this widget's layers but leaves
    // the shared frames as they are.
    if (knobCache != nullptr && ! knobCache->built)
    {
        constexpr auto size = SharedKnobCache::frameSize;

        for (int array = 0; array < 2; ++array)
        {
            // Array 1 is turned from an empty picture: every frame comes out
            // clear, which a cleared image already is.
            const bool hasSource = array == 0 && body.working != nullptr;

            // Frame j is the body picture turned about its centre by angleOfFrame (j).
            for (int j = 0; j < SharedKnobCache::numFrames; ++j)
            {
                juce::Image frame (juce::Image::ARGB, size, size, true);
                if (hasSource)
                {
                    juce::Graphics g (frame);
                    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                    g.drawImageTransformed (body.image, juce::AffineTransform::rotation (SharedKnobCache::angleOfFrame (j),
                                                                                         size * 0.5f, size * 0.5f));
                }
                // Frames are stored even when empty, so both arrays always hold numFrames images.
                knobCache->frames[array][(size_t) j] = frame;
            }
        }

        knobCache->built = true;
    }
}

void KW_Slider::renderKnobLayer (int index, juce::Rectangle<float> target, float angle)
{
    auto& layer = layers[(size_t) index];
    // The body is not rendered here, because its picture comes from getKnobFrame.
    if (layer.working == nullptr || index == bodyLayer || target.isEmpty())
        return;

    // The picture covers the target; above maxLayerSize it is made smaller
    // and drawn scaled up, so large knobs keep all their art.
    const float k = juce::jmin (1.0f, (float) maxLayerSize / juce::jmax (target.getWidth(), target.getHeight()));
    // Example: a 240 x 200 target gives k = 0.5 and a 120 x 100 picture, while an 80 x 80 target
    // keeps k = 1 and an 80 x 80 picture.
    const int iw = juce::jmax (1, juce::roundToInt (target.getWidth() * k));
    const int ih = juce::jmax (1, juce::roundToInt (target.getHeight() * k));

    // The picture is reallocated only when its size changes; otherwise it is cleared and reused.
    if (layer.image.getWidth() != iw || layer.image.getHeight() != ih)
        layer.image = juce::Image (juce::Image::ARGB, iw, ih, true);
    else
        layer.image.clear (layer.image.getBounds());

    layer.target = target;
    const auto local = target.withZeroOrigin();
    const auto art = artBounds (*layer.working);

    {
        juce::Graphics g (layer.image);
        // Drawing happens in target-sized coordinates, and this scale shrinks the result into the
        // smaller picture.
        g.addTransform (juce::AffineTransform::scale (k));

        if (index == trackLayer)
        {
            // The track art is fitted into the target with its proportions kept, centred
            // horizontally and at the top. The outline is filled first with the same transform, so
            // the art's strokes sit on a deep-coloured ground.
            const juce::RectanglePlacement placement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop);
            const auto t = placement.getTransformToFit (art, local);
            g.setColour (findColour (StyleSheet::deepColourId));
            g.fillPath (layer.outline, t);
            layer.working->draw (g, 1.0f, t);
        }
        else if (index == fixedHighlightLayer)
        {
            // Turned towards the top centre of the monitor, as if lit from there.
            const juce::Image turned = [&]
            {
                // The highlight is first drawn at the art's own size, turned about its centre by
                // `angle`, and only then stretched to fill the target.
                juce::Image picture (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (art.getWidth())),
                                     juce::jmax (1, juce::roundToInt (art.getHeight())), true);
                juce::Graphics pg (picture);
                layer.working->draw (pg, 1.0f,
                                     juce::AffineTransform::translation (-art.getX(), -art.getY())
                                         .rotated (angle, art.getWidth() * 0.5f, art.getHeight() * 0.5f));
                return picture;
            }();
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (turned, local, juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred);
        }
        else
        {
            // The turning highlight is mapped through the body art's frame rather than its own, so
            // it lines up with the body, and then it is turned about the target's centre.
            const auto* body = layers[bodyLayer].working.get();
            const auto frame = body != nullptr ? artBounds (*body) : art;
            const auto t = juce::AffineTransform::translation (-frame.getX(), -frame.getY())
                               .scaled (local.getWidth() / frame.getWidth(), local.getHeight() / frame.getHeight())
                               .rotated (angle, local.getCentreX(), local.getCentreY());
            layer.working->draw (g, 1.0f, t);
        }
    }

    // Tinting happens after drawing: the track takes the dark knob colour and the highlights the
    // knob colour, and each keeps its own shading.
    tintImage (layer.image, index == trackLayer ? knobColourDark : knobColour);
}

const juce::Image& KW_Slider::getKnobFrame (int t, float side)
{
    auto& body = layers[bodyLayer];

    // The cached frame is returned only when the index, colour and width all match; the frame is
    // square, so its height needs no check.
    if (t == body.lastFrame && body.hasLastColour && body.lastColour == knobColour && body.frame.isValid()
        && body.frame.getWidth() == juce::roundToInt (side))
        return body.frame;

    // The index is clamped, so -3 reads frame 0 and anything past the end reads the last frame.
    // knobCache must not be null here, because it is dereferenced without a check.
    const auto& source = knobCache->frames[0][(size_t) juce::jlimit (0, SharedKnobCache::numFrames - 1, t)];
    // Before the shared frames exist, this returns an empty image and records no index, so the
    // next call tries again.
    if (! source.isValid())
    {
        body.frame = {};
        return body.frame;
    }

    const int size = juce::jmax (1, juce::roundToInt (side));
    // At the native size the frame is copied, so tinting it does not recolour the shared frame; at
    // any other size rescaled produces a new image.
    body.frame = size == SharedKnobCache::frameSize ? source.createCopy()
                                                    : source.rescaled (size, size, juce::Graphics::highResamplingQuality);
    tintImage (body.frame, knobColour);
    body.lastFrame = t;
    body.lastColour = knobColour;
    body.hasLastColour = true;
    return body.frame;
}
