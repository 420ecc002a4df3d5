#include "eq_editor/FFTGraphView.h"

#include "eq/FFTProcessor.h"
#include "ui/StyleSheet.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>

namespace
{
/** Pause between frames, milliseconds. */
constexpr int framePeriodMs = 20;

/** Audio counts as present when the analyser was fed this recently (ms). */
constexpr juce::uint32 presenceWindowMs = 100;

/** Frames rendered after the audio stopped, to fade the spectrum out and let
    the trail die away (3 s); after that the thread only waits. */
constexpr int maxIdleFrames = 150;

/** A view resting while nothing but digital silence arrived since it began
    to rest renders nothing new: its thread looks this seldom (ms) and is
    woken by its owner (wakeIfSoundCame) when sound comes. */
constexpr int silentRestPeriodMs = 250;

/** The default colouring: a purple turned round the colour wheel. */
juce::ColourGradient makeDefaultGradient()
{
    const auto e = juce::Colour (128, 0, 128).withSaturation (0.7f).withBrightness (0.65f);
    juce::ColourGradient g (e.withAlpha (0.0f), 0.0f, 0.0f, e.withRotatedHue (0.95f).withAlpha (0.0f), 500.0f, 0.0f, false);

    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        g.addColour (stop, e.withRotatedHue (stop));

    return g;
}

/** The colours of `source` laid out horizontally from x0 to x1. */
juce::ColourGradient layOut (const juce::ColourGradient& source, float x0, float x1)
{
    auto g = source;
    g.isRadial = false;
    g.point1 = { x0, 0.0f };
    // A zero-length gradient has no direction.
    g.point2 = { juce::jmax (x1, x0 + 0.01f), 0.0f };
    return g;
}

/** `source` stretched over all of `dest` (both ARGB), nearest pixel. The
    trail is a soft glow drawn at half size: finer resampling shows no
    difference, and JUCE's general transformed fill costs several times more. */
void stretchNearest (const juce::Image& source, juce::Image& dest)
{
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (dest, juce::Image::BitmapData::writeOnly);

    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0
        || from.pixelFormat != juce::Image::ARGB || to.pixelFormat != juce::Image::ARGB)
        return;

    std::vector<int> columns ((size_t) to.width);
    for (int x = 0; x < to.width; ++x)
        columns[(size_t) x] = (int) ((juce::int64) x * from.width / to.width) * from.pixelStride;

    for (int y = 0; y < to.height; ++y)
    {
        const auto* in = from.getLinePointer ((int) ((juce::int64) y * from.height / to.height));
        auto* out = reinterpret_cast<juce::uint32*> (to.getLinePointer (y));

        for (int x = 0; x < to.width; ++x)
            std::memcpy (out + x, in + columns[(size_t) x], sizeof (juce::uint32));
    }
}

} // namespace

void FFTGraphView::multiplyAlphas (juce::Image& image, float amount)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    if (data.pixelFormat != juce::Image::ARGB)
    {
        image.multiplyAllAlphas (amount);
        return;
    }

    for (int y = 0; y < data.height; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));

        for (int x = 0; x < data.width; ++x)
            if (pixel[x].getNativeARGB() != 0)
                pixel[x].multiplyAlpha (amount);
    }
}

namespace
{
/** The icon of the colour buttons: a small spectrum-like polyline, filled. */
juce::Path makeColourIcon()
{
    const juce::Point<float> points[] = { { 0, 10 }, { 1, 8 }, { 3, 0 }, { 5, 8 }, { 6, 8 },
                                          { 7, 3 }, { 8, 8 }, { 12, 8 }, { 13, 10 } };
    juce::Path p;
    p.startNewSubPath (points[0]);
    for (size_t i = 1; i < std::size (points); ++i)
        p.lineTo (points[i]);
    p.closeSubPath();
    return p;
}
} // namespace

//==============================================================================
FFTGraphView::FFTGraphView (FFTProcessor* processorToShow)
    : juce::Thread ("FFT_Render_Thread"),
      processor (processorToShow)
{
    colours = makeDefaultGradient();
    layOutGradients();

    // Started from the message loop, so that a view destroyed right after it
    // was made never starts a thread.
    juce::WeakReference<FFTGraphView> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* view = weakThis.get())
            if (! view->isThreadRunning() && ! view->exitRequested.load())
                view->startThread (juce::Thread::Priority::normal);
    });
}

