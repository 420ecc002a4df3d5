#include "modulation/MinBlepTables.h"
#include "modulation/WaveGenerator.h"

#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** The process-wide manager with every shape rendered. */
std::shared_ptr<WavetableManager> renderedManager()
{
    auto manager = WavetableManager::getInstance();
    manager->startWhenSafe();
    for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
        manager->requestAlgorithm (shape);

    const bool ready = orvane::test::runMessageLoopUntil ([&]
    {
        for (int shape = 0; shape < WavetableManager::numShapes; ++shape)
            if (manager->isDefaultGrid (manager->getTable (WavetableManager::getAlgorithmName (shape)).get()))
                return false;
        return true;
    }, 60000);
    EXPECT_TRUE (ready);
    return manager;
}

bool isRenderedTable (const WavetableManager& manager, const std::shared_ptr<WavetableGrid>& grid)
{
    return grid != nullptr && grid->ready && ! manager.isDefaultGrid (grid.get()) && grid->frames == 65;
}
} // namespace

TEST (WaveGenerator, AnalyticShapesWhenThereIsNoTable)
{
    struct Case { int type; float skew; float angle; float ratio; float expected; };
    const Case cases[] = {
        { 4, 0.0f, 0.0f, 2.0f, 1.0f },
        { 4, 0.0f, pi - 1.0e-3f, 2.0f, 1.0f },
        { 4, 0.0f, pi, 2.0f, -1.0f },
        { 4, 0.0f, twoPi - 1.0e-3f, 2.0f, -1.0f },
        { 4, 0.0f, -0.1f, 2.0f, -1.0f },                  // negative angles wrap
        { 4, 0.0f, twoPi + 0.5f, 2.0f, 1.0f },            // and so do large ones
        { 4, 0.5f, 3.3f, 2.0f, 1.0f },                    // 3.3 + 0.5 cos 3.3 = 2.806 < pi
        { 2, 0.0f, pi * 0.5f, 2.0f, -0.5f },              // saw up: b / pi - 1
        { 1, 0.0f, pi * 0.5f, 2.0f, 0.5f },               // saw down
        { 3, 0.0f, 0.0f, 2.0f, -1.0f },                   // triangle
        { 3, 0.0f, pi, 2.0f, 1.0f },
        { 3, 0.0f, pi * 0.5f, 2.0f, 0.0f },
        { 0, 0.0f, pi * 0.5f, 2.0f, 1.0f },               // sine
        { 7, 0.0f, pi * 0.5f, 2.0f, 1.0f },               // any other type: sine
        // With ratio 1 the distortion is still applied only once.
        { 2, 0.5f, 3.3f, 1.0f, (3.3f + 0.5f * std::cos (3.3f)) / pi - 1.0f },
    };

    WaveGenerator generator (std::make_shared<WavetableManager>());
    for (const auto& c : cases)
    {
        generator.waveType = c.type;
        generator.skew = c.skew;
        EXPECT_NEAR (generator.getSampleFromTable (nullptr, c.angle, c.ratio), c.expected, 1.0e-5f)
            << "type " << c.type << " angle " << c.angle << " skew " << c.skew << " ratio " << c.ratio;
    }

    // A grid that is not ready counts as no table.
    WavetableGrid unfinished;
    unfinished.resize (2048, 65);
    generator.waveType = 4;
    generator.skew = 0.0f;
    EXPECT_EQ (generator.getSampleFromTable (&unfinished, 0.5f, 2.0f), 1.0f);
}

