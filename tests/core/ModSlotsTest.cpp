/*
 * Checks how a processor keeps its modulator slots: the main list modulators with a matching
 * modStates entry per slot, the metaModulators list with its states, and the midiModulators list.
 * Edits on the message thread change the lists under their locks and set a bit in changedModLists;
 * the next processBlock takes the lists over and clears the bit. Each block then runs the
 * modulators, sums the contributions of all lists into every linked parameter's modulation offset
 * and clips the result to the parameter's current range. ProbeMod gives a constant output and
 * records what each block hands it, and readyMaster yields a prepared master whose pending changes
 * are already taken over.
 */
#include "core/PassThroughPlugin.h"

#include "modulation/MetaMod.h"
#include "modulation/ModulationFunctions.h"
#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using Buses = decltype (PassThroughPlugin::stereoBuses());

/** A running modulator with a constant output that records what the
    processor hands it. */
class ProbeMod : public AutoMod
{
public:
    // Typed as an LFO rather than a blank, so it counts as a running modulator.
    explicit ProbeMod (float v) : value (v) { modType = lfoMod; }

    void process (ModState::Ptr state) override
    {
        lastInputLevel = state->inputLevel;
        // largestChunk keeps the biggest numSamples seen and samplesRun their total, so a long
        // block split into chunks can be checked for both.
        largestChunk = juce::jmax (largestChunk.load(), state->numSamples);
        samplesRun += state->numSamples;

        // Clamped to the reserved output size so resize never grows past it, even for a larger
        // chunk.
        const int n = juce::jlimit (0, ModState::maxOutputSamples, state->numSamples);
        state->output.resize (n);
        juce::FloatVectorOperations::fill (state->output.getRawDataPointer(), value.load(), n);
        pushDisplayValue (state);
    }

    std::atomic<float> value;
    std::atomic<float> lastInputLevel { -1.0f };
    std::atomic<int> largestChunk { 0 };
    std::atomic<juce::int64> samplesRun { 0 };
};

/** Appends a probe to the main list as the processor's own edits do. */
ProbeMod* addProbe (InternalPlugin& p, float value)
{
    const juce::ScopedLock listLock (p.modulators.getLock());
    const juce::ScopedLock stateLock (p.modStates.getLock());
    auto* probe = new ProbeMod (value);
    p.modulators.add (probe);
    syncModStates (p.modStates, p.modulators);
    p.changedModLists.fetch_or (1);
    return probe;
}

// Every block is a constant 0.5 on each channel, so its RMS is 0.5.
void runBlocks (InternalPlugin& p, int count, int samples = 512, int channels = 2)
{
    for (int i = 0; i < count; ++i)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.5f, samples);
        juce::MidiBuffer midi;
        p.processBlock (audio, midi);
    }
}

// Waits for any load to end, then runs two blocks so list changes pending from construction are
// taken over before a test starts.
std::unique_ptr<PassThroughPlugin> readyMaster (double rate = 96000.0, int block = 512,
                                               const Buses& buses = PassThroughPlugin::stereoBuses())
{
    auto p = std::make_unique<PassThroughPlugin> (buses);
    p->setAsMasterProcessor (true);
    p->initialiseParameters();
    p->prepareToPlay (rate, block);
    orvane::test::runMessageLoopUntil ([&] { return ! p->isLoading(); }, 5000);
    runBlocks (*p, 2, block, p->getTotalNumOutputChannels());
    return p;
}

float gainOf (PassThroughPlugin& p)
{
    return p.gainParam.getRealValue();
}

// Each slot's modulator must hold the state object found at its own index in modStates.
void checkListsInStep (InternalPlugin& p)
{
    const juce::ScopedLock listLock (p.modulators.getLock());
    const juce::ScopedLock stateLock (p.modStates.getLock());
    ASSERT_EQ (p.modStates.size(), p.modulators.size());
    for (int i = 0; i < p.modulators.size(); ++i)
        EXPECT_TRUE (p.modulators[i]->modStates.contains (p.modStates[i].get())) << i;
}
} // namespace

