// The modulation host on its own: stand-in lists and processor answers, the
// block bracketed by beginBlock and endBlock as the processor does.

#include "modulation/ModulationHost.h"
#include "modulation/AudioMod.h"
#include "modulation/ModulationFunctions.h"

#include "parameters/ParameterValueObject.h"

#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
/** The processor's side of the host: message lists, audio copies (storage
    reserved, as the processor does) and the answers it gives. */
struct StandInProcessor
{
    // Message-side lists the tests edit directly; each modulator sits at the same index as its
    // state.
    AutoMod::ModList modulators, metaModulators, midiModulators;
    AutoMod::StateList modStates, metaModStates, midiModStates;
    // Audio-side copies; after a block they match the message lists in size.
    AutoMod::ModList audioModulators, audioMetaModulators, audioMidiModulators;
    AutoMod::StateList audioModStates, audioMetaModStates, audioMidiModStates;
    // Starts with its low three bits set, and addModulator sets bit 0. Every test expects it to
    // read 0 once a block has run, on masters and non-masters alike.
    std::atomic<int> changedLists { 7 };
    // Read through the isMaster callback each time it is asked, so a test can change it after the
    // host is built.
    bool master = true;

    std::unique_ptr<ModulationHost> host;

    StandInProcessor()
    {
        // Reserved so the audio copies have room for up to 64 entries before they grow.
        for (auto* list : { &audioModulators, &audioMetaModulators, &audioMidiModulators })
            list->ensureStorageAllocated (64);
        for (auto* list : { &audioModStates, &audioMetaModStates, &audioMidiModStates })
            list->ensureStorageAllocated (64);

        // Fixed answers: an effect, no held notes, 120 BPM at 48 kHz.
        ModulationHost::Processor processor;
        processor.isMaster = [this] { return master; };
        processor.isInstrument = [] { return false; };
        processor.heldNotes = [] { return 0; };
        processor.tempoBpm = [] { return 120.0; };
        processor.processingRate = [] { return 48000.0; };

        // The first Lists bundle is the message side and the second the audio side. Each pairs
        // modulators with states for the main, meta and midi lists.
        host = std::make_unique<ModulationHost> (ModulationHost::Lists { { modulators, modStates },
                                                                         { metaModulators, metaModStates },
                                                                         { midiModulators, midiModStates } },
                                                 ModulationHost::Lists { { audioModulators, audioModStates },
                                                                         { audioMetaModulators, audioMetaModStates },
                                                                         { audioMidiModulators, audioMidiModStates } },
                                                 changedLists, std::move (processor));
    }

    // The host is destroyed before the lists and the counter it was built with.
    ~StandInProcessor() { host.reset(); }

    /** A running modulator in the main list whose state always ends on `last`
        (the base kind produces nothing, so its state keeps what is written). */
    AutoMod* addModulator (float last, int blockSize)
    {
        AutoMod::Ptr mod = new AutoMod();
        mod->modType = lfoMod;
        AutoMod::ModState::Ptr state = new AutoMod::ModState();
        // One output sample per block sample, all equal to last, so the link reads last whichever
        // sample it takes.
        for (int i = 0; i < blockSize; ++i)
            state->output.add (last);

        modulators.add (mod);
        modStates.add (state);
        // The state is both in modStates and attached to the modulator.
        mod->addModState (state);
        // Flags the main list as changed so the next block takes it over.
        changedLists.fetch_or (1);
        // The raw pointer stays valid while modulators holds its reference.
        return mod.get();
    }

    /** One whole block as the processor runs it for a master. */
    void runBlock (juce::AudioBuffer<float>& work)
    {
        // The three calls run in this order. As the first test shows, beginBlock accumulates the
        // link sums and endBlock applies them.
        host->beginBlock (work);
        host->finishAudioRate (work.getNumSamples());
        host->endBlock();
    }
};

