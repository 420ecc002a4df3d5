/*
 * Tests for the wavetable manager: unrendered names fall back to one default sine grid, render
 * requests are queued once per shape, a shape's render can be stopped between frames and levels,
 * and destroying the manager mid-render ends its thread. The rendered tables are then checked for
 * band-limiting at each mip level and for the expected waveform in their frames. Two helpers
 * support these checks: spectrumOf takes the FFT of one 2048-sample frame, and renderAllShapes
 * pumps the message loop until every shape has left the default grid. The last two tests share the
 * singleton from getInstance, so the first of them to run pays for the render.
 */
#include "modulation/WavetableManager.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** Counts change messages of a broadcaster (message thread). */
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** Bins 0..1024 of one 2048-sample frame. */
std::vector<std::complex<float>> spectrumOf (const float* frame)
{
    // Order 11 gives a 2048-point FFT, built once because it is static. The real-only forward
    // transform needs a buffer twice the FFT size. It writes interleaved real and imaginary pairs,
    // so bins 0 to 1024 come from the first 2050 floats.
    static juce::dsp::FFT fft (11);
    std::vector<float> work (4096, 0.0f);
    std::copy (frame, frame + 2048, work.begin());
    fft.performRealOnlyForwardTransform (work.data());
    std::vector<std::complex<float>> bins (1025);
    for (int b = 0; b <= 1024; ++b)
        bins[(size_t) b] = { work[(size_t) (2 * b)], work[(size_t) (2 * b + 1)] };
    return bins;
}

/** Starts the render thread, requests every shape and waits until all are stored. */
bool renderAllShapes (WavetableManager& manager)
{
    manager.startWhenSafe();
    for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
        manager.requestAlgorithm (shape);

    // A table still equal to the default grid has not been stored yet. This waits up to 60 s and
    // returns false on timeout.
    return orvane::test::runMessageLoopUntil ([&]
    {
        for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
            if (manager.isDefaultGrid (manager.getTable (WavetableManager::getAlgorithmName (shape)).get()))
                return false;
        return true;
    }, 60000);
}
} // namespace

TEST (WavetableManager, UnrenderedNamesGetTheDefaultSineTable)
{
    WavetableManager manager;
    EXPECT_EQ (manager.getThreadName(), "WavetableRenderThread");
    EXPECT_FALSE (manager.isThreadRunning());

    // These names include shape indices with no table and an arbitrary string, and all of them
    // must map to the default grid.
    for (auto name : { "ALG_0", "ALG_4", "ALG_99", "anything" })
    {
        SCOPED_TRACE (name);
        const auto grid = manager.getTable (name);
        ASSERT_NE (grid, nullptr);
        EXPECT_TRUE (manager.isDefaultGrid (grid.get()));
        EXPECT_TRUE (grid->ready);
        EXPECT_EQ (grid->width, 2048);
        EXPECT_EQ (grid->frames, 1);
        // One frame of 2048 samples times 11 mip levels.
        ASSERT_EQ (grid->data.size(), 2048u * 11u);

        // A stride of 97 spot-checks one full sine period across the frame.
        for (int i = 0; i < 2048; i += 97)
            EXPECT_NEAR (grid->getFrame (0, 0)[i], std::sin (i / 2048.0 * 2.0 * pi), 1.0e-6) << i;
        for (int level = 1; level < 11; ++level)
            EXPECT_TRUE (std::equal (grid->getFrame (0, 0), grid->getFrame (0, 0) + 2048, grid->getFrame (0, level)));
    }

    std::shared_ptr<WavetableGrid> viaAudioLookup;
    // A lookup by shape index succeeds even before rendering, and it hands out the default grid
    // object itself, not a copy.
    EXPECT_TRUE (manager.tryGetTable (4, viaAudioLookup));
    EXPECT_EQ (viaAudioLookup, manager.getDefaultGrid());
}

