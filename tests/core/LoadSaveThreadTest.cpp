/*
 * Checks that a state chunk handed over through setStateInformation is applied by a job on a
 * separate load-save thread while audio keeps running. LoadProduct extends the pass-through
 * product with a value of its own in the state node and an onApply hook called from
 * loadCustomState, so the hook runs inside the job. The tests use that hook to observe the job or,
 * through JobGate, to hold it halfway. TwoStates captures two chunks from one source, handOver
 * delivers one, and settle pumps the message loop until isBusy reports false, so each test hands
 * over, settles and then checks.
 */
#include "core/PassThroughPlugin.h"

#include "core/InternalPluginLoadSave.h"
#include "shared/SafeValueTreeReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace
{
/** The pass-through product with a part of its own in the state node; a hook
    runs on the load-save thread when that part is applied. */
class LoadProduct : public PassThroughPlugin
{
public:
    explicit LoadProduct (juce::String name = "PassThrough") : productName (std::move (name)) {}

    // Stops any job here rather than in the base destructor: the job calls loadCustomState, which
    // touches onApply and productValue, and those members are destroyed before a base destructor
    // would run.
    ~LoadProduct() override
    {
        if (auto* t = getLoadSaveThread())
            t->stopJob();
    }

    const juce::String getName() const override { return productName; }

    void saveCustomState (juce::ValueTree tree) override { tree.setProperty ("productValue", productValue.load(), nullptr); }

    void loadCustomState (juce::ValueTree tree) override
    {
        // Counted before the hook, so an application that the hook holds and that is then stopped
        // still counts once.
        customLoads.fetch_add (1);
        if (onApply)
            onApply();
        productValue = (int) tree.getProperty ("productValue", -1);
    }

    // Counts settings reads; the last test expects exactly one for a master product.
    void settingsLoaded (juce::ValueTree) override { settingsLoads.fetch_add (1); }

    std::function<void()> onApply;
    std::atomic<int> productValue { 0 };
    std::atomic<int> customLoads { 0 };
    std::atomic<int> settingsLoads { 0 };
    juce::String productName;
};

// The first call waits a short fixed spell with a condition that never holds, so messages already
// posted, such as a job start, are handled before isBusy is checked. The second returns false if
// the processor is still busy at the 10000 limit.
bool settle (InternalPlugin& p)
{
    orvane::test::runMessageLoopUntil ([] { return false; }, 30);
    return orvane::test::runMessageLoopUntil ([&p] { return ! p.isBusy(); }, 10000);
}

// Master status is set before the parameters are initialised, which posts the settings job;
// settling here lets that job finish before a test hands anything over.
std::unique_ptr<LoadProduct> makeProduct (bool master, const juce::String& name = "PassThrough")
{
    auto p = std::make_unique<LoadProduct> (name);
    if (master)
        p->setAsMasterProcessor (true);
    p->initialiseParameters();
    settle (*p);
    return p;
}

juce::MemoryBlock chunkOf (InternalPlugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void handOver (InternalPlugin& p, const juce::MemoryBlock& chunk)
{
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

/** What a chunk says about the values the tests set. */
struct ChunkValues
{
    float gain = -1.0f;
    int product = -1;
    int numMods = -1;
};

// Reads the PassThrough child of the stored tree; a missing node or property leaves the -1
// defaults, so a chunk without the product node shows -1 everywhere.
ChunkValues valuesIn (const juce::MemoryBlock& chunk)
{
    const auto node = SafeValueTreeReader::readFromData (chunk.getData(), chunk.getSize()).getChildWithName ("PassThrough");
    return { (float) node.getChildWithName ("Gain").getProperty ("value", -1.0f),
             (int) node.getProperty ("productValue", -1),
             (int) node.getProperty ("numOfMods", -1) };
}

/** Two distinct whole states, A and B. */
struct TwoStates
{
    juce::MemoryBlock a, b;

    // A and B differ in every field the tests check: gain 0.2 against 0.8, product value 1 against
    // 2, 2 against 5 modulators, and input volume 0 against -6.
    TwoStates()
    {
        auto src = makeProduct (false);
        src->gainParam.setRealValue (0.2f);
        src->productValue = 1;
        src->setNumMods (2);
        src->inputStrip.volume.setRealValue (0.0f);
        src->outputStrip.volume.setRealValue (-3.0f);
        a = chunkOf (*src);

        src->gainParam.setRealValue (0.8f);
        src->productValue = 2;
        src->setNumMods (5);
        src->inputStrip.volume.setRealValue (-6.0f);
        src->outputStrip.volume.setRealValue (0.0f);
        b = chunkOf (*src);
    }
};

// Output volume differs between the states but is not checked here.
void expectStateB (LoadProduct& p)
{
    EXPECT_NEAR (p.gainParam.getRealValue(), 0.8f, 1e-4f);
    EXPECT_EQ (p.productValue.load(), 2);
    EXPECT_EQ (p.modulators.size(), 5);
    EXPECT_NEAR (p.inputStrip.volume.getRealValue(), -6.0f, 1e-3f);
}

/** Blocks the job inside the product's part until released or stopped. */
struct JobGate
{
    std::atomic<bool> entered { false }, release { false };

    // The first call waits until release is set or its thread is asked to exit, so stopJob or a
    // newer hand-over can end the wait without release. Later calls return at once, so a following
    // application runs freely.
    std::function<void()> hook()
    {
        return [this]
        {
            if (entered.exchange (true))
                return;   // only the first application waits
            while (! release && ! juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep (1);
        };
    }

    // False if the job has not reached the hook within 5000.
    bool waitUntilEntered() { return orvane::test::runMessageLoopUntil ([this] { return entered.load(); }, 5000); }
};
} // namespace

//==============================================================================
TEST (LoadSaveThread, JobRunsOnItsOwnThreadAndTheProcessorIsBusyOnlyMeanwhile)
{
    const TwoStates states;

    // The same job path is expected for a master and a non-master processor.
    for (const bool master : { true, false })
    {
        SCOPED_TRACE (master ? "master" : "non-master");
        auto p = makeProduct (master);
        EXPECT_FALSE (p->isBusy());

        juce::String threadName;
        bool busyDuringJob = false, savingDuringJob = true;
        // Runs inside the job, so it records the thread and flags as the job sees them; a hook
        // that never ran leaves values that fail every check.
        p->onApply = [&]
        {
            threadName = juce::Thread::getCurrentThread()->getThreadName();
            busyDuringJob = p->isBusy();
            savingDuringJob = p->isSaving();
        };

        handOver (*p, states.b);
        ASSERT_TRUE (settle (*p));

        EXPECT_EQ (threadName, "Plug Load-Save Thread");
        EXPECT_TRUE (busyDuringJob);
        EXPECT_FALSE (savingDuringJob);
        EXPECT_FALSE (p->isBusy());
        EXPECT_FALSE (p->isSaving());
        expectStateB (*p);
    }
}

TEST (LoadSaveThread, AudioKeepsFlowingWithoutAClickWhileStatesAreApplied)
{
    const TwoStates states;
    auto p = makeProduct (true);
    // The product changes the level, so a jump from processed to dry at the
    // start of a load would show as a click.
    p->wetGain = 0.25f;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    p->prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> levelAtApply { 0.0f };
    float maxJump = 0.0f;
    bool finite = true;

    std::atomic<bool> processedDuringApply { false };
    std::atomic<int> blocksDuringApply { 0 };

    p->onApply = [&]
    {
        // Captured at the moment the product part is applied, for the dry-output check after each
        // hand-over.
        levelAtApply = p->getLoadFadeLevel();

        // Blocks keep coming meanwhile, but the product never runs on a
        // half-applied state.
        const int processedBefore = p->processCount.load();
        // Comparing the counts across the 20 ms sleep tells blocks that merely passed (blocks
        // grows) from blocks the product processed (processCount grows).
        const int blocksBefore = blocks.load();
        juce::Thread::sleep (20);
        blocksDuringApply += blocks.load() - blocksBefore;
        if (p->processCount.load() != processedBefore)
            processedDuringApply = true;
    };

    // Feeds a continuous 220 Hz sine at 0.5 in 256-sample blocks and tracks the largest step
    // between neighbouring output samples, carried per channel across blocks in last, so a jump at
    // a block boundary counts too.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        // About 0.0288 radians per sample at 48000 Hz.
        const double step = juce::MathConstants<double>::twoPi * 220.0 / sampleRate;
        float last[2] = { 0.0f, 0.0f };
        bool first = true;

        while (! stop)
        {
            for (int i = 0; i < blockSize; ++i, phase += step)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (phase));

            p->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const float y = buffer.getSample (c, i);
                    finite = finite && std::isfinite (y);
                    // The very first sample has no predecessor, so it is skipped.
                    if (! first || i > 0)
                        maxJump = std::max (maxJump, std::abs (y - last[c]));
                    last[c] = y;
                }
            }

            first = false;
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The processed signal fades in after the prepare.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return p->getLoadFadeLevel() >= 0.0f; }, 5000));

    for (int round = 0; round < 3; ++round)
    {
        for (const auto* chunk : { &states.a, &states.b })
        {
            // Reset to 0 so a job that never reaches the hook leaves a value above -100 and fails
            // the check.
            levelAtApply = 0.0f;
            const int blocksBefore = blocks.load();
            handOver (*p, *chunk);
            ASSERT_TRUE (settle (*p));
            EXPECT_GT (blocks.load(), blocksBefore) << "blocks kept coming while the job ran";
            EXPECT_LE (levelAtApply.load(), -100.0f) << "applied only once the output was dry";
        }
    }

    // Two states handed over back to back.
    handOver (*p, states.a);
    handOver (*p, states.b);
    ASSERT_TRUE (settle (*p));

    // And back to the processed signal.
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return p->getLoadFadeLevel() >= 0.0f; }, 5000));

    // maxJump and finite are plain variables written by the audio thread, so they are read only
    // after the join.
    stop = true;
    audio.join();

    expectStateB (*p);
    EXPECT_TRUE (finite);
    EXPECT_GT (blocksDuringApply.load(), 0);
    EXPECT_FALSE (processedDuringApply.load());

    // A 220 Hz sine at 0.5 moves at most about 0.0144 per sample; strips
    // changing level, the fade and the hand-over between jobs add nothing
    // audible on top.
    EXPECT_LT (maxJump, 0.03f);
}

