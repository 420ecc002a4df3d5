#include "ui/KW_Slider.h"

#include "modulation/AutoMod.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "services/MySharedData.h"
#include "ui/ParameterContextMenu.h"
#include "ui/ParameterPanels.h"
#include "ui/SharedKnobCache.h"
#include "ui/StyleSheet.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float sweepStart = pi * 1.25f;
constexpr float sweep = pi * 1.5f;

enum LayerIndex
{
    trackLayer = 0,
    bodyLayer = 1,
    fixedHighlightLayer = 2,
    turningHighlightLayer = 3
};

/** One timer for every knob. Each knob looks at its parameter every
    timerIntervalMs, as with a timer of its own, but the timer thread wakes
    and posts once per tick for all of them instead of once for each: with
    dozens of knobs on screen that was most of what an idle editor cost.
    Message thread. */
class KnobTicker : private juce::Timer
{
public:
    static void add (KW_Slider& knob)
    {
        auto& t = instance();
        if (t == nullptr)
            t = new KnobTicker();

        t->knobs.addIfNotAlreadyThere (&knob);
        if (! t->isTimerRunning())
            t->startTimer (KW_Slider::timerIntervalMs);
    }

    static void remove (KW_Slider& knob)
    {
        auto& t = instance();
        if (t == nullptr)
            return;

        t->knobs.removeFirstMatchingValue (&knob);
        if (t->knobs.isEmpty())
        {
            t->stopTimer();
            if (! t->ticking)
            {
                delete t;
                t = nullptr;
            }
        }
    }

private:
    static KnobTicker*& instance()
    {
        static KnobTicker* ticker = nullptr;
        return ticker;
    }

    void timerCallback() override
    {
        // A knob's tick may remove knobs (its own included): only those
        // still registered are ticked.
        ticking = true;
        ticked.clearQuick();
        ticked.addArray (knobs);
        for (auto* knob : ticked)
            if (knobs.contains (knob))
                knob->timerCallback();
        ticking = false;

        if (knobs.isEmpty())
        {
            instance() = nullptr;
            delete this;
        }
    }

    juce::Array<KW_Slider*> knobs, ticked;
    bool ticking = false;
};

/** The layers' SVG documents, in layer order. */
juce::String layerDocument (int index)
{
    switch (index)
    {
        case trackLayer:            return juce::String::fromUTF8 (BinaryData::knob_track_svg, BinaryData::knob_track_svgSize);
        case bodyLayer:             return juce::String::fromUTF8 (BinaryData::knob_svg, BinaryData::knob_svgSize);
        case fixedHighlightLayer:   return juce::String::fromUTF8 (BinaryData::knob_highlights_svg, BinaryData::knob_highlights_svgSize);
        case turningHighlightLayer: return juce::String::fromUTF8 (BinaryData::knob_highlights_rot_svg, BinaryData::knob_highlights_rot_svgSize);
        default:                    return {};
    }
}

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
    if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&d))
    {
        const auto area = composite->getContentArea();
        if (! area.isEmpty())
            return area;
    }
    return d.getDrawableBounds();
}

/** The icon of a two-state value: the on icon (path, fills 3 and 4) while
    on and it has one, else the off icon (path, fills 1 and 2). */
juce::DrawablePath makeStateIcon (const ParameterValueObject& vo, bool on, float strokeWidth)
{
    juce::DrawablePath icon;
    const bool useOn = on && ! vo.onIcon.isEmpty();
    icon.setPath (useOn ? vo.onIcon : vo.icon);
    icon.setFill (useOn ? vo.fill3 : vo.fill1);
    icon.setStrokeFill (useOn ? vo.fill4 : vo.fill2);
    icon.setStrokeType (juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    return icon;
}

/** True for a non-empty text that reads as one plain decimal number:
    an optional minus sign, digits, at most one point, at least one digit. */
bool isPlainNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    if (*p == '-')
        ++p;

    int digits = 0, points = 0;
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && points == 0)
            ++points;
        else
            return false;
    }
    return digits > 0;
}
} // namespace

//==============================================================================
float KW_Slider::angleForValue (float v) noexcept
{
    return v * sweep + sweepStart;
}

void KW_Slider::tintImage (juce::Image& image, juce::Colour tint)
{
    if (! image.isValid())
        return;

    // With hue and saturation fixed, a colour's RGB scales with its HSB
    // brightness, and a premultiplied pixel's largest channel is its
    // brightness times its alpha: so the tinted pixel is the tint at full
    // brightness scaled by that largest channel.
    const auto full = tint.withBrightness (1.0f);
    const juce::uint32 tr = full.getRed(), tg = full.getGreen(), tb = full.getBlue();

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    if (data.pixelFormat != juce::Image::ARGB)
        return;

    for (int y = 0; y < data.height; ++y)
    {
        auto* row = data.getLinePointer (y);
        for (int x = 0; x < data.width; ++x)
        {
            auto& pixel = *reinterpret_cast<juce::PixelARGB*> (row + x * data.pixelStride);
            const auto alpha = pixel.getAlpha();
            if (alpha == 0)
                continue;

            const juce::uint32 m = juce::jmax (pixel.getRed(), pixel.getGreen(), pixel.getBlue());
            pixel.setARGB (alpha, (juce::uint8) ((tr * m + 127) / 255), (juce::uint8) ((tg * m + 127) / 255),
                           (juce::uint8) ((tb * m + 127) / 255));
        }
    }
}