TEST (ModSlots, NewProcessorHoldsOneBlankSlotAndRunsNothing)
{
    auto p = readyMaster();

    ASSERT_EQ (p->modulators.size(), 1);
    EXPECT_EQ (p->modulators[0]->modType.load(), blankMod);
    EXPECT_TRUE (p->metaModulators.isEmpty());
    EXPECT_TRUE (p->midiModulators.isEmpty());
    EXPECT_EQ (p->changedModLists.load(), 0) << "the first blocks took the lists over";
}

TEST (ModSlots, AddModMakesKindsByTypeWithAStateAtTheSameIndex)
{
    auto p = readyMaster();

    // Every supported kind appends to the main list and sets bit 0, and one block later the bit is
    // cleared.
    for (int type : { blankMod, lfoMod, envFollowerMod, adsrMod, sequencerMod, curveMod, audioRateMod })
    {
        auto mod = p->addMod (type);
        ASSERT_NE (mod, nullptr) << type;
        EXPECT_EQ (mod->modType.load(), type);
        EXPECT_EQ (p->modulators.getLast(), mod);
        EXPECT_EQ (p->changedModLists.load() & 1, 1);
        checkListsInStep (*p);

        runBlocks (*p, 1);
        EXPECT_EQ (p->changedModLists.load() & 1, 0) << "the next block copies the list";
    }

    const int size = p->modulators.size();
    // Meta and MIDI kinds, an unknown 9 and -1 are all refused, and the list keeps its size.
    for (int type : { (int) metaMod, (int) midiMod, 9, -1 })
        EXPECT_EQ (p->addMod (type), nullptr) << type;
    EXPECT_EQ (p->modulators.size(), size);
}

TEST (ModSlots, ListsAreBounded)
{
    auto p = readyMaster();

    // Adding until nullptr finds the cap; the meta states list stops at the same count.
    while (p->addMod (blankMod) != nullptr) {}
    EXPECT_EQ (p->modulators.size(), InternalPlugin::maxModulatorsPerList);

    while (p->addMetaMod() != nullptr) {}
    EXPECT_EQ (p->metaModulators.size(), InternalPlugin::maxModulatorsPerList);
    EXPECT_EQ (p->metaModStates.size(), InternalPlugin::maxModulatorsPerList);

    runBlocks (*p, 2);
    EXPECT_EQ (p->changedModLists.load(), 0);
}

TEST (ModSlots, MetaKnobDrivesALinkedParameterAndLettingGoRestoresIt)
{
    auto p = readyMaster();
    p->gainParam.setRealValue (0.5f);

    auto knob = p->addMetaMod();
    ASSERT_NE (knob, nullptr);
    auto& meta = static_cast<MetaMod&> (*knob).meta;
    EXPECT_TRUE (meta.belongsToMaster.load());

    // false links the parameter; true, used further down, unlinks it.
    toggleModLink (&p->gainParam, knob, false);
    // The knob at 50 with the link's default depth 0.5 adds 0.25 to the gain's 0.5, giving 0.75;
    // the same 0.75 returns when the depth is set back to 0.5.
    meta.setRealValue (50.0f);
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.75f);
    EXPECT_FLOAT_EQ (p->gainParam.getModulationOffset(), 0.25f);
    EXPECT_FLOAT_EQ (p->gainParam.getValue(), 0.5f) << "the host still sees the parameter's own value";

    // Disabled: the parameter returns to its own value.
    knob->enabled = false;
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.5f);
    EXPECT_EQ (p->gainParam.getModulationOffset(), 0.0f);

    knob->enabled = true;
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.75f);

    // Depth 0.
    knob->links.getReference (0).scalar = 0.0f;
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.5f);

    // NaN depth is ignored like an inactive one.
    knob->links.getReference (0).scalar = std::nanf ("");
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.5f);

    // Unlinked.
    knob->links.getReference (0).scalar = 0.5f;
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.75f);
    toggleModLink (&p->gainParam, knob, true);
    EXPECT_TRUE (knob->links.isEmpty());
    EXPECT_EQ (p->gainParam.getValueObject()->linkCount, 0);
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.5f);

    // The host moves the value while modulated: the offset stays on top of it.
    toggleModLink (&p->gainParam, knob, false);
    runBlocks (*p, 1);
    // 0.2 from the host plus the 0.25 offset gives 0.45.
    p->gainParam.setValueNotifyingHost (0.2f);
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.45f);
}