TEST (LoadSaveThread, TheSecondOfTwoQuickStatesIsAppliedWhole)
{
    const TwoStates states;

    // Both handed over before the message thread runs.
    {
        auto p = makeProduct (true);
        handOver (*p, states.a);
        handOver (*p, states.b);
        ASSERT_TRUE (settle (*p));
        expectStateB (*p);
    }

    // The second arrives while the first is being applied.
    {
        auto p = makeProduct (true);
        JobGate gate;
        p->onApply = gate.hook();

        handOver (*p, states.a);
        ASSERT_TRUE (gate.waitUntilEntered());
        // gate.release is never set, so the held application of A ends only because this hand-over
        // asks the running job to exit; the count of 2 then shows A was entered once and B applied
        // once.
        handOver (*p, states.b);
        ASSERT_TRUE (settle (*p));

        expectStateB (*p);
        EXPECT_EQ (p->customLoads.load(), 2);
    }
}

TEST (LoadSaveThread, AHostSaveDuringALoadNeverStoresAHalfAppliedState)
{
    const TwoStates states;

    // Handed over, not started yet: the chunk is the new state, not the old one.
    {
        auto p = makeProduct (true);
        p->gainParam.setRealValue (0.9f);
        p->productValue = 9;

        // No settle in between, so the save follows the hand-over before the job has necessarily
        // run.
        handOver (*p, states.b);
        const auto saved = valuesIn (chunkOf (*p));
        EXPECT_NEAR (saved.gain, 0.8f, 1e-4f);
        EXPECT_EQ (saved.product, 2);
        EXPECT_EQ (saved.numMods, 5);
        ASSERT_TRUE (settle (*p));
    }

    // Saved while the job is halfway (parameters restored, product part not).
    {
        auto p = makeProduct (true);
        JobGate gate;
        p->onApply = gate.hook();

        handOver (*p, states.b);
        ASSERT_TRUE (gate.waitUntilEntered());

        juce::MemoryBlock saved;
        std::atomic<bool> saverDone { false };
        // Saves from another thread while the job is held inside the product part; release
        // follows, and the chunk must still hold B whole.
        std::thread saver ([&] { p->getStateInformation (saved); saverDone = true; });

        gate.release = true;
        saver.join();
        ASSERT_TRUE (settle (*p));

        const auto values = valuesIn (saved);
        EXPECT_NEAR (values.gain, 0.8f, 1e-4f);
        EXPECT_EQ (values.product, 2);
        EXPECT_EQ (values.numMods, 5);
        expectStateB (*p);
    }
}

