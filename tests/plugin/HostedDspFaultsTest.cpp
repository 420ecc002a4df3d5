// Band 1 of the built plug-ins, through JUCE's VST3 and LV2 hosting, in every
// topology and filter type: a block of huge (finite) input leaves the EQ
// sounding as before soon after, never silent for good; and no block a host
// gets when it jumps the band's settings (between the ends of their ranges, or
// at random every block) goes above +12 dBFS with noise at -20 dBFS in, the
// limiter as shipped. The loudest block per topology is printed.

#include "plugin/HostedPlugins.h"

#include "eq/topologies/FilterTopologyFactory.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <random>

using namespace hosted;

namespace
{
const int filterTypes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
const char* const bandParameterNames[] = { "Freq 1", "Res 1", "Drive 1", "Slope 1" };

constexpr float loudBlock = 3.981f; // +12 dBFS

/** A chunk with band 1 alone in use, in `topology` and `mode`, at `frequency`
    Hz and the topology's defaults for its other settings, made by an
    in-process EQ. */
juce::MemoryBlock bandOneChunk (OrvaneEQAP& eq, int topology, int mode, float frequency)
{
    for (auto* band : eq.bands)
    {
        band->isSet = band == eq.bands.getFirst();
        band->isEnabled = band == eq.bands.getFirst();
    }

    eq.setBandFilterType (0, mode);
    eq.setBandTopology (0, topology, true);
    eq.getBandParameter (0, 0)->setRealValue (frequency);
    for (int j = 1; j < 4; ++j)
        eq.getBandParameter (0, j)->setRealValue (CreativeFilter::getParameterInfoFor (j, topology, mode).defaultValue);

    juce::MemoryBlock chunk;
    eq.getStateInformation (chunk);
    return chunk;
}

/** One hosted instance and the blocks it is given. */
struct Host
{
    Loaded loaded;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
    std::mt19937 random { 17 };
    juce::int64 blocksRun = 0;

    juce::AudioProcessor& processor() { return *loaded.instance; }

    /** Noise at -20 dBFS (peak 0.1) through the plug-in; returns the output peak. */
    float noiseBlock()
    {
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, noise (random));
        return run();
    }

    /** A block of +-`level`, the sign at random per sample. */
    float hugeBlock (float level)
    {
        std::bernoulli_distribution sign;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, sign (random) ? level : -level);
        return run();
    }

    float silentBlock()
    {
        block.clear();
        return run();
    }

    /** RMS of the plug-in's output for the test signal's next block. */
    double signalBlockRms()
    {
        fillBlock (block, (int) (blocksRun % 1000));
        run();
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                sum += juce::square ((double) block.getSample (c, i));
        return std::sqrt (sum / (2.0 * blockSize));
    }

    float run()
    {
        midi.clear();
        processor().processBlock (block, midi);
        ++blocksRun;
        return block.getMagnitude (0, blockSize);
    }

    void setNormalised (int parameter, float value)
    {
        findParameter (processor(), bandParameterNames[parameter])->setValueNotifyingHost (value);
    }

    float shownFrequency()
    {
        auto* param = findParameter (processor(), "Freq 1");
        return param->getText (param->getValue(), 64).getFloatValue();
    }

    /** Hands over `chunk` and runs blocks (turning the message loop, as a
        host does) until band 1 shows `frequency` and the load fade is over. */
    bool load (const juce::MemoryBlock& chunk, float frequency)
    {
        const auto stored = hostForm (loaded, chunk);
        processor().setStateInformation (stored.getData(), (int) stored.getSize());

        const bool shown = orvane::test::runMessageLoopUntil ([&]
        {
            noiseBlock();
            return std::abs (shownFrequency() - frequency) < 0.05f;
        }, 20000);

        // The fade back from the load (50 ms) and the band's ramps.
        for (int k = 0; k < 12; ++k)
            noiseBlock();
        return shown;
    }
};

class HostedDspFaults : public ::testing::TestWithParam<const char*>
{
};