//==============================================================================
KW_Slider::KW_Slider (MidiParam* p)
    : knobCache (SharedKnobCache::obtain()),
      nameLabel (this, "name")
{
    if (p != nullptr)
    {
        setName (p->getDisplayName());
        nameLabel.setName (p->getDisplayName());
    }

    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (nameLabel);
    nameLabel.toFront (false);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setWantsKeyboardFocus (false);
    nameLabel.addListener (this);

    setParameter (p, false);

    if (isReadyToRepaint() && p != nullptr && p->getValueObject() != nullptr)
        handleAsyncUpdate();

    KnobTicker::add (*this);
}

KW_Slider::~KW_Slider()
{
    KnobTicker::remove (*this);
    cancelPendingUpdate();
    nameLabel.removeListener (this);

    if (auto* p = param.get())
        p->removeChangeListener (this);

    if (dragGestureOpen)
        if (auto* p = param.get())
            p->endGesture();
}

//==============================================================================
void KW_Slider::setParameter (MidiParam* newParam, bool refreshName)
{
    if (newParam != param.get())
    {
        if (auto* old = param.get())
        {
            old->removeChangeListener (this);
            if (dragGestureOpen)
                old->endGesture();
        }
        dragGestureOpen = false;

        param = newParam;

        if (newParam != nullptr)
        {
            newParam->addChangeListener (this);

            if (auto* vo = newParam->getValueObject())
            {
                // Re-announces the value to everyone listening.
                newParam->setValueObject (vo, true);
                handleAsyncUpdate();
                setEnabled ((bool) vo->enabled.getValue());
            }
            else
            {
                setDisplayName ({});
            }

            handleAsyncUpdate();
        }
    }

    if (auto* p = param.get())
    {
        if (refreshName)
            setDisplayName (p->getDisplayName());
    }
    else
    {
        setDisplayName ("-");
    }

    updateNameLabel();
}

MidiParam* KW_Slider::getParameter() const
{
    return param.get();
}

void KW_Slider::setDisplayName (const juce::String& name)
{
    if (name == getName())
        return;

    setName (name);
    updateNameLabel();
}

void KW_Slider::updateNameLabel()
{
    auto* p = param.get();
    auto resting = getName();
    if (resting.isEmpty() && p != nullptr)
        resting = p->getDisplayName();

    nameLabel.setName (resting);
    if (! nameLabel.isTimerRunning())
        nameLabel.setText (resting, juce::dontSendNotification);

    if (nameLabel.getWatched() != p)
        nameLabel.watch (p);

    nameLabel.setVisible (showNameLabel);
    copyColoursToLabel();
}

void KW_Slider::copyColoursToLabel()
{
    copyAllExplicitColoursTo (nameLabel);
}

bool KW_Slider::isToggle() const
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return false;

    const auto range = p->getCurrentRange();
    return range.start == 0.0f && range.end == 1.0f && p->getValueObject()->isIntegerOnly();
}

KW_Slider::Face KW_Slider::getFace() const
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return Face::placeholder;

    if (isToggle())
        return Face::toggle;

    if (style != 7)
        return Face::bar;

    if (! alwaysKnob)
    {
        if (getWidth() >= 2 * getHeight())
            return Face::horizontalFader;
        if (getHeight() > 2 * getWidth())
            return Face::verticalFader;
    }

    return Face::knob;
}

//==============================================================================
void KW_Slider::buildKnobArt (bool force)
{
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

        layer.working = layer.drawable->createCopy();
        layer.dirty = true;
        layer.lastFrame = -1;
        layer.hasLastColour = false;
    }

    if (auto* track = layers[trackLayer].working.get())
        layers[trackLayer].outline = track->getOutlineAsPath();

    auto& body = layers[bodyLayer];
    if (body.working != nullptr)
    {
        constexpr auto size = SharedKnobCache::frameSize;
        body.image = juce::Image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (body.image);
        body.working->drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size },
                                  juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred, 1.0f);
    }

    if (knobCache != nullptr && ! knobCache->built)
    {
        constexpr auto size = SharedKnobCache::frameSize;

        for (int array = 0; array < 2; ++array)
        {
            // Array 1 is turned from an empty picture: every frame comes out
            // clear, which a cleared image already is.
            const bool hasSource = array == 0 && body.working != nullptr;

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
                knobCache->frames[array][(size_t) j] = frame;
            }
        }

        knobCache->built = true;
    }
}

