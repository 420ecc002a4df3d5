/*
 * Tests the modulator base type: its defaults, display names, colours, state registry and display
 * queue. They also cover the functions that apply modulator outputs to parameters, link toggling,
 * and the meta knob modulator. The helpers build a running modulator, states with a fixed output
 * block, and a Lists bundle that registers each state with its modulator before calling
 * applyModsToParams. The link helper adds a link and raises the target's link count, which the
 * toggle and remove functions read. Several tests hold a lock on another thread to show that calls
 * made on the audio side skip the busy work rather than wait for the lock.
 */
#include "modulation/AutoMod.h"
#include "modulation/ModulationFunctions.h"
#include "modulation/MetaMod.h"

#include "parameters/ParameterValueObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
/** A modulator of a running kind whose state output the test writes. */
AutoMod::Ptr makeRunningMod (int type = lfoMod)
{
    // Defaults to lfoMod because blank and audio-rate modulators contribute nothing when applied
    // (see the depth rows below), so a running type is needed for any output to reach a parameter.
    AutoMod::Ptr mod = new AutoMod();
    mod->modType = type;
    return mod;
}

AutoMod::ModState::Ptr stateWithOutput (std::initializer_list<float> values)
{
    AutoMod::ModState::Ptr s = new AutoMod::ModState();
    for (auto v : values)
        s->output.add (v);
    // The state claims exactly as many samples as values were given, so a block of { 0.1, 0.8 }
    // has two samples and its last value is 0.8.
    s->numSamples = s->output.size();
    return s;
}

/** One modulator list with one state per modulator. */
struct Lists
{
    AutoMod::ModList mods;
    // none is the fallback list given to applyModsToParams. It stays empty because add gives every
    // modulator a state at the same index, so the fallback is never reached through this helper.
    AutoMod::StateList states, none;

    AutoMod* add (AutoMod::Ptr mod, AutoMod::ModState::Ptr state)
    {
        mods.add (mod);
        states.add (state);
        // The state is also registered with the modulator, as syncModStates does, so the display
        // and current-state logic see it.
        mod->addModState (state);
        return mod.get();
    }

    void apply (int numSamples, ParameterValueObject* only = nullptr)
    {
        // When only is non-null, the pass touches only links whose target is that value object.
        // The contribution test shows an unfiltered parameter keeping 0.
        applyModsToParams (mods, states, none, numSamples, true, true, only);
    }
};

void link (AutoMod& mod, MidiParam& param, float scalar)
{
    mod.links.add ({ &param, scalar });
    // links.add alone does not change linkCount (the inactive-link row relies on that), so the
    // count is raised by hand to match a real active link.
    ++param.getValueObject()->linkCount;
}

float hueDistance (float a, float b)
{
    auto d = std::abs (a - b);
    // Hue wraps at 1, so the shorter way round is taken: hues 0.95 and 0.05 are 0.1 apart, not
    // 0.9.
    return juce::jmin (d, 1.0f - d);
}
} // namespace

TEST (AutoMod, NewModulatorDefaults)
{
    AutoMod::Ptr mod = new AutoMod();

    EXPECT_EQ (mod->modType.load(), blankMod);
    EXPECT_TRUE (mod->enabled.load());
    EXPECT_EQ (mod->range.getRealValue(), 1.0f) << "bipolar by default";
    EXPECT_EQ (mod->loopMode.getRealValue(), 1.0f);
    EXPECT_EQ (mod->sync.getRealValue(), 0.0f);
    EXPECT_TRUE (mod->range.getValueObject()->isIntegerOnly());
    EXPECT_EQ (mod->sync.getValueObject()->colour, juce::Colour (0xffffd700));

    auto history = mod->getHistory();
    // Before any value is pushed, the history is already full length and filled with zeros.
    ASSERT_EQ (history.size(), AutoMod::historyLength);
    for (auto v : history)
        EXPECT_EQ (v, 0.0f);

    EXPECT_EQ (mod->getCurrentState(), nullptr);
    // No user interface is registered in engine programs: no editor.
    std::unique_ptr<juce::Component> editor (mod->createEditor());
    EXPECT_EQ (editor, nullptr);
}

