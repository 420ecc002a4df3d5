// A host that jumps a band's settings from a quiet sound to a loud one must
// not blast past the EQ's limiter: the band's own ramps may not ring the
// filter up faster than a limiter without look-ahead follows. The cascades
// that glide to get there end exactly on the settings held.
#include "eq/OrvaneEQAP.h"
#include "eq/topologies/MultiPeakFilter.h"
#include "eq/topologies/UnifiedSVF.h"
#include "TopologyHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace topology_test;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;
constexpr float loudBlock = 3.981f; // +12 dBFS

/** The whole plug-in as a host runs it (its limiters as shipped), with band 1
    alone in use, fed noise at -20 dBFS. */
struct HostedBand
{
    std::unique_ptr<OrvaneEQAP> eq { dynamic_cast<OrvaneEQAP*> (createPluginFilter()) };
    juce::AudioBuffer<float> buffer { 2, hostBlock };
    juce::MidiBuffer midi;
    std::mt19937 noiseSource { 11 };

    HostedBand (int topology, int mode)
    {
        eq->prepareToPlay (hostRate, hostBlock);
        for (auto* band : eq->bands)
            band->isSet = band->isEnabled = band == eq->bands.getFirst();
        eq->setBandFilterType (0, mode);
        eq->setBandTopology (0, topology, true);
    }

    void set (const float (&values)[4])
    {
        for (int j = 0; j < 4; ++j)
            eq->getBandParameter (0, j)->setRealValue (values[j]);
    }

    float block()
    {
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hostBlock; ++i)
                buffer.setSample (c, i, noise (noiseSource));
        eq->processBlock (buffer, midi);
        return buffer.getMagnitude (0, hostBlock);
    }
};

/** Two sets of real values (cutoff, second, third and fourth value) a host
    jumps between; each is held loud enough for the limiter, quiet or loud. */
struct Jump
{
    const char* name;
    int topology;
    int mode;
    float quiet[4];
    float loud[4];
};

const Jump jumps[] = {
    // The unified cascade: its damping, boost and feedback reach their
    // extremes within small parts of the ranges; its resonance passes the
    // most noise at the top of the cutoff range.
    { "unified low-pass, Q up and cutoff down", 3, 1, { 9691.3f, 0.18f, 85.6f, 63.2f }, { 1431.3f, 10.0f, 0.0f, 30.9f } },
    { "unified low-pass, 20 Hz to 20 kHz at Q 10", 3, 1, { 20.0f, 10.0f, 76.0f, 55.6f }, { 20000.0f, 10.0f, 74.0f, 12.0f } },
    { "unified high-pass, cutoff up at high Q", 3, 2, { 94.0f, 6.56f, 97.0f, 60.7f }, { 18450.5f, 6.31f, 37.8f, 73.9f } },
    { "unified low-pass, cutoff down from the top", 3, 1, { 20000.0f, 0.01f, 0.0f, 12.0f }, { 3100.0f, 6.4f, 24.0f, 12.0f } },
    { "unified peak, boost and shape to the top", 3, 7, { 1000.0f, 0.0f, 0.0f, 12.0f }, { 20000.0f, 24.0f, 100.0f, 12.0f } },
    // The chord bank: drive is input and output gain; its damping widens
    // the k-scaled band-passes.
    { "chord peak, drive 0 to 100 %", 8, 7, { 1234.5f, 0.0f, 0.0f, 12.0f }, { 1234.5f, 0.0f, 100.0f, 12.0f } },
    { "chord peak, Q 20 to 0.1 and cutoff up", 8, 7, { 20.0f, 23.4f, 100.0f, 19.3f }, { 3159.6f, -18.9f, 81.3f, 76.9f } },
};
} // namespace

TEST (SettingJumps, ThroughThePlugInNoBlockGoesAboveTwelveDbfs)
{
    for (const auto& jump : jumps)
    {
        HostedBand host (jump.topology, jump.mode);
        host.set (jump.quiet);
        for (int k = 0; k < 100; ++k)
            host.block();

        // Quiet to loud, back and loud again, ten blocks each.
        float loudest = 0.0f;
        int loudestBlock = -1;
        for (int k = 0; k < 30; ++k)
        {
            if (k % 10 == 0)
                host.set ((k / 10) % 2 == 0 ? jump.loud : jump.quiet);
            const float peak = host.block();
            if (peak > loudest)
            {
                loudest = peak;
                loudestBlock = k;
            }
        }

        EXPECT_LE (loudest, loudBlock) << jump.name << ": block " << loudestBlock;
    }
}