TEST (LoadSaveThread, AStopWaitsForTheJobAndNeverLeavesTheStateLockHeld)
{
    const TwoStates states;
    auto p = makeProduct (true);
    JobGate gate;
    p->onApply = gate.hook();

    handOver (*p, states.a);
    ASSERT_TRUE (gate.waitUntilEntered());
    EXPECT_TRUE (p->isBusy());

    // Returns only once the job thread has ended; the held hook leaves through
    // currentThreadShouldExit, since release is never set.
    p->getLoadSaveThread()->stopJob();

    EXPECT_FALSE (p->getLoadSaveThread()->isThreadRunning());
    EXPECT_FALSE (p->isBusy());

    bool lockFree = false;
    // Probed from another thread because a JUCE CriticalSection is re-entrant: the test thread
    // could enter it even while holding it.
    std::thread probe ([&]
    {
        lockFree = p->stateLock.tryEnter();
        if (lockFree)
            p->stateLock.exit();
    });
    probe.join();
    EXPECT_TRUE (lockFree);

    // The next node is applied whole.
    p->onApply = nullptr;
    handOver (*p, states.b);
    ASSERT_TRUE (settle (*p));
    expectStateB (*p);

    // Destroying a processor in the middle of a job neither hangs nor crashes.
    auto doomed = makeProduct (true);
    JobGate doomedGate;
    doomed->onApply = doomedGate.hook();
    handOver (*doomed, states.a);
    ASSERT_TRUE (doomedGate.waitUntilEntered());
    // Destruction goes through LoadProduct's destructor, whose stopJob ends the held hook.
    doomed.reset();
}

