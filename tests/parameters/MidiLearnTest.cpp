/*
 * Tests MIDI and key learning on a parameter bound to a settings tree, and the notice channel that
 * reports learning to the user. The fixture binds a parameter to a fresh tree through
 * restoreMidiMapping, so every mapping added afterwards can be checked both through the parameter
 * and as stored tree children. Learning takes a message on the audio thread without allocating,
 * and the new entry appears only after the message loop runs. Later tests cover matching by
 * device, channel and note, toggle and fine modes, loading stored entries of each kind, entry
 * order, clearing, key learning and the learn menu.
 */
#include "parameters/MidiParam.h"
#include "shared/Notices.h"

#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Places each message one sample after the previous, so the messages keep their list order inside
// the buffer.
juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& m : messages)
        buffer.addEvent (m, position++);
    return buffer;
}

/** Captures delivered notices for one test. */
struct NoticeCapture
{
    // Installs a sink that collects notice texts and keeps whatever sink was there before.
    NoticeCapture()
    {
        previous = Notices::setSink ([this] (const juce::String& text) { texts.add (text); });
    }
    // Puts the earlier sink back, so notices raised after a test do not reach a destroyed capture.
    ~NoticeCapture() { Notices::setSink (std::move (previous)); }

    juce::StringArray texts;
    Notices::Sink previous;
};

/** A parameter bound to a settings tree, as the processor binds it. */
struct MidiLearn : ::testing::Test
{
    // Binding the mapping to settings creates the child nodes that learnerChild and midiMap read;
    // the value starts at 0 so any change made by MIDI is visible.
    MidiLearn()
    {
        param.restoreMidiMapping (settings);
        param.setRealValue (0.0f);
    }

    juce::ValueTree learnerChild() { return settings.getChildWithName ("Cutoff").getChildWithName ("Cutoff"); }
    juce::ValueTree midiMap() { return learnerChild().getChildWithName ("midiMap"); }

    // Passes the current host value as the last argument, and an empty device name unless one is
    // given.
    bool process (const juce::MidiBuffer& buffer, const juce::String& device = {})
    {
        return param.processMidi (buffer, {}, device, param.getValue());
    }

    juce::ValueTree settings { "Orvane EQ" };
    MidiParam param { "Cutoff", { 0.0f, 1.0f } };
    NoticeCapture notices;
};
} // namespace

TEST_F (MidiLearn, LearningOnTheAudioThreadAllocatesNothingAndMapsOnTheMessageThread)
{
    // Starting to learn queues a waiting notice that only reaches the capture once flushPending
    // runs.
    param.startMidiLearn();
    Notices::flushPending();
    EXPECT_TRUE (notices.texts.contains (" Waiting for Midi "));

    const auto learnBuffer = bufferOf ({ juce::MidiMessage::controllerEvent (2, 7, 100) });
    const juce::String device ("Keys");
    // Starting values that the thread must overwrite, so a thread that never ran cannot pass the
    // checks.
    std::size_t allocations = 99;
    bool drove = true;

    std::thread audio ([&]
    {
        orvane::test::AllocationCounter counter;
        drove = param.processMidi (learnBuffer, {}, device, 0.0f);
        allocations = counter.getCount();
    });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_FALSE (drove); // the learned message does not move the parameter
    EXPECT_FALSE (param.isMidiLearning());
    EXPECT_EQ (param.getRealValue(), 0.0f);

    // The learned entry is added on the message thread, so the loop runs for up to 2000 ms until
    // the map holds one entry.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return param.getMidiMap().size() == 1; }, 2000));
    Notices::flushPending();
    EXPECT_TRUE (notices.texts.contains ("Mapped Keys" + juce::MidiMessage::controllerEvent (2, 7, 100).getDescription()));

    const auto entry = midiMap().getChild (0);
    EXPECT_EQ (entry["device"].toString(), "Keys");
    EXPECT_EQ (entry["type"].toString(), "Control");
    EXPECT_EQ ((int) entry["channel"], 2);
    EXPECT_EQ ((int) entry["number"], 7);
    EXPECT_EQ ((int) entry["controllerNumber"], 7);
    EXPECT_EQ ((int) entry["controllerValue"], 100);
    // The stored normalised value is the raw controller value of 100, not a fraction.
    EXPECT_FLOAT_EQ ((float) entry["midiValueNormalized"], 100.0f);

    // The next controller 7 on channel 2 drives the parameter; others do not.
    EXPECT_FALSE (process (bufferOf ({ juce::MidiMessage::controllerEvent (3, 7, 64) }), "Keys"));
    // The entry was learned from device "Keys", so the same controller from "Pads" is rejected.
    EXPECT_FALSE (process (bufferOf ({ juce::MidiMessage::controllerEvent (2, 7, 64) }), "Pads"));
    EXPECT_TRUE (process (bufferOf ({ juce::MidiMessage::controllerEvent (2, 7, 64) }), "Keys"));
    EXPECT_NEAR (param.getRealValue(), 64.0f / 127.0f, 1.0e-6f);
    // An incoming message with no device name still matches the "Keys" entry, and a value of 127
    // reaches the top of the range.
    EXPECT_TRUE (process (bufferOf ({ juce::MidiMessage::controllerEvent (2, 7, 127) })));
    EXPECT_FLOAT_EQ (param.getRealValue(), 1.0f);
}