void KW_Slider::renderKnobLayer (int index, juce::Rectangle<float> target, float angle)
{
    auto& layer = layers[(size_t) index];
    if (layer.working == nullptr || index == bodyLayer || target.isEmpty())
        return;

    // The picture covers the target; above maxLayerSize it is made smaller
    // and drawn scaled up, so large knobs keep all their art.
    const float k = juce::jmin (1.0f, (float) maxLayerSize / juce::jmax (target.getWidth(), target.getHeight()));
    const int iw = juce::jmax (1, juce::roundToInt (target.getWidth() * k));
    const int ih = juce::jmax (1, juce::roundToInt (target.getHeight() * k));

    if (layer.image.getWidth() != iw || layer.image.getHeight() != ih)
        layer.image = juce::Image (juce::Image::ARGB, iw, ih, true);
    else
        layer.image.clear (layer.image.getBounds());

    layer.target = target;
    const auto local = target.withZeroOrigin();
    const auto art = artBounds (*layer.working);

    {
        juce::Graphics g (layer.image);
        g.addTransform (juce::AffineTransform::scale (k));

        if (index == trackLayer)
        {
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
            const auto* body = layers[bodyLayer].working.get();
            const auto frame = body != nullptr ? artBounds (*body) : art;
            const auto t = juce::AffineTransform::translation (-frame.getX(), -frame.getY())
                               .scaled (local.getWidth() / frame.getWidth(), local.getHeight() / frame.getHeight())
                               .rotated (angle, local.getCentreX(), local.getCentreY());
            layer.working->draw (g, 1.0f, t);
        }
    }

    tintImage (layer.image, index == trackLayer ? knobColourDark : knobColour);
}

const juce::Image& KW_Slider::getKnobFrame (int t, float side)
{
    auto& body = layers[bodyLayer];

    if (t == body.lastFrame && body.hasLastColour && body.lastColour == knobColour && body.frame.isValid()
        && body.frame.getWidth() == juce::roundToInt (side))
        return body.frame;

    const auto& source = knobCache->frames[0][(size_t) juce::jlimit (0, SharedKnobCache::numFrames - 1, t)];
    if (! source.isValid())
    {
        body.frame = {};
        return body.frame;
    }

    const int size = juce::jmax (1, juce::roundToInt (side));
    body.frame = size == SharedKnobCache::frameSize ? source.createCopy()
                                                    : source.rescaled (size, size, juce::Graphics::highResamplingQuality);
    tintImage (body.frame, knobColour);
    body.lastFrame = t;
    body.lastColour = knobColour;
    body.hasLastColour = true;
    return body.frame;
}

//==============================================================================
juce::Colour KW_Slider::getModulationTint() const
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return juce::Colours::white;

    const juce::Colour tint (vo->modulationColour.load());
    return tint.getAlpha() > 0 ? tint : juce::Colours::white;
}

juce::Colour KW_Slider::getModulationColour() const
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return juce::Colours::yellow;

    const juce::Colour colour (vo->modulationColour.load());
    return colour.getAlpha() > 0 ? colour.withAlpha (1.0f) : juce::Colours::yellow;
}

void KW_Slider::paint (juce::Graphics& g)
{
    auto* p = param.get();

    if (p == nullptr)
    {
        g.fillAll (findColour (StyleSheet::deepColourId).withAlpha (0.75f));
        return;
    }

    const bool active = p->isActive();
    if (active != isEnabled())
        setEnabled (active);
    shiftColours();
    copyColoursToLabel();

    if (getWidth() < 5 || getHeight() < 5 || textMode)
        return;

    auto* vo = p->getValueObject();
    const bool hovered = isMouseOverOrDragging (true) && isEnabled();

    auto base = vo != nullptr && vo->colour.getAlpha() > 0 ? vo->getColour() : findColour (StyleSheet::highlightColourId);
    base = base.withBrightness (0.75f);
    if (! isEnabled())
        base = base.withMultipliedSaturation (0.5f);

    if (! hasBaseColour || base != baseColour)
    {
        baseColour = base;
        hasBaseColour = true;
        buildKnobArt (false);
    }

    auto colour = base, dim = base.withMultipliedBrightness (0.5f), dark = base.withMultipliedBrightness (0.25f);
    if (hovered)
    {
        colour = colour.withMultipliedBrightness (1.3f);
        dim = dim.withMultipliedBrightness (1.3f);
        dark = dark.withMultipliedBrightness (1.3f);
    }

    if (vo == nullptr)
    {
        g.setColour (findColour (StyleSheet::deepColourId).withAlpha (0.5f));
        g.fillRect (juce::Rectangle<int> (2, 2, getWidth() - 4, getHeight() - 4));
        return;
    }

    if (p->isMidiLearning())
    {
        const auto towards = p->hasMapping() ? juce::Colours::orange : juce::Colours::green;
        colour = colour.interpolatedWith (towards, 0.3f);
        dim = dim.interpolatedWith (towards, 0.3f);
        dark = dark.interpolatedWith (towards, 0.3f);
    }

    // Layers tinted with an earlier colour are drawn again.
    if (colour != knobColour || dark != knobColourDark)
    {
        layers[trackLayer].dirty = true;
        layers[fixedHighlightLayer].dirty = true;
    }
    knobColour = colour;
    knobColourDim = dim;
    knobColourDark = dark;
    lastPaintedValue = p->getValue();
    lastPaintedOffset = p->getModulationOffset();

    switch (getFace())
    {
        case Face::toggle:          paintToggle (g); break;
        case Face::bar:             paintBar (g); break;
        case Face::horizontalFader: paintFader (g, true); break;
        case Face::verticalFader:   paintFader (g, false); break;
        case Face::knob:            paintKnob (g); break;
        case Face::placeholder:     break;
    }

    if (isLinking())
        paintLinkOverlay (g, hovered);
}

bool KW_Slider::isLinking() const
{
    return sharedData != nullptr && sharedData->linkMode && sharedData->linkingModulator.get() != nullptr;
}

