// The built plug-ins' audio thread, hosted through JUCE's VST3 and LV2
// formats: per block, no allocation and no blocking lock of the plug-in's own,
// while the host automates every parameter every block, states load (bands
// changing topology and mode), and the host asks for the state on another
// thread.

#include "plugin/HostedPlugins.h"

#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <dlfcn.h>

using namespace hosted;

namespace
{
std::unique_ptr<OrvaneEQAP> makeEq()
{
    return std::unique_ptr<OrvaneEQAP> (dynamic_cast<OrvaneEQAP*> (createPluginFilter()));
}

/** A chunk with every band in use; `variant` picks other modes and topologies. */
juce::MemoryBlock chunkWithBands (int variant)
{
    auto eq = makeEq();
    for (int b = 0; b < OrvaneEQAP::numBands; ++b)
    {
        eq->bands[b]->isSet = true;
        eq->bands[b]->isEnabled = true;
        eq->setBandFilterType (b, 1 + (b + 3 * variant) % 7);
        eq->setBandTopology (b, (b * 5 + variant * 7) % 19, false);
        for (int j = 0; j < 4; ++j)
            eq->getBandParameter (b, j)->setValueInternal (0.2f + 0.06f * (float) ((b + j + variant) % 10), true, 0.0);
    }

    juce::MemoryBlock chunk;
    eq->getStateInformation (chunk);
    return chunk;
}

/** True when `code` lies in one of the built plug-in binaries (not in the
    test's own host code or a system library). */
bool inPlugin (const void* code)
{
    Dl_info info {};
    return code != nullptr && dladdr (code, &info) != 0 && info.dli_fname != nullptr
           && juce::String (info.dli_fname).endsWith ("Orvane EQ.so");
}

/** What one hosted block did on the audio thread. */
struct Block
{
    std::size_t allocations = 0;
    std::size_t locks = 0;
    std::vector<orvane::test::LockCounter::Acquisition> acquisitions;
    std::vector<orvane::test::AllocationCounter::Allocation> allocationRecords;
};

class HostedRealtime : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (HostedRealtime, BlocksTakeNoLockAndAllocateNothingOfThePluginsOwn)
{
    if (! orvane::test::LockCounter::isAvailable())
        GTEST_SKIP() << "no lock counter in this build";

    const juce::String format = GetParam();
    auto l = load (format);
    ASSERT_NE (l.instance, nullptr) << l.error;
    l.instance->prepareToPlay (rate, 256);
    settle();

    const juce::MemoryBlock states[] = { hostForm (l, chunkWithBands (0)), hostForm (l, chunkWithBands (1)) };

    juce::Array<juce::AudioProcessorParameter*> automated;
    for (auto* p : l.instance->getParameters())
        if (expectedParameterNames().contains (p->getName (100)))
            automated.add (p);
    ASSERT_EQ (automated.size(), 42);

    std::atomic<bool> stop { false };
    std::atomic<int> blocksRun { 0 };
    std::vector<Block> blocks;
    blocks.reserve (100000);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        for (int k = 0; k < 4; ++k)   // first blocks outside the count
            l.instance->processBlock (buffer, midi);

        for (int k = 0; ! stop.load() || k < 200; ++k)
        {
            // The host automates every parameter, handing the values over
            // with the block (the host's own part is not counted).
            for (auto* p : automated)
                p->setValue ((k % 2 == 0) ? 0.3f : 0.7f);
            fillBlock (buffer, k);

            Block b;
            {
                orvane::test::AllocationCounter allocations;
                orvane::test::LockCounter locks;
                l.instance->processBlock (buffer, midi);
                b.allocations = allocations.getCount();
                b.locks = locks.getCount();
                const orvane::test::AllocationCounter pause;   // the records below are the test's own
                b.acquisitions.assign (locks.getAcquisitions(), locks.getAcquisitions() + locks.getNumRecorded());
                b.allocationRecords.assign (allocations.getAllocations(), allocations.getAllocations() + allocations.getNumRecorded());
            }
            if (blocks.size() < blocks.capacity())
                blocks.push_back (std::move (b));
            ++blocksRun;
        }
    });

    // Meanwhile: the host asks for the state on a thread of its own...
    std::atomic<int> statesTaken { 0 };
    std::atomic<bool> askerDone { false };
    std::thread asker ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock taken;
            l.instance->getStateInformation (taken);
            ++statesTaken;
        }
        askerDone = true;
    });

    // ...and hands states over on the message thread, bands changing topology
    // and mode each time, waiting for blocks to flow in between.
    for (int i = 0; i < 8; ++i)
    {
        const auto& s = states[i % 2];
        l.instance->setStateInformation (s.getData(), (int) s.getSize());
        const int until = blocksRun.load() + 60;
        orvane::test::runMessageLoopUntil ([&] { return blocksRun.load() >= until; }, 20000);
    }

    orvane::test::runMessageLoopUntil ([&] { return statesTaken.load() > 3; }, 20000);
    stop = true;

    // JUCE's VST3 host takes the message manager's lock to read a state: the
    // message loop keeps running until the asking thread is out.
    orvane::test::runMessageLoopUntil ([&] { return askerDone.load(); }, 60000);
    audio.join();
    asker.join();

    ASSERT_GT (blocks.size(), 200u);
    EXPECT_GT (statesTaken.load(), 0);

    // Only what happens inside the plug-in binary counts here; the test's
    // host code takes locks of its own around the call.
    //
    // JUCE 7.0.5's wrappers themselves take, per block, the processor's
    // callback lock (around processBlock) and, for each parameter whose value
    // the host changed, that parameter's listener lock (setValueNotifyingHost
    // in both wrappers; no configuration avoids either). Each is taken once,
    // with nothing else held. So a plug-in that takes no lock of its own shows
    // at most 1 + 42 acquisitions per block, each of a different lock, none
    // inside another: the plug-in's processBlock runs inside the callback lock
    // and its listener calls inside a listener lock, where anything it took
    // would show at depth 1 or more.
    //
    // No allocation at all inside the binary, JUCE's wrappers included (the
    // build gives the VST3 wrapper a channel map it reads without copying).
    int blockIndex = 0;

    for (const auto& b : blocks)
    {
        std::set<const void*> taken;
        int count = 0;
        bool nested = false, twice = false;

        for (const auto& a : b.acquisitions)
        {
            if (! inPlugin (a.caller))
                continue;
            ++count;
            nested = nested || a.depth > 0;
            twice = twice || ! taken.insert (a.lock).second;
        }

        int pluginAllocations = 0;
        for (const auto& a : b.allocationRecords)
            pluginAllocations += inPlugin (a.caller) ? 1 : 0;

        ASSERT_LE (b.acquisitions.size(), (size_t) orvane::test::LockCounter::maxRecorded);
        EXPECT_FALSE (nested) << format << " block " << blockIndex << ": a lock taken inside another";
        EXPECT_FALSE (twice) << format << " block " << blockIndex << ": a lock taken twice";
        EXPECT_LE (count, 1 + automated.size()) << format << " block " << blockIndex;
        EXPECT_EQ (pluginAllocations, 0) << format << " block " << blockIndex;

        if (::testing::Test::HasFailure())
            break;
        ++blockIndex;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedRealtime, ::testing::Values ("VST3", "LV2"),
                          [] (const ::testing::TestParamInfo<const char*>& param) { return std::string (param.param); });