TEST (AutoMod, DisplayNamesFollowTheType)
{
    // Types 0 to 8 each have their own name; 9 and -1 lie outside that set and fall back to the
    // same "MOD" as the blank type.
    const std::pair<int, const char*> rows[] = { { 0, "MOD" }, { 1, "LFO" }, { 2, "ENV" }, { 3, "ADSR" },
                                                 { 4, "SEQ" }, { 5, "META" }, { 6, "CURVE" }, { 7, "MIDI" },
                                                 { 8, "AUDIO" }, { 9, "MOD" }, { -1, "MOD" } };
    AutoMod::Ptr mod = new AutoMod();
    for (auto [type, name] : rows)
    {
        mod->modType = type;
        EXPECT_EQ (mod->getDisplayName(), juce::String (name)) << type;
    }

    mod->modType = 42;
    // An unknown type gives an empty icon rather than failing.
    EXPECT_TRUE (mod->getIcon().isEmpty());
}

TEST (AutoMod, SuccessiveModulatorsRotateTheHueByATenth)
{
    AutoMod::Ptr a = new AutoMod();
    AutoMod::Ptr b = new AutoMod();
    AutoMod::Ptr c = new AutoMod();

    // Each new modulator turns the hue 0.1 further than the one made before it. The distance is
    // measured with hueDistance because the rotation wraps past 1.
    EXPECT_NEAR (hueDistance (a->colour.getHue(), b->colour.getHue()), 0.1f, 1.0e-3f);
    EXPECT_NEAR (hueDistance (b->colour.getHue(), c->colour.getHue()), 0.1f, 1.0e-3f);
    EXPECT_NEAR (b->colour.getSaturation(), 0.9f, 1.0e-2f);
    EXPECT_NEAR (b->colour.getBrightness(), 0.9f, 1.0e-2f);
    EXPECT_EQ (b->colour.getAlpha(), 255);
}

TEST (AutoMod, SetModTypeSendsAChangeOnlyWhenItDiffers)
{
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;

    AutoMod::Ptr mod = new AutoMod();
    mod->addChangeListener (&counter);

    // blankMod is already the type, so no change is sent. dispatchPendingMessages delivers any
    // queued change message at once, so the count can be read straight after.
    mod->setModType (blankMod);
    mod->dispatchPendingMessages();
    EXPECT_EQ (counter.count, 0);

    mod->setModType (adsrMod);
    mod->dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (mod->modType.load(), adsrMod);

    mod->removeChangeListener (&counter);
}

TEST (AutoMod, StatesRegisterOnceAndTheCurrentStateStaysRegistered)
{
    AutoMod::Ptr mod = new AutoMod();
    AutoMod::ModState::Ptr a = new AutoMod::ModState(), b = new AutoMod::ModState();

    mod->addModState (a);
    // Adding the same state twice keeps one entry, and the first state added becomes current.
    mod->addModState (a);
    mod->addModState (b);
    EXPECT_EQ (mod->modStates.size(), 2);
    EXPECT_EQ (mod->getCurrentState(), a);

    // The audio side moves the current state among the registered ones only.
    mod->pushDisplayValue (b);
    EXPECT_EQ (mod->getCurrentState(), b);
    AutoMod::ModState::Ptr stranger = new AutoMod::ModState();
    // A state that was never registered cannot become current, so b stays current.
    mod->pushDisplayValue (stranger);
    EXPECT_EQ (mod->getCurrentState(), b);

    mod->removeModState (b);
    // Removing the current state moves the current state back to one that is still registered.
    EXPECT_EQ (mod->getCurrentState(), a);
    EXPECT_EQ (mod->modStates.size(), 1);

    // trigger makes a registered state current.
    mod->addModState (b);
    // b was removed above, so it is added again first; trigger then makes it current.
    mod->trigger (b, true);
    EXPECT_EQ (mod->getCurrentState(), b);
}