void KW_Slider::paintLinkOverlay (juce::Graphics& g, bool hovered)
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    if (auto* linking = sharedData->linkingModulator.get())
    {
        if (linking->modType.load() == audioRateMod && ! vo->audioRate)
        {
            // This value can't follow an audio-rate modulator.
            g.fillAll (juce::Colours::black.withAlpha (0.5f));
            return;
        }
    }

    juce::Colour c = juce::Colours::white;
    float alpha = 0.125f;

    if (hovered)
    {
        c = sharedData->linkColour;
        alpha = 0.3f;
    }
    else if (vo->hasModLinks())
    {
        c = getModulationTint();
        const juce::Colour modColour (vo->modulationColour.load());
        if (modColour.getAlpha() > 0 && modColour.withAlpha (1.0f) != juce::Colours::yellow)
            c = c.interpolatedWith (modColour.withAlpha (1.0f), 0.3f);
        alpha = 0.3f;
    }

    g.setColour (c.withAlpha (alpha));
    g.fillAll();

    if (hovered)
    {
        g.setColour (c);
        g.drawRect (getLocalBounds(), 1);
    }
}

void KW_Slider::paintTrail (juce::Graphics& g, juce::Rectangle<float> square, float e, juce::Colour colour)
{
    const auto segment = [&] (const Excursion& x, float alpha)
    {
        if (x.upper == 0.0f && x.lower == 0.0f)
            return;

        const auto from = juce::jmax (e + x.lower, 0.0f);
        const auto to = juce::jmin (e + x.upper, 1.0f);
        if (! (from < to))
            return;

        juce::Path piece;
        piece.addPieSegment (square, angleForValue (from), angleForValue (to), 0.7f);
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
        g.fillPath (piece);
    };

    if (frozenCount > 0)
    {
        for (int i = 0; i < frozenCount; ++i)
            segment (frozenTrail[(size_t) i], ((float) i / (float) frozenCount * 0.05f + 0.005f) * fadeFactor);
    }
    else if (trailWriteCount > 0)
    {
        const int n = juce::jmin (trailWriteCount, trailLength);
        for (int i = 0; i < n; ++i)
            segment (trail[(size_t) ((trailWriteCount + i - n) % trailLength)], (float) i / (float) n * 0.05f + 0.005f);
    }
}

void KW_Slider::paintKnob (juce::Graphics& g)
{
    auto* p = param.get();
    auto* vo = p->getValueObject();
    const int w = getWidth(), h = getHeight();

    if (textMode || w <= 25 || h <= 25)
        return;

    const float v = p->getValue();
    const float m = p->getModulationOffset();
    if (std::isnan (v))
        return;

    const float a = angleForValue (v);
    const float e = juce::jlimit (0.0f, 1.0f, v + (std::isfinite (m) ? m : 0.0f));
    shownModulatedValue = e;
    const auto arcColour = knobColour.withBrightness (v * 0.65f + 0.35f);

    const int s = juce::jmin (h - 18, w - 8);
    const int x = w / 2 - s / 2, y = 4;
    if (s < 10)
        return;

    const juce::Rectangle<float> square ((float) x, (float) y, (float) s, (float) s);
    auto& track = layers[trackLayer];

    if (track.dirty)
    {
        renderKnobLayer (trackLayer, square, 0.0f);
        track.dirty = false;
    }

    if (track.working != nullptr)
    {
        g.setOpacity (1.0f);
        g.drawImage (track.image, track.target);

        if (a != arcAngle || (float) x != arcX || (float) y != arcY || (float) s != arcSize)
        {
            arcPath.clear();
            arcPath.addPieSegment (square, sweepStart, a, 0.8f);
            arcAngle = a;
            arcX = (float) x;
            arcY = (float) y;
            arcSize = (float) s;
        }

        g.setColour (vo->recording.load() ? juce::Colours::red.withAlpha (0.5f) : arcColour);
        g.fillPath (arcPath);

        const auto current = p->getCurrentRange();
        const auto maximum = p->getMaxRange();
        if (current.start != maximum.start || current.end != maximum.end)
        {
            const auto from = juce::jlimit (0.0f, 1.0f, maximum.convertTo0to1 (current.start));
            const auto to = juce::jlimit (0.0f, 1.0f, maximum.convertTo0to1 (current.end));
            juce::Path range;
            range.addPieSegment (square, angleForValue (from), angleForValue (to), 0.8f);
            g.setColour (juce::Colours::yellow.withAlpha (0.3f));
            g.fillPath (range);
        }

        paintTrail (g, square, e, getModulationColour());

        if (e != v)
        {
            const auto tint = getModulationTint();
            juce::Path inner, outer;
            inner.addPieSegment (square, a, angleForValue (e), 0.45f);
            g.setColour (tint.withAlpha (0.5f));
            g.fillPath (inner);
            outer.addPieSegment (square, a, angleForValue (e), 0.8f);
            g.setColour (tint);
            g.strokePath (outer, juce::PathStrokeType (1.0f));
        }
    }

    const auto inner = square.reduced ((float) s / 8.0f);
    const int t = juce::jlimit (0, SharedKnobCache::numFrames - 1,
                                juce::roundToInt ((a - sweepStart) / sweep * (float) (SharedKnobCache::numFrames - 1)));

    // Images are drawn with the context's opacity: the trail left it faint.
    g.setOpacity (1.0f);

    const auto& frame = getKnobFrame (t, inner.getWidth());
    if (frame.isValid())
        g.drawImageAt (frame, juce::roundToInt (inner.getX()), juce::roundToInt (inner.getY()));

    auto& fixed = layers[fixedHighlightLayer];
    if (fixed.dirty)
    {
        float towardsMonitor = 0.0f;
        const auto centre = localPointToGlobal (inner.getCentre());
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            towardsMonitor = std::atan2 ((float) display->totalArea.getCentreX() - centre.x,
                                         centre.y - (float) display->totalArea.getY());
        renderKnobLayer (fixedHighlightLayer, inner, towardsMonitor);
        fixed.dirty = false;
    }
    if (fixed.working != nullptr)
        g.drawImage (fixed.image, fixed.target);

    auto& turning = layers[turningHighlightLayer];
    if (turning.dirty || t != turning.lastFrame || ! turning.hasLastColour || turning.lastColour != knobColour)
    {
        turning.lastFrame = t;
        turning.lastColour = knobColour;
        turning.hasLastColour = true;
        turning.dirty = false;
        renderKnobLayer (turningHighlightLayer, inner, a);
    }
    if (turning.working != nullptr)
        g.drawImage (turning.image, turning.target);
}

