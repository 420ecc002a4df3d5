// The spectrum view: its size rules, peak hold and line, and its render
// thread fading the spectrum in and out on a real analyser fed by another
// thread.

#include "EditorTestSupport.h"

#include "eq/FFTProcessor.h"
#include "eq_editor/FFTGraphView.h"
#include "services/MySharedData.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using namespace orvane::test;

TEST (FFTGraphView, ImagesAreHalfTheViewAndBinsFollowTheImageWidth)
{
    struct Case { int view, image, bins; };
    // The table expects the image side to be half the view, kept within 20 and 1024 (30 gives 20,
    // 4000 gives 1024), and the bin count to equal that side, kept within 128 and 512 (20 gives
    // 128, 750 gives 512).
    const Case cases[] = { { 30, 20, 128 }, { 300, 150, 150 }, { 800, 400, 400 }, { 1500, 750, 512 }, { 4000, 1024, 512 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (FFTGraphView::imageSideFor (c.view), c.image) << c.view;
        // The bin count is taken from the image side, not from the view width, so a 4000 view maps
        // through 1024 to 512 bins.
        EXPECT_EQ (FFTGraphView::binCountFor (FFTGraphView::imageSideFor (c.view)), c.bins) << c.view;
    }

    FFTProcessor analyser;
    FFTGraphView view (&analyser);
    // Width and height are clamped alike: 4000 wide gives a 1024 image and 30 high gives 20, while
    // the component itself keeps the full 4000 width.
    view.setImageSize (4000, 30);
    EXPECT_EQ (view.getImageWidth(), 1024);
    EXPECT_EQ (view.getImageHeight(), 20);
    EXPECT_EQ (view.getWidth(), 4000);
}

TEST (FFTGraphView, PeaksAreHeldAndFallBackByAQuarterPerFrame)
{
    // In difference mode the held value is signed and decays toward 0 from either side; otherwise
    // it is a plain level floored at 0.
    struct Case { float value, held; bool difference; float expected; };
    const Case cases[] = {
        { 2.0f, 1.0f, false, 2.0f },    // higher: taken at once
        { 0.5f, 1.0f, false, 0.75f },   // lower: falls by 0.25
        { -3.0f, 0.1f, false, 0.0f },   // never below 0
        { -1.0f, 6.0f, true, 5.75f },   // difference: +6 outweighs -1 and decays toward 0
        { 0.05f, -0.1f, true, 0.0f },   // ... without crossing it
        { -7.0f, 6.0f, true, -7.0f },   // a larger magnitude of either sign is taken
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (FFTGraphView::holdPeak (c.value, c.held, c.difference), c.expected)
            << c.value << " over " << c.held << (c.difference ? " (difference)" : "");

    // +6, then -1 every frame: 24 frames down to 0, and it stays there.
    float held = FFTGraphView::holdPeak (6.0f, 0.0f, true);
    // Thirty frames leave six beyond the 24 steps of 0.25 that bring 6 down to 0, so the check
    // also shows the held value stays at 0 rather than crossing it.
    for (int frame = 0; frame < 30; ++frame)
        held = FFTGraphView::holdPeak (-0.0f, held, true);
    EXPECT_FLOAT_EQ (held, 0.0f);
}

TEST (FFTGraphView, TheLineSkipsInfiniteBinsAndMapsLevels)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { 4.0f, inf, 0.0f, 8.0f };
    juce::Path line;

    // Four bins over 400 px put bin i at x = 100 i, with h = 100: bin 2 at 0 lands at 0.99 h = 99,
    // and bin 3 at 8 at -0.01 h = -1, just above the top edge.
    FFTGraphView::buildLine (line, values, 4, 400.0f, 100.0f, false, -24.0f, 24.0f);

    juce::Array<juce::Point<float>> points;
    // Only lineTo elements are collected, so the subpath's starting point and any closing element
    // are left out of the comparison.
    for (juce::Path::Iterator it (line); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            points.add ({ it.x1, it.y1 });

    // (0.99 - v / 8) h per bin; bin 1 left out; closed down to the bottom right.
    const juce::Point<float> expected[] = { { 0.0f, 49.0f }, { 0.0f, 49.0f }, { 200.0f, 99.0f }, { 300.0f, -1.0f }, { 400.0f, 100.0f } };
    // Five points are expected: the first bin's point twice, the two other finite bins, and the
    // bottom-right corner (400, 100).
    ASSERT_EQ (points.size(), (int) std::size (expected));
    for (int i = 0; i < points.size(); ++i)
    {
        EXPECT_NEAR (points[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR (points[i].y, expected[i].y, 1e-3f) << i;
    }

    // A difference view maps dB onto its level range.
    const float db[] = { 0.0f, 24.0f, -24.0f };
    // In difference mode a level maps as y = h (1 - (dB + 24) / 48): 0 dB gives 50, +24 gives 0
    // and -24 gives 100.
    FFTGraphView::buildLine (line, db, 3, 300.0f, 100.0f, true, -24.0f, 24.0f);
    points.clear();
    for (juce::Path::Iterator it (line); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            points.add ({ it.x1, it.y1 });
    // The three bins sit at indices 1 to 3 of the five points, the same layout as the first line.
    ASSERT_EQ (points.size(), 5);
    EXPECT_FLOAT_EQ (points[1].y, 50.0f);
    EXPECT_FLOAT_EQ (points[2].y, 0.0f);
    EXPECT_FLOAT_EQ (points[3].y, 100.0f);
}

/** Pixels of `image` that show (alpha above 0), and how many of them carry
    colour (premultiplied channels not equal: not grey). */
struct PixelCounts { int visible = 0, coloured = 0; };

// Reads through read-only bitmap data and treats each pixel as PixelARGB, so the image passed in
// must be in ARGB format.
PixelCounts countPixels (const juce::Image& image)
{
    PixelCounts counts;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            if (p->getAlpha() == 0)
                continue;

            ++counts.visible;
            // Channels within 1 of each other still count as grey, so rounding in a premultiplied
            // grey pixel is not taken for colour.
            if (std::abs ((int) p->getRed() - (int) p->getGreen()) > 1 || std::abs ((int) p->getGreen() - (int) p->getBlue()) > 1)
                ++counts.coloured;
        }

    return counts;
}

TEST (FFTGraphView, FadesInWithAudioAndFadesOutGreyWhenItStops)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (48000.0, 512);

    FFTGraphView view (&analyser);
    view.setImageSize (400, 200);
    view.setGradient (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::cyan, 1.0f, 0.0f, false));

    std::atomic<bool> feeding { true };
    // The phase index k * 512 + i carries the sine on across blocks; a 5 ms pause per block of
    // about 10.7 ms of audio feeds faster than real time.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; feeding.load(); ++k)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * std::sin (0.13f * (float) (k * 512 + i)));
            analyser.processAudio (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // Started from the message loop; fades in to full within ten frames of audio.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isThreadRunning(); }, 5000));
    // Alpha reaching alphaMax shows the fade-in has completed; isAudioSeen then confirms the view
    // took the analyser's output as sound.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.getAlpha() >= FFTGraphView::alphaMax; }, 10000));
    EXPECT_TRUE (view.isAudioSeen());

    const auto playing = countPixels (view.getFrontImage());
    EXPECT_GT (playing.visible, 1000);
    // With an orange-to-cyan gradient the trail carries colour, so more than half the visible
    // pixels must differ across channels.
    EXPECT_GT (playing.coloured, playing.visible / 2) << "the trail is coloured while audio plays";
    savePng (view.getFrontImage(), "spectrum_view_playing");

    // Audio stops: the spectrum fades out and the trail turns grey.
    feeding = false;
    // The feeding thread is joined before the fade-out is awaited, so no block arrives after the
    // flag is cleared and no call on the analyser outlives it.
    audio.join();

    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.getAlpha() <= 0.0f; }, 10000));
    EXPECT_FALSE (view.isAudioSeen());
    const int frames = view.getFramesRendered();
    // Two more frames after alpha reaches 0 let the front image catch up with the faded state
    // before its pixels are counted.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.getFramesRendered() >= frames + 2; }, 5000));

    const auto faded = view.getFrontImage();
    savePng (faded, "spectrum_view_stopped");
    const auto stopped = countPixels (faded);
    // Every visible pixel must be grey by now: what remains of the trail has lost its gradient
    // colours.
    EXPECT_EQ (stopped.coloured, 0);
    EXPECT_GT (stopped.visible, 0) << "the trail is still fading, not gone at once";
}
TEST (FFTGraphView, TheTrailFadesAsMultiplyAllAlphasDoes)
{
    juce::Random random (3);
    juce::Image trail (juce::Image::ARGB, 37, 11, true);
    {
        const juce::Image::BitmapData data (trail, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
            {
                // About a third of the pixels are fully transparent; the rest get a random alpha.
                const auto a = (juce::uint8) (random.nextInt (3) == 0 ? 0 : random.nextInt (256));
                // Each colour channel is drawn from 0 to a, so every pixel is a valid
                // premultiplied value with no channel above its alpha.
                const auto c = [&] { return (juce::uint8) (a == 0 ? 0 : random.nextInt (a + 1)); };
                reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y))[x].setARGB (a, c(), c(), c());
            }
    }

    // The amounts include both ends, 0 and 1, and values near 1 where rounding differences would
    // show first.
    for (float amount : { 0.0f, 0.5f, 0.93f, 0.98f, 1.0f })
    {
        auto expected = trail.createCopy();
        expected.multiplyAllAlphas (amount);
        auto faded = trail.createCopy();
        FFTGraphView::multiplyAlphas (faded, amount);

        for (int y = 0; y < trail.getHeight(); ++y)
            for (int x = 0; x < trail.getWidth(); ++x)
                ASSERT_EQ (faded.getPixelAt (x, y), expected.getPixelAt (x, y)) << amount << " @ " << x << ", " << y;
    }
}