TEST (AutoMod, HistoryIsReadInBatchesOfMoreThanTwo)
{
    AutoMod::Ptr mod = new AutoMod();
    auto state = stateWithOutput ({ 0.0f });
    mod->addModState (state);

    auto push = [&] (float v)
    {
        state->output.set (0, v);
        mod->pushDisplayValue (state);
    };

    push (0.25f);
    push (0.5f);
    auto h = mod->getHistory();
    // Two waiting values are not yet moved into the history; they wait in the queue.
    EXPECT_EQ (h.getLast(), 0.0f) << "two waiting values are left in the queue";

    push (0.75f);
    h = mod->getHistory();
    // The third push lets all three waiting values through, oldest first, at the end of the
    // history.
    EXPECT_EQ (h[AutoMod::historyLength - 3], 0.25f);
    EXPECT_EQ (h[AutoMod::historyLength - 2], 0.5f);
    EXPECT_EQ (h[AutoMod::historyLength - 1], 0.75f);

    // More waiting than the history holds: the oldest are dropped.
    for (int i = 0; i < 90; ++i)
        push ((float) i);
    h = mod->getHistory();
    EXPECT_EQ (h.getLast(), 89.0f);
    // Values 0 to 89 were queued. A last value of 89 and a first value of 20 mean the history
    // keeps the newest 70 in order and drops the 20 oldest.
    EXPECT_EQ (h.getFirst(), 20.0f);
}

TEST (AutoMod, DisplayValueIsDroppedWhileTheStateListIsBusyOrEmpty)
{
    AutoMod::Ptr mod = new AutoMod();
    auto state = stateWithOutput ({ 0.5f });

    // Null and unregistered states are dropped before anything is queued.
    mod->pushDisplayValue (nullptr);
    mod->pushDisplayValue (state);   // nothing registered yet
    EXPECT_EQ (mod->displayQueue->fifo->getNumReady(), 0);

    mod->addModState (state);
    {
        std::atomic<bool> locked { false }, release { false };
        // This thread takes the state list's lock and keeps it until released. The push below must
        // fail to get the lock and return, or the test would hang.
        std::thread holder ([&]
        {
            const juce::ScopedLock sl (mod->modStates.getLock());
            locked = true;
            while (! release)
                std::this_thread::yield();
        });
        // Waits until the lock is really held, so the push below meets a busy list.
        while (! locked)
            std::this_thread::yield();

        mod->pushDisplayValue (state);   // must not wait
        EXPECT_EQ (mod->displayQueue->fifo->getNumReady(), 0);
        release = true;
        holder.join();
    }

    mod->pushDisplayValue (state);
    EXPECT_EQ (mod->displayQueue->fifo->getNumReady(), 1);
}

TEST (AutoMod, LoadStateClearsTheLinks)
{
    MidiParam target ("Target", { 0.0f, 1.0f });
    auto mod = makeRunningMod();
    link (*mod, target, 0.5f);

    // Even an empty tree with no saved links empties the link list.
    mod->loadState (juce::ValueTree ("mod"));
    EXPECT_TRUE (mod->links.isEmpty());
}

TEST (ModulationFunctions, SyncModStatesMatchesTheModulatorList)
{
    AutoMod::ModList mods;
    AutoMod::StateList states;
    for (int i = 0; i < 3; ++i)
        mods.add (new AutoMod());

    // Creates one state per modulator and registers each with its own modulator, matching by
    // index.
    syncModStates (states, mods);
    ASSERT_EQ (states.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (mods[i]->modStates.size(), 1);
        EXPECT_TRUE (mods[i]->modStates.contains (states[i].get()));
    }

    auto first = states[0];
    // A second call with the same list keeps the existing states and does not register them twice.
    syncModStates (states, mods);
    EXPECT_EQ (states[0], first) << "states are never replaced or reordered";
    EXPECT_EQ (mods[0]->modStates.size(), 1);

    mods.removeLast();
    syncModStates (states, mods);
    // One modulator fewer leaves one state fewer.
    EXPECT_EQ (states.size(), 2);
}