void KW_Slider::paintFader (juce::Graphics& g, bool horizontal)
{
    auto* p = param.get();
    auto* vo = p->getValueObject();

    const juce::Graphics::ScopedSaveState saved (g);
    if (! horizontal)
        g.addTransform (juce::AffineTransform::rotation (-pi * 0.5f).translated (0.0f, (float) getHeight()));

    const float L = (float) juce::jmax (getWidth(), getHeight());
    const float S = (float) juce::jmin (getWidth(), getHeight());

    g.setColour (findColour (StyleSheet::deepColourId));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, L, S));

    const float v = p->getValue();
    const float m = p->getModulationOffset();
    const float e = juce::jlimit (0.0f, 1.0f, v + m);
    shownModulatedValue = e;

    const auto fill = knobColourDim.withMultipliedBrightness (v * 0.4f + 0.5f);
    g.setColour (fill);
    g.fillRect (1.5f, 1.5f, juce::jmax (v * L, 0.0f), S - 3.0f);

    // Trail in rectangles.
    const auto colour = getModulationColour();
    const auto bar = [&] (const Excursion& x, float alpha)
    {
        if (x.upper == 0.0f && x.lower == 0.0f)
            return;
        const auto from = juce::jmax ((e + x.lower) * L, 0.0f);
        const auto to = juce::jmin ((e + x.upper) * L, L);
        if (from < to)
        {
            g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
            g.fillRect (from, 0.0f, to - from, S);
        }
    };

    if (frozenCount > 0)
    {
        for (int i = 0; i < frozenCount; ++i)
            bar (frozenTrail[(size_t) i], ((float) i / (float) frozenCount * 0.025f + 0.005f) * fadeFactor);
    }
    else if (trailWriteCount > 0)
    {
        const int n = juce::jmin (trailWriteCount, trailLength);
        for (int i = 0; i < n; ++i)
            bar (trail[(size_t) ((trailWriteCount + i - n) % trailLength)], (float) i / (float) n * 0.025f + 0.005f);
    }

    if (vo->recording.load())
    {
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRect (1.5f, 1.5f, juce::jmax ((L - 8.0f) * v, 0.0f), S - 3.0f);
    }
    else if (m != 0.0f && std::isfinite (m))
    {
        const auto tint = getModulationTint();
        const juce::ColourGradient gradient (tint.withAlpha (0.0f), v * L, 0.0f, tint.withAlpha (0.33f), (v + m) * L, 0.0f, false);
        const auto span = juce::Rectangle<float>::leftTopRightBottom (juce::jmin (v, e) * L, 1.5f, juce::jmax (v, e) * L, S - 1.5f);
        g.setGradientFill (gradient);
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    const juce::ColourGradient outline (fill.withBrightness (0.0f).withAlpha (0.2f), 0.0f, 0.0f,
                                        fill.withBrightness (0.8f).withAlpha (0.2f), 0.0f, (float) getHeight(), false);
    g.setGradientFill (outline);
    g.drawRect (juce::Rectangle<float> (-0.5f, -0.5f, L + 1.0f, S + 1.0f), 1.0f);
}

