/*
 * Tracks blocking lock acquisitions per thread by exporting replacements for the pthread mutex,
 * rwlock and semaphore-wait functions. Each replacement forwards to the next definition found
 * through dlsym and reports successes to the innermost live LockCounter on the calling thread.
 * Each counter keeps a stack of the locks the thread holds. A blocking acquire of a lock already
 * on that stack counts as a re-entry; any other blocking acquire is counted and recorded with the
 * current stack depth. Try-locks only push onto the stack, and unlocks remove the most recent hold
 * of that lock. Counters nest per thread through a thread_local pointer, and under ThreadSanitizer
 * the replacements are compiled out.
 */
#include "support/LockCounter.h"

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  // ThreadSanitizer owns these pthread functions, so this macro compiles the replacements out and
  // makes isAvailable report false.
  #define ORVANE_LOCK_COUNTER_DISABLED 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__)
 #define ORVANE_LOCK_COUNTER_DISABLED 1
#endif

#include <cstdlib>
#include <execinfo.h>
#include <unistd.h>

#ifndef ORVANE_LOCK_COUNTER_DISABLED
 #include <dlfcn.h>
 #include <pthread.h>
 #include <semaphore.h>
 #include <time.h>
#endif

namespace orvane::test
{
namespace
{
// The innermost live counter of this thread; while it is null, every note function returns without
// effect.
thread_local LockCounter* currentCounter = nullptr;
}

// Pushes this counter onto the per-thread chain; the destructor pops it, so counters must end in
// reverse order on the thread that created them.
LockCounter::LockCounter() noexcept : previous (currentCounter)
{
    currentCounter = this;
}

LockCounter::~LockCounter() noexcept
{
    currentCounter = previous;
}

bool LockCounter::isAvailable() noexcept
{
   #ifdef ORVANE_LOCK_COUNTER_DISABLED
    return false;
   #else
    return true;
   #endif
}

bool LockCounter::isHeld (const void* lock) const noexcept
{
    // Linear search over at most maxHeld entries.
    for (int i = 0; i < numHeld; ++i)
        if (held[i] == lock)
            return true;
    return false;
}

void LockCounter::push (const void* lock) noexcept
{
    // Beyond maxHeld entries a hold is only flagged, not stored, so a later blocking acquire of
    // that lock is not seen as a re-entry.
    if (numHeld < maxHeld)
        held[numHeld++] = lock;
    else
        overflowed = true;
}

void LockCounter::noteBlockingAcquire (const void* lock, const void* caller) noexcept
{
    auto* c = currentCounter;
    if (c == nullptr)
        return;

    // A blocking call on a lock already held by this thread counts as a re-entry instead. For
    // example, while holding mutex A, locking B records {B, depth 1}; locking recursive A again
    // adds one re-entry and pushes A a second time.
    if (c->isHeld (lock))
    {
        ++c->reentries;
    }
    else
    {
        ++c->count;
        // depth is numHeld before this lock is pushed, i.e. how many locks the thread already
        // held.
        if (c->numRecorded < maxRecorded)
            c->acquisitions[c->numRecorded++] = { lock, c->numHeld, caller };

        // ORVANE_LOCK_TRACE=1 prints where each counted lock was taken.
        static const bool trace = std::getenv ("ORVANE_LOCK_TRACE") != nullptr;
        if (trace)
        {
            void* frames[24];
            const int n = backtrace (frames, 24);
            backtrace_symbols_fd (frames, n, STDERR_FILENO);
            (void) ! write (STDERR_FILENO, "----\n", 5);
        }
    }

    // Re-entries are pushed too, so that each unlock has a matching hold to remove.
    c->push (lock);
}

void LockCounter::noteTryAcquire (const void* lock) noexcept
{
    // A try-lock is never counted but is pushed, so a later blocking re-lock counts as a re-entry
    // and the unlock finds its hold.
    if (auto* c = currentCounter)
        c->push (lock);
}

void LockCounter::noteRelease (const void* lock) noexcept
{
    auto* c = currentCounter;
    if (c == nullptr)
        return;

    // The most recent hold of this lock goes.
    for (int i = c->numHeld; --i >= 0;)
    {
        // Releasing a lock that is not on the stack, e.g. one taken before this counter was
        // created, changes nothing.
        if (c->held[i] == lock)
        {
            // Shifting the later entries down keeps the stack in acquisition order; e.g. releasing
            // B from [A, B, C] leaves [A, C].
            for (int j = i; j < c->numHeld - 1; ++j)
                c->held[j] = c->held[j + 1];
            --c->numHeld;
            return;
        }
    }
}
} // namespace orvane::test

