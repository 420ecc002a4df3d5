// What hosts see of the parameters and when: writes made on the audio thread
// only store the value; everything else they cause, the host's view
// included, follows on the message thread; a state handed over shows at once
// and the host hears of it only once it is applied whole.

#include "parameters/HostParameter.h"
#include "core/InternalPluginLoadSave.h"
#include "core/PassThroughPlugin.h"

#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

using orvane::test::runMessageLoopUntil;

namespace
{
/** Like a product whose parameters follow a mode: its part of the state
    holds a range for "Gain" (a band's "Res" switching between a resonance and
    a gain in dB), applied after the parameters, keeping the real value. */
class RelabellingPlugin : public PassThroughPlugin
{
public:
    RelabellingPlugin()
    {
        params.add (&levelParam);
        levelParam.setCurrentRange (-12.0f, 12.0f);
        levelParam.setRealValue (3.0f);
    }

    void saveCustomState (juce::ValueTree node) override
    {
        node.setProperty ("gainMin", gainParam.getMaxRange().start, nullptr);
        node.setProperty ("gainMax", gainParam.getMaxRange().end, nullptr);
        node.setProperty ("gainCentre", centre, nullptr);
    }

    void loadCustomState (juce::ValueTree node) override
    {
        relabel ((float) node.getProperty ("gainMin", 0.0), (float) node.getProperty ("gainMax", 1.0),
                 (float) node.getProperty ("gainCentre", -1.0));
    }

    /** New range and skew; the real value stays (clamped). */
    void relabel (float lo, float hi, float skewCentre)
    {
        const auto real = gainParam.getRealValue();
        centre = skewCentre;
        gainParam.setMaxRange (lo, hi);
        gainParam.setCurrentRange (lo, hi);
        if (skewCentre >= 0.0f && skewCentre > lo && skewCentre < hi)
            gainParam.setSkewForCentre (skewCentre);
        else
            gainParam.setSkew (1.0f);

        // As a product relabels: the host is not told here.
        const auto n = gainParam.getNormalisableRange().convertTo0to1 (juce::jlimit (lo, hi, real));
        gainParam.getValueObject()->valueSeenOnce = false;
        gainParam.setValueInternal (n, false, 0.0);
    }

    MidiParam levelParam { "Level", juce::NormalisableRange<float> (0.0f, 1.0f) };
    float centre = -1.0f;
};

std::unique_ptr<RelabellingPlugin> createRelabelling()
{
    auto p = std::make_unique<RelabellingPlugin>();
    p->setAsMasterProcessor (true);
    p->initialiseParameters();
    return p;
}

/** What a host's controller sees: every value, gesture and info change the
    processor tells it, with the thread and whether a state was loading. */
struct HostRecorder : public juce::AudioProcessorParameter::Listener,
                      public juce::AudioProcessorListener
{
    struct Event
    {
        int index;
        float value;
        bool onMessageThread;
        bool whileBusy;
    };

    explicit HostRecorder (InternalPlugin& p) : plugin (p)
    {
        for (auto* h : p.getHostParameters())
            h->addListener (this);
        p.addListener (this);
    }

    ~HostRecorder() override
    {
        for (auto* h : plugin.getHostParameters())
            h->removeListener (this);
        plugin.removeListener (this);
    }

    void parameterValueChanged (int index, float value) override
    {
        const juce::ScopedLock sl (lock);
        events.push_back ({ index, value, juce::MessageManager::existsAndIsCurrentThread(), plugin.isBusy() });
    }

    void parameterGestureChanged (int, bool starting) override
    {
        const juce::ScopedLock sl (lock);
        (starting ? gestureBegins : gestureEnds)++;
        gesturesOffMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        const juce::ScopedLock sl (lock);
        if (details.parameterInfoChanged)
            ++infoChanges;
        infoChangesOffMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
    }

    /** The last value told for host index `index`, or NaN. */
    float lastValue (int index)
    {
        const juce::ScopedLock sl (lock);
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->index == index)
                return it->value;
        return std::nanf ("");
    }

    InternalPlugin& plugin;
    juce::CriticalSection lock;
    std::vector<Event> events;
    int gestureBegins = 0, gestureEnds = 0, gesturesOffMessageThread = 0;
    int infoChanges = 0, infoChangesOffMessageThread = 0;
};

