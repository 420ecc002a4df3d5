#include "parameters/HostParameter.h"
#include "parameters/MidiParam.h"
#include "parameters/ValueObjectRetirement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
/** A second thread that runs one "audio block" on request: it enters the
    block, reads the parameter's value object, and stays inside until told to
    leave, as a block that is still running when the message thread re-links
    the parameter. */
class ParkedBlock
{
public:
    explicit ParkedBlock (MidiParam& p)
        : thread ([this, &p]
        {
            const ValueObjectRetirement::ScopedAudioRead inBlock;
            auto* vo = p.getValueObject();
            {
                std::unique_lock<std::mutex> l (lock);
                seen = vo;
                entered = true;
                changed.notify_all();
                changed.wait (l, [this] { return mayLeave; });
            }
            // Still inside the block: the object read at its start is used.
            valueAtEnd = vo->getValue();
        })
    {
        std::unique_lock<std::mutex> l (lock);
        changed.wait (l, [this] { return entered; });
    }

    ~ParkedBlock() { leave(); }

    ParameterValueObject* objectSeen() const { return seen; }

    float leave()
    {
        if (thread.joinable())
        {
            {
                const std::lock_guard<std::mutex> l (lock);
                mayLeave = true;
            }
            changed.notify_all();
            thread.join();
        }
        return valueAtEnd;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, mayLeave = false;
    ParameterValueObject* seen = nullptr;
    float valueAtEnd = -1.0f;
    std::thread thread;
};
} // namespace