TEST (ModulationFunctions, OnlyEnabledRunningModulatorsWithActiveDepthsApply)
{
    struct Row
    {
        const char* name;
        int type;
        bool enabled;
        float scalar;
        float expected;
    };
    // Each expected value is the depth times the block's last output, 0.8. For example 0.5 × 0.8 =
    // 0.4 and -1 × 0.8 = -0.8. A blank type, an audio-rate type, a disabled modulator, and a zero,
    // NaN or infinite depth all add nothing.
    const Row rows[] = {
        { "LFO", lfoMod, true, 0.5f, 0.4f },
        { "negative depth", lfoMod, true, -1.0f, -0.8f },
        { "blank", blankMod, true, 0.5f, 0.0f },
        { "audio-rate", audioRateMod, true, 0.5f, 0.0f },
        { "disabled", lfoMod, false, 0.5f, 0.0f },
        { "zero depth", lfoMod, true, 0.0f, 0.0f },
        { "NaN depth", lfoMod, true, std::nanf (""), 0.0f },
        { "infinite depth", lfoMod, true, INFINITY, 0.0f },
    };

    for (const auto& row : rows)
    {
        MidiParam target ("Target", { 0.0f, 1.0f });
        auto* vo = target.getValueObject();
        const auto colourBefore = vo->modulationColour.load();

        Lists lists;
        auto* mod = lists.add (makeRunningMod (row.type), stateWithOutput ({ 0.1f, 0.8f }));
        mod->enabled = row.enabled;
        link (*mod, target, row.scalar);

        lists.apply (2);
        EXPECT_FLOAT_EQ (vo->modulationAccumulator, row.expected) << row.name;

        // A contribution also tints the target's modulation colour. A row that adds nothing must
        // leave the colour as it was.
        if (row.expected == 0.0f)
        {
            EXPECT_EQ (vo->modulationColour.load(), colourBefore) << row.name << ": no tint";
        }
        else
        {
            EXPECT_NE (vo->modulationColour.load(), colourBefore) << row.name;
        }
    }
}

TEST (ModulationFunctions, ContributionsSumAndRespectTheTargetFilterAndStates)
{
    MidiParam a ("A", { 0.0f, 1.0f }), b ("B", { 0.0f, 1.0f });

    Lists lists;
    auto* m1 = lists.add (makeRunningMod(), stateWithOutput ({ 0.5f }));
    auto* m2 = lists.add (makeRunningMod(), stateWithOutput ({ -0.25f }));
    link (*m1, a, 1.0f);
    link (*m2, a, 1.0f);
    link (*m2, b, 0.5f);

    lists.apply (1, b.getValueObject());
    EXPECT_EQ (a.getValueObject()->modulationAccumulator, 0.0f);
    // Filtered to b, a stays 0, and b gets m2's -0.25 × 0.5 = -0.125.
    EXPECT_FLOAT_EQ (b.getValueObject()->modulationAccumulator, -0.125f);

    lists.apply (1);
    // Unfiltered, both links to a add up: 0.5 × 1 + (-0.25) × 1 = 0.25.
    EXPECT_FLOAT_EQ (a.getValueObject()->modulationAccumulator, 0.25f);

    // A modulator beyond the state list uses the fallback list, else it rests.
    MidiParam c ("C", { 0.0f, 1.0f });
    AutoMod::ModList mods;
    AutoMod::StateList states, fallback;
    mods.add (makeRunningMod());
    mods.add (makeRunningMod());
    states.add (stateWithOutput ({ 1.0f }));
    link (*mods[1], c, 1.0f);
    // The second modulator has no entry at index 1 in states, and the fallback list is empty, so c
    // receives nothing.
    applyModsToParams (mods, states, fallback, 1, true, false, nullptr);
    EXPECT_EQ (c.getValueObject()->modulationAccumulator, 0.0f);

    fallback.add (stateWithOutput ({ 9.0f }));
    fallback.add (stateWithOutput ({ 0.3f }));
    applyModsToParams (mods, states, fallback, 1, true, false, nullptr);
    // The fallback is read at the modulator's own index 1, so c gets 0.3, not the 9.0 stored at
    // index 0.
    EXPECT_FLOAT_EQ (c.getValueObject()->modulationAccumulator, 0.3f);
}

