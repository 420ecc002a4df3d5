/*
 * Instrumentation and drivers for editor tests: per-thread counters of blocking calls, a thread
 * that feeds a sine to a processor, a listener that tallies parameter gestures, synthetic mouse
 * input routed through a window's peer, and process-wide thread and heap readings. The sleep and
 * yield functions defined at the end replace the C library's in this program; each reports to the
 * innermost BlockingCallCounter on the calling thread and then forwards to the library's own
 * function. AudioFeeder relies on that, wrapping each counted processBlock in an AllocationCounter
 * and a BlockingCallCounter.
 */
#include "EditorTestSupport.h"

#include "support/AllocationCounter.h"
#include "support/ui/UiTestSupport.h"

#include <dirent.h>
#include <execinfo.h>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cmath>

namespace orvane::test
{
namespace
{
// Constant-initialised, so reading it never runs an initialiser (which could
// itself lock).
thread_local BlockingCallCounter* currentBlockingCounter = nullptr;
} // namespace

// Counters form a stack per thread: each remembers the one it hides, and the destructor restores
// it. They must be destroyed in reverse order of creation on the thread that made them, as nested
// scopes do.
BlockingCallCounter::BlockingCallCounter() noexcept : previous (currentBlockingCounter)
{
    currentBlockingCounter = this;
}

BlockingCallCounter::~BlockingCallCounter() noexcept
{
    currentBlockingCounter = previous;
}

// Only the innermost counter on the calling thread is incremented; with no counter alive the call
// is ignored. With ORVANE_TRACE_BLOCKING set, up to 32 frames of the caller's stack go to standard
// error, followed by a separator line.
void BlockingCallCounter::noteBlockingCall() noexcept
{
    if (auto* c = currentBlockingCounter)
    {
        ++c->count;
        if (std::getenv ("ORVANE_TRACE_BLOCKING") != nullptr)
        {
            void* frames[32];
            const int n = ::backtrace (frames, 32);
            ::backtrace_symbols_fd (frames, n, 2);
            ::write (2, "----\n", 5);
        }
    }
}

//==============================================================================
AudioFeeder::AudioFeeder (juce::AudioProcessor& processor, float frequencyHz)
    : thread ([this, &processor, frequencyHz] { run (processor, frequencyHz); })
{
}

AudioFeeder::~AudioFeeder()
{
    stop();
}

void AudioFeeder::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}

// The first block runs uncounted; every later block sits inside fresh counters whose totals are
// added to allocations and blockingCalls. For 1000 Hz, step is 2π/48 radians per sample, so one
// cycle spans 48 samples; fmod keeps the phase in [0, 2π) over long runs.
void AudioFeeder::run (juce::AudioProcessor& processor, float frequencyHz)
{
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const double step = juce::MathConstants<double>::twoPi * frequencyHz / rate;

    // stop() clears running and joins, so it waits for at most the current block plus its 5 ms
    // sleep.
    for (int k = 0; running.load(); ++k)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = (float) (0.5 * std::sin (phase));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
            phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
        }

        midi.clear();

        if (k == 0)
        {
            processor.processBlock (buffer, midi); // the host side's first-use work
        }
        else
        {
            AllocationCounter allocationCounter;
            BlockingCallCounter blockingCounter;
            processor.processBlock (buffer, midi);
            allocations += allocationCounter.getCount();
            blockingCalls += blockingCounter.getCount();
        }

        ++blocks;

        // Roughly twice real time: keeps the analysers fed without spinning.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

//==============================================================================
void HostView::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    // operator[] creates a zero entry the first time an index changes; the lock also guards the
    // reads below.
    const juce::ScopedLock sl (lock);
    ++changes[index];
    lastValues[index] = value;
}

void HostView::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    const juce::ScopedLock sl (lock);
    ++begins[index];
}

void HostView::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    const juce::ScopedLock sl (lock);
    ++ends[index];
}

// An index never seen reports 0, and find avoids inserting, which this const method could not do.
int HostView::beginsOf (int index) const
{
    const juce::ScopedLock sl (lock);
    const auto it = begins.find (index);
    return it == begins.end() ? 0 : it->second;
}

int HostView::endsOf (int index) const
{
    const juce::ScopedLock sl (lock);
    const auto it = ends.find (index);
    return it == ends.end() ? 0 : it->second;
}

int HostView::totalBegins() const
{
    const juce::ScopedLock sl (lock);
    int total = 0;
    for (const auto& entry : begins)
        total += entry.second;
    return total;
}

//==============================================================================
void deliverMouse (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, juce::int64 timeMs)
{
    // Without a peer the event is dropped. The position is converted from the component's
    // coordinates into those of the peer's top-level component.
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;

    deliverPointerEvent (*peer, peer->getComponent().getLocalPoint (&component, position), mods, timeMs);
}

// Running the loop after each event lets the messages it posted be handled before the next event
// arrives.
void sendMouse (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, juce::int64 timeMs)
{
    if (component.getPeer() == nullptr)
        return;

    deliverMouse (component, position, mods, timeMs);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

// Move, press at from, then steps moves with the button held, then release at to. From (0,0) to
// (60,30) in 6 steps, the moves land on (10,5), (20,10) … (60,30); with steps 0 there are no
// moves.
void dragWithMouse (juce::Component& component, juce::Point<float> from, juce::Point<float> to, int steps)
{
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

    sendMouse (component, from, {});
    sendMouse (component, from, left);

    for (int i = 1; i <= steps; ++i)
        sendMouse (component, from + (to - from) * ((float) i / (float) steps), left);

    sendMouse (component, to, {});
}

int countProcessThreads()
{
    int count = 0;

    // Each entry other than "." and ".." is one thread of this process; an unreadable directory
    // yields 0.
    if (auto* dir = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (dir))
            if (entry->d_name[0] != '.')
                ++count;

        ::closedir (dir);
    }

    return count;
}

std::size_t allocatedBytes()
{
    // The bytes the C library's allocator reports as in use.
    return (std::size_t) ::mallinfo2().uordblks;
}
} // namespace orvane::test

//==============================================================================
// Sleeps and yields, intercepted in this program, always count as waits; the
// lock functions are counted by the shared lock counter. Then the C library's
// own function runs.
namespace
{
// The next definition of name after this program's own is looked up on first use and kept in slot.
// Threads that race on that first call each look it up and store the same address.
template <typename Function>
Function next (std::atomic<void*>& slot, const char* name) noexcept
{
    auto* f = slot.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        f = ::dlsym (RTLD_NEXT, name);
        slot.store (f, std::memory_order_release);
    }

    return reinterpret_cast<Function> (f);
}

std::atomic<void*> realNanosleep { nullptr }, realClockNanosleep { nullptr }, realUsleep { nullptr }, realYield { nullptr };

void note() noexcept
{
    orvane::test::BlockingCallCounter::noteBlockingCall();
}

} // namespace

extern "C"
{
int nanosleep (const struct timespec* request, struct timespec* remaining)
{
    // Counted before forwarding, so a call is noted even when the real function fails.
    note();
    return next<int (*) (const struct timespec*, struct timespec*)> (realNanosleep, "nanosleep") (request, remaining);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* request, struct timespec* remaining)
{
    note();
    return next<int (*) (clockid_t, int, const struct timespec*, struct timespec*)> (realClockNanosleep, "clock_nanosleep") (clock, flags, request, remaining);
}

int usleep (useconds_t microseconds)
{
    note();
    return next<int (*) (useconds_t)> (realUsleep, "usleep") (microseconds);
}

int sched_yield()
{
    note();
    return next<int (*)()> (realYield, "sched_yield")();
}
}