TEST (WavetableManager, EachMissingTableIsQueuedOnce)
{
    WavetableManager manager; // thread never started: jobs stay queued

    manager.requestAlgorithm (4);
    manager.requestAlgorithm (4);
    manager.addJob ({ "ALG_4", 4 });
    manager.requestAlgorithmNonBlocking (4);
    // Four requests for shape 4, made through three entry points, collapse into one job. Without a
    // running thread, nothing takes jobs off the queue.
    EXPECT_EQ (manager.getNumPendingJobs(), 1);

    manager.requestAlgorithm (3);
    manager.requestAlgorithmNonBlocking (2);
    manager.requestAlgorithmNonBlocking (2);
    EXPECT_EQ (manager.getNumPendingJobs(), 3);

    // Shapes without a table are not queued.
    for (int shape : { -1, 6, 1000 })
    {
        // -1 and values from 6 up lie outside the shapes requested elsewhere, and none of them
        // adds a job.
        manager.requestAlgorithm (shape);
        manager.requestAlgorithmNonBlocking (shape);
    }
    EXPECT_EQ (manager.getNumPendingJobs(), 3);
}

TEST (WavetableManager, ARequestDuringTheRenderDoesNotRenderTheTableAgain)
{
    WavetableManager manager;
    ChangeCounter changes;
    manager.addChangeListener (&changes);

    manager.startWhenSafe();
    manager.requestAlgorithm (4);
    // The pending count reaches zero as soon as the thread takes the job, which can be before the
    // table is stored.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return manager.getNumPendingJobs() == 0; }, 10000));

    // The job is being rendered (or has just finished): asking again queues nothing.
    manager.requestAlgorithm (4);
    manager.requestAlgorithmNonBlocking (4);
    EXPECT_EQ (manager.getNumPendingJobs(), 0);

    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return changes.count > 0; }, 30000));
    EXPECT_FALSE (manager.isDefaultGrid (manager.getTable ("ALG_4").get()));

    // Give a wrongly queued second render time to finish and announce itself.
    orvane::test::runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_EQ (manager.getNumPendingJobs(), 0);
    // Exactly one change message means the table was rendered only once.
    EXPECT_EQ (changes.count, 1);
    manager.removeChangeListener (&changes);
}

TEST (WavetableManager, RenderingStopsAtTheNextFrameOrLevelBoundary)
{
    struct Case { int allowedChecks; int framesRenderedAtLevel0; int levelsComplete; };
    // The stop condition is asked before each level-0 frame (65 times), then
    // before each level and each of its frames.
    const Case cases[] = {
        { 0, 0, 0 },
        { 10, 10, 0 },
        { 65 + 1 + 65, 65, 2 },  // level 0 and level 1 done, stops before level 2
        { 65 + 1 + 20, 65, 1 },  // stops inside level 1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.allowedChecks);
        int checks = 0;
        WavetableGrid grid;
        // The stop callback returns false allowedChecks times and then true. For allowedChecks 86
        // (65 + 1 + 20), level 0 finishes, level 1 starts, and rendering stops after 20 of its
        // frames, so frame 64 of level 1 stays silent.
        const bool complete = WavetableManager::renderShape (grid, 4, [&] { return ++checks > c.allowedChecks; });
        EXPECT_FALSE (complete);
        EXPECT_EQ (checks, c.allowedChecks + 1);
        ASSERT_EQ (grid.width, 2048);
        ASSERT_EQ (grid.frames, 65);

        auto isSilent = [&] (int frame, int level)
        {
            const float* f = grid.getFrame (frame, level);
            return std::all_of (f, f + 2048, [] (float v) { return v == 0.0f; });
        };

        for (int frame = 0; frame < 65; ++frame)
            EXPECT_EQ (isSilent (frame, 0), frame >= c.framesRenderedAtLevel0) << frame;
        for (int level = 1; level < 11; ++level)
            EXPECT_EQ (isSilent (64, level), level >= c.levelsComplete) << level;
    }

    int checks = 0;
    WavetableGrid grid;
    EXPECT_TRUE (WavetableManager::renderShape (grid, 0, [&] { ++checks; return false; }));
    // A full render asks 65 times for level 0, then once per level plus 65 per frame for levels 1
    // to 10: 65 + 10 × 66 = 725.
    EXPECT_EQ (checks, 65 + 10 * 66);
}