TEST (ModulationFunctions, PerSampleSumsGoToMasterParametersWithBuffers)
{
    MidiParam master ("Master", { 0.0f, 1.0f }), plain ("Plain", { 0.0f, 1.0f });
    // Both parameters have per-sample buffers, but only the one that belongs to the master
    // receives the sums.
    master.belongsToMaster = true;
    master.getValueObject()->allocateModulationBuffers();
    plain.getValueObject()->allocateModulationBuffers();

    Lists lists;
    auto* mod = lists.add (makeRunningMod(), stateWithOutput ({ 0.2f, 0.4f, 0.6f }));
    link (*mod, master, 0.5f);
    link (*mod, plain, 0.5f);

    lists.apply (3);
    const float* sum = master.getValueObject()->getModulationSum();
    // Each sample is the output times the depth: 0.2 × 0.5 = 0.1 and 0.6 × 0.5 = 0.3.
    EXPECT_FLOAT_EQ (sum[0], 0.1f);
    EXPECT_FLOAT_EQ (sum[2], 0.3f);
    EXPECT_EQ (plain.getValueObject()->getModulationSum()[0], 0.0f);

    // A short output is padded to the block (ensureSize) and then summed.
    lists.states[0]->output.resize (1);
    lists.apply (4);
    EXPECT_EQ (lists.states[0]->output.size(), 4);
    // Output[0] is still 0.2, so this block adds 0.1 on top of the 0.1 left from the previous
    // block. The padded tail adds zero to sum[3].
    EXPECT_FLOAT_EQ (sum[0], 0.2f);
    EXPECT_FLOAT_EQ (sum[3], 0.0f);

    // Blocks beyond the per-sample buffers never write past them.
    lists.states[0]->output.clearQuick();
    lists.apply (1 << 20);
    // A block of about a million samples grows the output only up to maxOutputSamples.
    EXPECT_EQ (lists.states[0]->output.size(), AutoMod::ModState::maxOutputSamples);
}