juce::MemoryBlock chunkOf (InternalPlugin& p)
{
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    return chunk;
}

/** A state with "Gain" at 0.625 and "Level" at -4. */
juce::MemoryBlock gainAndLevelChunk()
{
    auto source = createRelabelling();
    source->gainParam.setRealValue (0.625f);
    source->levelParam.setRealValue (-4.0f);
    return chunkOf (*source);
}

/** Pumps the message loop until the processor has taken the state in and
    the host has been told `value` for `param`. */
bool waitUntilToldHost (InternalPlugin& p, HostRecorder& host, HostParameter* param, float value)
{
    const int index = p.getHostParameters().indexOf (param);
    return runMessageLoopUntil ([&]
    {
        return ! p.isBusy() && std::abs (host.lastValue (index) - value) < 1.0e-5f;
    }, 20000);
}
} // namespace

TEST (HostView, WritesOnTheAudioThreadOnlyStoreTheValueAndTheRestFollowsOnTheMessageThread)
{
    if (! orvane::test::LockCounter::isAvailable())
        GTEST_SKIP() << "no lock counter in this build";

    auto p = createRelabelling();
    p->prepareToPlay (48000.0, 256);

    // A learned controller drives "Gain" (added as the message thread does).
    p->gainParam.MidiLearner::addMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), juce::String()));

    HostRecorder host (*p);
    std::atomic<int> changeMessages { 0 }, callbacksOffMessageThread { 0 };
    struct Counter : juce::ChangeListener
    {
        explicit Counter (std::atomic<int>& c) : count (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        std::atomic<int>& count;
    } counter (changeMessages);
    p->gainParam.addChangeListener (&counter);
    p->levelParam.onValueChange = [&] { callbacksOffMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1; };

    std::size_t locks = 0, allocations = 0;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        p->processBlock (buffer, midi);   // first block outside the count

        orvane::test::LockCounter lockCounter;
        orvane::test::AllocationCounter allocationCounter;

        for (int k = 0; k < 40; ++k)
        {
            // The host automates every parameter (as VST3 hosts hand values
            // over inside their process call), and a controller moves "Gain".
            for (auto* h : p->getHostParameters())
                h->setValue (k % 2 == 0 ? 0.2f : 0.8f);

            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (k * 5) % 128), 3);
            buffer.clear();
            p->processBlock (buffer, midi);
        }

        locks = lockCounter.getCount();
        allocations = allocationCounter.getCount();
    });
    audio.join();

    EXPECT_EQ (locks, 0u);
    EXPECT_EQ (allocations, 0u);

    // Then, on the message thread: the trigger's change message, the callback
    // and the parameter's stored "value", and the host hears of the trigger's
    // change inside a gesture.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return changeMessages.load() > 0 && host.gestureEnds > 0; }, 20000));
    EXPECT_EQ (callbacksOffMessageThread.load(), 0);
    EXPECT_FLOAT_EQ ((float) p->levelParam.paramState.getProperty ("value", -1.0f), p->levelParam.getValue());
    EXPECT_EQ (host.gestureBegins, host.gestureEnds);
    EXPECT_EQ (host.gesturesOffMessageThread, 0);

    const int gainIndex = p->getHostParameters().indexOf (p->gainParam.getHostParameter());
    EXPECT_FLOAT_EQ (host.lastValue (gainIndex), p->gainParam.getValue());
    for (const auto& e : host.events)
        EXPECT_TRUE (e.onMessageThread);

    // What the host itself set is not told back to it.
    const int levelIndex = p->getHostParameters().indexOf (p->levelParam.getHostParameter());
    EXPECT_TRUE (std::isnan (host.lastValue (levelIndex)));

    p->gainParam.removeChangeListener (&counter);
}