#ifndef ORVANE_LOCK_COUNTER_DISABLED
//==============================================================================
// Replaced lock functions: every test executable links these (and exports
// them, so that plug-ins loaded into the process use them too). Each one
// forwards to the C library's own.
namespace
{
// RTLD_NEXT resolves the next definition after this object in lookup order, which is the C
// library's, so the wrappers forward to it instead of calling themselves.
template <typename Fn>
Fn lookUp (const char* name) noexcept
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

using MutexFn = int (*) (pthread_mutex_t*);
using MutexTimedFn = int (*) (pthread_mutex_t*, const struct timespec*);
using RwFn = int (*) (pthread_rwlock_t*);
using RwTimedFn = int (*) (pthread_rwlock_t*, const struct timespec*);
using SemFn = int (*) (sem_t*);
using SemTimedFn = int (*) (sem_t*, const struct timespec*);

// Pointers to the C library's functions, each resolved once when the struct is built.
struct RealFunctions
{
    MutexFn mutexLock = lookUp<MutexFn> ("pthread_mutex_lock");
    MutexFn mutexTryLock = lookUp<MutexFn> ("pthread_mutex_trylock");
    MutexTimedFn mutexTimedLock = lookUp<MutexTimedFn> ("pthread_mutex_timedlock");
    MutexFn mutexUnlock = lookUp<MutexFn> ("pthread_mutex_unlock");
    RwFn rdLock = lookUp<RwFn> ("pthread_rwlock_rdlock");
    RwFn wrLock = lookUp<RwFn> ("pthread_rwlock_wrlock");
    RwFn tryRdLock = lookUp<RwFn> ("pthread_rwlock_tryrdlock");
    RwFn tryWrLock = lookUp<RwFn> ("pthread_rwlock_trywrlock");
    RwTimedFn timedRdLock = lookUp<RwTimedFn> ("pthread_rwlock_timedrdlock");
    RwTimedFn timedWrLock = lookUp<RwTimedFn> ("pthread_rwlock_timedwrlock");
    RwFn rwUnlock = lookUp<RwFn> ("pthread_rwlock_unlock");
    SemFn semWait = lookUp<SemFn> ("sem_wait");
    SemTimedFn semTimedWait = lookUp<SemTimedFn> ("sem_timedwait");
};

const RealFunctions& real() noexcept
{
    // Filled once, on first use (the first lock the process takes). dlsym
    // does not come back here: the C library locks its own tables internally.
    static const RealFunctions functions;
    return functions;
}

using orvane::test::LockCounter;
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    const int result = real().mutexLock (m);
    // Only a successful lock is noted, after the real call returns, so a failed call leaves the
    // holds stack unchanged.
    if (result == 0)
        LockCounter::noteBlockingAcquire (m, __builtin_return_address (0));
    return result;
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    const int result = real().mutexTryLock (m);
    if (result == 0)
        LockCounter::noteTryAcquire (m);
    return result;
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    const int result = real().mutexTimedLock (m, t);
    if (result == 0)
        LockCounter::noteBlockingAcquire (m, __builtin_return_address (0));
    return result;
}

int pthread_mutex_unlock (pthread_mutex_t* m)
{
    LockCounter::noteRelease (m);
    return real().mutexUnlock (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    const int result = real().rdLock (l);
    if (result == 0)
        LockCounter::noteBlockingAcquire (l, __builtin_return_address (0));
    return result;
}

// Read and write locks of an rwlock share one address, so a thread holding the read lock that then
// takes the write lock is treated as a re-entry.
int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    const int result = real().wrLock (l);
    if (result == 0)
        LockCounter::noteBlockingAcquire (l, __builtin_return_address (0));
    return result;
}

int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const struct timespec* t)
{
    const int result = real().timedRdLock (l, t);
    if (result == 0)
        LockCounter::noteBlockingAcquire (l, __builtin_return_address (0));
    return result;
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const struct timespec* t)
{
    const int result = real().timedWrLock (l, t);
    if (result == 0)
        LockCounter::noteBlockingAcquire (l, __builtin_return_address (0));
    return result;
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
{
    const int result = real().tryRdLock (l);
    if (result == 0)
        LockCounter::noteTryAcquire (l);
    return result;
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
{
    const int result = real().tryWrLock (l);
    if (result == 0)
        LockCounter::noteTryAcquire (l);
    return result;
}

int pthread_rwlock_unlock (pthread_rwlock_t* l)
{
    LockCounter::noteRelease (l);
    return real().rwUnlock (l);
}

int sem_wait (sem_t* s)
{
    // A semaphore wait counts as one blocking acquisition but is removed from the holds stack at
    // once, since no matching unlock follows; it is noted before waiting, whatever the result.
    LockCounter::noteBlockingAcquire (s, __builtin_return_address (0));
    LockCounter::noteRelease (s);
    return real().semWait (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    LockCounter::noteBlockingAcquire (s, __builtin_return_address (0));
    LockCounter::noteRelease (s);
    return real().semTimedWait (s, t);
}
}
#endif
