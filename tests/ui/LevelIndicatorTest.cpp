// The level meter: a sine through the EQ on an audio thread of its own, the
// peak marker's rise and fall, the red tint, and the gain bar over it.

#include "ControlTestSupport.h"

#include "core/ChannelStrip.h"
#include "eq/OrvaneEQAP.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/KW_Slider.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace controltest;
using orvane::test::haveWindowSystem;
using orvane::test::runMessageLoopUntil;

float proportionOf (float level, const AudioLevelIndicator& meter)
{
    const auto db = 20.0f * std::log10 (level);
    return juce::jlimit (0.0f, 1.0f, (db - meter.getMinDb()) / (meter.getMaxDb() - meter.getMinDb()));
}

TEST (LevelIndicator, ShowsTheLevelOfASineThroughTheEqOnAnotherThread)
{
    if (! haveWindowSystem())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    EditorShowing showing;
    std::unique_ptr<OrvaneEQAP> eq (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
    eq->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! eq->isLoading(); }, 10000));

    AudioLevelIndicator meter (&eq->outputStrip, {});
    meter.setSize (40, 200);
    orvane::test::TestWindow window (meter);
    ASSERT_TRUE (window.waitUntilShowing());
    EXPECT_EQ (meter.getName(), "Volume");
    EXPECT_EQ (meter.getMinDb(), -80.0f);
    EXPECT_EQ (meter.getMaxDb(), 6.0f);

    // The audio thread plays a sine at -12 dBFS and measures what leaves the
    // processor, block by block; the message thread only watches the meter.
    std::atomic<bool> running { true };
    std::atomic<float> measuredRms { 0.0f };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (running)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto x = 0.25f * (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * 1000.0 / 48000.0;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            eq->processBlock (buffer, midi);
            measuredRms = buffer.getRMSLevel (0, 0, 512);
        }
    });

    const auto close = [&]
    {
        const auto expected = proportionOf (measuredRms.load(), meter);
        return measuredRms.load() > 0.0f && std::abs (meter.getShownRms (0) - expected) < 0.02f
               && std::abs (meter.getShownRms (1) - expected) < 0.02f;
    };
    const bool shown = runMessageLoopUntil (close, 20000);
    const auto shot = orvane::test::saveSnapshot (meter, "level-meter-sine");
    running = false;
    audio.join();

    ASSERT_TRUE (shown) << meter.getShownRms (0) << " vs " << proportionOf (measuredRms.load(), meter);
    EXPECT_NEAR (meter.getShownRms (0), proportionOf (0.25f / std::sqrt (2.0f), meter), 0.05f)
        << "about -15 dB RMS through a flat EQ";

    // The bar reaches the level's height in the picture; above the peak
    // marker (3 dB higher for a sine) nothing is drawn.
    const int top = juce::roundToInt ((1.0f - meter.getShownRms (0)) * 200.0f);
    const int marker = juce::roundToInt ((1.0f - meter.getPeakHold (0)) * 200.0f);
    EXPECT_LT (marker, top);
    EXPECT_NE (shot.getPixelAt (10, top + 4), shot.getPixelAt (10, 2));
    EXPECT_EQ (shot.getPixelAt (10, marker - 3), shot.getPixelAt (10, 2));
    eq->releaseResources();
}

class PeakMarker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveWindowSystem())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        strip.prepare (48000.0, 512);
        meter = std::make_unique<AudioLevelIndicator> (&strip, "Out");
        meter->setSize (40, 200);
        window = std::make_unique<orvane::test::TestWindow> (*meter);
        ASSERT_TRUE (window->waitUntilShowing());

        // Only the paints of this test: no paced repaints.
        meter->setEnabled (false);
        paint(); // the first read starts the meters
    }

    void feed (float level)
    {
        juce::AudioBuffer<float> buffer (2, 4096);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, 4096);
        strip.process (buffer);
    }

    juce::Image paint() { return meter->createComponentSnapshot (meter->getLocalBounds(), true, 1.0f); }

    EditorShowing showing;
    ChannelStrip strip { "out" };
    std::unique_ptr<AudioLevelIndicator> meter;
    std::unique_ptr<orvane::test::TestWindow> window;
};