TEST (ModSlots, ModulatedValueStaysInsideTheCurrentRangeAndSteps)
{
    auto p = readyMaster();
    // With the range cut to 0..0.6, 0.5 plus the probe's 1.0 at depth 0.5 (+0.5) would be 1.0, so
    // it is clipped to 0.6.
    p->gainParam.setCurrentRange (0.0f, 0.6f);
    p->gainParam.setRealValue (0.5f);
    auto* probe = addProbe (*p, 1.0f);
    toggleModLink (&p->gainParam, probe, false);

    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.6f);

    // With integer steps, 0 + 0.4 rounds down to 0 and 0 + 0.6 rounds up to 1.
    p->gainParam.getValueObject()->integerOnly = true;
    p->gainParam.setCurrentRange (0.0f, 1.0f);
    p->gainParam.setRealValue (0.0f);
    probe->value = 0.8f;   // +0.4
    runBlocks (*p, 1);
    EXPECT_EQ (gainOf (*p), 0.0f);
    probe->value = 1.2f;   // +0.6
    runBlocks (*p, 1);
    EXPECT_EQ (gainOf (*p), 1.0f);
}

TEST (ModSlots, ContributionsOfAllListsAreSummedOnce)
{
    auto p = readyMaster();
    p->gainParam.setRealValue (0.5f);

    auto* a = addProbe (*p, 0.2f);
    auto* b = addProbe (*p, 0.1f);
    toggleModLink (&p->gainParam, a, false);
    toggleModLink (&p->gainParam, b, false);
    // Depth 1 for both: 0.5 + 0.2 + 0.1 gives 0.8.
    a->links.getReference (0).scalar = 1.0f;
    b->links.getReference (0).scalar = 1.0f;
    EXPECT_EQ (p->gainParam.getValueObject()->linkCount, 2);

    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.8f);

    // A meta knob in its own list adds on top, still consumed once.
    auto knob = p->addMetaMod();
    // At -100 with the default depth 0.5 the knob adds -0.5: 0.8 - 0.5 = 0.3, and the published
    // offset is the total, 0.3 - 0.5 = -0.2.
    static_cast<MetaMod&> (*knob).meta.setRealValue (-100.0f);
    toggleModLink (&p->gainParam, knob, false);
    runBlocks (*p, 2);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.3f);
    EXPECT_FLOAT_EQ (p->gainParam.getModulationOffset(), -0.2f);

    // A modulator producing non-finite values is ignored.
    a->value = std::nanf ("");
    // With a's output NaN only b and the knob count: 0.5 + 0.1 - 0.5 = 0.1.
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.1f);
}

TEST (ModSlots, RemoveModOnTheLastSlotLeavesABlankWithoutLinks)
{
    auto p = readyMaster();
    p->gainParam.setRealValue (0.5f);

    p->removeMod (0);   // only the blank: stays
    ASSERT_EQ (p->modulators.size(), 1);

    // The probe at 0.4 with default depth 0.5 adds 0.2, so the gain becomes 0.7 once the blank is
    // gone.
    auto* probe = addProbe (*p, 0.4f);
    toggleModLink (&p->gainParam, probe, false);
    p->removeMod (0);   // the blank goes
    ASSERT_EQ (p->modulators.size(), 1);
    EXPECT_EQ (p->modulators[0], probe);
    checkListsInStep (*p);

    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.7f);

    // With one slot left, removal resets the probe in place to a blank: links and link counts are
    // cleared and the offset goes back to zero.
    p->removeMod (5);   // whatever the index: the last slot is kept
    ASSERT_EQ (p->modulators.size(), 1);
    EXPECT_EQ (p->modulators[0], probe);
    EXPECT_EQ (probe->modType.load(), blankMod);
    EXPECT_TRUE (probe->links.isEmpty());
    EXPECT_EQ (p->gainParam.getValueObject()->linkCount, 0);
    EXPECT_EQ (p->gainParam.getModulationOffset(), 0.0f);

    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.5f);

    // Out-of-range indices of a longer list change nothing.
    p->addMod (lfoMod);
    p->removeMod (7);
    p->removeMod (-1);
    EXPECT_EQ (p->modulators.size(), 2);
}