TEST (FFTGraphView, DrawingStraightIntoTheGraphsImageMatchesPaint)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (48000.0, 512);

    FFTGraphView view (&analyser);
    view.setImageSize (301, 157); // odd sizes: uneven nearest-pixel steps
    view.setGradient (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::cyan, 1.0f, 0.0f, false));

    std::atomic<bool> feeding { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; feeding.load(); ++k)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * std::sin (0.13f * (float) (k * 512 + i)));
            analyser.processAudio (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isThreadRunning(); }, 5000));
    // More than ten frames as well as full alpha, so the trail has built up before the two paint
    // paths are compared.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.getAlpha() >= FFTGraphView::alphaMax && view.getFramesRendered() > 10; }, 10000));
    feeding = false;
    audio.join();

    // The front frame stays put once the thread has stopped.
    view.requestStop();
    // Stopping waits up to 2000 ms for the render thread, so both paints below read one unchanging
    // front frame.
    view.stopThread (2000);

    // Both paths draw over the same opaque background at the view's image size, so any pixel they
    // blend differently shows up.
    juce::Image base (juce::Image::ARGB, 301, 157, false);
    base.clear (base.getBounds(), juce::Colour (0xff203040));
    auto painted = base.createCopy();
    auto direct = base.createCopy();
    {
        juce::Graphics g (painted);
        view.paint (g);
    }
    {
        juce::Graphics g (direct);
        view.paintOver (direct, g);
    }

    // differing counts pixels where paintOver and paint disagree; changed counts pixels that paint
    // altered, so an empty drawing cannot pass by matching nothing.
    int differing = 0, changed = 0;
    for (int y = 0; y < base.getHeight(); ++y)
        for (int x = 0; x < base.getWidth(); ++x)
        {
            differing += direct.getPixelAt (x, y) != painted.getPixelAt (x, y) ? 1 : 0;
            changed += painted.getPixelAt (x, y) != base.getPixelAt (x, y) ? 1 : 0;
        }

    EXPECT_GT (changed, 500) << "the spectrum was drawn";
    EXPECT_EQ (differing, 0);
}
} // namespace