TEST (HostView, AStateShowsAtOnceAndTheHostHearsOfItOnlyOnceItIsAppliedWhole)
{
    auto source = createRelabelling();
    source->relabel (-24.0f, 24.0f, 6.0f);          // like a band switched to a gain mode
    source->gainParam.setRealValue (-7.5f);
    source->levelParam.setRealValue (-4.0f);
    const auto chunk = chunkOf (*source);
    const auto wantGain = source->gainParam.getValue();
    const auto wantLevel = source->levelParam.getValue();

    auto target = createRelabelling();              // gain on 0..1, linear
    target->prepareToPlay (48000.0, 256);
    runMessageLoopUntil ([&] { return target->settings.hasProperty ("pluginName") && ! target->isBusy(); }, 20000);
    HostRecorder host (*target);

    // Audio runs, on an audio thread of its own: the state goes to the
    // load-save thread behind the fade.
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    block.clear();
    std::thread ([&] { target->processBlock (block, midi); }).join();

    auto* gainHost = target->gainParam.getHostParameter();
    auto* levelHost = target->levelParam.getHostParameter();

    target->setStateInformation (chunk.getData(), (int) chunk.getSize());

    // Read right after the hand-over (as a VST3 host syncs its controller):
    // the values of the state, though nothing of it is applied yet.
    EXPECT_NEAR (gainHost->getValue(), wantGain, 1.0e-5f);
    EXPECT_NEAR (levelHost->getValue(), wantLevel, 1.0e-5f);
    EXPECT_NEAR (target->gainParam.getRealValue(), 0.0f, 1.0e-6f);

    ASSERT_TRUE (waitUntilToldHost (*target, host, gainHost, wantGain));

    EXPECT_NEAR (target->gainParam.getRealValue(), -7.5f, 1.0e-3f);
    EXPECT_NEAR (gainHost->getValue(), wantGain, 1.0e-5f);

    // Told on the message thread, never while the state was on its way in,
    // and what was told last is what the parameters hold; the new range is
    // announced as a parameter-info change.
    ASSERT_FALSE (host.events.empty());
    for (const auto& e : host.events)
    {
        EXPECT_TRUE (e.onMessageThread);
        EXPECT_FALSE (e.whileBusy);
    }

    const auto& hostParams = target->getHostParameters();
    EXPECT_NEAR (host.lastValue (hostParams.indexOf (gainHost)), wantGain, 1.0e-5f);
    EXPECT_NEAR (host.lastValue (hostParams.indexOf (levelHost)), wantLevel, 1.0e-5f);
    EXPECT_GE (host.infoChanges, 1);
    EXPECT_EQ (host.infoChangesOffMessageThread, 0);
}

TEST (HostView, AValueHandedBackAfterTheProcessorMovedOnIsIgnored)
{
    auto p = createRelabelling();
    auto* gainHost = p->gainParam.getHostParameter();

    // The processor tells the host a value (a change on the message thread
    // is told at once)...
    p->gainParam.setRealValue (0.25f);
    const auto told = gainHost->getValue();

    // ...then its mapping changes (a mode switch), and a VST3 host hands the
    // value it was told back to the processor before it hears the new one.
    p->relabel (-24.0f, 24.0f, -1.0f);
    const auto realBefore = p->gainParam.getRealValue();
    gainHost->setValue (told);
    EXPECT_FLOAT_EQ (p->gainParam.getRealValue(), realBefore);

    // Anything else the host sets is taken.
    gainHost->setValue (0.75f);
    EXPECT_NEAR (p->gainParam.getRealValue(), 12.0f, 1.0e-3f);
}

TEST (HostView, AHostStateIsNotReplacedByTheDefaultPresetWhenTheHostPreparesAfterwards)
{
    // A host restores a project's state first and prepares the processor
    // afterwards; the default preset belongs to fresh instances only.
    auto source = createRelabelling();
    source->levelParam.setRealValue (-4.0f);
    const auto chunk = chunkOf (*source);

    auto p = createRelabelling();
    p->setStateInformation (chunk.getData(), (int) chunk.getSize());
    p->prepareToPlay (48000.0, 256);

    // The default preset's job was posted after the state's hand-over, so it
    // has run by the time the state has been applied.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! p->isBusy() && p->levelParam.getRealValue() == -4.0f; }, 20000));

    EXPECT_TRUE (p->getLastRequestedPresetName().isEmpty());
    EXPECT_NE (p->getCurrentPresetName(), p->defaultPresetName);
    EXPECT_FLOAT_EQ (p->levelParam.getRealValue(), -4.0f);
}