TEST (ModSlots, SetModTypeReplacesTheModulatorAndKeepsTheSlotState)
{
    auto p = readyMaster();
    ASSERT_NE (p->addMod (lfoMod), nullptr);

    // Three local targets, so the old modulator carries three links before the retype.
    MidiParam x ("X", { 0.0f, 1.0f }), y ("Y", { 0.0f, 1.0f }), z ("Z", { 0.0f, 1.0f });
    auto old = p->modulators[1];
    for (auto* param : { &x, &y, &z })
        toggleModLink (param, old, false);
    auto state = p->modStates[1];

    p->setModType (1, lfoMod);   // same type: nothing happens
    EXPECT_EQ (p->modulators[1], old);
    EXPECT_EQ (old->links.size(), 3);

    // A real retype swaps in a new modulator without links, moves the slot's state from the old
    // modulator to the new one and drops the link count of all three targets.
    p->setModType (1, adsrMod);
    auto now = p->modulators[1];
    EXPECT_NE (now, old);
    EXPECT_EQ (now->modType.load(), adsrMod);
    EXPECT_TRUE (now->links.isEmpty());
    EXPECT_EQ (p->modStates[1], state);
    EXPECT_TRUE (now->modStates.contains (state.get()));
    EXPECT_FALSE (old->modStates.contains (state.get()));
    for (auto* param : { &x, &y, &z })
        EXPECT_EQ (param->getValueObject()->linkCount, 0);

    // Unsupported types make a blank; MIDI moves the slot to the end.
    p->setModType (1, 99);
    EXPECT_EQ (p->modulators[1]->modType.load(), blankMod);
    p->addMod (sequencerMod);
    // Its state then sits last in modStates, and the lists still match index by index.
    p->setModType (1, midiMod);
    EXPECT_EQ (p->modStates.getLast(), state);
    checkListsInStep (*p);

    // Slots made before any edit get their state when first retyped.
    auto q = readyMaster();
    // readyMaster makes no edits, so its starting blank has no state yet.
    EXPECT_TRUE (q->modStates.isEmpty());
    q->setModType (0, curveMod);
    checkListsInStep (*q);
    EXPECT_EQ (q->modulators[0]->modType.load(), curveMod);
}

TEST (ModSlots, RemoveModLinksToParamsRemovesOnlyThoseTargets)
{
    auto p = readyMaster();
    MidiParam extra ("Extra", { 0.0f, 1.0f });
    // extra is a local declared after p, so it is destroyed first; it is removed from params at
    // the end, before that happens.
    p->params.add (&extra);
    const int gainIndex = p->indexOfParam (&p->gainParam);
    ASSERT_GE (gainIndex, 0);
    auto* other = &extra;

    auto* a = addProbe (*p, 0.1f);
    auto knob = p->addMetaMod();
    for (AutoMod* mod : { (AutoMod*) a, knob.get() })
    {
        toggleModLink (&p->gainParam, mod, false);
        toggleModLink (other, mod, false);
    }
    EXPECT_EQ (p->gainParam.getValueObject()->linkCount, 2);

    // Removes links to the one parameter at gainIndex from both the main and the meta list,
    // keeping each modulator's link to extra.
    p->removeModLinksToParams (gainIndex, 1);
    for (AutoMod* mod : { (AutoMod*) a, knob.get() })
    {
        ASSERT_EQ (mod->links.size(), 1);
        EXPECT_EQ (mod->links[0].param.get(), other);
    }
    EXPECT_EQ (p->gainParam.getValueObject()->linkCount, 0);
    EXPECT_EQ (other->getValueObject()->linkCount, 2);

    p->removeModLinksToParams (-5, 2);   // clipped to the list
    p->removeModLinksToParams (1000, 4);
    p->params.removeFirstMatchingValue (&extra);
}