FFTGraphView::~FFTGraphView()
{
    masterReference.clear();
    requestStop();
    stopThread (2000);
}

void FFTGraphView::setShown (bool shouldBeShown)
{
    if (shown.exchange (shouldBeShown) != shouldBeShown && shouldBeShown)
        notify();
}

bool FFTGraphView::restsOnSilence() const noexcept
{
    return resting.load() && processor != nullptr
           && processor->soundFeedCount.load (std::memory_order_acquire) == soundFeedsAtRest.load();
}

void FFTGraphView::wakeIfSoundCame()
{
    if (resting.load() && ! restsOnSilence())
        notify();
}

void FFTGraphView::requestStop()
{
    exitRequested = true;
    signalThreadShouldExit();
    notify();
}

//==============================================================================
int FFTGraphView::imageSideFor (int viewPixels) noexcept
{
    return juce::jlimit (20, 1024, viewPixels / 2);
}

int FFTGraphView::binCountFor (int imageWidthPixels) noexcept
{
    return juce::jlimit (128, 512, imageWidthPixels);
}

float FFTGraphView::holdPeak (float v, float p, bool difference) noexcept
{
    constexpr float fall = 0.25f;

    if (! difference)
        return v > p ? v : juce::jmax (p - fall, 0.0f);

    if (std::abs (v) > std::abs (p))
        return v;

    return p > 0.0f ? juce::jmax (p - fall, 0.0f) : juce::jmin (p + fall, 0.0f);
}

void FFTGraphView::buildLine (juce::Path& path, const float* values, int numBins, float w, float h,
                              bool difference, float bottomDb, float topDb)
{
    path.clear();
    // Two marks at the top left keep the line's bounds anchored there.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, 1.0f);

    const float span = topDb - bottomDb;
    bool started = false;

    for (int j = 0; j < numBins; ++j)
    {
        const float v = values[j];

        if (v == std::numeric_limits<float>::infinity())
            continue;

        const float x = (float) j / (float) numBins * w;
        const float y = difference ? (1.0f - (v - bottomDb) / (span != 0.0f ? span : 1.0f)) * h
                                   : (0.99f - v / 8.0f) * h;

        if (! std::isfinite (y))
            continue;

        if (! started)
        {
            path.startNewSubPath (0.0f, h);
            path.lineTo (0.0f, y);
            started = true;
        }

        path.lineTo (x, y);
    }

    if (started)
        path.lineTo (w, h);
}

//==============================================================================
void FFTGraphView::setImageSize (int w, int h)
{
    width = w;
    height = h;
    imageWidth = imageSideFor (w);
    imageHeight = imageSideFor (h);

    {
        const juce::ScopedLock sl (settingsLock);
        spanStart = 0.0f;
        spanEnd = 1.0f;
        lastHighlightCentre = lastHighlightHalfWidth = -1.0f;
        layOutGradients();
    }

    ++sizeVersion;
}

void FFTGraphView::layOutGradients()
{
    const float iw = (float) imageWidth.load(), fw = (float) width.load();
    imageGradient = layOut (colours, spanStart * iw, spanEnd * iw);
    fullGradient = layOut (colours, spanStart * fw, spanEnd * fw);
    ++gradientVersion;
}

void FFTGraphView::setGradient (const juce::ColourGradient& gradient)
{
    const juce::ScopedLock sl (settingsLock);
    colours = gradient;
    spanStart = 0.0f;
    spanEnd = 1.0f;
    lastHighlightCentre = lastHighlightHalfWidth = -1.0f;
    layOutGradients();
}

void FFTGraphView::setHighlightRange (juce::Colour c, float centre, float halfWidth)
{
    if (colourMode.load() != 2)
        return;

    if (c == lastHighlightColour && centre == lastHighlightCentre && halfWidth == lastHighlightHalfWidth)
        return;

    const auto outside = c.withMultipliedSaturation (0.33f).withMultipliedBrightness (0.5f);
    juce::ColourGradient g (outside, 0.0f, 0.0f, outside, 1.0f, 0.0f, false);
    g.addColour (0.5, c);

    const juce::ScopedLock sl (settingsLock);
    lastHighlightColour = c;
    lastHighlightCentre = centre;
    lastHighlightHalfWidth = halfWidth;
    colours = g;
    spanStart = centre - halfWidth;
    spanEnd = centre + halfWidth;
    layOutGradients();
}

