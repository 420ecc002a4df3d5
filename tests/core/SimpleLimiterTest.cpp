/*
 * Checks a peak limiter through its public members: the enabled, threshold, attack, release and
 * holdSamples settings, in-place processing of a juce::AudioBuffer, saveState and loadState on a
 * ValueTree, and the static holdsSettingsThePanelSets check. The run helper feeds the same signal
 * to every channel and returns channel 0, so with a constant input the output divided by the input
 * is the gain at each sample. Limiter state carries over from one process call to the next.
 * Several tests therefore run a quiet block first, so that an attack is measured from a known
 * starting point.
 */
#include "core/SimpleLimiter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
// A full-scale input held at the default threshold comes out at this value, and most timing checks
// below compare against it.
constexpr float minus6dB = 0.50118723f;   // 10^(-6/20)

/** Runs `samples` (same signal on every channel) through the limiter and
    returns channel 0 of the output. */
std::vector<float> run (SimpleLimiter& lim, const std::vector<float>& samples, int channels = 2)
{
    // Every channel carries the same samples, so any gain shared across channels can be read from
    // channel 0 alone.
    juce::AudioBuffer<float> buffer (channels, (int) samples.size());
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < (int) samples.size(); ++i)
            buffer.setSample (ch, i, samples[(size_t) i]);

    lim.process (buffer);
    // Channel 0 is copied out because the buffer is destroyed when the helper returns.
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

std::vector<float> constant (int n, float v) { return std::vector<float> ((size_t) n, v); }

/** A limiter that has seen some quiet signal, so its ramps run in release direction. */
void settleQuiet (SimpleLimiter& lim) { run (lim, constant (64, 0.1f)); }
} // namespace

TEST (SimpleLimiter, DisabledLeavesTheBufferUntouched)
{
    SimpleLimiter lim;
    // With the limiter off, even an input of 4.0 (+12 dB) must come out unchanged, bit for bit.
    lim.enabled = false;
    const auto out = run (lim, constant (256, 4.0f));
    for (float v : out)
        ASSERT_EQ (v, 4.0f);
}

TEST (SimpleLimiter, FreshLimiterPassesASignalBelowItsThreshold)
{
    // The held peak starts at the silence floor, so a new limiter set to -6 dB
    // must not duck a quiet signal.
    SimpleLimiter lim;
    const auto out = run (lim, constant (200, 0.25f));
    for (float v : out)
        ASSERT_EQ (v, 0.25f);
    // appliedGain reads back the last gain used, so exactly 1 means no reduction happened at any
    // sample.
    EXPECT_EQ (lim.appliedGain.load(), 1.0f);
}

TEST (SimpleLimiter, AttackRampsDownToTheThresholdGain)
{
    SimpleLimiter lim;   // threshold -6 dB, attack 100, release 10000, hold 50
    // The quiet block puts the limiter at a gain of 1 with its ramp in release direction, so the
    // next block shows a clean attack.
    settleQuiet (lim);

    const auto out = run (lim, constant (300, 1.0f));
    // A linear ramp from 1 to 10^(-6/20) over 100 samples.
    EXPECT_NEAR (out[0], 1.0f - (1.0f - minus6dB) / 100.0f, 1e-5f);
    // Sample 49 is 50 steps into the ramp: 1 - 50 × (1 - 0.50119) / 100 ≈ 0.7506.
    EXPECT_NEAR (out[49], 1.0f - 50.0f * (1.0f - minus6dB) / 100.0f, 1e-4f);
    // After 100 steps the ramp lands on the threshold gain, and it stays there while the input
    // holds at full scale.
    EXPECT_NEAR (out[99], minus6dB, 1e-6f);
    for (size_t i = 100; i < out.size(); ++i)
        ASSERT_NEAR (out[i], minus6dB, 1e-6f);
    EXPECT_NEAR (lim.appliedGain.load(), minus6dB, 1e-6f);
}

TEST (SimpleLimiter, ReleaseWaitsForTheHoldThenRampsBack)
{
    SimpleLimiter lim;
    settleQuiet (lim);
    // 500 full-scale samples pull the gain down to the threshold gain and leave a held 0 dB peak.
    run (lim, constant (500, 1.0f));

    // Probe with a small constant signal so the output shows the gain.
    const float probe = 0.01f;
    const auto out = run (lim, constant (12000, probe));
    // With a constant probe, output divided by input is the gain at sample i.
    const auto gainAt = [&] (int i) { return out[(size_t) i] / probe; };

    // The held 0 dB peak lasts until the hold counter next runs out (at most
    // the hold time), then the gain recovers linearly over the release length.
    int releaseStart = 0;
    // Walks forward to the first sample whose gain has left the threshold gain, giving up after
    // 100 samples.
    while (releaseStart < 100 && gainAt (releaseStart) < minus6dB + 1e-4f)
        ++releaseStart;

    EXPECT_LE (releaseStart, 50);
    // Halfway through the default 10000-sample release, the gain lies midway between 0.50119 and
    // 1, which is about 0.7506.
    EXPECT_NEAR (gainAt (releaseStart + 4999), 0.5f * (1.0f + minus6dB), 1e-3f);
    EXPECT_LT (gainAt (releaseStart + 9990), 1.0f);
    // Once 10000 samples have passed, the release ramp has finished and the gain is back to 1.
    EXPECT_NEAR (gainAt (releaseStart + 10001), 1.0f, 1e-4f);
    EXPECT_EQ (out[11999], probe);   // the ramp ends exactly on its target
}