void KW_Slider::paintToggle (juce::Graphics& g)
{
    auto* p = param.get();
    auto* vo = p->getValueObject();

    nameLabel.setVisible (false);

    auto area = getLocalBounds();
    if (getHeight() >= 25)
    {
        g.setColour (findColour (StyleSheet::textColourId).withMultipliedAlpha (0.7f));
        g.setFont (juce::Font (10.0f));
        g.drawText (getName(), 0, 0, getWidth(), 10, juce::Justification::centred, true);
        area = area.withTrimmedTop (12);
    }

    area = juce::Rectangle<int> (area.getX() + 2, area.getY() + 2, area.getWidth() - 4, area.getHeight() - 4);
    if (area.isEmpty())
        return;

    const bool on = p->getNormalisedValue() == 1.0f;
    auto icon = makeStateIcon (*vo, on, 1.75f);
    icon.drawWithin (g, area.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}

void KW_Slider::paintBar (juce::Graphics& g)
{
    auto* p = param.get();
    float v = p->getValue();
    if (p->isInverted())
        v = 1.0f - v;

    const int w = getWidth(), h = getHeight();
    const auto deep = findColour (StyleSheet::deepColourId);
    const auto background = findColour (StyleSheet::backgroundColourId);
    const auto panel = findColour (StyleSheet::panelColourId);
    const auto highlight = findColour (StyleSheet::highlightColourId);

    if (w > h)
    {
        const juce::Rectangle<float> track (2.0f, (float) h * 0.5f - 5.0f, (float) w - 4.0f, 10.0f);
        g.setColour (deep.withAlpha (0.75f));
        g.fillRoundedRectangle (track, 5.0f);
        g.setGradientFill (juce::ColourGradient (background, 0.0f, track.getY(), panel, 0.0f, track.getBottom(), false));
        g.drawRoundedRectangle (track, 5.0f, 1.0f);

        const float x = juce::jlimit (6.0f, (float) w - 6.0f, (float) w * v) - 6.0f;
        const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, (float) h - 2.0f);
        g.setColour (background);
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (juce::ColourGradient (highlight, 0.0f, thumb.getY(), deep, 0.0f, thumb.getBottom(), false));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        g.setGradientFill (juce::ColourGradient (deep, 0.0f, thumb.getY(), highlight, 0.0f, thumb.getBottom(), false));
        g.drawRoundedRectangle (x + 1.0f, 2.0f, 10.0f, (float) h - 4.0f, 4.0f, 1.0f);
        return;
    }

    const int labelHeight = nameLabel.isVisible() ? nameLabel.getHeight() : 0;
    const float f = (float) (h - 4 - labelHeight);
    const float l = (float) (labelHeight + 2);
    if (h - 4 < 24 || f < 20.0f)
        return;

    const float o = (float) juce::jmax (h / 20, 10);
    const float c = juce::jlimit ((float) labelHeight + o * 0.5f + 1.0f, (float) h - o * 0.5f - 1.0f, (1.0f - v) * f + l);
    const float trackX = (float) w * 0.5f - 3.0f;

    const juce::Rectangle<float> track (trackX, l, 6.0f, f);
    g.setColour (deep.withAlpha (0.66f));
    g.fillRoundedRectangle (track, 3.0f);
    const auto B = deep.getBrightness();
    g.setGradientFill (juce::ColourGradient (deep.withBrightness (std::fmod (B + 0.3f, 1.0f)), 0.0f, l,
                                             deep.withBrightness (std::fmod (B + 0.5f, 1.0f)), 0.0f, l + f, false));
    g.drawRoundedRectangle (track, 3.0f, 1.3f);

    const float m = p->getModulationOffset();
    shownModulatedValue = juce::jlimit (0.0f, 1.0f, v + m);
    if (m != 0.0f && std::isfinite (m))
    {
        const float ym = juce::jlimit (0.0f, 1.0f, 1.0f - (m + v)) * f + l;
        const auto tint = getModulationTint();
        g.setGradientFill (juce::ColourGradient (tint.withAlpha (0.0f), 0.0f, c, tint.withAlpha (0.5f), 0.0f, ym, false));
        const auto span = juce::Rectangle<float>::leftTopRightBottom (trackX + 1.0f, juce::jmin (c, ym), trackX + 5.0f, juce::jmax (c, ym));
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    const juce::Rectangle<float> thumb (0.0f, c - o * 0.5f, (float) w - 2.0f, o);
    const float cx = ((float) w - 2.0f) * 0.5f + 1.0f;
    juce::ColourGradient gradient (knobColourDark.withAlpha (0.9f), cx, c + 0.1f * o, background.withAlpha (0.6f), cx, c + 0.8f * o, false);
    g.setGradientFill (gradient);
    // JUCE limits a corner to half the thumb's height anyway.
    const float corner = juce::jmin ((float) h / 3.0f, o * 0.5f);
    g.fillRoundedRectangle (thumb, corner);
    gradient = juce::ColourGradient (highlight.withMultipliedBrightness (1.25f), cx, c + 0.1f * o, background.withAlpha (0.6f), cx, c + 0.8f * o, false);
    g.setGradientFill (gradient);
    g.drawRoundedRectangle (thumb, corner, 1.25f);
}

//==============================================================================
void KW_Slider::timerCallback()
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    const auto screen = getScreenPosition().toFloat();
    if (screen.x != lastScreenX || screen.y != lastScreenY)
    {
        lastScreenX = screen.x;
        lastScreenY = screen.y;
        layers[fixedHighlightLayer].dirty = true;
        repaint();
    }

    // The audio thread releases a modulated value in two steps (its offset,
    // then the offset shown): a knob that stopped repainting between the two
    // would keep showing the old modulation.
    if (p->isModulated() || p->getModulationOffset() != lastPaintedOffset)
        repaint();

    const float upper = vo->modulationMax.load();
    const float lower = vo->modulationMin.load();

    if (std::abs (upper) > 1.0e-6f || std::abs (lower) > 1.0e-6f)
    {
        trail[(size_t) (trailWriteCount % trailLength)] = { upper, lower };
        frozenCount = 0;
        fadeFactor = 0.0f;
        ++trailWriteCount;
        repaint();
    }
    else if (trailWriteCount > 0)
    {
        const int n = juce::jmin (trailWriteCount, trailLength);
        for (int i = 0; i < n; ++i)
            frozenTrail[(size_t) i] = trail[(size_t) ((trailWriteCount + i - n) % trailLength)];
        fadeFactor = 1.0f;
        frozenCount = n;
        trailWriteCount = 0;
        repaint();
    }

    if (frozenCount > 0)
    {
        fadeFactor *= 0.9f;
        if (fadeFactor < 0.001f)
        {
            frozenCount = 0;
            fadeFactor = 0.0f;
        }
        repaint();
    }

    // A host value may arrive without a change message (automation stores
    // the value only): follow it here.
    if (p->getValue() != lastPaintedValue)
        repaint();
    nameLabel.showValueIfChanged();
}

