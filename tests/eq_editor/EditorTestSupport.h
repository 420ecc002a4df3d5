#pragma once

#include "eq/OrvaneEQAP.h"
#include "support/LockCounter.h"
#include "support/ui/PreparedProduct.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <thread>

namespace orvane::test
{
/** Counts the calls of the thread that created it that can make it wait, for
    as long as it lives: every lock that can wait (through the shared
    `LockCounter`; try-locks never count), and every sleep or yield (intercepted
    in this test program). With ORVANE_TRACE_BLOCKING set in the environment
    each counted sleep prints its stack to stderr, as ORVANE_LOCK_TRACE does
    for locks. */
class BlockingCallCounter
{
public:
    BlockingCallCounter() noexcept;
    ~BlockingCallCounter() noexcept;

    std::size_t getCount() const noexcept { return count + locks.getCount(); }

    BlockingCallCounter (const BlockingCallCounter&) = delete;
    BlockingCallCounter& operator= (const BlockingCallCounter&) = delete;

    /** Called by the intercepted functions. */
    static void noteBlockingCall() noexcept;

private:
    LockCounter locks;
    std::size_t count = 0;
    BlockingCallCounter* previous = nullptr;
};

/** A host's audio thread: stereo blocks of a sine (amplitude 0.5) through the
    processor's processBlock, about one block per block length. Counts what
    the thread allocates and how often it calls something that may block,
    after a first warm-up block. */
class AudioFeeder
{
public:
    AudioFeeder (juce::AudioProcessor& processor, float frequencyHz);
    ~AudioFeeder();

    /** Ends the thread and waits for it. */
    void stop();

    int getBlocks() const noexcept { return blocks; }
    std::size_t getAllocations() const noexcept { return allocations; }
    std::size_t getBlockingCalls() const noexcept { return blockingCalls; }

private:
    void run (juce::AudioProcessor& processor, float frequencyHz);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> allocations { 0 }, blockingCalls { 0 };
    std::thread thread;
};

/** Records the gestures and values a host sees, by host parameter index. */
struct HostView : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    std::map<int, int> begins, ends, changes;
    std::map<int, float> lastValues;
    juce::CriticalSection lock;

    int beginsOf (int index) const;
    int endsOf (int index) const;
    int totalBegins() const;
};

/** A mouse event through the window's peer, as the windowing system delivers
    it; `position` is relative to `component`. `timeMs` is the event's time
    (now when 0). The message loop does not run. */
void deliverMouse (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, juce::int64 timeMs = 0);

/** `deliverMouse`, then pumps the message loop once. */
void sendMouse (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, juce::int64 timeMs = 0);

/** A press, a drag in `steps` steps and a release with the left button. */
void dragWithMouse (juce::Component& component, juce::Point<float> from, juce::Point<float> to, int steps = 8);

/** Threads of this process (tasks in /proc/self/task). */
int countProcessThreads();

/** Bytes the allocator has handed out and not got back (mallinfo2). */
std::size_t allocatedBytes();
} // namespace orvane::test