TEST (WaveGenerator, TableLookupPicksFrameFromSkewAndLevelFromDepthAndRatio)
{
    auto manager = renderedManager();
    WaveGenerator generator (manager);
    generator.waveType = 4;
    const auto grid = generator.getWavetable();
    ASSERT_TRUE (isRenderedTable (*manager, grid));

    struct Case { float depth; float ratio; float skew; int level; int frame; };
    const Case cases[] = {
        { 50.0f, 1.0f, 0.0f, 5, 32 },   // defaults
        { 0.0f, 1.0f, 0.0f, 0, 32 },    // all 1024 harmonics
        { 100.0f, 1.0f, 0.0f, 10, 32 },
        { 50.0f, 4.0f, 0.0f, 1, 32 },   // ratio 4 lowers the level by 4
        { 10.0f, 4.0f, 0.0f, 0, 32 },   // ... clamped at 0
        { 50.0f, 0.25f, 0.0f, 5, 32 },  // ratios below 1 count as 1
        { 87.0f, 2.0f, 0.0f, 6, 32 },   // 8.7 - 2 truncated
        { 50.0f, 2.0f, 0.5f, 3, 48 },
        { 50.0f, 2.0f, -1.0f, 3, 0 },
        { 50.0f, 2.0f, 1.0f, 3, 64 },
        { 50.0f, 2.0f, -0.99f, 3, 0 },  // truncated towards frame 0
        { 50.0f, 1.0f, 0.5f, 5, 48 },   // ratio 1: the lookup distorts the phase too
    };

    for (const auto& c : cases)
    {
        generator.blepOvertoneDepth = c.depth;
        generator.skew = c.skew;

        for (int i : { 1020, 1026, 1030, 1100, 200 })
        {
            // The table position to read: with ratio 1 the angle is distorted first,
            // so solve angle + skew cos(angle) = target.
            const double target = twoPi * i / 2048.0;
            double angle = target;
            if (c.ratio == 1.0f && c.skew != 0.0f)
                for (int step = 0; step < 50; ++step)
                    angle -= (angle + c.skew * std::cos (angle) - target) / (1.0 - c.skew * std::sin (angle));

            const float expected = grid->getFrame (c.frame, c.level)[i];
            EXPECT_NEAR (generator.getSampleFromTable (grid.get(), (float) angle, c.ratio), expected, 2.0e-3f)
                << "depth " << c.depth << " ratio " << c.ratio << " skew " << c.skew << " sample " << i;
        }
    }

    // Neighbouring levels really differ at these points, so the rows above pin the level.
    EXPECT_GT (std::abs (grid->getFrame (32, 5)[1030] - grid->getFrame (32, 6)[1030]), 0.05f);
    EXPECT_GT (std::abs (grid->getFrame (32, 0)[1026] - grid->getFrame (32, 1)[1026]), 0.05f);

    // Between samples the lookup interpolates smoothly (Catmull-Rom through the table).
    generator.blepOvertoneDepth = 100.0f;
    generator.skew = 0.0f;
    const float between = generator.getSampleFromTable (grid.get(), twoPi * 100.5f / 2048.0f, 1.0f);
    const float* f = grid->getFrame (32, 10);
    EXPECT_NEAR (between, (-f[99] + 9.0f * f[100] + 9.0f * f[101] - f[102]) / 16.0f, 1.0e-4f);

    // The display lookup reads the current type's table.
    generator.blepOvertoneDepth = 50.0f;
    EXPECT_NEAR (generator.getSample (pi * 0.5f, 1.0f), 1.0f, 0.05f);
    generator.waveType = 0;
    EXPECT_NEAR (generator.getSample (pi * 0.5f, 1.0f), 1.0f, 1.0e-3f);
    EXPECT_NEAR (generator.getSample (pi * 1.5f, 1.0f), -1.0f, 1.0e-3f);
}

TEST (WaveGenerator, LeavesTheStandInOnceTheTableIsRendered)
{
    auto manager = std::make_shared<WavetableManager>();
    WaveGenerator generator (manager);
    generator.waveType = 4;

    // Not rendered yet: the stand-in sine.
    const auto first = generator.getWavetable();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (manager->isDefaultGrid (first.get()));

    generator.updateWavetable();
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return isRenderedTable (*manager, manager->getTable ("ALG_4")); }, 30000));

    // The generator's lookup only tries the manager's lock (it runs on the
    // audio thread): it takes the rendered table at its next free lookup.
    std::shared_ptr<WavetableGrid> rendered;
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { rendered = generator.getWavetable(); return isRenderedTable (*manager, rendered); }, 30000));
    EXPECT_EQ (rendered, manager->getTable ("ALG_4"));
    EXPECT_NEAR (generator.getSampleFromTable (rendered.get(), pi * 0.5f, 2.0f), 1.0f, 0.05f);

    // The same again after a change of type.
    generator.waveType = 2;
    {
        // The stand-in, or nothing (the analytic shape) while the lock is busy:
        // never the old type's table.
        const auto standIn = generator.getWavetable();
        EXPECT_TRUE (standIn == nullptr || manager->isDefaultGrid (standIn.get()));
    }
    generator.updateWavetable();
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return isRenderedTable (*manager, manager->getTable ("ALG_2")); }, 30000));
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return generator.getWavetable() == manager->getTable ("ALG_2"); }, 30000));
}