TEST (WavetableManager, DestroyingTheManagerWhileItRendersEndsTheThread)
{
    auto manager = std::make_unique<WavetableManager>();
    manager->startWhenSafe();
    for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
        manager->requestAlgorithm (shape);

    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return manager->isThreadRunning(); }, 10000));
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return manager->getNumPendingJobs() < 6; }, 10000));

    // At this point at least one job has been taken off the queue, so the thread is likely
    // mid-render when the destructor runs.
    manager.reset(); // must return without a forced kill and without crashing
    SUCCEED();
}

TEST (WavetableManager, RenderedTablesAreBandLimitedAtEveryFrameAndLevel)
{
    auto manager = WavetableManager::getInstance();
    ASSERT_EQ (manager, WavetableManager::getInstance());
    ASSERT_TRUE (renderAllShapes (*manager));

    for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
    {
        SCOPED_TRACE ("shape " + std::to_string (shape));
        const auto grid = manager->getTable (WavetableManager::getAlgorithmName (shape));
        ASSERT_TRUE (grid->ready);
        ASSERT_EQ (grid->width, 2048);
        ASSERT_EQ (grid->frames, 65);
        ASSERT_EQ (grid->data.size(), 2048u * 65u * 11u);

        for (int frame = 0; frame < 65; ++frame)
        {
            const auto level0 = spectrumOf (grid->getFrame (frame, 0));
            float peak = 0.0f;
            for (const auto& bin : level0)
                peak = std::max (peak, std::abs (bin));
            // Requiring a real peak keeps a silent frame from passing the relative tolerances
            // below.
            ASSERT_GT (peak, 10.0f) << "frame " << frame << " is (nearly) silent";

            // Level 0: no DC, no Nyquist.
            EXPECT_LT (std::abs (level0[0]), peak * 1.0e-4f) << frame;
            EXPECT_LT (std::abs (level0[1024]), peak * 1.0e-4f) << frame;

            for (int level = 1; level < 11; ++level)
            {
                const auto spectrum = spectrumOf (grid->getFrame (frame, level));
                // The cutoff halves with each level: 512 at level 1 and 1 at level 10. The fade is
                // half the cutoff, clamped to 4 to 64, so level 1 fades over 64 bins and level 10
                // over 4.
                const int cutoff = 1024 >> level;
                const int fade = juce::jlimit (4, 64, cutoff / 2);
                const float tolerance = peak * 1.0e-4f;

                float worstAboveLimit = 0.0f;
                for (int bin = 1; bin <= 1024; ++bin)
                {
                    if (bin >= cutoff + fade)
                    {
                        worstAboveLimit = std::max (worstAboveLimit, std::abs (spectrum[(size_t) bin]));
                        continue;
                    }
                    // The gain is a raised cosine, 1 at the cutoff and 0 at cutoff + fade. At
                    // level 10 (cutoff 1, fade 4), bins 2, 3 and 4 get 0.854, 0.5 and 0.146, and
                    // bin 5 counts as above the limit.
                    const float gain = bin <= cutoff ? 1.0f
                                                     : (float) ((std::cos ((bin - cutoff) * pi / fade) + 1.0) / 2.0);
                    ASSERT_LT (std::abs (spectrum[(size_t) bin] - level0[(size_t) bin] * gain), tolerance)
                        << "frame " << frame << " level " << level << " bin " << bin;
                }
                // At least 60 dB down above the level's limit.
                ASSERT_LT (worstAboveLimit, peak * 1.0e-3f) << "frame " << frame << " level " << level;
            }
        }
    }
}