void FFTGraphView::setLevelRange (float bottomDb, float topDb) noexcept
{
    dbBottom = bottomDb;
    dbTop = topDb;
}

void FFTGraphView::setOptions (int newDisplayType, int newColourMode, int newLengthIndex) noexcept
{
    displayType = newDisplayType;
    colourMode = newColourMode;
    lengthIndex = newLengthIndex;
}

//==============================================================================
void FFTGraphView::paint (juce::Graphics& g)
{
    const int w = width, h = height;

    if (w < 50 || h < 50 || imageWidth < 20 || imageHeight < 20)
        return;

    const juce::ScopedLock sl (imageLock);
    const int front = frontIndex;
    const auto& image = slots[front];

    if (! image.isValid())
        return;

    // Scaling is the costly part of drawing; the render thread swaps slower
    // than the painter paints, so each new frame is scaled once.
    if (scaledFront.getWidth() != w || scaledFront.getHeight() != h)
    {
        scaledFront = juce::Image (juce::Image::ARGB, w, h, true);
        scaledVersion = -1;
    }

    if (scaledVersion != slotVersion)
    {
        stretchNearest (image, scaledFront);
        scaledVersion = slotVersion;
    }

    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.drawImageAt (scaledFront, 0, 0);

    strokeFrontLine (g, image, w, h);
}

void FFTGraphView::strokeFrontLine (juce::Graphics& g, const juce::Image& front, int w, int h)
{
    const auto& line = lines[frontIndex.load()];

    if (line.isEmpty())
        return;

    const juce::Graphics::ScopedSaveState state (g);
    g.setGradientFill (fullGradient);
    g.setOpacity (0.85f);
    g.strokePath (line, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved),
                  juce::AffineTransform::scale ((float) w / (float) front.getWidth(), (float) h / (float) front.getHeight()));
}

// Long: one blend of the spectrum over the graph with its column mapping and
// the clear-run skipping beside the loop that uses them; it runs every frame.
void FFTGraphView::paintOver (juce::Image& dest, juce::Graphics& g)
{
    const int w = width, h = height;

    if (! dest.isValid() || dest.getFormat() != juce::Image::ARGB)
    {
        paint (g);
        return;
    }

    if (w < 50 || h < 50 || imageWidth < 20 || imageHeight < 20)
        return;

    const juce::ScopedLock sl (imageLock);
    const auto& image = slots[frontIndex.load()];

    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
        return;

    {
        const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (dest, juce::Image::BitmapData::readWrite);

        if (columnsFor[0] != from.width || columnsFor[1] != to.width)
        {
            columnOffsets.resize ((size_t) to.width);
            for (int x = 0; x < to.width; ++x)
                columnOffsets[(size_t) x] = (int) ((juce::int64) x * from.width / to.width) * from.pixelStride;

            // The first destination column that takes source column sx (the
            // inverse of the mapping above), for sx = 0..width.
            firstColumns.resize ((size_t) from.width + 1);
            for (int sx = 0; sx <= from.width; ++sx)
                firstColumns[(size_t) sx] = (int) (((juce::int64) sx * to.width + from.width - 1) / from.width);

            columnsFor[0] = from.width;
            columnsFor[1] = to.width;
        }

        // Each destination pixel takes its nearest source pixel, blended as
        // the renderer blends one image over another. A clear source pixel
        // leaves the destination as it is, and most of a spectrum is clear:
        // each source row is searched once for its runs of other pixels, and
        // only the destination columns they cover are blended.
        int runsRow = -1;

        for (int y = 0; y < to.height; ++y)
        {
            const int sy = (int) ((juce::int64) y * from.height / to.height);
            const auto* in = from.getLinePointer (sy);

            if (sy != runsRow)
            {
                runsRow = sy;
                runs.clear();
                const auto* pixels = reinterpret_cast<const juce::uint32*> (in);

                for (int sx = 0; sx < from.width;)
                {
                    if (pixels[sx] == 0)
                    {
                        ++sx;
                        continue;
                    }

                    const int start = sx;
                    while (sx < from.width && pixels[sx] != 0)
                        ++sx;

                    runs.push_back ({ start, sx });
                }
            }

            auto* out = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));

            for (const auto& run : runs)
                for (int x = firstColumns[(size_t) run.first], end = firstColumns[(size_t) run.second]; x < end; ++x)
                    out[x].blend (*reinterpret_cast<const juce::PixelARGB*> (in + columnOffsets[(size_t) x]));
        }
    }

    strokeFrontLine (g, image, w, h);
}