TEST (LoadSaveThread, TheFirstApplyJobOfAMasterReadsTheSettingsOnce)
{
    const juce::String name ("FirstJobSettings");

    // A stored settings file for the product.
    {
        // A product of the same name sets a favourite under the state lock; the later checks rely
        // on it reaching the stored settings by the end of this block, when the writer is
        // destroyed.
        auto writer = makeProduct (true, name);
        ASSERT_EQ (writer->settingsLoads.load(), 1);
        const juce::ScopedLock sl (writer->stateLock);
        writer->favourites.set (2, "Stored Favourite");
    }

    auto p = std::make_unique<LoadProduct> (name);
    p->setAsMasterProcessor (true);   // posts the settings job; not run yet
    p->initialiseParameters();

    // Builds a minimal state node and starts the apply job directly, so the posted settings job
    // has not yet run when this job begins.
    auto* thread = p->getLoadSaveThread();
    thread->tree = juce::ValueTree (p->getStateNodeType());
    thread->tree.setProperty ("numOfMods", 1, nullptr);
    thread->tree.appendChild (juce::ValueTree ("inNode"), nullptr);
    thread->startJob (InternalPlugin::PlugLoadSave::applyStateJob);
    ASSERT_TRUE (thread->waitForThreadToExit (10000));

    // The apply job itself read the settings, giving the product name and the stored favourite.
    EXPECT_EQ (p->settingsLoads.load(), 1);
    EXPECT_EQ (p->settings.getProperty ("pluginName").toString(), name);
    EXPECT_EQ (p->favourites[2], "Stored Favourite");

    // Settling then runs the posted settings job, which must not read a second time.
    ASSERT_TRUE (settle (*p));
    EXPECT_EQ (p->settingsLoads.load(), 1) << "read once only";
}