TEST_F (MidiLearn, LookingUpTriggersAllocatesNothing)
{
    // Eight controller entries all tied to device "Keys", none for controller 20.
    for (int cc = 1; cc <= 8; ++cc)
        param.addMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, cc, 0), juce::String ("Keys")));
    const auto buffer = bufferOf ({ juce::MidiMessage::controllerEvent (1, 20, 90),
                                    juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90),
                                    juce::MidiMessage::controllerEvent (1, 3, 90) });
    const juce::String device ("Pads");

    orvane::test::AllocationCounter counter;
    // Message and device both miss: controller 3 has an entry, but only for "Keys", and the note
    // and controller 20 match nothing, so the parameter is untouched and the lookup allocates
    // nothing.
    EXPECT_FALSE (param.processMidi (buffer, {}, device, 0.0f));
    EXPECT_EQ (counter.getCount(), 0u);
}

TEST_F (MidiLearn, NoteEntryMatchesItsNoteOffAndToggleIgnoresIt)
{
    param.addMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, 0.5f), juce::String()));
    EXPECT_EQ (midiMap().getChild (0)["type"].toString(), "NoteOn");

    // A note entry takes the value from the velocity, 100 / 127, and its note-off sets 0; a
    // different note number is not matched.
    EXPECT_TRUE (process (bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) })));
    EXPECT_NEAR (param.getRealValue(), 100.0f / 127.0f, 1.0e-6f);
    EXPECT_TRUE (process (bufferOf ({ juce::MidiMessage::noteOff (1, 60) })));
    EXPECT_EQ (param.getRealValue(), 0.0f);
    EXPECT_FALSE (process (bufferOf ({ juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) })));

    // In toggle mode any note-on flips the value and note-off is ignored, whatever the velocity.
    param.keyMode = MidiParam::ToggleMode;
    process (bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 10) }));
    EXPECT_EQ (param.getRealValue(), 1.0f);
    process (bufferOf ({ juce::MidiMessage::noteOff (1, 60) }));
    EXPECT_EQ (param.getRealValue(), 1.0f);
    process (bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 10) }));
    EXPECT_EQ (param.getRealValue(), 0.0f);
}

// Fine mode keeps the coarse step of the current value and moves inside it by the controller value
// scaled by 1/127 again.
TEST_F (MidiLearn, FineControllerMovesInsideTheCurrentStep)
{
    const auto cc1 = juce::MidiMessage::controllerEvent (1, 1, 10);
    param.addMapEntry (MidiMapEntry (cc1, juce::String()));
    param.setFine (cc1, true);
    EXPECT_TRUE ((bool) midiMap().getChild (0)["fine"]);

    param.setRealValue (0.5f);
    EXPECT_TRUE (param.processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 1, 64) }), {}, {}, 0.5f));
    const float step = 1.0f / 127.0f;
    // 0.5 is 63.5 steps of 1/127, so the step base is 63/127 ≈ 0.49606; adding 64/16129 ≈ 0.00397
    // gives about 0.50003.
    EXPECT_NEAR (param.getRealValue(), 0.5f - std::fmod (0.5f, step) + 64.0f / 127.0f / 127.0f, 1.0e-6f);
}

