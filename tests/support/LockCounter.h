#pragma once

#include <cstddef>

namespace orvane::test
{
/** Counts the lock acquisitions that can wait (pthread mutex and rwlock
    locks, semaphore waits) made on the thread that created it, for as long
    as it lives. Try-locks never count. Used to prove that audio paths take no
    blocking lock.

    The test executables replace the pthread lock functions (see
    LockCounter.cpp), so calls from JUCE, from the C++ runtime and from
    plug-ins loaded into the process are seen too.

    Taking a recursive mutex this thread already holds cannot wait; such
    re-entries are counted apart. Each counted acquisition is recorded with
    the number of locks the thread held at that moment (its depth), so a test
    can tell a lock taken inside another one from one taken at the top.

    Not available under ThreadSanitizer, which owns these functions; tests
    skip there. */
class LockCounter
{
public:
    LockCounter() noexcept;
    ~LockCounter() noexcept;

    /** Acquisitions that may have waited. */
    std::size_t getCount() const noexcept { return count; }
    /** Re-entries of locks this thread already held. */
    std::size_t getReentries() const noexcept { return reentries; }

    struct Acquisition
    {
        const void* lock = nullptr;
        int depth = 0;                 ///< locks held by the thread when it was taken
        const void* caller = nullptr;  ///< code that called the lock function (dladdr names its binary)
    };

    static constexpr int maxRecorded = 512;
    /** The first `maxRecorded` counted acquisitions, in order. */
    const Acquisition* getAcquisitions() const noexcept { return acquisitions; }
    int getNumRecorded() const noexcept { return numRecorded; }

    /** False when the lock functions are not replaced (ThreadSanitizer builds). */
    static bool isAvailable() noexcept;

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

    // Called by the replaced lock functions.
    static void noteBlockingAcquire (const void* lock, const void* caller = nullptr) noexcept;
    static void noteTryAcquire (const void* lock) noexcept;
    static void noteRelease (const void* lock) noexcept;

private:
    std::size_t count = 0;
    std::size_t reentries = 0;
    Acquisition acquisitions[maxRecorded];
    int numRecorded = 0;

    static constexpr int maxHeld = 64;
    const void* held[maxHeld] = {};
    int numHeld = 0;
    bool overflowed = false;

    LockCounter* previous = nullptr;

    bool isHeld (const void* lock) const noexcept;
    void push (const void* lock) noexcept;
};
} // namespace orvane::test