// Re-linking a parameter (the parameter menu's link, or a new value object)
// while a block still runs: the object the block read stays alive until the
// block ends, is released right after, and the parameter shows the new one.
TEST (ValueObjectRetirement, AReLinkedParametersOldValueObjectLivesUntilTheRunningBlockEnds)
{
    struct Case
    {
        const char* name;
        std::function<void (MidiParam&, MidiParam& source)> relink;
    };
    const Case cases[] = {
        { "attach to another parameter", [] (MidiParam& p, MidiParam& source) { p.attach (&source, false, true); } },
        { "attach to nothing", [] (MidiParam& p, MidiParam&) { p.attach (nullptr, false, true); } },
        { "a new value object", [] (MidiParam& p, MidiParam&) { p.setValueObject (new ParameterValueObject(), true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiParam source ("Source", { 0.0f, 10.0f });
        MidiParam p ("Freq", { 20.0f, 20000.0f });
        p.setRealValue (440.0f);
        juce::WeakReference<ParameterValueObject> old (p.getValueObject());

        ParkedBlock block (p);
        ASSERT_EQ (block.objectSeen(), old.get());

        c.relink (p, source);
        EXPECT_NE (p.getValueObject(), old.get());
        ASSERT_NE (p.getValueObject(), nullptr);

        // The parameter no longer holds it, yet the block may: it is kept.
        ValueObjectRetirement::releaseFinished();
        ASSERT_NE (old.get(), nullptr);
        EXPECT_GE (ValueObjectRetirement::getNumWaiting(), 1);

        EXPECT_FLOAT_EQ (block.leave(), 440.0f);
        ValueObjectRetirement::releaseFinished();
        EXPECT_EQ (old.get(), nullptr);
        EXPECT_EQ (ValueObjectRetirement::getNumWaiting(), 0);
    }
}

TEST (ValueObjectRetirement, WithNoBlockRunningTheOldValueObjectIsReleasedAtOnce)
{
    MidiParam p ("Gain", { -24.0f, 24.0f });
    juce::WeakReference<ParameterValueObject> old (p.getValueObject());
    p.setValueObject (new ParameterValueObject(), true);
    EXPECT_EQ (old.get(), nullptr);
    EXPECT_EQ (ValueObjectRetirement::getNumWaiting(), 0);

    // Shared objects are not the parameter's to retire: the other holder keeps it.
    MidiParam a ("A", { 0.0f, 1.0f });
    MidiParam b ("", &a);
    ParameterValueObject* shared = a.getValueObject();
    b.setValueObject (new ParameterValueObject(), true);
    EXPECT_EQ (a.getValueObject(), shared);
    EXPECT_EQ (shared->getReferenceCount(), 1);
}

// Blocks run back to back on a second thread while the message thread keeps
// re-linking the parameter they read. Nothing a block reads is ever freed
// under it (run under AddressSanitizer in the ASan build), the block sees a
// whole value every time, and once the blocks stop nothing stays retired.
TEST (ValueObjectRetirement, BlocksOnAnotherThreadSurviveManyReLinks)
{
    MidiParam source ("Source", { 0.0f, 1.0f });
    source.setRealValue (0.25f);
    MidiParam p ("Freq", { 0.0f, 1.0f });
    p.setRealValue (0.75f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> badReads { 0 };

    std::thread audio ([&]
    {
        while (! stop.load())
        {
            const ValueObjectRetirement::ScopedAudioRead inBlock;
            auto* vo = p.getValueObject();
            if (vo == nullptr)
                continue;

            // A block reads the same object many times over.
            for (int i = 0; i < 64; ++i)
            {
                const float v = vo->getValue();
                vo->modulationAccumulator = 0.0f;
                if (! (v == 0.25f || v == 0.75f || v == 0.0f))
                    badReads.fetch_add (1);
            }
            blocks.fetch_add (1);
        }
    });

    const auto waitForBlocks = [&] (int count)
    {
        // Bounded wait on the other thread's progress (no sleeps as sync).
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (blocks.load() < count && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        return blocks.load() >= count;
    };

    for (int i = 0; i < 2000; ++i)
    {
        const int seen = blocks.load();
        if (i % 3 == 0)
            p.attach (&source, false, true);
        else if (i % 3 == 1)
            p.attach (nullptr, false, true);
        else
        {
            ParameterValueObject::Ptr fresh (new ParameterValueObject());
            fresh->setValue (0.75f, false);
            p.setValueObject (fresh, true);
        }
        ValueObjectRetirement::releaseFinished();
        if (i % 50 == 0 && ! waitForBlocks (seen + 1))
        {
            ADD_FAILURE() << "no block ran after re-link " << i;
            break;
        }
    }

    stop = true;
    audio.join();
    ValueObjectRetirement::releaseFinished();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (ValueObjectRetirement::getNumWaiting(), 0);
}

namespace
{
/** A parameter whose next host-facing call, once armed, reads its value
    object, stops there until told to go on, and then uses what it read: a
    host thread caught in the middle of a call. */
class ParkingParam : public MidiParam
{
public:
    using MidiParam::MidiParam;

    void arm() { armed = true; }

    void waitUntilParked()
    {
        std::unique_lock<std::mutex> l (lock);
        changed.wait (l, [this] { return parked; });
    }

    void goOn()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            mayGoOn = true;
        }
        changed.notify_all();
    }

    float getValue() const override { return park(), MidiParam::getValue(); }
    void setValue (float v) override { park(); MidiParam::setValue (v); }
    juce::String getText (float v, int n) const override { return park(), MidiParam::getText (v, n); }
    juce::String getCurrentValueAsText() const override { return park(), MidiParam::getCurrentValueAsText(); }

private:
    float park() const
    {
        if (! armed.exchange (false))
            return 0.0f;

        auto* vo = getValueObject();
        {
            std::unique_lock<std::mutex> l (lock);
            parked = true;
            changed.notify_all();
            changed.wait (l, [this] { return mayGoOn; });
        }
        return vo->getValue();
    }

    mutable std::atomic<bool> armed { false };
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    mutable bool parked = false, mayGoOn = false;
};
} // namespace

// A host's own threads call the parameter too: a VST3 host hands automation to
// setValue on its audio thread before the block starts, outside the block, and
// asks for values and texts whenever it likes. A re-link on the message thread
// in the middle of such a call keeps the object the call read until it returns.
TEST (ValueObjectRetirement, AHostCallInProgressKeepsTheValueObjectItRead)
{
    struct Case
    {
        const char* name;
        std::function<void (HostParameter&)> call;
    };
    const Case cases[] = {
        { "setValue", [] (HostParameter& h) { h.setValue (0.5f); } },
        { "getValue", [] (HostParameter& h) { h.getValue(); } },
        { "getText", [] (HostParameter& h) { h.getText (0.5f, 16); } },
        { "getCurrentValueAsText", [] (HostParameter& h) { h.getCurrentValueAsText(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParkingParam p ("Freq", { 20.0f, 20000.0f });
        HostParameter host (p, false);
        juce::WeakReference<ParameterValueObject> old (p.getValueObject());

        p.arm();
        std::thread hostThread ([&] { c.call (host); });
        p.waitUntilParked();

        p.setValueObject (new ParameterValueObject(), true);
        ValueObjectRetirement::releaseFinished();
        EXPECT_NE (old.get(), nullptr);

        p.goOn();
        hostThread.join();
        ValueObjectRetirement::releaseFinished();
        EXPECT_EQ (old.get(), nullptr);
        EXPECT_EQ (ValueObjectRetirement::getNumWaiting(), 0);
    }
}
