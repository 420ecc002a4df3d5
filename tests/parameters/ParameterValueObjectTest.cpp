/*
 * Tests ParameterValueObject on its own: storing and flushing values, the order listeners are
 * called in, beat and pitch quantisation, how grid indices switch range sets and units, audio-rate
 * modulation buffers, and reading units while another thread changes them. The quantisation tests
 * set qIndex or pitchQIndex directly and compare quantise results against tables. The modulation
 * test follows the order the object expects in a block: prepareModulationBuffer, fill the sum
 * buffer, then applyModulation.
 */
#include "parameters/ParameterValueObject.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <limits>
#include <vector>

namespace
{
// Pushes its id into a shared log on each callback, so tests can check both how many calls were
// made and in what order.
struct RecordingListener : ParameterValueObject::Listener
{
    RecordingListener (std::vector<int>& log, int tag) : calls (log), id (tag) {}
    void valueObjectChanged (ParameterValueObject&) override { calls.push_back (id); }
    std::vector<int>& calls;
    int id;
};
} // namespace

TEST (ParameterValueObject, StoreFlushesTinyValuesToZeroAndNotifiesOnlyOnChange)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    std::vector<int> calls;
    RecordingListener listener (calls, 1);
    vo->addListener (&listener);

    // The first set does not notify; the second flushes 5e-9 to positive zero and notifies once,
    // because the stored value changed from 1.
    vo->setValue (1.0f, false);
    vo->setValue (5.0e-9f, true);
    EXPECT_EQ (vo->getValue(), 0.0f);
    EXPECT_FALSE (std::signbit (vo->getValue()));
    EXPECT_EQ (calls.size(), 1u);

    // Storing zero again is no change, so no listener is called.
    vo->setValue (0.0f, true);
    EXPECT_EQ (calls.size(), 1u);

    // A NaN is stored as 0 rather than kept.
    vo->setValue (std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_EQ (vo->getValue(), 0.0f);
    vo->removeListener (&listener);
}

TEST (ParameterValueObject, ListenersAreCalledNewestFirstAndAddedOnce)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    std::vector<int> calls;
    RecordingListener a (calls, 1), b (calls, 2);
    vo->addListener (&a);
    vo->addListener (&b);
    // Adding a second time does nothing, so the notification yields {2, 1}: the newest listener
    // first, and a only once.
    vo->addListener (&a);

    vo->notifyListeners (true);
    EXPECT_EQ (calls, (std::vector<int> { 2, 1 }));

    vo->removeListener (&a);
    vo->removeListener (&b);
}

struct BeatCase { int q; float in; float expected; };

// Expected snaps per index: with 3, 0.3 goes to 0.25 and 0.003 to 0, and the sign is kept; with 2,
// 0.3 goes to 0.375; with 4, 0.3 goes to 1/3; with 5, 0.3 goes to 1/3, 0.7 to 0.75 and 1.3 to 4/3.
TEST (ParameterValueObject, BeatQuantisation)
{
    const BeatCase cases[] = {
        { 3, 0.3f, 0.25f }, { 3, -0.3f, -0.25f }, { 3, 0.003f, 0.0f },
        { 2, 0.3f, 0.375f }, { 2, 0.6f, 0.75f },
        { 4, 0.3f, 1.0f / 3.0f },
        { 5, 0.3f, 1.0f / 3.0f }, { 5, 0.7f, 0.75f }, { 5, 1.3f, 4.0f / 3.0f },
    };

    for (const auto& c : cases)
    {
        ParameterValueObject vo;
        vo.qIndex = c.q;
        EXPECT_NEAR (vo.quantise (c.in), c.expected, 1.0e-6f) << "q " << c.q << " in " << c.in;
    }
}

struct PitchCase { int mask; int root; float in; float expected; };

TEST (ParameterValueObject, PitchSnappingGoesUpToTheNextAllowedClass)
{
    // The two scale masks are used only by their names here; a mask of 0 leaves semitones
    // unsnapped.
    constexpr int major = 2741, locrian = 1387;
    const PitchCase cases[] = {
        { major, 0, 1.0f, 2.0f }, { major, 0, 4.5f, 4.0f }, { major, 0, 11.9f, 11.0f },
        { major, 2, 0.5f, 1.0f },
        { major, 0, -1.0f, -1.0f }, { major, 0, -2.5f, -1.0f },
        { locrian, 0, 2.0f, 3.0f }, { locrian, 0, 6.0f, 6.0f }, { locrian, 0, 7.0f, 8.0f },
        { 0, 0, 3.3f, 3.3f }, // unsnapped semitones
    };

    for (const auto& c : cases)
    {
        ParameterValueObject vo;
        vo.pitchQIndex = c.mask;
        // The root note moves the mask: with the major mask and root 2, 0.5 snaps to 1.0.
        vo.setRootNote (c.root);
        EXPECT_NEAR (vo.quantise (c.in), c.expected, 1.0e-5f) << "mask " << c.mask << " root " << c.root << " in " << c.in;
    }
}