TEST (WaveGenerator, BlockPathsAllocateNothingAndBlockNothing)
{
    auto rendered = renderedManager();
    auto unrendered = std::make_shared<WavetableManager>();

    WaveGenerator withTables (rendered);
    WaveGenerator withoutTables (unrendered);
    ChangeCounter changes;
    withoutTables.addChangeListener (&changes);

    std::size_t allocations = 1;
    float sum = 0.0f;
    std::thread audio ([&]
    {
        orvane::test::AllocationCounter counter;
        for (int block = 0; block < 8; ++block)
        {
            for (auto* generator : { &withTables, &withoutTables })
            {
                generator->waveType = block % 5;   // type changes between blocks
                generator->skew = -0.5f + 0.1f * (float) block;
                generator->setPhaseIncrement (0.01f);
                generator->updateWavetable();
                const auto table = generator->getWavetable();
                float phase = 0.0f;
                for (int i = 0; i < 512; ++i)
                {
                    sum += generator->getSampleFromTable (table.get(), phase, 1.0f);
                    phase = std::fmod (phase + generator->phaseIncrement.load(), twoPi);
                }
            }
        }
        allocations = counter.getCount();
    });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (sum));
    EXPECT_EQ (withTables.displayIncrement.load(), 0.01f);

    // The audio thread queued the missing tables without waking anyone, and its
    // change message arrives on the message thread.
    EXPECT_GT (unrendered->getNumPendingJobs(), 0);
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return changes.count > 0; }, 2000));
    withoutTables.removeChangeListener (&changes);
}

TEST (WaveGenerator, StateRoundTripAndUntrustedValues)
{
    auto manager = std::make_shared<WavetableManager>(); // not started: requests stay queued
    WaveGenerator source (manager);
    source.waveType = 3;
    source.volume = 0.25f;
    source.pan = 0.75f;
    source.skew = -0.5f;
    source.blepOvertoneDepth = 20.0f;
    source.phaseAngleTarget = 1.5f;
    source.stereo = true;
    source.setToneOffset (12.0f);
    EXPECT_FLOAT_EQ (source.pitchRatio.load(), 2.0f);

    juce::ValueTree node ("LFO");
    source.saveState (node);
    const char* keys[] = { "waveType", "volume", "pan", "skew", "blepOvertoneDepth",
                           "phaseAngleTarget", "stereo", "hardSync", "toneOffset" };
    ASSERT_EQ (node.getNumProperties(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (node.getPropertyName (i).toString(), keys[i]);
    EXPECT_NEAR ((double) node["toneOffset"], 12.0, 1.0e-5);
    EXPECT_TRUE ((bool) node["hardSync"]);

    node.setProperty ("hardSync", false, nullptr);
    WaveGenerator loaded (manager);
    ChangeCounter changes;
    loaded.addChangeListener (&changes);
    loaded.loadState (node);
    EXPECT_EQ (loaded.waveType.load(), 3);
    EXPECT_FLOAT_EQ (loaded.volume.load(), 0.25f);
    EXPECT_FLOAT_EQ (loaded.pan.load(), 0.75f);
    EXPECT_FLOAT_EQ (loaded.skew.load(), -0.5f);
    EXPECT_FLOAT_EQ (loaded.blepOvertoneDepth.load(), 20.0f);
    EXPECT_FLOAT_EQ (loaded.phaseAngleTarget.load(), 1.5f);
    EXPECT_TRUE (loaded.stereo.load());
    EXPECT_TRUE (loaded.hardSync.load());
    EXPECT_NEAR (loaded.toneOffset.load(), 12.0f, 1.0e-4f);
    EXPECT_NEAR (loaded.pitchRatio.load(), 2.0f, 1.0e-5f);
    EXPECT_EQ (manager->getNumPendingJobs(), 1); // the loaded type's table was requested
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return changes.count > 0; }, 2000));
    loaded.removeChangeListener (&changes);

    juce::ValueTree resaved ("LFO");
    loaded.saveState (resaved);
    EXPECT_NEAR ((double) resaved["toneOffset"], 12.0, 1.0e-4);

    // Missing keys: defaults, or the current value for volume, pan and phase target.
    WaveGenerator sparse (manager);
    sparse.volume = 0.5f;
    sparse.blepOvertoneDepth = 80.0f;
    sparse.skew = 0.3f;
    sparse.loadState (juce::ValueTree ("LFO"));
    EXPECT_EQ (sparse.waveType.load(), 0);
    EXPECT_FLOAT_EQ (sparse.volume.load(), 0.5f);
    EXPECT_FLOAT_EQ (sparse.blepOvertoneDepth.load(), 50.0f);
    EXPECT_FLOAT_EQ (sparse.skew.load(), 0.0f);
    EXPECT_FLOAT_EQ (sparse.pitchRatio.load(), 1.0f);
    EXPECT_FALSE (sparse.stereo.load());

    // Garbage from a file falls back field by field.
    juce::ValueTree bad ("LFO");
    bad.setProperty ("waveType", 99, nullptr);
    bad.setProperty ("skew", std::numeric_limits<double>::quiet_NaN(), nullptr);
    bad.setProperty ("blepOvertoneDepth", std::numeric_limits<double>::infinity(), nullptr);
    bad.setProperty ("toneOffset", "not a number", nullptr);
    bad.setProperty ("volume", 0.0, nullptr);
    sparse.loadState (bad);
    EXPECT_EQ (sparse.waveType.load(), 0);
    EXPECT_FLOAT_EQ (sparse.skew.load(), 0.0f);
    EXPECT_FLOAT_EQ (sparse.blepOvertoneDepth.load(), 50.0f);
    EXPECT_TRUE (std::isfinite (sparse.pitchRatio.load()));
    EXPECT_TRUE (sparse.isSilent());

    // A huge stored offset keeps the ratio finite, and so what is saved back.
    juce::ValueTree huge ("LFO");
    huge.setProperty ("toneOffset", 1.0e9, nullptr);
    sparse.loadState (huge);
    EXPECT_TRUE (std::isfinite (sparse.pitchRatio.load()));
    juce::ValueTree resavedHuge ("LFO");
    sparse.saveState (resavedHuge);
    EXPECT_TRUE (std::isfinite ((double) resavedHuge["toneOffset"]));
}