namespace
{
/** Waits, without turning the message loop, until `condition` holds or a
    generous time has passed. */
bool waitWithoutMessageLoop (const std::function<bool()>& condition)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start > 20000)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}
} // namespace

TEST (HostView, AValueSetBackToWhatTheHostWasToldIsTakenOnceTheHostSetAnotherOne)
{
    auto source = createRelabelling();
    source->gainParam.setRealValue (0.625f);
    const auto chunk = chunkOf (*source);

    // Automation, an undo or a compare moves it away and back to exactly
    // what the host read, on either thread.
    for (const bool onAudioThread : { false, true })
    {
        SCOPED_TRACE (onAudioThread ? "audio thread" : "message thread");
        auto p = createRelabelling();
        p->prepareToPlay (48000.0, 256);
        HostRecorder host (*p);
        auto* gainHost = p->gainParam.getHostParameter();

        // A state loads and the host is told its values.
        p->setStateInformation (chunk.getData(), (int) chunk.getSize());
        ASSERT_TRUE (waitUntilToldHost (*p, host, gainHost, 0.625f));
        const auto read = gainHost->getValue();

        const auto setAwayAndBack = [&]
        {
            gainHost->setValue (0.0f);
            EXPECT_FLOAT_EQ (p->gainParam.getRealValue(), 0.0f);
            gainHost->setValue (read);
        };

        if (onAudioThread)
            std::thread (setAwayAndBack).join();
        else
            setAwayAndBack();

        EXPECT_FLOAT_EQ (p->gainParam.getRealValue(), 0.625f);
        EXPECT_FLOAT_EQ (gainHost->getValue(), read);
        EXPECT_FLOAT_EQ ((float) p->saveStateNode (false).getChildWithName (p->gainParam.getTreeName()).getProperty ("value"),
                         p->gainParam.getValue());
    }
}

TEST (HostView, WhatTheHostSetsWhileAStateIsOnItsWayInIsWhatItReadsAndWhatStays)
{
    const auto chunk = gainAndLevelChunk();

    auto p = createRelabelling();
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    block.clear();
    // Audio runs, on an audio thread of its own: the state is applied
    // behind the fade.
    std::thread ([&] { p->processBlock (block, midi); }).join();

    // Held from being applied until the host has set its values.
    auto* gainHost = p->gainParam.getHostParameter();
    {
        const juce::ScopedLock hold (p->stateLock);
        p->setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_FLOAT_EQ (gainHost->getValue(), 0.625f);

        // Away and back to the value it read, as a host's wrapper does: it
        // reads the value first and forwards only a change.
        gainHost->setValue (0.0f);
        EXPECT_FLOAT_EQ (gainHost->getValue(), 0.0f);
        gainHost->setValue (0.25f);
        EXPECT_FLOAT_EQ (gainHost->getValue(), 0.25f);
    }

    ASSERT_TRUE (waitWithoutMessageLoop ([&] { return ! p->isBusy(); }));

    // The state is in, with the host's later value on top of it.
    EXPECT_FLOAT_EQ (p->levelParam.getRealValue(), -4.0f);
    EXPECT_FLOAT_EQ (p->gainParam.getRealValue(), 0.25f);
    EXPECT_FLOAT_EQ (gainHost->getValue(), 0.25f);
}

TEST (HostView, AfterALoadTheHostIsToldTheStateButNotBackWhatItSetItselfSince)
{
    const auto chunk = gainAndLevelChunk();

    auto p = createRelabelling();
    p->prepareToPlay (48000.0, 256);
    runMessageLoopUntil ([&] { return p->settings.hasProperty ("pluginName") && ! p->isBusy(); }, 20000);
    HostRecorder host (*p);
    auto* gainHost = p->gainParam.getHostParameter();
    auto* levelHost = p->levelParam.getHostParameter();
    const int levelIndex = p->getHostParameters().indexOf (levelHost);

    // Audio runs on a thread of its own; the message thread is busy
    // elsewhere while the state goes in.
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    const auto runBlock = [&]
    {
        block.clear();
        p->processBlock (block, midi);
    };
    std::thread (runBlock).join();
    p->setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (waitWithoutMessageLoop ([&] { return ! p->isBusy(); }));
    ASSERT_FLOAT_EQ (p->levelParam.getRealValue(), -4.0f);

    // Then the host's automation sets "Level" in its audio thread, and goes on
    // setting it there while the message thread tells the host the state.
    const auto automate = [&]
    {
        levelHost->setValue (0.9f);
        runBlock();
    };
    std::thread (automate).join();
    const auto levelSet = p->levelParam.getValue();

    ASSERT_TRUE (waitUntilToldHost (*p, host, gainHost, 0.625f));

    // The host holds the level it set: told back what was read as it went
    // on, it would take that over the next value it set.
    EXPECT_TRUE (std::isnan (host.lastValue (levelIndex)));
    EXPECT_FLOAT_EQ (p->levelParam.getValue(), levelSet);
    EXPECT_FLOAT_EQ (levelHost->getValue(), levelSet);
}