//==============================================================================
void KW_Slider::resetToDefault (MidiParam& p)
{
    // The parameter's default is a host-normalised position of its maximum
    // range (skew included), the value a host's reset gives.
    const auto real = p.getMaxRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getDefaultValue()));
    p.beginGesture();
    p.setRealValue (real);
    p.endGesture();
}

void KW_Slider::dragValue (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    float position;

    if (style != 7)
        position = h > 0 ? (float) (h - e.y) / (float) h : 0.0f;
    else if (! alwaysKnob && w >= 2 * h)
        position = w > 0 ? (float) e.x / (float) w : 0.0f;
    else if (! alwaysKnob && h >= 2 * w)
        position = h > 0 ? (float) (h - e.y) / (float) h : 0.0f;
    else
        position = dragStartValue + (float) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY()) / 300.0f;

    position = juce::jlimit (0.0f, 1.0f, position);

    if (e.mods.isAltDown() || e.mods.isShiftDown() || e.mods.isCtrlDown())
        position = (position - dragStartValue) / 10.0f + dragStartValue;

    p->setValueInternal (position, true, 0.0);
    setMouseCursor (juce::MouseCursor::NoCursor);
    repaint();
}

void KW_Slider::mouseDown (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr || ! p->isActive() || ! isEnabled())
        return;

    if (sharedData != nullptr)
    {
        sharedData->lastClickedParam = p;
        if (isLinking())
            return; // the modulation strip takes the click
    }

    if (e.mods.isCtrlDown())
    {
        ParameterPanels::openLinkViewer (*p, this, ParameterPanels::Placement::belowOrigin);
        return;
    }

    if (e.mods.isAltDown())
    {
        resetToDefault (*p);
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }

    if (p->isMidiLearning())
        p->startMidiLearn();

    if (isToggle())
    {
        p->beginGesture();
        p->setValueInternal (p->getValue() > 0.0f ? 0.0f : 1.0f, true, 0.0);
        p->endGesture();
        repaint();
        return;
    }

    dragGestureOpen = true;
    p->beginGesture();
    dragStartValue = p->getValue();
    dragValue (e);
}

void KW_Slider::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (! dragGestureOpen || p == nullptr || p->getValueObject() == nullptr || ! p->isActive() || ! isEnabled()
        || isLinking() || isToggle())
        return;

    dragValue (e);
}

void KW_Slider::mouseUp (const juce::MouseEvent& e)
{
    auto* p = param.get();
    const bool wasDragGesture = dragGestureOpen;
    dragGestureOpen = false;

    if (p != nullptr && ! isLinking())
    {
        const bool dragged = e.mouseWasDraggedSinceMouseDown();

        // The step list only follows a plain press that left the value alone.
        if (wasDragGesture && ! dragged && ! p->choices.isEmpty())
            showChoiceMenu();

        if (wasDragGesture)
            p->endGesture();

        if (wasDragGesture && dragged)
            juce::Desktop::setMousePosition (e.getMouseDownScreenPosition());
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void KW_Slider::mouseEnter (const juce::MouseEvent&)
{
    nameLabel.showValueFor (500);
}

void KW_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* p = param.get();
    if (p == nullptr || ! isEnabled() || ! nameLabel.isShowing())
        return;

    nameLabel.setText (juce::String (p->getRealValue()), juce::dontSendNotification);
    nameLabel.showEditor();
    repaint();
}

void KW_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr || ! p->isActive() || nameLabel.isDiscardingEdit())
        return;

    const auto text = editor.getText().trim();
    if (! isPlainNumber (text))
        return;

    double x = text.getDoubleValue();
    if (p->valuePrefix == ":1")
    {
        // A ratio x:1 is stored as 1 - 1/x.
        if (x == 0.0)
            return;
        x = 1.0 - 1.0 / x;
    }

    if (! std::isfinite (x))
        return;

    // Out of range: the nearest end.
    const auto range = p->getMaxRange();
    x = juce::jlimit ((double) range.start, (double) range.end, x);

    p->beginGesture();
    p->setRealValue ((float) x);
    p->endGesture();
    repaint();
}

void KW_Slider::focusLost (FocusChangeType)
{
    if (dragGestureOpen)
    {
        dragGestureOpen = false;
        if (auto* p = param.get())
            p->endGesture();
    }
}

