/*
 * Drives the plugin's MIDI path through processBlock and checks what it does with the messages:
 * the held-note counter, program changes that step through preset names, the MIDI monitor ring in
 * the shared data, MIDI written back to the host, and MIDI learn. Instances come from
 * createPassThrough, with a flag choosing master or non-master. Master and non-master instances
 * are compared, since several of these behaviours apply only to masters. Where the plugin's
 * reaction finishes only after the audio call, the test pumps or polls the message loop before it
 * checks the result.
 */
#include "core/PassThroughPlugin.h"
#include "core/PresetTestSupport.h"

#include "services/MySharedData.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Messages get sample positions 0, 1, 2 in list order, so the plugin meets them in that order
// within one silent stereo block of the given length.
void sendMidi (InternalPlugin& p, std::initializer_list<juce::MidiMessage> messages, int samples = 256)
{
    juce::AudioBuffer<float> audio (2, samples);
    audio.clear();
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto& m : messages)
        midi.addEvent (m, pos++);
    p.processBlock (audio, midi);
}

// The condition is never true, so the loop always runs for the full 80 limit, giving anything
// posted from the audio call time to run before the next step.
void pumpMessages()
{
    orvane::test::runMessageLoopUntil ([] { return false; }, 80);
}
} // namespace

TEST (InternalPluginMidi, HeldNotesCountNoteOnsAndNeverGoBelowZero)
{
    auto p = createPassThrough();
    p->prepareToPlay (48000.0, 256);

    sendMidi (*p, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    EXPECT_EQ (p->heldNotes.load(), 1);
    // A note-on with velocity 0 counts as a note-off, so the count returns to zero.
    sendMidi (*p, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) });
    EXPECT_EQ (p->heldNotes.load(), 0);
    // The count is already zero; if this stray note-off took it to -1, the note-on below would
    // read 0 instead of 1.
    sendMidi (*p, { juce::MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (p->heldNotes.load(), 0);

    // A stray note-off does not hide the next held note.
    sendMidi (*p, { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90) });
    EXPECT_EQ (p->heldNotes.load(), 1);
}

TEST (InternalPluginMidi, ProgramChangesStepThroughPresetNames)
{
    // The cases expect the first program number only to set a reference. After that, a rise of 1
    // to 10 steps to the next name and a fall of 1 to 10 steps to the previous one. A change of 0
    // or more than 10 does nothing, for example 30 then 41, which is +11.
    struct Case { std::vector<int> programs; juce::String expected; bool master; };
    // Names A..E, nothing loaded: next gives A then B; previous starts at the
    // second to last name (D).
    const Case cases[] = {
        { { 5, 6, 7 }, "B", true },
        { { 20, 9 }, "", true },          // 11 down: outside the window
        { { 20, 9, 8 }, "D", true },
        { { 30, 40 }, "A", true },        // exactly +10
        { { 30, 41 }, "", true },
        { { 5, 5 }, "", true },
        { { 5, 6, 7 }, "", false },       // not a master instance
    };

    // The folders are cleared first, so only these five real preset files exist for a step to
    // load.
    presettest::clearPresetFolders();
    for (const char* name : { "A", "B", "C", "D", "E" })
        presettest::writeMinimalPreset (presetsFolder, "PassThrough", "User", name);

    for (const auto& c : cases)
    {
        auto p = createPassThrough (c.master);
        // No default preset is loaded, so each case starts from "nothing loaded", which the
        // expected first steps rely on.
        p->loadsDefaultPreset = false;
        p->setPresetNames ({ "A", "B", "C", "D", "E" });
        p->prepareToPlay (48000.0, 256);

        for (int n : c.programs)
        {
            sendMidi (*p, { juce::MidiMessage::programChange (1, n) });
            // Each change is given message-loop time before the next one, so the steps are applied
            // one after another.
            pumpMessages();
        }

        // Labels a failure with the case's programs, for example "20,9,8".
        SCOPED_TRACE (juce::StringArray ([&] { juce::StringArray s; for (int n : c.programs) s.add (juce::String (n)); return s; }()).joinIntoString (","));
        EXPECT_EQ (p->getCurrentPresetName(), c.expected);
    }
}