TEST (ModulationFunctions, BusyLinksAreSkippedWithoutWaiting)
{
    MidiParam target ("Target", { 0.0f, 1.0f });
    Lists lists;
    auto* mod = lists.add (makeRunningMod(), stateWithOutput ({ 1.0f }));
    link (*mod, target, 1.0f);

    std::atomic<bool> locked { false }, release { false };
    // This thread holds the modulator's link lock. The apply pass must skip this modulator's links
    // rather than wait, so the target gets nothing until the lock is released.
    std::thread editor ([&]
    {
        const ModLinkLock::ScopedLockType sl (mod->links.getLock());
        locked = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! locked)
        std::this_thread::yield();

    lists.apply (1);
    EXPECT_EQ (target.getValueObject()->modulationAccumulator, 0.0f);
    release = true;
    editor.join();

    lists.apply (1);
    // Once the lock is free, the full 1.0 × 1.0 contribution arrives.
    EXPECT_EQ (target.getValueObject()->modulationAccumulator, 1.0f);
}

TEST (ModulationFunctions, ToggleModLinkModes)
{
    enum Start { noLink, activeLink, inactiveLink, deepLink };
    struct Row
    {
        Start start;
        bool modifier;
        int links;
        float scalar;
        int linkCount;
    };
    // With no link, a new counted link at depth 0.5 is made, with or without the modifier. A deep
    // link clicked without the modifier is reset to 0.5. An active link clicked with the modifier
    // is removed and uncounted. An inactive depth-0 link clicked with the modifier becomes active
    // at 0.5 and is counted.
    const Row rows[] = {
        { noLink, false, 1, 0.5f, 1 },
        { noLink, true, 1, 0.5f, 1 },
        { deepLink, false, 1, 0.5f, 1 },      // clicking again resets the depth, never removes
        { activeLink, true, 0, 0.0f, 0 },
        { inactiveLink, true, 1, 0.5f, 1 },
    };

    for (const auto& row : rows)
    {
        MidiParam target ("Target", { 0.0f, 1.0f });
        auto* vo = target.getValueObject();
        auto mod = makeRunningMod();

        if (row.start == activeLink || row.start == deepLink)
            link (*mod, target, row.start == deepLink ? 0.9f : 0.5f);
        else if (row.start == inactiveLink)
            mod->links.add ({ &target, 0.0f });   // restored inactive: not counted

        toggleModLink (&target, mod, row.modifier);

        ASSERT_EQ (mod->links.size(), row.links) << row.start << "/" << row.modifier;
        if (row.links > 0)
        {
            EXPECT_EQ (mod->links[0].scalar, row.scalar);
        }
        EXPECT_EQ (vo->linkCount, row.linkCount);
    }

    // Null arguments do nothing.
    MidiParam p ("P", { 0.0f, 1.0f });
    toggleModLink (nullptr, makeRunningMod(), false);
    toggleModLink (&p, nullptr, false);
    // Neither null call changes any link count.
    EXPECT_EQ (p.getValueObject()->linkCount, 0);
}

TEST (ModulationFunctions, RemovingLinksNeverDrivesTheCountNegative)
{
    MidiParam target ("Target", { 0.0f, 1.0f });
    auto mod = makeRunningMod();
    mod->links.add ({ &target, 0.5f });   // not counted
    // The link was never counted, so removing it must leave linkCount at 0 rather than -1.
    removeAllModLinks (*mod);
    EXPECT_TRUE (mod->links.isEmpty());
    EXPECT_EQ (target.getValueObject()->linkCount, 0);
}

TEST (MetaMod, OutputIsTheKnobOverAHundred)
{
    AutoMod::Ptr knob = new MetaMod();
    auto& meta = static_cast<MetaMod&> (*knob);

    EXPECT_EQ (knob->modType.load(), metaMod);
    EXPECT_EQ (knob->getDisplayName(), "META");
    EXPECT_EQ (knob->createEditor(), nullptr);
    EXPECT_EQ (knob->getCurrentState(), nullptr) << "no state of its own";
    EXPECT_EQ (meta.meta.getUnits(), "%");
    EXPECT_EQ (meta.meta.getCurrentRange().start, -100.0f);
    EXPECT_EQ (meta.meta.getMaxRange().end, 100.0f);
    EXPECT_EQ (meta.meta.getRealValue(), 0.0f);
    EXPECT_TRUE (meta.meta.getValueObject()->audioRate);

    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    knob->addModState (state);

    // Every sample of the block equals the knob's percentage over a hundred. For example 50 %
    // gives 0.5 and -100 % gives -1.
    const std::pair<float, float> rows[] = { { 50.0f, 0.5f }, { -100.0f, -1.0f }, { 100.0f, 1.0f }, { 0.0f, 0.0f } };
    for (auto [percent, expected] : rows)
    {
        meta.meta.setRealValue (percent);
        state->numSamples = 64;
        // Being disabled does not stop process from writing the block.
        knob->enabled = false;   // runs whether or not enabled
        knob->process (state);

        ASSERT_EQ (state->output.size(), 64);
        for (auto v : state->output)
            ASSERT_FLOAT_EQ (v, expected) << percent;
    }
}

TEST (MetaMod, HalfDepthLinkAtFiftyPercentAddsAQuarter)
{
    MidiParam target ("Target", { 0.0f, 1.0f });
    AutoMod::Ptr knob = new MetaMod();
    static_cast<MetaMod&> (*knob).meta.setRealValue (50.0f);

    Lists lists;
    lists.add (knob, new AutoMod::ModState());
    link (*knob, target, 0.5f);

    lists.states[0]->numSamples = 32;
    knob->process (lists.states[0]);
    lists.apply (32);
    // The knob at 50 % outputs 0.5, and the link's depth of 0.5 halves that to 0.25.
    EXPECT_FLOAT_EQ (target.getValueObject()->modulationAccumulator, 0.25f);
}

TEST (AutoMod, OnlyTheCurrentStatePublishesTheDisplayLevel)
{
    AutoMod::Ptr mod = new AutoMod();
    auto first = stateWithOutput ({ 0.1f, 0.25f });
    auto second = stateWithOutput ({ 0.75f });
    auto stranger = stateWithOutput ({ 0.9f });
    EXPECT_FLOAT_EQ (mod->getDisplayLevel(), 0.0f);

    EXPECT_FALSE (mod->pushDisplayValue (first));   // nothing registered yet
    EXPECT_FLOAT_EQ (mod->getDisplayLevel(), 0.0f);

    mod->addModState (first);
    mod->addModState (second);
    EXPECT_TRUE (mod->pushDisplayValue (first));
    // Pushing returns true only for a registered state, and the display level is the last value of
    // that state's block.
    EXPECT_FLOAT_EQ (mod->getDisplayLevel(), 0.25f);   // the last value of the block

    // A registered state that runs becomes the one the editor shows.
    EXPECT_TRUE (mod->pushDisplayValue (second));
    EXPECT_FLOAT_EQ (mod->getDisplayLevel(), 0.75f);
    EXPECT_EQ (mod->getCurrentState(), second);

    // A state this modulator does not serve is queued but never shown.
    EXPECT_FALSE (mod->pushDisplayValue (stranger));
    EXPECT_FLOAT_EQ (mod->getDisplayLevel(), 0.75f);
    EXPECT_EQ (mod->getCurrentState(), second);
}