TEST (HostView, AStateIsAppliedWithoutTheMessageLoopBeforeTheFirstBlockOfflineAndWhileAudioRuns)
{
    auto source = createRelabelling();
    source->levelParam.setRealValue (-4.0f);
    const auto chunk = chunkOf (*source);

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;

    const struct
    {
        const char* label;
        bool offline;
        int blocksBefore;
        bool blocksOnAnAudioThread;
        bool atOnce;
    } cases[] = {
        { "real time, before the first block", false, 0, false, true },
        { "offline, while audio runs", true, 3, false, true },
        { "real time, between two blocks on the thread that runs them", false, 3, false, true },
        { "real time, while audio runs on an audio thread", false, 3, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto p = createRelabelling();
        p->setNonRealtime (c.offline);
        p->prepareToPlay (48000.0, 256);
        const auto runBlocks = [&]
        {
            for (int k = 0; k < c.blocksBefore; ++k)
            {
                block.clear();
                p->processBlock (block, midi);
            }
        };
        if (c.blocksOnAnAudioThread)
            std::thread (runBlocks).join();
        else
            runBlocks();

        p->setStateInformation (chunk.getData(), (int) chunk.getSize());

        // Applied within the host's call (the one-time settings load it
        // starts may still run on the load-save thread).
        if (c.atOnce)
        {
            EXPECT_FLOAT_EQ (p->levelParam.getRealValue(), -4.0f);
        }

        // Neither way waits for the message thread.
        EXPECT_TRUE (waitWithoutMessageLoop ([&]
        {
            block.clear();
            p->processBlock (block, midi);
            return ! p->isBusy() && p->levelParam.getRealValue() == -4.0f;
        }));
    }
}

TEST (HostView, WorkPostedToTheMessageThreadRunsOnlyForAWholeProcessorThatHasNotBegunToGo)
{
    std::atomic<int> runs { 0 };
    const auto count = [&runs] (InternalPlugin&) { ++runs; };

    // Posted while the product is still being built: it waits for it.
    auto p = std::make_unique<PassThroughPlugin>();
    p->callOnMessageThread (count);
    runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (runs.load(), 0);
    p->initialiseParameters();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return runs.load() == 1; }, 20000));

    // Posted before the processor began to go: it never runs.
    p->callOnMessageThread (count);
    p->stopWorkerThreads();
    p->callOnMessageThread (count);
    runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (runs.load(), 1);
}

TEST (HostView, AProcessorGoingOnAnotherThreadWaitsForItsWorkOnTheMessageThread)
{
    auto p = createPassThrough();
    std::atomic<bool> entered { false }, stopperStarted { false }, stopped { false }, stoppedWhileRunning { true };

    p->callOnMessageThread ([&] (InternalPlugin&)
    {
        entered = true;
        while (! stopperStarted.load())
            juce::Thread::yield();
        juce::Thread::sleep (20);
        stoppedWhileRunning = stopped.load();
    });

    // As an LV2 host lets a plug-in go on its own thread while the
    // plug-in's message thread turns.
    std::thread host ([&]
    {
        while (! entered.load())
            juce::Thread::yield();
        stopperStarted = true;
        p->stopWorkerThreads();
        stopped = true;
    });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return stopped.load(); }, 20000));
    host.join();
    EXPECT_FALSE (stoppedWhileRunning.load());
}