juce::Path FFTGraphView::getFrontLine() const
{
    const juce::ScopedLock sl (imageLock);
    return lines[frontIndex.load()];
}

juce::Image FFTGraphView::getFrontImage() const
{
    const juce::ScopedLock sl (imageLock);
    const auto& image = slots[frontIndex.load()];
    return image.isValid() ? image.createCopy() : juce::Image();
}

bool FFTGraphView::sameAsFront (const juce::Image& image, const juce::Path& line) const
{
    const juce::ScopedLock sl (imageLock);
    const int front = frontIndex.load();
    const auto& shown = slots[front];

    if (! shown.isValid() || shown.getBounds() != image.getBounds() || ! (lines[front] == line))
        return false;

    const juce::Image::BitmapData a (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (shown, juce::Image::BitmapData::readOnly);

    if (a.pixelFormat != b.pixelFormat)
        return false;

    const auto rowBytes = (size_t) a.width * (size_t) a.pixelStride;

    for (int y = 0; y < a.height; ++y)
        if (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), rowBytes) != 0)
            return false;

    return true;
}

//==============================================================================
void FFTGraphView::run()
{
    while (! threadShouldExit() && ! exitRequested.load())
    {
        // A view that is not shown has nothing to render: it sleeps until it
        // is shown again (or told to stop) instead of waking every frame.
        wait (! shown.load() ? -1 : (restsOnSilence() ? silentRestPeriodMs : framePeriodMs));

        if (threadShouldExit() || exitRequested.load())
            return;

        renderFrame();
    }
}

void FFTGraphView::restFrom (juce::uint32 soundFeeds) noexcept
{
    // The count first: whoever sees the view resting compares with it.
    soundFeedsAtRest.store (soundFeeds);
    resting = true;
}

void FFTGraphView::applyPendingSize()
{
    const int version = sizeVersion.load();

    if (version == appliedSizeVersion)
        return;

    appliedSizeVersion = version;

    const int iw = imageWidth, ih = imageHeight;
    const int n = binCountFor (iw);

    trail = juce::Image (juce::Image::ARGB, iw, ih, true);
    bins.assign ((size_t) n, 0.0f);
    held.assign ((size_t) n, 0.0f);
    idleFrames = 0;

    const juce::ScopedLock sl (imageLock);
    for (int i = 0; i < 2; ++i)
    {
        slots[i] = juce::Image (juce::Image::ARGB, iw, ih, true);
        lines[i].clear();
    }

    ++slotVersion;
    publishedVersion.store (slotVersion);
    resting = false;
}