TEST (ModSlots, InputLevelIsTheFirstChannelsRmsOrTheHeldNoteGate)
{
    {
        auto p = readyMaster();
        auto* probe = addProbe (*p, 0.0f);
        runBlocks (*p, 1);
        // An effect layout reports the RMS of the first channel: 0.5 for the constant 0.5 block.
        EXPECT_NEAR (probe->lastInputLevel.load(), 0.5f, 1.0e-4f);
    }
    {
        // With output-only buses the input level follows held notes: 0 before the note, 1 while
        // note 60 is held and 0 again after its note-off.
        auto instrument = readyMaster (96000.0, 512,
                                       Buses().withOutput ("Out", juce::AudioChannelSet::stereo(), true));
        auto* probe = addProbe (*instrument, 0.0f);
        runBlocks (*instrument, 1);
        EXPECT_EQ (probe->lastInputLevel.load(), 0.0f);

        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        instrument->processBlock (audio, midi);
        EXPECT_EQ (probe->lastInputLevel.load(), 1.0f);

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        instrument->processBlock (audio, midi);
        EXPECT_EQ (probe->lastInputLevel.load(), 0.0f);
    }
}

TEST (ModSlots, LongBlocksRunInChunksOfTheReservedOutput)
{
    auto p = readyMaster (44100.0, 512);
    // At 44100 Hz the processor oversamples by 2, so a 10000-sample block runs the modulators over
    // 20000 samples, which must arrive in chunks no longer than maxOutputSamples.
    ASSERT_EQ (p->getOversamplingFactor(), 2);
    p->gainParam.setRealValue (0.5f);
    auto* probe = addProbe (*p, 0.2f);
    toggleModLink (&p->gainParam, probe, false);

    runBlocks (*p, 1, 512);
    // 0.5 plus 0.2 at depth 0.5 gives 0.6, unchanged by the chunked block.
    EXPECT_FLOAT_EQ (gainOf (*p), 0.6f);
    const auto before = probe->samplesRun.load();
    runBlocks (*p, 1, 10000);   // 20000 oversampled samples

    EXPECT_EQ (probe->samplesRun.load() - before, 20000);
    EXPECT_LE (probe->largestChunk.load(), AutoMod::ModState::maxOutputSamples);
    EXPECT_FLOAT_EQ (gainOf (*p), 0.6f);
}

TEST (ModSlots, RunningModulatorsAllocatesNothing)
{
    auto p = readyMaster (44100.0, 512);
    p->addMod (blankMod);

    // Eight active modulators, each linked to four parameters.
    juce::OwnedArray<MidiParam> targets;
    for (int i = 0; i < 4; ++i)
    {
        auto* t = targets.add (new MidiParam ("T" + juce::String (i), { 0.0f, 1.0f }));
        t->belongsToMaster = true;
        // Allocated here on the test thread, outside the counted blocks.
        t->getValueObject()->allocateModulationBuffers();
    }

    for (int m = 0; m < 8; ++m)
    {
        // Even indices are meta knobs at 0, 20, 40 and 60; odd ones are probes at 0.1, 0.3, 0.5
        // and 0.7.
        AutoMod::Ptr mod = (m % 2 == 0) ? p->addMetaMod() : AutoMod::Ptr (addProbe (*p, 0.1f * (float) m));
        if (m % 2 == 0)
            static_cast<MetaMod&> (*mod).meta.setRealValue (10.0f * (float) m);
        for (auto* t : targets)
            toggleModLink (t, mod, false);
    }

    // Starts at 1 so the check fails if the audio thread never reaches the count.
    std::size_t allocations = 1;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; k < 3; ++k)   // hand-over and first use outside the count
            p->processBlock (buffer, midi);

        orvane::test::AllocationCounter counter;
        for (int k = 0; k < 50; ++k)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 512);
            p->processBlock (buffer, midi);
        }
        allocations = counter.getCount();
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_NE (targets[0]->getValueObject()->getValue(), 0.0f) << "the modulators did run";
}