namespace
{
/** What JUCE's LV2 wrapper does with values: it hands the host's values over
    at the start of its block and drops whatever the processor tells it, of
    any parameter, until it has notified the processor's listeners of the
    value it hands over. `shown` is what the host shows: what it set itself or
    was last told. */
struct Lv2WrapperStandIn : public juce::AudioProcessorListener
{
    explicit Lv2WrapperStandIn (InternalPlugin& p) : plugin (p) { plugin.addListener (this); }
    ~Lv2WrapperStandIn() override { plugin.removeListener (this); }

    /** Hands `value` over to host index `index` on the host's audio thread.
        The wrapper goes on to notify the processor's listeners, which waits
        for JUCE's listener lock while the message thread announces, and drops
        what the processor tells it until `endHandOver`. */
    void startHandOver (int index, float value)
    {
        handingOver = true;
        shown[index] = value;
        handedOver = plugin.getHostParameters()[index];
        std::thread ([&] { handedOver->setValue (value); }).join();
    }

    /** The wrapper notifies, is done, and runs the processor's block. */
    void endHandOver()
    {
        if (auto* p = std::exchange (handedOver, nullptr))
            p->sendValueChangedMessageToListeners (p->getValue());
        handingOver = false;
        std::thread ([this]
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            block.clear();
            plugin.processBlock (block, midi);
        }).join();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (! handingOver)
            shown[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    InternalPlugin& plugin;
    std::atomic<bool> handingOver { false };
    juce::AudioProcessorParameter* handedOver = nullptr;
    std::map<int, float> shown;
};

/** Runs `action` once, inside the first announcement of the parameter it
    listens to, before the processor's listeners hear of it. */
struct DuringAnnouncement : public juce::AudioProcessorParameter::Listener
{
    DuringAnnouncement (juce::AudioProcessorParameter& p, std::function<void()> a) : param (p), action (std::move (a))
    {
        param.addListener (this);
    }
    ~DuringAnnouncement() override { param.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        if (auto run = std::exchange (action, nullptr))
            run();
    }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& param;
    std::function<void()> action;
};
} // namespace

TEST (HostView, AValueTheHostMayNotHaveIsToldOnceItsWriteIsOverUnlessTheHostSetsItsOwn)
{
    // An edit of "Gain" is told to an LV2 host while its wrapper hands the
    // host's value of a parameter over, and drops what it is told meanwhile.
    const struct
    {
        const char* name;
        bool handOver, ofTheSameParameter;
    } rows[] = {
        { "another value handed over meanwhile", true, false },
        { "the same value handed over meanwhile", true, true },
        { "nothing handed over", false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        auto p = createRelabelling();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        p->prepareToPlay (48000.0, 256);
        runMessageLoopUntil ([&] { return p->settings.hasProperty ("pluginName") && ! p->isBusy(); }, 20000);

        Lv2WrapperStandIn wrapper (*p);
        wrapper.endHandOver();
        auto* gainHost = p->gainParam.getHostParameter();
        auto* levelHost = p->levelParam.getHostParameter();
        const int gainIndex = p->getHostParameters().indexOf (gainHost);
        const int levelIndex = p->getHostParameters().indexOf (levelHost);
        wrapper.shown[gainIndex] = gainHost->getValue();
        wrapper.shown[levelIndex] = levelHost->getValue();

        const int handedIndex = row.ofTheSameParameter ? gainIndex : levelIndex;
        DuringAnnouncement during (*gainHost, [&]
        {
            if (row.handOver)
                wrapper.startHandOver (handedIndex, 0.8f);
        });

        p->gainParam.setRealValue (0.25f);

        // The wrapper's write ends; the host sees what it missed once the
        // message thread has gone round a few times.
        wrapper.endHandOver();
        runMessageLoopUntil ([] { return false; }, 200);

        EXPECT_NEAR (wrapper.shown[gainIndex], gainHost->getValue(), 1.0e-5f);
        EXPECT_NEAR (wrapper.shown[levelIndex], levelHost->getValue(), 1.0e-5f);
        if (row.ofTheSameParameter)
            EXPECT_NEAR (gainHost->getValue(), 0.8f, 1.0e-5f) << "the host's own value is newer than the edit";
        else
            EXPECT_NEAR (p->gainParam.getRealValue(), 0.25f, 1.0e-5f);
    }
}