// Long: one analyser frame from the new bins to the trail image, in order
// (take the bins, smooth and scale them, trace the line, fade the trail, hand
// over); the steps share the frame's sizes, levels and path.
void FFTGraphView::renderFrame()
{
    applyPendingSize();

    if (! shown.load())
        return;

    const int w = trail.isValid() ? trail.getWidth() : 0;
    const int h = trail.isValid() ? trail.getHeight() : 0;

    if (w < 20 || h < 20 || bins.empty() || processor == nullptr)
        return;

    // What sound had come before this frame looks: a rest that begins in
    // this frame sleeps until more comes.
    const auto soundFeeds = processor->soundFeedCount.load (std::memory_order_acquire);

    // Audio flows while the feeds go on: their count is timed here.
    const auto now = juce::Time::getMillisecondCounter();
    const auto feeds = processor->feedCount.load (std::memory_order_relaxed);
    if (feeds != seenFeedCount)
    {
        seenFeedCount = feeds;
        feedSeenTime = now;
    }
    bool seen = feeds != 0 && now - feedSeenTime < presenceWindowMs;
    const bool fresh = processor->getNumReadySamples() >= processor->getLength() / 4;

    if (fresh)
    {
        // Counted from here only while the spectrum is quiet (below).
    }
    else
    {
        // Audio flows but not enough of it yet: nothing new to show.
        if (seen)
            return;

        // The audio stopped: keep rendering the last line so that it fades out
        // and the trail greys and dies away, then rest.
        if (idleFrames >= maxIdleFrames)
        {
            restFrom (soundFeeds);
            return;
        }

        ++idleFrames;
    }

    const bool difference = isDifference;
    const int n = (int) bins.size();

    if (fresh)
    {
        const float* values = difference ? processor->getSpectrumDiff (n) : processor->getSpectrum (n, true);

        if (values != nullptr)
            std::copy (values, values + n, bins.begin());

        for (int j = 0; j < n; ++j)
            held[(size_t) j] = holdPeak (bins[(size_t) j], held[(size_t) j], difference);

        // Silence (or what stays within half a pixel of the line's rest) is
        // shown as audio that stopped: the line fades out, then the thread
        // rests and the graph has nothing new to draw.
        const float span = difference ? juce::jmax (1.0f, dbTop.load() - dbBottom.load()) : 8.0f;
        bool quiet = true;
        for (int j = 0; j < n && quiet; ++j)
            quiet = std::isfinite (held[(size_t) j]) && std::abs (held[(size_t) j]) * (float) h / span < 0.5f;

        if (! quiet)
        {
            idleFrames = 0;
            resting = false;
        }
        else
        {
            if (idleFrames >= maxIdleFrames)
            {
                restFrom (soundFeeds);
                return;
            }

            ++idleFrames;
            seen = false;
        }
    }

    buildLine (backLine, held.data(), n, (float) w, (float) h, difference, dbBottom, dbTop);

    const auto bounds = backLine.getBounds();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    float a = alpha;

    if (seen)
    {
        audioSeen = true;
        if (a < alphaMax)
            a = juce::jmin (a + 10.0f, alphaMax);
        a = juce::jmax (a, 0.0f);
    }
    else
    {
        audioSeen = false;
        if (a > 0.0f)
            a = juce::jmax (0.0f, juce::jmin (alphaMax, a - 5.0f));
    }

    alpha = a;

    multiplyAlphas (trail, juce::jmin (fadeBase.load() + 0.1f * random.nextFloat(), 0.98f));

    if (const int drift = w / 200; drift > 0)
        trail.moveImageSection (drift, 0, 0, drift, w - drift, h - drift);

    if (! seen)
        trail.desaturate();

    const float level = a / alphaMax;

    if (level > 0.0f)
    {
        if (const int version = gradientVersion.load(); version != appliedGradientVersion)
        {
            const juce::ScopedLock sl (settingsLock);
            renderGradient = imageGradient;
            appliedGradientVersion = gradientVersion.load();
        }

        juce::Graphics g (trail);
        g.setGradientFill (renderGradient);

        if (difference)
        {
            g.setOpacity (level * 0.1f);
            g.strokePath (backLine, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved));
        }
        else
        {
            g.setOpacity (level * 0.075f);
            g.fillPath (backLine);
        }
    }

    // A frame that looks exactly like the one on screen (silence that never
    // drew anything, or a trail already faded to nothing) is not handed over:
    // the painter has nothing new to show.
    if (sameAsFront (trail, backLine))
        return;

    {
        const juce::ScopedLock sl (imageLock);
        const int back = 1 - frontIndex.load();
        auto& image = slots[back];

        if (image.getBounds() != trail.getBounds())
            image = juce::Image (juce::Image::ARGB, w, h, false);

        // The trail drawn over a cleared slot: a plain copy.
        const juce::Image::BitmapData from (trail, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < h; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) w * (size_t) from.pixelStride);

        lines[back].swapWithPath (backLine);
        frontIndex = back;
        ++slotVersion;
        publishedVersion.store (slotVersion);
    }

    ++framesRendered;
}

//==============================================================================
// Options panel

namespace
{
const char* const rowLabels[] = { "type", "color", "length" };
const char* const buttonTexts[3][3] = { { "Out", "In/Out", "Diff" },
                                        { "Spectrum", "Mono", "Highlight" },
                                        { "S", "M", "L" } };
} // namespace