// Links param to mod at depth and counts the link on its value object. belongsToMaster is set so a
// master instance modulates it.
void link (AutoMod& mod, MidiParam& param, float depth)
{
    param.belongsToMaster = true;
    mod.links.add ({ &param, depth });
    ++param.getValueObject()->linkCount;
}

constexpr int blockSize = 4;
} // namespace

TEST (ModulationHost, OnePassAccumulatesTwoLinksOntoOneParameterAndAppliesTheSumAtTheEnd)
{
    StandInProcessor p;
    MidiParam target ("Target", { 0.0f, 1.0f });
    // The target's own value; the results below are measured from it.
    target.setRealValue (0.25f);
    auto* vo = target.getValueObject();

    link (*p.addModulator (0.2f, blockSize), target, 1.0f);
    // The two links give 0.2 x 1 + 0.4 x 0.25 = 0.3 per block, so the value after the block is
    // 0.25 + 0.3 = 0.55.
    link (*p.addModulator (0.4f, blockSize), target, 0.25f);

    juce::AudioBuffer<float> work (2, blockSize);
    work.clear();

    p.host->beginBlock (work);
    EXPECT_FLOAT_EQ (vo->modulationAccumulator, 0.3f) << "both links summed during the block";
    EXPECT_FLOAT_EQ (target.getRealValue(), 0.25f) << "applied only when the block ends";

    p.host->finishAudioRate (blockSize);
    p.host->endBlock();
    EXPECT_FLOAT_EQ (target.getRealValue(), 0.55f) << "the sum applied once";
    EXPECT_FLOAT_EQ (vo->modulationOffset.load(), 0.3f);
    // The accumulator is cleared when the sum is applied, so the next block starts from zero.
    EXPECT_EQ (vo->modulationAccumulator, 0.0f);
    EXPECT_EQ (p.changedLists.load(), 0) << "the lists were taken over";

    // A block that only ends (the product was held) returns the value to its own.
    p.host->endBlock();
    EXPECT_FLOAT_EQ (target.getRealValue(), 0.25f);
    EXPECT_EQ (vo->modulationOffset.load(), 0.0f);

    // Modulated again, then both links at depth 0: back to its own value.
    p.runBlock (work);
    EXPECT_FLOAT_EQ (target.getRealValue(), 0.55f);
    // Depth 0 on each modulator's only link makes the sum 0, which removes the offset rather than
    // keeping the old one.
    for (auto* mod : p.modulators)
        mod->links.getReference (0).scalar = 0.0f;
    p.runBlock (work);
    EXPECT_FLOAT_EQ (target.getRealValue(), 0.25f);
    EXPECT_EQ (vo->modulationOffset.load(), 0.0f);
}

TEST (ModulationHost, BlocksWithoutLinksOrOnANonMasterLeaveEveryValueAlone)
{
    // Each row is a case where the value must stay at 0.5 through three blocks.
    struct Row
    {
        const char* name;
        bool master;
        bool withModulators;
        bool linked;
    };
    const Row rows[] = {
        { "no modulators", true, false, false },
        { "modulators without links", true, true, false },
        { "a non-master with links", false, true, true },
    };

    for (const auto& row : rows)
    {
        // A fresh processor per row keeps changedLists and the lists from carrying over between
        // rows.
        StandInProcessor p;
        p.master = row.master;
        MidiParam target ("Target", { 0.0f, 1.0f });
        target.setRealValue (0.5f);
        auto* vo = target.getValueObject();

        if (row.withModulators)
        {
            auto* mod = p.addModulator (0.3f, blockSize);
            if (row.linked)
                link (*mod, target, 1.0f);
        }

        juce::AudioBuffer<float> work (2, blockSize);
        work.clear();
        for (int k = 0; k < 3; ++k)
            p.runBlock (work);

        EXPECT_FLOAT_EQ (target.getRealValue(), 0.5f) << row.name;
        EXPECT_EQ (vo->modulationAccumulator, 0.0f) << row.name;
        EXPECT_EQ (vo->modulationOffset.load(), 0.0f) << row.name;
        EXPECT_EQ (p.changedLists.load(), 0) << row.name << ": every instance takes the lists over";
        // The audio copies still follow the message lists even where nothing is modulated.
        EXPECT_EQ (p.audioModulators.size(), p.modulators.size()) << row.name;
    }
}