TEST (WaveGenerator, PreviewShowsOneAndAHalfCyclesAndCorrectsTheSyncStep)
{
    auto manager = renderedManager();
    WaveGenerator generator (manager);
    generator.waveType = 4;
    const auto cached = generator.getWavetable();

    juce::AudioBuffer<float> preview (2, 10);

    // Ratio 1: no correction; a sine starting a quarter cycle early.
    generator.renderPreview (preview, 400, 0);
    ASSERT_EQ (preview.getNumChannels(), 1);
    ASSERT_EQ (preview.getNumSamples(), 400);
    for (int i = 0; i < 400; i += 7)
        EXPECT_NEAR (preview.getSample (0, i), std::sin (twoPi * ((float) i / 400.0f * 1.5f - 0.25f)), 1.0e-2f) << i;

    // A fifth up (ratio 1.498): the synced saw restarts at each master wrap and
    // the minBLEP makes up the jump there, then dies out within L / step samples.
    generator.setToneOffset (7.0f);
    const double ratio = generator.pitchRatio.load();
    generator.renderPreview (preview, 400, 2);
    const auto saw = manager->getTable ("ALG_2");
    const float* frame = saw->getFrame (32, 3); // depth 50: level 3
    auto naive = [&] (int i)
    {
        double x = (double) i / 400.0 * 1.5 - 0.25;
        x -= std::floor (x);
        return frame[(long long) (x * ratio * 2048.0) % 2048];
    };

    const int wraps[] = { 67, 334 };
    const auto& blep = getMinBlepTables()[3];
    const int correctedSamples = (int) std::ceil (blep.length / (ratio * 100.0));
    ASSERT_EQ (correctedSamples, 5);
    for (int wrap : wraps)
    {
        const float jump = naive (wrap - 1) - frame[0];
        ASSERT_GT (std::abs (jump), 0.2f) << wrap;
        EXPECT_NEAR (preview.getSample (0, wrap) - naive (wrap), jump, 1.0e-5f) << wrap;
        for (int k = 1; k < correctedSamples; ++k)
            EXPECT_LT (std::abs (preview.getSample (0, wrap + k) - naive (wrap + k)), std::abs (jump) * 0.5f) << wrap << "+" << k;
        for (int k = correctedSamples; k < 40; ++k)
            EXPECT_EQ (preview.getSample (0, wrap + k), naive (wrap + k)) << wrap << "+" << k;
    }
    for (int i = 0; i < 67; ++i)
        EXPECT_EQ (preview.getSample (0, i), naive (i)) << i;

    // Previews never touch what the audio thread has cached.
    for (int type = 0; type <= 4; ++type)
        generator.renderPreview (preview, 64, type);
    EXPECT_EQ (generator.waveType.load(), 4);
    EXPECT_EQ (generator.getWavetable(), cached);
}