TEST (InternalPluginMidi, MonitorRingFillsFromMasterInstancesOnly)
{
    auto master = createPassThrough (true);
    auto other = createPassThrough (false);
    master->prepareToPlay (48000.0, 256);
    other->prepareToPlay (48000.0, 256);

    auto& shared = *master->sharedData;
    // The starting index is read rather than assumed, because the ring sits in the shared data and
    // earlier blocks may already have advanced it.
    const int start = shared.midiMonitorWriteIndex;
    const int size = shared.midiMonitorMessages.size();
    ASSERT_GT (size, 0);

    sendMidi (*other, { juce::MidiMessage::controllerEvent (1, 1, 1) });
    EXPECT_EQ (shared.midiMonitorWriteIndex, start);

    sendMidi (*master, { juce::MidiMessage::controllerEvent (2, 74, 33), juce::MidiMessage::noteOn (3, 64, (juce::uint8) 5) });
    // Two master messages advance the index by two with wrap-around: with start = size - 1 it
    // becomes 1.
    EXPECT_EQ (shared.midiMonitorWriteIndex, (start + 2) % size);
    // Messages are stored in arrival order, the first one at the starting slot.
    const auto& first = shared.midiMonitorMessages.getReference (start % size);
    EXPECT_TRUE (first.isControllerOfType (74));
    EXPECT_EQ (first.getControllerValue(), 33);
    EXPECT_TRUE (shared.midiMonitorMessages.getReference ((start + 1) % size).isNoteOn());

    // Long messages are skipped by the monitor (they would allocate).
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    sendMidi (*master, { juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)) });
    EXPECT_EQ (shared.midiMonitorWriteIndex, (start + 2) % size);
}

TEST (InternalPluginMidi, MidiOutFollowsTheProductsCopyOnMasterOnly)
{
    auto p = createPassThrough (true);
    p->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    p->processBlock (audio, midi);
    // Without clearMidiInProcess, the host's event comes back unchanged.
    EXPECT_EQ (midi.getNumEvents(), 1);

    // Here the product clears its copy, and the master's output follows that copy, so the host
    // buffer ends up empty.
    p->clearMidiInProcess = true;
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 20);
    p->processBlock (audio, midi);
    EXPECT_TRUE (midi.isEmpty());

    // A non-master instance never writes MIDI back.
    auto q = createPassThrough (false);
    q->clearMidiInProcess = true;
    q->prepareToPlay (48000.0, 256);
    juce::MidiBuffer qMidi;
    qMidi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 3);
    q->processBlock (audio, qMidi);
    // The host's event survives, even though this product also clears its copy.
    EXPECT_EQ (qMidi.getNumEvents(), 1);
}

TEST (InternalPluginMidi, LearnedControllerDrivesAParameter)
{
    auto p = createPassThrough();
    p->prepareToPlay (48000.0, 256);
    // Gain starts at the bottom, so controller value 127 must carry it to the top.
    p->gainParam.setValueInternal (0.0f, true, 0.0);

    p->gainParam.startMidiLearn();
    sendMidi (*p, { juce::MidiMessage::controllerEvent (1, 7, 20) });
    // The mapping is polled through the message loop rather than checked right after the block.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return p->gainParam.hasMapping(); }, 2000));

    sendMidi (*p, { juce::MidiMessage::controllerEvent (1, 7, 127) });
    // Controller value 127 maps to the top of the parameter's normalised range.
    EXPECT_NEAR (p->gainParam.getValue(), 1.0f, 1e-4f);

    // Events on the output strip's learned controls are driven too.
    p->outputStrip.mute.startMidiLearn();
    sendMidi (*p, { juce::MidiMessage::controllerEvent (1, 9, 0) });
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return p->outputStrip.mute.hasMapping(); }, 2000));
    const float before = p->outputStrip.mute.getRealValue();
    sendMidi (*p, { juce::MidiMessage::controllerEvent (1, 9, 127) });
    // Only a change is required here, not any particular mute value.
    EXPECT_NE (p->outputStrip.mute.getRealValue(), before);
}