TEST (ModulationHost, TheBlockNeitherAllocatesNorLocks)
{
    // Skipped where the build has no counters, rather than passing on counts of zero.
    if (! orvane::test::AllocationCounter::isAvailable() || ! orvane::test::LockCounter::isAvailable())
        GTEST_SKIP() << "no allocation or lock counter in this build";

    StandInProcessor p;
    MidiParam a ("A", { 0.0f, 1.0f }), b ("B", { 0.0f, 1.0f });
    // 256-sample states, matching the work buffer below.
    auto* first = p.addModulator (0.2f, 256);
    auto* second = p.addModulator (-0.1f, 256);
    link (*first, a, 1.0f);
    link (*second, a, 0.5f);
    link (*second, b, 1.0f);

    juce::AudioBuffer<float> work (2, 256);
    work.clear();
    p.runBlock (work); // the lists are handed over outside the count

    // These start nonzero, so the expectations pass only on counts read from the counters.
    std::size_t allocations = 1, locks = 1;
    {
        orvane::test::AllocationCounter allocationCounter;
        orvane::test::LockCounter lockCounter;
        // Of the 22 blocks, k = 3, 7, 11, 15 and 19 run with both modulators disabled. k = 21 runs
        // enabled, so the last block modulates.
        for (int k = 0; k < 22; ++k)
        {
            // Modulation starts and stops while counted: values enter and
            // leave the modulated set.
            first->enabled = (k % 4) != 3;
            second->enabled = (k % 4) != 3;
            p.runBlock (work);
        }
        allocations = allocationCounter.getCount();
        locks = lockCounter.getCount();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    // a gets 0.2 x 1 + (-0.1) x 0.5 = 0.15 from the last block.
    EXPECT_FLOAT_EQ (a.getRealValue(), 0.15f) << "the links modulate again after a pause";
}

TEST (ModulationHost, ColoursAreTintedOnTheMessageThreadFromWhatTheBlockPublished)
{
    // tinted says whether tintLinkedParameters is expected to blend the colour.
    struct Row
    {
        const char* name;
        bool master;
        bool enabled;
        bool tinted;
    };
    const Row rows[] = {
        { "a running modulator on the master", true, true, true },
        { "a disabled modulator", true, false, false },
        { "a non-master instance", false, true, false },
    };

    for (const auto& row : rows)
    {
        StandInProcessor p;
        p.master = row.master;
        MidiParam target ("Target", { 0.0f, 1.0f });
        auto* vo = target.getValueObject();
        // The colour before any block, compared with the colour after the block and again after
        // the tint.
        const auto before = vo->modulationColour.load();

        auto* mod = p.addModulator (0.5f, blockSize);
        mod->enabled = row.enabled;
        link (*mod, target, 1.0f);

        juce::AudioBuffer<float> work (2, blockSize);
        work.clear();
        p.runBlock (work);
        EXPECT_EQ (vo->modulationColour.load(), before) << row.name << ": the block leaves the colour alone";

        // Tinting is a separate call; the expected blend is 20 % of the way from the old colour
        // toward the modulator's.
        p.host->tintLinkedParameters();
        const juce::Colour after (vo->modulationColour.load());
        if (row.tinted)
            EXPECT_EQ (after, juce::Colour (before).interpolatedWith (mod->colour, 0.2f)) << row.name;
        else
            EXPECT_EQ (after.getARGB(), before) << row.name;
    }
}

TEST (ModulationHost, PerSampleTargetsTakeTheAudioRateModulatorsColourOnEveryInstance)
{
    // Runs on a master and a non-master, since per-sample targets are tinted on both.
    for (bool master : { true, false })
    {
        StandInProcessor p;
        p.master = master;
        MidiParam perSample ("Per sample", { 0.0f, 1.0f }), controlRate ("Control rate", { 0.0f, 1.0f });
        // Only this target is marked audio-rate. The control-rate one is linked to the same
        // AudioMod but must keep colour 0.
        perSample.getValueObject()->audioRate = true;

        AutoMod::Ptr audio = new AudioMod();
        // Added without setting changedLists, and no block runs before the tint.
        p.modulators.add (audio);
        link (*audio, perSample, 1.0f);
        link (*audio, controlRate, 1.0f);

        p.host->tintLinkedParameters();
        EXPECT_EQ (juce::Colour (perSample.getValueObject()->modulationColour.load()), audio->colour) << master;
        EXPECT_EQ (controlRate.getValueObject()->modulationColour.load(), 0u) << master;
    }
}

TEST (ModulationHost, TintingLeavesTheLinkLockFreeForTheAudioThreadAndFollowsEdits)
{
    StandInProcessor p;
    MidiParam first ("First", { 0.0f, 1.0f }), second ("Second", { 0.0f, 1.0f });
    auto* mod = p.addModulator (0.5f, blockSize);
    link (*mod, first, 1.0f);

    juce::AudioBuffer<float> work (2, blockSize);
    work.clear();
    p.runBlock (work);
    p.host->tintLinkedParameters();
    const auto firstColour = first.getValueObject()->modulationColour.load();
    // A nonzero colour shows the first tint reached the link.
    ASSERT_NE (firstColour, 0u);

    // The audio thread's try-lock leaves the version alone, also where the
    // array locks again inside it; only edits move it.
    const auto version = mod->links.getLock().getVersion();
    {
        const ModLinkLock::ScopedTryLockType tryLock (mod->links.getLock());
        ASSERT_TRUE (tryLock.isLocked());
        EXPECT_EQ (mod->links.getReference (0).param.get(), &first);
    }
    EXPECT_EQ (mod->links.getLock().getVersion(), version);

    // Another thread holds the link lock (as the audio thread does during a
    // block): tinting goes on from its copy and never waits for it.
    std::atomic<bool> started { false }, held { false }, tintDone { false }, releasedFirst { false };
    // started and held report this thread's try-lock, tintDone ends its wait, and releasedFirst
    // records whether it gave up before tinting finished.
    std::thread audio ([&]
    {
        const ModLinkLock::ScopedTryLockType tryLock (mod->links.getLock());
        held = tryLock.isLocked();
        started = true;
        // The 60-second limit ends the wait if tinting never returns.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! tintDone && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        // True only when the limit passed before tinting finished.
        releasedFirst = ! tintDone;
    });
    while (! started)
        std::this_thread::yield();
    // Without the lock held the rest proves nothing, so the thread is released and joined before
    // failing.
    if (! held)
    {
        tintDone = true;
        audio.join();
        FAIL() << "nothing else holds the link lock";
    }

    // Clearing the colour shows that the tint below writes it again while the lock is held
    // elsewhere.
    first.getValueObject()->modulationColour.store (0u);
    p.host->tintLinkedParameters();
    tintDone = true;
    audio.join();
    EXPECT_FALSE (releasedFirst) << "tinting waited for the link lock";
    EXPECT_EQ (first.getValueObject()->modulationColour.load(), firstColour);

    // An edit moves the version; the next tint reaches the new link.
    link (*mod, second, 1.0f);
    // link edits the array, so its version moves.
    EXPECT_NE (mod->links.getLock().getVersion(), version);
    p.host->tintLinkedParameters();
    EXPECT_NE (second.getValueObject()->modulationColour.load(), 0u);
}