/** The loudest block per topology, for the report. */
void printWorstPeaks (const char* format, const float (&worst)[numFilterTopologies])
{
    std::printf ("%s: loudest block per topology under setting jumps (band 1 alone, noise at -20 dBFS):\n", format);
    for (int t = 0; t < numFilterTopologies; ++t)
        std::printf ("  topology %2d: peak %.3f (%+.1f dBFS)%s\n", t, worst[t], 20.0 * std::log10 (juce::jmax (worst[t], 1.0e-9f)),
                     worst[t] > loudBlock ? "  above +12 dBFS" : "");
}
} // namespace

TEST_P (HostedDspFaults, HugeInputAndSettingJumpsInEveryTopologyAndType)
{
    Host host;
    host.loaded = load (GetParam());
    ASSERT_NE (host.loaded.instance, nullptr) << host.loaded.error;
    host.processor().prepareToPlay (rate, blockSize);
    settle();

    std::unique_ptr<OrvaneEQAP> maker (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
    ASSERT_NE (maker, nullptr);

    float worst[numFilterTopologies] {};
    std::mt19937 jumps (3);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int combination = 0;

    for (int topology = 0; topology < numFilterTopologies; ++topology)
        for (int mode : filterTypes)
        {
            SCOPED_TRACE (juce::String (GetParam()) + " topology " + juce::String (topology) + ", type " + juce::String (mode));

            // Band 1 at 1234.5 Hz; every other load 1 Hz higher, so that the
            // host shows when the new state has arrived.
            const float frequency = (combination++ % 2 == 0) ? 1234.5f : 1235.5f;
            ASSERT_TRUE (host.load (bandOneChunk (*maker, topology, mode, frequency), frequency));

            // Huge input: the block after the next one sounds, at about the
            // level it has after a block of silence (the plug-in's own handling
            // of a pause, a resonance that restarts from rest, included).
            const auto levelAfter = [&] (float level)
            {
                if (level > 0.0f)
                    host.hugeBlock (level);
                else
                    host.silentBlock();
                host.signalBlockRms();
                return host.signalBlockRms();
            };

            for (int k = 0; k < 3; ++k)
                host.signalBlockRms();
            const double afterSilence = levelAfter (0.0f);
            ASSERT_GT (afterSilence, 0.0);

            for (float level : { 1.0e15f, 1.0e30f, FLT_MAX })
            {
                const double after = levelAfter (level);
                EXPECT_TRUE (std::isfinite (after)) << "after a block at " << level;
                // (The frame's own handling of a pause varies by a few tens of dB
                // from one pause to the next; a band held silent would be -inf,
                // and one left blown up would sit far above full scale.)
                EXPECT_GT (after, 1.0e-3 * afterSilence) << "after a block at " << level;
                EXPECT_LT (after, 4.0) << "after a block at " << level;
                for (int k = 0; k < 4; ++k)
                    host.signalBlockRms();
            }

            // Each band setting between the ends of its range, then all four at random every block.
            float peak = 0.0f;
            for (int j = 0; j < 4; ++j)
            {
                const float held = findParameter (host.processor(), bandParameterNames[j])->getValue();
                for (float position : { 1.0f, 0.0f, held })
                {
                    host.setNormalised (j, position);
                    for (int k = 0; k < 5; ++k)
                    {
                        const float blockPeak = host.noiseBlock();
                        EXPECT_LE (blockPeak, loudBlock) << bandParameterNames[j] << " to " << position << ", block " << k;
                        peak = juce::jmax (peak, blockPeak);
                    }
                }
            }

            for (int k = 0; k < 25; ++k)
            {
                for (int j = 0; j < 4; ++j)
                {
                    const float pick = unit (jumps);
                    host.setNormalised (j, pick < 0.15f ? 0.0f : pick < 0.3f ? 1.0f : unit (jumps));
                }
                const float blockPeak = host.noiseBlock();
                EXPECT_LE (blockPeak, loudBlock) << "random jump " << k;
                peak = juce::jmax (peak, blockPeak);
            }

            worst[topology] = juce::jmax (worst[topology], peak);
        }

    printWorstPeaks (GetParam(), worst);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedDspFaults, ::testing::Values ("VST3", "LV2"));