TEST_F (MidiLearn, StoredTriggersOfEveryKindDriveTheParameter)
{
    auto list = learnerChild().getOrCreateChildWithName ("midiMap", nullptr);
    // Writes a stored entry straight into the tree; controller number and value are set only for a
    // controllerValue of zero or more, as controller entries have them.
    auto add = [&list] (const char* type, int channel, int number, float value, int controllerValue)
    {
        juce::ValueTree e ("mapEntry");
        e.setProperty ("device", "", nullptr);
        e.setProperty ("type", type, nullptr);
        e.setProperty ("channel", channel, nullptr);
        e.setProperty ("number", number, nullptr);
        e.setProperty ("midiValueNormalized", value, nullptr);
        e.setProperty ("deviceMode", 0, nullptr);
        e.setProperty ("fine", false, nullptr);
        if (controllerValue >= 0)
        {
            e.setProperty ("controllerNumber", number, nullptr);
            e.setProperty ("controllerValue", controllerValue, nullptr);
        }
        list.appendChild (e, nullptr);
    };
    add ("NoteOn", 1, 48, 0.8f, -1);
    add ("Control", 1, 74, 20.0f, 20);
    add ("Control", 1, 74, 20.0f, 20); // duplicate: dropped, later entries still load
    add ("Program", 1, 5, 5.0f, -1);
    add ("PitchWheel", 3, 0, 0.5f, -1);
    add ("SysEx", 1, 1, 0.0f, -1);     // unknown kind: ignored
    add ("", 1, 2, 0.0f, -1);          // no kind: ignored

    // Reloading keeps four of the seven entries: the duplicate controller, the unknown kind and
    // the empty kind are left out while the entries after them still load.
    param.restoreMidiMapping (settings);
    ASSERT_EQ (param.getMidiMap().size(), 4);
    EXPECT_TRUE (param.getMidiMap()[0]->message.isNoteOn());
    EXPECT_TRUE (param.getMidiMap()[1]->message.isController());
    EXPECT_TRUE (param.getMidiMap()[2]->message.isProgramChange());
    EXPECT_TRUE (param.getMidiMap()[3]->message.isPitchWheel());

    // Velocity 127 reaches the top, controller value 0 the bottom, and a matching program change
    // sets 1.0.
    EXPECT_TRUE (process (bufferOf ({ juce::MidiMessage::noteOn (1, 48, (juce::uint8) 127) })));
    EXPECT_FLOAT_EQ (param.getRealValue(), 1.0f);
    EXPECT_TRUE (process (bufferOf ({ juce::MidiMessage::controllerEvent (1, 74, 0) })));
    EXPECT_FLOAT_EQ (param.getRealValue(), 0.0f);
    EXPECT_TRUE (process (bufferOf ({ juce::MidiMessage::programChange (1, 5) })));
    EXPECT_FLOAT_EQ (param.getRealValue(), 1.0f);
    // Pitch wheel 4032 maps to 4032 / 16129 (127 × 127); channel 4 and program 6 have no entry.
    EXPECT_TRUE (process (bufferOf ({ juce::MidiMessage::pitchWheel (3, 4032) })));
    EXPECT_NEAR (param.getRealValue(), 4032.0f / 16129.0f, 1.0e-5f);
    EXPECT_FALSE (process (bufferOf ({ juce::MidiMessage::pitchWheel (4, 4032) })));
    EXPECT_FALSE (process (bufferOf ({ juce::MidiMessage::programChange (1, 6) })));
}

// Each new entry goes to the front of the stored list, so entry b, added second, comes first, and
// a reloaded parameter checks it first.
TEST_F (MidiLearn, NewestTriggerIsListedFirstAndConsultedFirstAfterReload)
{
    const auto a = juce::MidiMessage::controllerEvent (1, 20, 50);
    const auto b = juce::MidiMessage::controllerEvent (1, 21, 50);
    param.addMapEntry (MidiMapEntry (a, juce::String()));
    param.addMapEntry (MidiMapEntry (b, juce::String()));

    ASSERT_EQ (midiMap().getNumChildren(), 2);
    EXPECT_EQ ((int) midiMap().getChild (0)["number"], 21);
    EXPECT_EQ ((int) midiMap().getChild (1)["number"], 20);

    MidiParam reloaded ("Cutoff", { 0.0f, 1.0f });
    reloaded.restoreMidiMapping (settings);
    ASSERT_EQ (reloaded.getMidiMap().size(), 2);
    EXPECT_EQ (reloaded.getMidiMap()[0]->message.getControllerNumber(), 21);
}