TEST_F (PeakMarker, AsksForAFrameOnlyWhileTheLevelsOrTheMarkerMove)
{
    feed (1.0f);
    EXPECT_TRUE (meter->hasNewFrame());
    paint();
    EXPECT_FALSE (meter->hasNewFrame()); // the same levels: the same picture

    // Silence: the marker sinks, frame after frame, until it rests on the
    // floor; then nothing is asked for.
    feed (0.0f);
    int paints = 0;
    for (; paints < 2000 && meter->hasNewFrame(); ++paints)
        paint();
    EXPECT_GT (paints, 5);
    EXPECT_LT (paints, 2000);
    EXPECT_EQ (meter->getPeakHold (0), 0.0f);
    EXPECT_EQ (meter->getPeakHold (1), 0.0f);
    EXPECT_FALSE (meter->hasNewFrame());

    feed (0.25f);
    EXPECT_TRUE (meter->hasNewFrame());
}

TEST_F (PeakMarker, JumpsUpAtOnceThenSinksFivePercentPerPaint)
{
    feed (1.0f);
    paint();
    const auto top = proportionOf (1.0f, *meter);
    EXPECT_NEAR (meter->getPeakHold (0), top, 0.01f);
    EXPECT_NEAR (meter->getPeakHold (1), top, 0.01f);

    // Silence: no bar, and the marker sinks by 5 % of the remaining distance.
    feed (0.0f);
    float expected = meter->getPeakHold (0);
    for (int i = 0; i < 5; ++i)
    {
        paint();
        expected *= 0.95f;
        EXPECT_NEAR (meter->getPeakHold (0), expected, 1.0e-4f) << i;
    }
    EXPECT_EQ (meter->getShownRms (0), 0.0f);
}

TEST_F (PeakMarker, PeaksNearTheTopTintTheBarRed)
{
    feed (0.1f); // -20 dB: below 0.85 of the scale
    const auto calm = paint();
    feed (1.0f); // 0 dB: above it
    const auto loud = paint();
    orvane::test::savePng (loud, "level-meter-loud");

    // Both bars cover the bottom rows; the loud one is redder there.
    const auto calmBottom = calm.getPixelAt (10, 195), loudBottom = loud.getPixelAt (10, 195);
    EXPECT_GT ((int) loudBottom.getRed() - (int) loudBottom.getGreen(), (int) calmBottom.getRed() - (int) calmBottom.getGreen());
}

TEST_F (PeakMarker, SmallMetersHideTheirBarButStillMeter)
{
    for (auto [w, h, visible] : { std::tuple<int, int, bool> { 40, 200, true }, { 10, 200, false }, { 20, 30, false }, { 11, 31, true } })
    {
        meter->setSize (w, h);
        EXPECT_EQ (meter->getSlider().isVisible(), visible) << w << " x " << h;
    }

    meter->setSize (10, 200);
    feed (0.5f);
    paint();
    EXPECT_GT (meter->getShownRms (0), 0.5f);
}

TEST_F (PeakMarker, TheGainBarResetsToZeroDecibels)
{
    auto& volume = strip.volume;
    EXPECT_EQ (meter->getSlider().getParameter(), &volume);
    EXPECT_EQ (meter->getSlider().style, 1);

    // 0 dB is the default: 80 / 86 of the -80..6 dB range, and what a host's
    // reset gives on the skewed range.
    const auto& set = volume.getValueObject()->getActiveSet();
    EXPECT_NEAR (set.defaultValue, 80.0f / 86.0f, 1.0e-6f);
    EXPECT_NEAR (volume.getMaxRange().convertFrom0to1 (volume.getDefaultValue()), 0.0f, 1.0e-3f);

    // Rebound to another gain without taking its range: the scale stays.
    MidiParam postGain ("Post Gain", juce::NormalisableRange<float> (-12.0f, 12.0f));
    meter->setParameter (&postGain, false);
    EXPECT_EQ (meter->getMinDb(), -80.0f);
    EXPECT_EQ (meter->getMaxDb(), 6.0f);
    EXPECT_EQ (meter->getSlider().getParameter(), &postGain);
    EXPECT_EQ (meter->getSlider().getName(), "Out");
    EXPECT_NEAR (postGain.getMaxRange().convertFrom0to1 (postGain.getDefaultValue()), 0.0f, 1.0e-5f);
    meter->setParameter (&volume, true);
}
} // namespace