TEST (SimpleLimiter, FullScaleSineSettlesAboutSixDbDown)
{
    SimpleLimiter lim;
    // One second of a full-scale 1 kHz sine sampled at 48 kHz.
    std::vector<float> sine (48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f);

    const auto out = run (lim, sine);
    float peakAfterAttack = 0.0f;
    // The first 200 samples are skipped, twice the default 100-sample attack, so only limited
    // peaks are measured.
    for (size_t i = 200; i < out.size(); ++i)
        peakAfterAttack = std::max (peakAfterAttack, std::abs (out[i]));

    // The held peak keeps falling back between the sine's peaks, so the gain
    // hovers a little above the exact threshold gain.
    EXPECT_NEAR (peakAfterAttack, minus6dB, 0.05f);
    EXPECT_NEAR (lim.appliedGain.load(), minus6dB, 0.05f);
}

TEST (SimpleLimiter, ZeroAttackJumpsStraightToTheTarget)
{
    SimpleLimiter lim;
    lim.setAttack (0.0f);
    // Setting an attack of 0 samples also sets the hold to 0 samples.
    EXPECT_EQ (lim.holdSamples.load(), 0);
    settleQuiet (lim);

    const auto out = run (lim, constant (4, 1.0f));
    // Without an attack ramp, the very first loud sample is already at the threshold gain.
    EXPECT_NEAR (out[0], minus6dB, 1e-6f);
}

TEST (SimpleLimiter, EveryChannelGetsTheSameGain)
{
    SimpleLimiter lim;
    // A -12 dB threshold is a linear gain of 10^(-12/20) ≈ 0.2512.
    lim.setThreshold (-12.0f);
    settleQuiet (lim);

    juce::AudioBuffer<float> buffer (3, 400);
    for (int i = 0; i < 400; ++i)
    {
        buffer.setSample (0, i, 0.05f);
        buffer.setSample (1, i, 1.0f);    // only the middle channel peaks
        buffer.setSample (2, i, -0.2f);
    }
    lim.process (buffer);

    for (int i = 0; i < 400; ++i)
    {
        const auto g = buffer.getSample (1, i);
        // Channels 0 and 2 never reach the threshold on their own, yet they carry the same gain as
        // channel 1, which is the channel that peaks.
        ASSERT_FLOAT_EQ (buffer.getSample (0, i), 0.05f * g);
        ASSERT_FLOAT_EQ (buffer.getSample (2, i), -0.2f * g);
    }
    // Channel 1 at 1.0 ends up at the -12 dB gain, about 0.2512.
    EXPECT_NEAR (buffer.getSample (1, 399), std::pow (10.0f, -12.0f / 20.0f), 1e-5f);
}

TEST (SimpleLimiter, SplitBlocksGiveTheSameOutputAsOneBlock)
{
    // A fixed seed keeps the random signal the same on every run.
    juce::Random rng (1234);
    std::vector<float> signal (6000);
    for (auto& s : signal)
        s = (rng.nextFloat() * 2.0f - 1.0f) * (rng.nextFloat() < 0.02f ? 3.0f : 0.4f);

    SimpleLimiter whole, split;
    whole.setAttack (30.0f);
    split.setAttack (30.0f);
    whole.setRelease (700.0f);
    split.setRelease (700.0f);

    const auto expected = run (whole, signal);

    std::vector<float> got;
    size_t pos = 0;
    // The lengths add up to 6000 (1 + 511 + 7 + 2048 + 300 + 3133) and include a single sample and
    // odd sizes, so ramps and hold counters must carry across calls.
    for (size_t len : { 1u, 511u, 7u, 2048u, 300u, 3133u })
    {
        const std::vector<float> part (signal.begin() + (long) pos, signal.begin() + (long) (pos + len));
        const auto out = run (split, part);
        got.insert (got.end(), out.begin(), out.end());
        pos += len;
    }
    ASSERT_EQ (pos, signal.size());
    // The comparison is exact: splitting the input into blocks may not change a single bit of the
    // output.
    EXPECT_EQ (got, expected);
}