FFTGraphView::GraphOptions::GraphOptions (FFTProcessor* processorToSet)
    : processor (processorToSet)
{
    const auto icon = makeColourIcon();
    const auto text = findColour (StyleSheet::textColourId);

    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            juce::Button* button = nullptr;

            if (row == 1)
            {
                juce::FillType fill;

                if (column == 0)
                {
                    juce::ColourGradient g (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red.withRotatedHue (1.0f), 10.0f, 0.0f, false);
                    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
                        g.addColour (stop, juce::Colours::red.withRotatedHue (stop));
                    fill = juce::FillType (g);
                }
                else if (column == 1)
                {
                    fill = juce::FillType (text);
                }
                else
                {
                    juce::ColourGradient g (text, 0.0f, 0.0f, text, 10.0f, 0.0f, false);
                    g.addColour (0.5, juce::Colour (255, 165, 0));
                    fill = juce::FillType (g);
                }

                // The current choice shows its icon at full strength, the
                // others dimmed, as the text rows dim their texts.
                juce::DrawablePath image, dimmed;
                image.setPath (icon);
                image.setFill (fill);
                dimmed.setPath (icon);
                fill.setOpacity (unchosenIconOpacity);
                dimmed.setFill (fill);

                auto* drawable = new juce::DrawableButton (buttonTexts[row][column], juce::DrawableButton::ImageFitted);
                drawable->setImages (&dimmed, nullptr, nullptr, nullptr, &image);
                drawable->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::white.withAlpha (0.25f));
                button = drawable;
            }
            else
            {
                button = new juce::TextButton (buttonTexts[row][column]);
            }

            button->setClickingTogglesState (false);
            button->onClick = [this, row, column] { choose (row, column); };
            buttons.add (button);
            addAndMakeVisible (button);
        }
    }

    // Hover and press on the buttons brighten the panel too.
    addMouseListener (this, true);
}

FFTGraphView::GraphOptions::~GraphOptions() = default;

float FFTGraphView::GraphOptions::lengthMsFor (int index) noexcept
{
    switch (index)
    {
        case 0: return 50.0f;
        case 2: return 250.0f;
        default: return 100.0f;
    }
}

juce::Button* FFTGraphView::GraphOptions::getButton (int row, int column) const
{
    if (! juce::isPositiveAndBelow (row, 3) || ! juce::isPositiveAndBelow (column, 3))
        return nullptr;

    return buttons[row * 3 + column];
}

void FFTGraphView::GraphOptions::choose (int row, int value)
{
    if (row == 0 || row == 1)
    {
        (row == 0 ? displayType : colourMode) = value;

        if (onOptionsChanged)
            onOptionsChanged (displayType, colourMode);
    }
    else
    {
        lengthIndex = value;

        // Only this panel's analyser: the others keep the length the graph
        // gave them when it was built.
        if (processor != nullptr)
            processor->setLengthMs (lengthMsFor (value));
    }

    refreshButtons();
}

void FFTGraphView::GraphOptions::refreshButtons()
{
    if (! isReadyToRepaint())
        return;

    const int current[] = { displayType, colourMode, lengthIndex };

    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            getButton (row, column)->setToggleState (column == current[row], juce::dontSendNotification);
}

void FFTGraphView::GraphOptions::visibilityChanged()
{
    // The values may have been set before the panel could show them (the
    // graph reads them from its settings while it is being built).
    if (isVisible())
        refreshButtons();
}

void FFTGraphView::GraphOptions::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float c = (h - 16.0f - 20.0f) / 6.0f;
    const float e = (w - 8.0f) / 3.0f;

    float y = (float) (int) (c + 20.0f);

    for (int row = 0; row < 3; ++row)
    {
        rowTops[(size_t) row] = (int) y;

        for (int column = 0; column < 3; ++column)
            getButton (row, column)->setBounds ((int) (4.0f + (float) column * e), (int) y, (int) e, (int) c);

        y = (float) (int) y + (float) (int) c + c + 4.0f;
    }
}

void FFTGraphView::GraphOptions::paint (juce::Graphics& g)
{
    shiftColours();

    float brightness = 1.0f;
    if (isMouseButtonDown (true))
        brightness = 1.5f;
    else if (isMouseOver (true))
        brightness = 1.3f;

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::panelColourId).withMultipliedBrightness (brightness));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (findColour (StyleSheet::contrastColourId).withMultipliedBrightness (brightness));
    g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 1.0f);

    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text);
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText ("Spectrum", juce::Rectangle<int> (0, 0, getWidth(), 20), juce::Justification::centred, true);

    g.setColour (text.withAlpha (0.7f));
    g.setFont (juce::Font (13.0f, juce::Font::italic));

    for (int row = 0; row < 3; ++row)
        g.drawText (rowLabels[row], juce::Rectangle<int> (0, rowTops[(size_t) row] - 15, getWidth(), 15),
                    juce::Justification::centred, true);
}