TEST (WavetableManager, FramesHoldTheShapeAtTheirSkew)
{
    auto manager = WavetableManager::getInstance();
    ASSERT_TRUE (renderAllShapes (*manager));

    // Sine frames follow sin(t + k cos t) with k = frame / 32 - 1, less its
    // mean (the DC that the distortion adds is removed).
    const auto sine = manager->getTable ("ALG_0");
    for (int frame : { 0, 16, 32, 48, 64 })
    {
        // k runs from -1 at frame 0 to +1 at frame 64. Frame 32 gives k = 0, a plain sine.
        const double k = frame / 32.0 - 1.0;
        std::vector<double> target (2048);
        double mean = 0.0;
        for (int j = 0; j < 2048; ++j)
        {
            const double t = j / 2048.0 * 2.0 * pi;
            target[(size_t) j] = std::sin (t + k * std::cos (t));
            // The mean is removed from the target, as the rendered frames carry no DC.
            mean += target[(size_t) j] / 2048.0;
        }
        for (int j = 0; j < 2048; j += 31)
            EXPECT_NEAR (sine->getFrame (frame, 0)[j], target[(size_t) j] - mean, 2.0e-3) << frame << "/" << j;
    }

    struct Point { int shape; int sample; float expected; float tolerance; };
    const Point points[] = {
        { 4, 512, 1.0f, 0.02f },   { 4, 1536, -1.0f, 0.02f },  // square: +1 then -1
        { 3, 0, 0.0f, 0.01f },     { 3, 512, 1.0f, 0.01f },  { 3, 1536, -1.0f, 0.01f }, // triangle peaks at pi/2
        { 2, 0, 0.0f, 0.02f },     { 2, 512, 0.5f, 0.02f },  { 2, 1536, -0.5f, 0.02f }, // saw up
        { 1, 512, -0.5f, 0.02f },  { 1, 1536, 0.5f, 0.02f },                             // saw down
    };
    for (const auto& p : points)
    {
        const auto grid = manager->getTable (WavetableManager::getAlgorithmName (p.shape));
        // Frame 32 is the middle of the skew range, and samples 512 and 1536 sit at a quarter and
        // three quarters of the period.
        EXPECT_NEAR (grid->getFrame (32, 0)[p.sample], p.expected, p.tolerance) << "shape " << p.shape << " sample " << p.sample;
    }

    // Level 10 of the saw: the fundamental, harmonics 2 to 4 faded by 0.854,
    // 0.5 and 0.146 (on top of the saw's 1/n), nothing above.
    const auto saw = spectrumOf (manager->getTable ("ALG_2")->getFrame (32, 10));
    const float fundamental = std::abs (saw[1]);
    // An unscaled 2048-point FFT gives a sine's amplitude times 1024, so this expects a
    // fundamental of amplitude 2/π.
    EXPECT_NEAR (fundamental, 2.0f / (float) pi * 1024.0f, 2.0f);
    // Each ratio is the fade gain from above divided by the harmonic number, since the saw's
    // harmonics fall as 1/n.
    EXPECT_NEAR (std::abs (saw[2]) / fundamental, 0.8536f / 2.0f, 2.0e-3f);
    EXPECT_NEAR (std::abs (saw[3]) / fundamental, 0.5f / 3.0f, 2.0e-3f);
    EXPECT_NEAR (std::abs (saw[4]) / fundamental, 0.1464f / 4.0f, 2.0e-3f);
    for (int bin = 5; bin <= 1024; ++bin)
        ASSERT_LT (std::abs (saw[(size_t) bin]), fundamental * 1.0e-5f) << bin;

    // Noise frames are random values of -1..1 (band-limited, so a little beyond).
    const auto noise = manager->getTable ("ALG_5");
    float noisePeak = 0.0f;
    for (int j = 0; j < 2048; ++j)
        noisePeak = std::max (noisePeak, std::abs (noise->getFrame (32, 0)[j]));
    // Band-limiting can push samples slightly past ±1, so the upper bound is 2 rather than 1.
    EXPECT_GT (noisePeak, 0.5f);
    EXPECT_LT (noisePeak, 2.0f);
}