TEST (FFTGraphView, SilenceThatKeepsFlowingFadesOutAndRestsUntilSoundComesBack)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (48000.0, 512);

    FFTGraphView view (&analyser);
    view.setImageSize (400, 200);

    // The amplitude is atomic so the test can switch the running feeder between sound and digital
    // silence.
    std::atomic<float> amplitude { 0.5f };
    std::atomic<bool> feeding { true };
    // Counts processed blocks, so the test can wait for an amount of audio rather than a time.
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; feeding.load(); ++k)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, amplitude.load() * std::sin (0.13f * (float) (k * 512 + i)));
            analyser.processAudio (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isThreadRunning(); }, 5000));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.getAlpha() >= FFTGraphView::alphaMax; }, 10000));
    EXPECT_FALSE (view.isResting());

    // Digital silence keeps arriving: shown as stopped audio, then no new frames.
    amplitude = 0.0f;
    // Up to 30 s to rest; once resting, the alpha must already be exactly 0.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.isResting(); }, 30000));
    EXPECT_EQ (view.getAlpha(), 0.0f);
    // The slot version read at rest must survive 100 more blocks of silence, showing that no frame
    // reaches the painter meanwhile.
    const int version = view.getSlotVersion();
    const int blocksThen = blocks.load();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return blocks.load() >= blocksThen + 100; }, 30000));
    EXPECT_TRUE (view.isResting());
    EXPECT_EQ (view.getSlotVersion(), version);

    // Sound again: frames come and the line fades in.
    amplitude = 0.5f;
    // All three must hold at once: the view leaves rest, hands over a newer frame and fades back
    // to full alpha.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! view.isResting() && view.getSlotVersion() > version
                                                   && view.getAlpha() >= FFTGraphView::alphaMax; }, 10000));

    feeding = false;
    audio.join();
}

// A standalone application with nothing playing feeds its analyser digital
// silence from the moment it starts: the frames the thread renders then all
// look the same, and the painter must not be handed one after the first, or
// the graph repaints for nothing until the thread rests.
TEST (FFTGraphView, SilenceFromTheStartHandsThePainterNoFramesAfterTheFirst)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (48000.0, 512);

    FFTGraphView view (&analyser);
    view.setImageSize (400, 200);

    std::atomic<bool> feeding { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        // Cleared once and never written again, so every block sent is digital silence from the
        // first.
        buffer.clear();
        juce::MidiBuffer midi;
        while (feeding.load())
        {
            analyser.processAudio (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.isThreadRunning(); }, 5000));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.isResting(); }, 30000));
    // Rendered frames are counted, not only handed ones: at most one is rendered before the view
    // rests.
    EXPECT_LE (view.getFramesRendered(), 1);
    // The new size once and the first frame.
    EXPECT_LE (view.getSlotVersion(), 2);

    feeding = false;
    audio.join();
}
