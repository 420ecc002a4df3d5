/*
 * Round-trips an LFO modulator's settings through a pass-through plugin's host state chunk. The
 * test sets values on one instance, saves them with getStateInformation and destroys that
 * instance. It then restores the chunk into a fresh instance and reads the values back. settle
 * waits for the plugin's asynchronous work to finish before each step.
 */
#include "core/PassThroughPlugin.h"

#include "modulation/WaveGenMod.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
bool settle (InternalPlugin& p)
{
    // Runs the message loop briefly with a condition that never holds, so queued work can start
    // before the busy flag is polled.
    orvane::test::runMessageLoopUntil ([] { return false; }, 30);
    // Then waits, within a bound, until the plugin is no longer busy; a false result means the
    // wait timed out.
    return orvane::test::runMessageLoopUntil ([&p] { return ! p.isBusy(); }, 10000);
}

juce::ReferenceCountedObjectPtr<WaveGenMod> findLfo (InternalPlugin& p)
{
    // Scans the modulator list under its lock and returns the first WaveGenMod found, or null if
    // there is none.
    const juce::ScopedLock sl (p.modulators.getLock());
    for (auto* mod : p.modulators)
        if (auto* lfo = dynamic_cast<WaveGenMod*> (mod))
            return lfo;
    return nullptr;
}
} // namespace

TEST (WaveGenModHostState, LfoSettingsSurviveTheHostChunk)
{
    auto source = createPassThrough (true);
    ASSERT_TRUE (settle (*source));

    auto added = source->addMod (lfoMod);
    auto lfo = findLfo (*source);
    ASSERT_NE (lfo, nullptr);
    ASSERT_EQ (lfo.get(), added.get());

    lfo->freq.setQIndex (3);
    lfo->freq.setRealValue (0.125f);
    lfo->amp.setRealValue (80.0f);
    lfo->phase.setRealValue (45.0f);
    lfo->skew.setRealValue (-20.0f);
    lfo->range.setRealValue (0.0f);
    lfo->sync.setRealValue (1.0f);
    lfo->generator->waveType = 2;
    lfo->generator->blepOvertoneDepth = 80.0f;

    juce::MemoryBlock chunk;
    source->getStateInformation (chunk);
    // The source is destroyed first, so the target can get the settings only from the chunk.
    source.reset();

    auto target = createPassThrough (true);
    ASSERT_TRUE (settle (*target));
    target->setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (settle (*target));

    auto restored = findLfo (*target);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->freq.getUnits(), "meas");
    EXPECT_NEAR (restored->freq.getRealValue(), 0.125f, 1.0e-4f);
    EXPECT_NEAR (restored->amp.getRealValue(), 80.0f, 1.0e-3f);
    EXPECT_NEAR (restored->phase.getRealValue(), 45.0f, 1.0e-3f);
    EXPECT_NEAR (restored->skew.getRealValue(), -20.0f, 1.0e-3f);
    // range and sync are checked only as off or on, on either side of 0.5.
    EXPECT_LT (restored->range.getRealValue(), 0.5f);
    EXPECT_GE (restored->sync.getRealValue(), 0.5f);
    EXPECT_EQ (restored->generator->waveType.load(), 2);
    EXPECT_NEAR (restored->generator->blepOvertoneDepth.load(), 80.0f, 1.0e-4f);
}