//==============================================================================
namespace
{
template <typename Topology>
void runNoise (Topology& topology, int samples)
{
    juce::Random random (5);
    for (int i = 0; i < samples; ++i)
        topology.processSample (0.1f * (random.nextFloat() * 2.0f - 1.0f));
}

constexpr double rate = 96000.0;
constexpr int glideEnds = (int) (0.2 * rate); // every glide ends well within 200 ms
} // namespace

TEST (SettingJumps, UnifiedCascadeGlidesOntoTheHeldSettingsExactly)
{
    struct Case { Settings from, to; };
    const Case cases[] = {
        { { 1, 9691.3f, 0.18f, 85.6f, 63.2f }, { 1, 1431.3f, 10.0f, 0.0f, 30.9f } },
        { { 2, 94.0f, 6.56f, 97.0f, 60.7f }, { 2, 18450.5f, 6.31f, 37.8f, 73.9f } },
        { { 7, 1000.0f, 0.0f, 0.0f, 12.0f }, { 7, 20000.0f, 24.0f, 100.0f, 12.0f } },
        { { 7, 20000.0f, 24.0f, 100.0f, 12.0f }, { 7, 1000.0f, 0.0f, 0.0f, 12.0f } },
    };

    for (const auto& c : cases)
    {
        UnifiedSVF moved, atRest;
        configure (moved, rate, c.from);
        configure (atRest, rate, c.to);
        runNoise (moved, 1000);

        moved.setParameters (c.to.cutoff, c.to.value2, c.to.value3, c.to.value4);
        runNoise (moved, glideEnds);

        // What the loop runs on is what the settings give at rest, bit for bit.
        EXPECT_EQ (moved.g, atRest.g) << c.to.mode << " " << c.to.cutoff;
        EXPECT_EQ (moved.runK, atRest.k);
        EXPECT_EQ (moved.runGain, atRest.gainFactor);
        EXPECT_EQ (moved.runFeedback, atRest.feedback);
        EXPECT_EQ (moved.invLoopD, atRest.invLoopD);
        EXPECT_EQ (moved.E, atRest.E);
        EXPECT_FALSE (moved.gliding);
    }
}

TEST (SettingJumps, ChordBankGlidesOntoTheHeldSettingsExactly)
{
    for (int mode : { 1, 7 })
    {
        MultiPeakFilter moved, atRest;
        configure (moved, rate, { mode, 1234.5f, 20.0f, 0.0f, 12.0f });
        configure (atRest, rate, { mode, 3000.0f, 0.1f, 100.0f, 12.0f });
        runNoise (moved, 1000);

        moved.setParameters (3000.0f, 0.1f, 100.0f, 12.0f);
        runNoise (moved, glideEnds);

        EXPECT_EQ (moved.runDrive, atRest.drive) << mode;
        EXPECT_EQ (moved.runK, atRest.toneK) << mode;
        EXPECT_EQ (moved.runDrive, moved.drive);
        EXPECT_EQ (moved.runK, moved.toneK);
    }
}

TEST (SettingJumps, AtRestTheCascadesTakeNewSettingsAtOnce)
{
    // Before the first sample (and after a reset) nothing rings: new settings
    // apply in full.
    UnifiedSVF unified, unifiedAtRest;
    configure (unified, rate, { 1, 100.0f, 0.5f, 0.0f, 96.0f });
    runNoise (unified, 500);
    unified.reset();
    unified.setParameters (15000.0f, 10.0f, 100.0f, 96.0f);
    configure (unifiedAtRest, rate, { 1, 15000.0f, 10.0f, 100.0f, 96.0f });
    EXPECT_EQ (unified.runK, unifiedAtRest.k);
    EXPECT_EQ (unified.g, unifiedAtRest.g);
    EXPECT_EQ (unified.runFeedback, unifiedAtRest.feedback);

    MultiPeakFilter chord;
    configure (chord, rate, { 7, 1000.0f, 0.5f, 0.0f, 12.0f });
    runNoise (chord, 500);
    chord.reset();
    chord.setParameters (1000.0f, 20.0f, 100.0f, 12.0f);
    EXPECT_EQ (chord.runDrive, chord.drive);
    EXPECT_EQ (chord.runK, chord.toneK);
}
