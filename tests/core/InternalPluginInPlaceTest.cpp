#include "core/PassThroughPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A non-master instance whose frame has nothing to do in a block (strips at
// unity, load fade settled, no MIDI) runs its product on the host buffer in
// place. Beside a twin that always takes the full road (its meters are on,
// which changes no sample), every block must come out the same.

namespace
{
/** A product with memory and crosstalk, that also adds a MIDI event to the
    copy it is given (which must never reach the host). */
class StatefulProduct : public PassThroughPlugin
{
public:
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ranOnHostData = buffer.getReadPointer (0) == hostData;
        const int channels = buffer.getNumChannels();

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float left = buffer.getSample (0, i);
            const float right = channels > 1 ? buffer.getSample (1, i) : left;
            buffer.setSample (0, i, 0.6f * left + 0.3f * memory);
            if (channels > 1)
                buffer.setSample (1, i, 0.8f * right - 0.1f * left);
            memory = left;
        }

        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    }

    const float* hostData = nullptr;
    bool ranOnHostData = false;
    float memory = 0.0f;
};

struct Step
{
    int channels, length;
    float volumeDb;       // both strips of both instances
    bool loading, withMidi, markedClear;
};
} // namespace

TEST (InternalPluginInPlace, NonMasterBlocksMatchTheFullRoad)
{
    StatefulProduct shortcut, full;
    for (auto* p : { &shortcut, &full })
    {
        p->initialiseParameters();
        p->prepareToPlay (48000.0, 512);
    }
    full.outputStrip.getRmsLevel (0);   // meters on: always the full road

    const Step steps[] = {
        { 2, 512, 0.0f, false, false, false },   // load fade rising after prepare (2400 samples)
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, false, false },   // settled: in place from here
        { 2, 100, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, true, false },    // MIDI in the block
        { 1, 64, 0.0f, false, false, false },    // mono
        { 2, 512, -6.0f, false, false, false },  // strips leave unity
        { 2, 512, -6.0f, false, false, false },
        { 2, 512, 0.0f, false, false, false },   // and slew back within this block
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, false, true },    // host buffer marked clear
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, true, false, false },    // a state loads: fade down
        { 2, 512, 0.0f, true, false, false },
        { 2, 512, 0.0f, false, false, false },   // and up again
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, false, false },
        { 2, 512, 0.0f, false, false, false },
    };

    juce::Random rng (5);
    int inPlaceBlocks = 0;

    for (size_t s = 0; s < std::size (steps); ++s)
    {
        const auto& step = steps[s];
        juce::AudioBuffer<float> a (step.channels, step.length), b (step.channels, step.length);
        juce::MidiBuffer midiA, midiB;

        for (int c = 0; c < step.channels; ++c)
            for (int i = 0; i < step.length; ++i)
            {
                const float v = step.markedClear ? 0.0f : rng.nextFloat() - 0.5f;
                a.setSample (c, i, v);
                b.setSample (c, i, v);
            }
        if (step.markedClear)
        {
            a.clear();
            b.clear();
        }
        if (step.withMidi)
        {
            for (auto* m : { &midiA, &midiB })
            {
                m->addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 3);
                m->addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 5);
            }
        }

        for (auto* p : { &shortcut, &full })
        {
            for (auto* strip : { &p->inputStrip, &p->outputStrip })
                strip->volume.setValueInternal (strip->volume.getNormalisableRange().convertTo0to1 (step.volumeDb), false, 0.0);
            p->forceLoading = step.loading;
        }

        shortcut.hostData = a.getReadPointer (0);
        full.hostData = b.getReadPointer (0);
        shortcut.processBlock (a, midiA);
        full.processBlock (b, midiB);

        EXPECT_FALSE (full.ranOnHostData);
        if (shortcut.ranOnHostData)
            ++inPlaceBlocks;

        for (int c = 0; c < step.channels; ++c)
            for (int i = 0; i < step.length; ++i)
                ASSERT_EQ (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)), 0)
                    << "step " << s << " channel " << c << " sample " << i << ": " << a.getSample (c, i) << " vs " << b.getSample (c, i);

        EXPECT_EQ (a.hasBeenCleared(), b.hasBeenCleared()) << "step " << s;
        EXPECT_EQ (midiA.getNumEvents(), midiB.getNumEvents()) << "step " << s;
        EXPECT_EQ (shortcut.heldNotes.load(), full.heldNotes.load()) << "step " << s;
    }

    // The shortcut was really taken in the settled stretches.
    EXPECT_GE (inPlaceBlocks, 6);
}