TEST_F (MidiLearn, ClearingRemovesTriggersAndKey)
{
    param.addMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 1, 50), juce::String()));
    // The key is stored as text, with the letter upper-cased as "K".
    param.setMappedKey (juce::KeyPress ('k'));
    EXPECT_EQ (learnerChild()["mappedKey"].toString(), "K");
    EXPECT_TRUE (param.hasMapping());

    // Clearing empties the midiMap node but leaves it in place, and removes the mappedKey
    // property.
    param.clearMapping();
    EXPECT_FALSE (param.hasMapping());
    EXPECT_TRUE (midiMap().isValid());
    EXPECT_EQ (midiMap().getNumChildren(), 0);
    EXPECT_FALSE (learnerChild().hasProperty ("mappedKey"));
}

TEST_F (MidiLearn, KeyLearningAndLearnMenu)
{
    // Choosing the add-key item enters key learning; the next key press becomes the mapping and
    // ends learning.
    param.handleLearnMenuResult (MidiLearner::AddKeyTriggerId);
    EXPECT_TRUE (param.isKeyLearning());
    EXPECT_TRUE (param.handleKey (juce::KeyPress ('q'), true));
    EXPECT_FALSE (param.isKeyLearning());
    EXPECT_TRUE (param.getMappedKey() == juce::KeyPress ('q'));
    Notices::flushPending();
    EXPECT_TRUE (notices.texts.contains ("Press any key to map it to this parameter"));
    EXPECT_TRUE (notices.texts.contains ("Mapped Key: " + juce::KeyPress ('q').getTextDescription()));

    param.addMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 1, 50), juce::String()));
    param.addMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, 0.5f), juce::String()));

    juce::StringArray ids;
    const auto menu = param.getLearnMenu();
    // Collects item IDs in menu order, with "-" for each section header, so the expected string
    // fixes both the items and their order.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        ids.add (it.getItem().isSectionHeader ? "-" : juce::String (it.getItem().itemID));
    EXPECT_EQ (ids.joinIntoString (","), "221,223,222,-,9999,-,4,3");
}

TEST (MidiLearnEntries, MatchingRules)
{
    // A note entry also matches the note-off of the same note and channel, but not a note on
    // another channel.
    const MidiMapEntry note (juce::MidiMessage::noteOn (2, 60, 0.5f), juce::String());
    EXPECT_TRUE (note.matches (juce::MidiMessage::noteOff (2, 60)));
    EXPECT_FALSE (note.matches (juce::MidiMessage::noteOn (3, 60, 0.5f)));

    // Built from a MIDI input pointer, the entry keeps a value of 0 for controller value 3; the
    // second argument of matches turns a controller match into a miss.
    const MidiMapEntry lowCc (juce::MidiMessage::controllerEvent (1, 5, 3), static_cast<const juce::MidiInput*> (nullptr));
    EXPECT_EQ (lowCc.value, 0.0f);
    EXPECT_TRUE (lowCc.matches (juce::MidiMessage::controllerEvent (1, 5, 90)));
    EXPECT_FALSE (lowCc.matches (juce::MidiMessage::controllerEvent (1, 5, 90), true));

    const MidiMapEntry anyDevice (juce::MidiMessage::controllerEvent (1, 5, 9), juce::String());
    const MidiMapEntry keys (juce::MidiMessage::controllerEvent (1, 5, 9), juce::String ("Keys"));
    // An entry with no device counts as the same as one for "Keys", but two different named
    // devices are not the same.
    EXPECT_TRUE (anyDevice.isSameAs (keys));
    EXPECT_FALSE (keys.isSameAs (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 5, 9), juce::String ("Pads"))));
}

TEST (Notices, DeliveredInOrderFromAnyThreadWithoutAllocatingThere)
{
    NoticeCapture capture;
    std::size_t allocations = 99;
    // Notices raised off the message thread are queued without allocating and are not delivered
    // yet.
    std::thread worker ([&]
    {
        orvane::test::AllocationCounter counter;
        showDisplayMessage ("first");
        showDisplayMessage ("second");
        allocations = counter.getCount();
    });
    worker.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (capture.texts.isEmpty());

    // A notice raised on the message thread delivers the queued ones first, so the three arrive in
    // the order raised.
    showDisplayMessage (juce::String ("third"));
    EXPECT_EQ (capture.texts, juce::StringArray ({ "first", "second", "third" }));

    // A flood from another thread drops what does not fit instead of blocking.
    std::thread flood ([] { for (int i = 0; i < Notices::ringSize * 2; ++i) showDisplayMessage ("x"); });
    flood.join();
    Notices::flushPending();
    EXPECT_EQ (capture.texts.size(), 3 + Notices::ringSize);
}