TEST (SimpleLimiter, SettersAndHoldTime)
{
    SimpleLimiter lim;
    // A fresh limiter's attack of 100 samples gives a hold of 50.
    EXPECT_EQ (lim.holdSamples.load(), 50);
    lim.setAttack (44.1f);
    lim.setRelease (4410.0f);
    lim.setThreshold (0.0f);
    EXPECT_FLOAT_EQ (lim.attack.load(), 44.1f);
    // An attack of 44.1 samples gives a hold of 22, half the attack as a whole number (22.05
    // becomes 22).
    EXPECT_EQ (lim.holdSamples.load(), 22);
    EXPECT_FLOAT_EQ (lim.release.load(), 4410.0f);
    EXPECT_EQ (lim.threshold.load(), 0.0f);
}

TEST (SimpleLimiter, SaveWritesTheFourSettingsInOrderAndLoadRestoresThem)
{
    SimpleLimiter source;
    source.enabled = false;
    source.setThreshold (-3.5f);
    source.setAttack (80.0f);
    source.setRelease (1234.0f);

    juce::ValueTree tree ("limiter");
    source.saveState (tree);
    // saveState writes exactly four properties, in this order, storing the enabled flag as a bool
    // and the release as a double.
    ASSERT_EQ (tree.getNumProperties(), 4);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "useLimiter");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "limThreshold");
    EXPECT_EQ (tree.getPropertyName (2).toString(), "limAtt");
    EXPECT_EQ (tree.getPropertyName (3).toString(), "limRel");
    EXPECT_TRUE (tree["useLimiter"].isBool());
    EXPECT_TRUE (tree["limRel"].isDouble());

    // Through XML too, where every value comes back as text.
    const auto reloaded = juce::ValueTree::fromXml (tree.toXmlString());

    // Both the in-memory tree and its XML round trip are loaded; the XML version holds every value
    // as text, which loadState must accept.
    for (const auto& stored : { tree, reloaded })
    {
        SimpleLimiter target;
        target.loadState (stored);
        EXPECT_FALSE (target.enabled.load());
        EXPECT_FLOAT_EQ (target.threshold.load(), -3.5f);
        EXPECT_FLOAT_EQ (target.attack.load(), 80.0f);
        EXPECT_FLOAT_EQ (target.release.load(), 1234.0f);
        EXPECT_EQ (target.holdSamples.load(), 50);   // loading leaves the hold time alone
    }
}

TEST (SimpleLimiter, LoadFallsBackToDefaultsForMissingOrBadValues)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Row { const char* name; juce::var threshold, att, rel; };
    // A void var in a row means that property is left out of the tree entirely.
    const Row rows[] = {
        { "missing",      {},                   {},          {} },
        { "not numbers",  "loud",               "fast",      juce::var (juce::Array<juce::var> { 1 }) },
        { "not finite",   nan,                  inf,         -inf },
        { "negative len", 1.0e300,              -5.0,        -1.0 },
        { "empty text",   "",                   " ",         "1e99999" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::ValueTree tree ("limiter");
        if (! row.threshold.isVoid()) tree.setProperty ("limThreshold", row.threshold, nullptr);
        if (! row.att.isVoid())       tree.setProperty ("limAtt", row.att, nullptr);
        if (! row.rel.isVoid())       tree.setProperty ("limRel", row.rel, nullptr);

        SimpleLimiter lim;
        lim.enabled = false;
        // The enabled flag and attack start away from their defaults so the checks show loadState
        // overwrote them; the hold of 5 comes from this setAttack (10) call.
        lim.setAttack (10.0f);
        lim.loadState (tree);

        // A tree without a useLimiter property loads as enabled.
        EXPECT_TRUE (lim.enabled.load());
        EXPECT_EQ (lim.threshold.load(), -6.0f);
        // The fallback attack when loading is 250 samples, which differs from the constructor's
        // 100.
        EXPECT_EQ (lim.attack.load(), 250.0f);      // a fresh limiter has 100
        EXPECT_EQ (lim.release.load(), 10000.0f);
        EXPECT_EQ (lim.holdSamples.load(), 5);
    }
}