TEST (ParameterValueObject, QuantisationChoicesSwitchRangeSetsAndUnits)
{
    ParameterValueObject vo;
    vo.setRangeForMode (ParameterValueObject::Unquantised, { -80.0f, 6.0f }, 0, false);
    vo.setUnits ("dB");
    vo.setValue (-40.0f, false);

    // Index 6 only sets the integer-only flag; the grid index stays 0 and the mode stays
    // Unquantised.
    vo.setQIndex (6);
    EXPECT_TRUE (vo.isIntegerOnly());
    EXPECT_EQ (vo.getQIndex(), 0);
    EXPECT_EQ (vo.getActiveMode(), ParameterValueObject::Unquantised);

    // Index 3 switches to the Beat range set with units "meas", and the current -40 is clamped to
    // that set's bottom, 0.015625.
    vo.setQIndex (3);
    EXPECT_EQ (vo.getUnits(), "meas");
    EXPECT_EQ (vo.getActiveMode(), ParameterValueObject::Beat);
    EXPECT_FLOAT_EQ (vo.getValue(), 0.015625f); // clamped into the beat range
    EXPECT_FLOAT_EQ (vo.getMaxRange().end, 4.0f);

    vo.setQIndex (0);
    EXPECT_EQ (vo.getUnits(), "dB");
    EXPECT_FLOAT_EQ (vo.getMaxRange().start, -80.0f);

    // Any nonzero pitch mask but 1 selects Pitch mode with "semis"; mask 1 goes back to the
    // unquantised units.
    vo.setPitchQIndex (2741);
    EXPECT_EQ (vo.getUnits(), "semis");
    EXPECT_EQ (vo.getActiveMode(), ParameterValueObject::Pitch);
    vo.setPitchQIndex (1);
    EXPECT_EQ (vo.getUnits(), "dB");
}

TEST (ParameterValueObject, AudioRateModulationClampsAndIgnoresNonFiniteSamples)
{
    ParameterValueObject vo;
    vo.setRangeForMode (ParameterValueObject::Unquantised, { -80.0f, 6.0f }, 0, false);
    vo.setValue (-20.0f, false);
    vo.setAudioRate (true);

    constexpr int n = 256;
    {
        orvane::test::AllocationCounter counter;
        // The AllocationCounter spans prepare and apply, so neither may allocate on the audio
        // path.
        vo.prepareModulationBuffer (n);
        std::fill (vo.getModulationSum(), vo.getModulationSum() + n, 2.0f);
        vo.applyModulation (n);
        EXPECT_EQ (counter.getCount(), 0u);
    }
    for (int i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ (vo.getPerSampleValues()[i], 6.0f);
    // The extremes record the raw sum, 2, not the clamped result.
    EXPECT_FLOAT_EQ (vo.modulationMax.load(), 2.0f);
    EXPECT_FLOAT_EQ (vo.modulationMin.load(), 0.0f);

    vo.prepareModulationBuffer (n);
    std::fill (vo.getModulationSum(), vo.getModulationSum() + n, std::numeric_limits<float>::quiet_NaN());
    vo.getModulationSum()[3] = std::numeric_limits<float>::infinity();
    vo.applyModulation (n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (vo.getPerSampleValues()[i], -20.0f, 1.0e-3f);

    // A second call in the same block does nothing; a block longer than the
    // buffers is cut to their length rather than overrunning them.
    vo.getModulationSum()[0] = 1.0f;
    vo.applyModulation (n);
    EXPECT_NEAR (vo.getPerSampleValues()[0], -20.0f, 1.0e-3f);
    // Twice maxBlockSize is asked for; both calls must stay within the buffers' length.
    vo.prepareModulationBuffer (ParameterValueObject::maxBlockSize * 2);
    vo.applyModulation (ParameterValueObject::maxBlockSize * 2);

    vo.resetModulation();
    // resetModulation zeroes the per-sample values and the history write position.
    EXPECT_EQ (vo.getPerSampleValues()[0], 0.0f);
    EXPECT_EQ (vo.historyWriteIndex, 0);
}

TEST (ParameterValueObject, UnitsReadWhileAnotherThreadChangesThemAreAlwaysWhole)
{
    // The load-save thread changes units while a host reads them on the
    // message thread: every text read is one of the units ever set.
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    const juce::StringArray units { "Hz", "dB", "ms", "%" };
    vo->setUnits (units[0]);

    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        for (int i = 0; i < 50000; ++i)
        {
            // Fresh strings, so each assignment releases the previous text.
            vo->setUnits (juce::String (units[i % units.size()].toRawUTF8()));
            // Switching between grid index 2 and 0 also changes the active units, which is why the
            // reader below accepts "meas".
            vo->setQIndex (i % 3 == 0 ? 2 : 0);
        }
        done = true;
    });

    int badReads = 0;
    while (! done.load())
    {
        const auto u = vo->getUnits();
        // Reads the Unquantised set's unit, which only setUnits changes; it must always be one of
        // the four.
        const auto s = vo->getRangeSetUnit (ParameterValueObject::Unquantised);
        if (! units.contains (u) && u != "meas")
            ++badReads;
        if (! units.contains (s))
            ++badReads;
    }
    writer.join();
    EXPECT_EQ (badReads, 0);
}