TEST (ModSlots, EditsFromTheMessageThreadReachARunningAudioThreadSafely)
{
    auto p = readyMaster (44100.0, 256);
    p->gainParam.setRealValue (0.5f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 256);
            p->processBlock (buffer, midi);
            ++blocks;
        }
    });

    // A fixed seed makes the 400 edit steps repeat the same way on every run.
    juce::Random random (20240611);
    const int kinds[] = { blankMod, lfoMod, envFollowerMod, adsrMod, sequencerMod, curveMod, audioRateMod };

    for (int step = 0; step < 400; ++step)
    {
        // size stays at least 1 because removeMod keeps the last slot, so nextInt always gets a
        // positive bound.
        const int size = p->modulators.size();
        switch (random.nextInt (6))
        {
            case 0: p->addMod (kinds[random.nextInt (7)]); break;
            case 1: p->removeMod (random.nextInt (size)); break;
            case 2: p->setModType (random.nextInt (size), kinds[random.nextInt (7)]); break;
            case 3:
                if (p->metaModulators.size() < 4)
                    p->addMetaMod();
                break;
            case 4:
            {
                AutoMod::Ptr mod;
                {
                    // The list lock is held only while picking, so the pick never sees the list
                    // mid-change.
                    const juce::ScopedLock sl (p->modulators.getLock());
                    mod = p->modulators[random.nextInt (p->modulators.size())];
                }
                toggleModLink (&p->gainParam, mod, random.nextBool());
                break;
            }
            case 5: p->removeModLinksToParams (p->indexOfParam (&p->gainParam), 1); break;
            default: break;
        }

        // Pumps messages now and then so anything the edits post gets handled.
        if (step % 50 == 0)
            orvane::test::runMessageLoopUntil ([] { return false; }, 1);
    }

    // Let the audio side catch up with the last edits.
    const int seen = blocks.load();
    // Four more blocks after the last edit let the audio thread take the final changes over, so
    // changedModLists can be checked for 0.
    while (blocks.load() < seen + 4)
        std::this_thread::yield();
    stop = true;
    audio.join();

    checkListsInStep (*p);
    EXPECT_EQ (p->changedModLists.load(), 0);
    EXPECT_TRUE (std::isfinite (gainOf (*p)));
}

TEST (ModSlots, OffsetsWrittenOutsideTheModulationHostArePublishedAtTheNextBlock)
{
    // Blocks publish only after an offset write; each write below comes
    // after blocks that had nothing to publish.
    auto p = readyMaster();
    auto& gain = p->gainParam;

    gain.setModulationOffset (0.2f);
    EXPECT_EQ (gain.getModulationOffset(), 0.0f) << "published by the block, not by the write";
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gain.getModulationOffset(), 0.2f);

    // The published offset cleared while the offset holds: the block shows it again.
    runBlocks (*p, 2);
    gain.getValueObject()->clearDisplayState();
    EXPECT_EQ (gain.getModulationOffset(), 0.0f);
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gain.getModulationOffset(), 0.2f);

    // An object whose offset was written while no parameter of this
    // processor reached it (the block then walked past it).
    ParameterValueObject::Ptr other = new ParameterValueObject();
    other->setModulationOffset (-0.1f);
    runBlocks (*p, 2);
    EXPECT_EQ (other->publishedModulationOffset.load(), 0.0f);
    // Once setValueObject attaches it to gain, one block publishes the -0.1 written earlier.
    gain.setValueObject (other, false);
    runBlocks (*p, 1);
    EXPECT_FLOAT_EQ (gain.getModulationOffset(), -0.1f);
}