TEST (SimpleLimiter, WhatThePanelSetsAtAnyProcessingRateIsASoundStoredState)
{
    // The panel's ends, turned into samples as the panel does, at the lowest,
    // a usual and the highest processing rate.
    for (const float rate : { 8000.0f, 44100.0f, 96000.0f, 1536000.0f })
    {
        // The panel's lower ends and its upper ends, converted to samples as ms × rate / 1000; for
        // example, 0.1 ms at 8 kHz is 0.8 samples.
        for (const auto& [thresholdDb, attackMs, releaseMs] :
             { std::tuple { SimpleLimiter::panelMinThresholdDb, SimpleLimiter::panelMinAttackMs,
                            SimpleLimiter::panelMinReleaseMs },
               std::tuple { SimpleLimiter::panelMaxThresholdDb, SimpleLimiter::panelMaxAttackMs,
                            SimpleLimiter::panelMaxReleaseMs } })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (attackMs) + " ms");
            SimpleLimiter limiter;
            limiter.setThreshold (thresholdDb);
            limiter.setAttack ((float) (attackMs * rate / 1000.0));
            limiter.setRelease ((float) (releaseMs * rate / 1000.0));

            juce::ValueTree tree ("limiter");
            limiter.saveState (tree);
            EXPECT_TRUE (SimpleLimiter::holdsSettingsThePanelSets (tree));
        }
    }

    // A fresh limiter's settings, and the defaults a state without them loads.
    SimpleLimiter fresh;
    juce::ValueTree freshTree ("limiter");
    fresh.saveState (freshTree);
    EXPECT_TRUE (SimpleLimiter::holdsSettingsThePanelSets (freshTree));

    juce::ValueTree empty ("limiter");
    // An empty tree counts as sound, and so does what a limiter saves after loading that empty
    // tree.
    EXPECT_TRUE (SimpleLimiter::holdsSettingsThePanelSets (empty));
    SimpleLimiter loaded;
    loaded.loadState (empty);
    loaded.saveState (empty);
    EXPECT_TRUE (SimpleLimiter::holdsSettingsThePanelSets (empty));
}

TEST (SimpleLimiter, AStoredStateBeyondWhatThePanelSetsIsNotSound)
{
    // Beyond the panel's ranges at every processing rate from 8 kHz to
    // 1.536 MHz (768 kHz oversampled), or no number at all.
    const struct
    {
        // what labels the row in the trace, key and value form the single property stored, and
        // sound is the expected answer.
        const char* what;
        const char* key;
        juce::var value;
        bool sound;
    } rows[] = {
        { "the lowest threshold", "limThreshold", -12.0, true },
        { "the highest threshold", "limThreshold", -3.0, true },
        { "a threshold as decimal text", "limThreshold", "-4.5", true },
        { "a threshold below the panel's", "limThreshold", -12.01f, false },
        { "a threshold above the panel's", "limThreshold", -2.99f, false },
        { "-6 dB with a bit flipped", "limThreshold", -1536.0, false },
        { "a threshold that is text", "limThreshold", "loud", false },
        { "the shortest attack (0.1 ms at 8 kHz)", "limAtt", 0.8f, true },
        { "the longest attack (20 ms at 1.536 MHz)", "limAtt", 30720.0, true },
        { "an attack shorter than the panel's", "limAtt", 0.7f, false },
        { "an attack longer than the panel's", "limAtt", 30800.0, false },
        { "a negative attack", "limAtt", -100.0, false },
        { "the shortest release (5 ms at 8 kHz)", "limRel", 40.0, true },
        { "the longest release (2500 ms at 1.536 MHz)", "limRel", 3840000.0, true },
        { "10000 samples with a bit flipped down", "limRel", 39.0625, false },
        { "10000 samples with a bit flipped up", "limRel", 6.5536e8, false },
        { "a release that is not finite", "limRel", std::numeric_limits<double>::infinity(), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::ValueTree tree ("limiter");
        tree.setProperty (row.key, row.value, nullptr);
        // Each tree holds only one property; a missing key counts as sound, as the empty-tree case
        // above shows.
        EXPECT_EQ (SimpleLimiter::holdsSettingsThePanelSets (tree), row.sound);
    }
}

TEST (SimpleLimiter, LoadSendsAChangeMessage)
{
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } listener;

    SimpleLimiter lim;
    lim.addChangeListener (&listener);
    lim.loadState (juce::ValueTree ("limiter"));
    // Delivers any change message that loadState left pending, so the count does not depend on a
    // running message loop.
    lim.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 1);
    lim.removeChangeListener (&listener);
}

TEST (SimpleLimiter, ProcessAllocatesNothing)
{
    SimpleLimiter lim;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random rng (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, rng.nextFloat() * 4.0f - 2.0f);

    // Counting starts only after the buffer and the limiter exist, so only allocations made inside
    // process are seen.
    orvane::test::AllocationCounter counter;
    // Random input of up to ±2 stays well above the threshold, so eight blocks exercise the
    // attack, hold and release paths.
    for (int block = 0; block < 8; ++block)
        lim.process (buffer);
    EXPECT_EQ (counter.getCount(), 0u);
}