//==============================================================================
juce::PopupMenu KW_Slider::createContextMenu()
{
    auto* p = param.get();
    const bool developer = sharedData != nullptr && sharedData->isDeveloperAccount();
    auto menu = createParameterContextMenu (p, developer);

    if (owner != nullptr && p != nullptr)
    {
        juce::PopupMenu links;
        buildParameterMenu (*owner, links, p);
        if (links.getNumItems() > 0)
            menu.addSubMenu ("Parameter", links, true, copyFrameworkIcon (89));
    }

    return menu;
}

void KW_Slider::showContextMenu()
{
    createContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                       juce::ModalCallbackFunction::forComponent (handleMenuResult, this));
}

void KW_Slider::handleMenuResult (int result, KW_Slider* slider)
{
    if (slider == nullptr || result <= 0)
        return;

    auto* p = slider->getParameter();
    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    using namespace ParameterMenuIds;

    if (result >= parameterLinkBase && result < parameterLinkBase + 10000)
    {
        if (slider->owner != nullptr)
        {
            auto* source = slider->owner->getOrCreateParam (result - parameterLinkBase);
            const bool copyName = ! p->getName (10).startsWith ("Mod");
            p->attach (source, copyName, true);
            slider->triggerAsyncUpdate();
        }
        return;
    }

    if (result == debugToggle)
    {
        auto& flag = p->getValueObject()->debugFlag;
        flag = ! flag.load();
        return;
    }

    if (result == parameterEditor)
    {
        ParameterPanels::openParameterEditor (*p, slider);
        return;
    }

    if (result == mixMods)
    {
        ParameterPanels::openLinkViewer (*p, slider, ParameterPanels::Placement::belowOrigin);
        return;
    }

    if (applySharedParameterMenuResult (result, *p))
    {
        if (result == invert)
            slider->repaint();
        else
            slider->triggerAsyncUpdate();
    }
}

juce::PopupMenu KW_Slider::createChoiceMenu() const
{
    juce::PopupMenu menu;
    if (auto* p = param.get())
        for (int k = 1; k <= p->choices.size(); ++k)
            menu.addItem (k, p->choices[k - 1]);
    return menu;
}

void KW_Slider::showChoiceMenu()
{
    juce::Component::SafePointer<KW_Slider> safeThis (this);
    createChoiceMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                      [safeThis] (int k)
                                      {
                                          if (auto* slider = safeThis.getComponent())
                                              slider->choiceMenuResult (k);
                                      });
}

void KW_Slider::choiceMenuResult (int k)
{
    auto* p = param.get();
    if (k <= 0 || p == nullptr || p->getValueObject() == nullptr || ! p->isActive())
        return;

    const int n = p->choices.size();
    if (k > n)
        return;

    // Item k shows text k - 1; without a value in the text it stands for the
    // position (k - 1) / (n - 1) of the range.
    const auto text = p->choices[k - 1];
    const float a = n > 1 ? (float) (k - 1) / (float) (n - 1) : 0.0f;

    p->beginGesture();

    if (p->choicesAreTempoDivisions)
    {
        if (text.equalsIgnoreCase ("off"))
            p->setRealValue (0.0f);
        else if (text.startsWith ("1/"))
        {
            const auto divisor = text.substring (2).getFloatValue();
            if (divisor != 0.0f && std::isfinite (divisor))
                p->setRealValue (1.0f / divisor);
        }
        else
            p->setRealValue (text.getFloatValue());
    }
    else
    {
        p->setValueInternal (a, true, 0.0);
    }

    p->endGesture();
    repaint();
}

//==============================================================================
void KW_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    triggerAsyncUpdate();
}

void KW_Slider::handleAsyncUpdate()
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr || ! isReadyToRepaint())
        return;

    if (owner != nullptr)
    {
        setDisplayName (p->getDisplayName());
        updateNameLabel();
    }

    repaint();
}

void KW_Slider::lookAndFeelChanged()
{
    copyColoursToLabel();
    for (auto& layer : layers)
        layer.dirty = true;
    repaint();
}

void KW_Slider::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

void KW_Slider::setVisible (bool shouldBeVisible)
{
    ColorShiftingComponent::setVisible (shouldBeVisible);
    nameLabel.setVisible (shouldBeVisible && showNameLabel);
}

void KW_Slider::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w == 0 || h == 0)
        return;

    if (style == 7)
    {
        layers[trackLayer].dirty = true;
        layers[fixedHighlightLayer].dirty = true;
        layers[turningHighlightLayer].dirty = true;
        layers[bodyLayer].lastFrame = -1;
        layers[turningHighlightLayer].lastFrame = -1;

        const float ratio = (float) w / (float) h;
        if (! textMode && (alwaysKnob || (h > 34 && ratio > 0.5f && ratio < 2.0f)))
            nameLabel.setBounds (0, juce::jmin (w, h - 12), w, 12);
        else
            nameLabel.setBounds (getLocalBounds());

        nameLabel.setJustificationType (juce::Justification::centredBottom);
    }
    else
    {
        nameLabel.setBounds (0, 0, w, 15);
    }
}

void KW_Slider::moved()
{
    layers[fixedHighlightLayer].dirty = true;
    repaint();
}
