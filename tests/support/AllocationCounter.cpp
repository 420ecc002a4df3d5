/*
 * Counts heap allocations per thread by replacing the global C++ allocation operators and the C
 * allocation functions. Each replacement reports the request to the innermost live
 * AllocationCounter on the calling thread, then forwards to the C library's own allocator.
 * Counters form a per-thread stack through a thread_local pointer: construction pushes and
 * destruction restores the previous one. Each report bumps the count and, for the first
 * maxRecorded allocations, stores the size and the return address. Releases are forwarded without
 * being counted, and in sanitizer builds the replacements are compiled out and isAvailable reports
 * false.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  // Sanitizer runtimes own the allocation functions, so this macro compiles the replacements below
  // out; clang reports this through __has_feature and GCC through the macros that follow.
  #define ORVANE_SANITIZED_BUILD 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define ORVANE_SANITIZED_BUILD 1
#endif

// The C library's allocator under the names it exports for replacements.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);

namespace orvane::test
{
namespace
{
// The innermost live counter of this thread, or null when none is active, in which case
// noteAllocation ignores the allocation.
thread_local AllocationCounter* currentCounter = nullptr;
}

// Pushes this counter: it remembers the outer one and receives every allocation made on this
// thread until it is destroyed.
AllocationCounter::AllocationCounter() noexcept : previous (currentCounter)
{
    currentCounter = this;
}

// Restores the outer counter, so counters must be destroyed in reverse order of construction and
// on the thread that created them.
AllocationCounter::~AllocationCounter() noexcept
{
    currentCounter = previous;
}

bool AllocationCounter::isAvailable() noexcept
{
   #ifdef ORVANE_SANITIZED_BUILD
    return false;
   #else
    return true;
   #endif
}

void AllocationCounter::noteAllocation (std::size_t size, const void* caller) noexcept
{
    auto* c = currentCounter;
    if (c == nullptr)
        return;

    // Every allocation counts, but only the first maxRecorded are kept; e.g. 70 allocations give a
    // count of 70 with numRecorded staying at 64.
    ++c->count;
    if (c->numRecorded < maxRecorded)
        c->allocations[c->numRecorded++] = { size, caller };

    // ORVANE_ALLOCATION_TRACE=1 prints where each counted allocation was made.
    static const bool trace = std::getenv ("ORVANE_ALLOCATION_TRACE") != nullptr;
    if (trace)
    {
        currentCounter = nullptr;   // backtrace may allocate on first use
        void* frames[24];
        const int n = backtrace (frames, 24);
        backtrace_symbols_fd (frames, n, STDERR_FILENO);
        (void) ! write (STDERR_FILENO, "----\n", 5);
        // Reattached only once the trace is written, so nothing allocated while printing is
        // counted or re-enters this path.
        currentCounter = c;
    }
}
} // namespace orvane::test

#ifndef ORVANE_SANITIZED_BUILD
// Replaced global allocation functions: every test executable links these.
void* operator new (std::size_t size)
{
    // The recorded caller is the return address into the code that invoked new.
    orvane::test::AllocationCounter::noteAllocation (size, __builtin_return_address (0));
    // A zero-byte request still gets a distinct non-null block, hence the one-byte minimum.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    orvane::test::AllocationCounter::noteAllocation (size, __builtin_return_address (0));
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    orvane::test::AllocationCounter::noteAllocation (size, __builtin_return_address (0));
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    // Forwarding means the allocation is counted once, by the scalar nothrow operator, whose
    // recorded caller is then this function.
    return operator new (size, tag);
}

void* operator new (std::size_t size, std::align_val_t align)
{
    orvane::test::AllocationCounter::noteAllocation (size, __builtin_return_address (0));
    auto a = static_cast<std::size_t> (align);
    // With a zero size the alignment itself is requested, so a real aligned block is still
    // returned.
    if (auto* p = __libc_memalign (a, size == 0 ? a : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t align)
{
    return operator new (size, align);
}

// No release is counted; every delete form, sized or aligned, as well as free below, goes straight
// to the C library's free.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }

// The C allocator too: JUCE's containers (HeapBlock) and C libraries allocate
// through it. Exported, so plug-ins loaded into the process use these.
extern "C"
{
// Unlike operator new, there is no zero-size adjustment: a zero request is counted and passed to
// the C library as is.
void* malloc (std::size_t size)
{
    orvane::test::AllocationCounter::noteAllocation (size, __builtin_return_address (0));
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    // Counted as the product of the two arguments, e.g. calloc(4, 16) records 64 bytes.
    orvane::test::AllocationCounter::noteAllocation (count * size, __builtin_return_address (0));
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // Every realloc call counts, including shrinking calls and those with a null pointer.
    orvane::test::AllocationCounter::noteAllocation (size, __builtin_return_address (0));
    return __libc_realloc (p, size);
}

void free (void* p)
{
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    orvane::test::AllocationCounter::noteAllocation (size, __builtin_return_address (0));
    return __libc_memalign (alignment, size);
}

// aligned_alloc is served by the same memalign call.
void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    orvane::test::AllocationCounter::noteAllocation (size, __builtin_return_address (0));
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    orvane::test::AllocationCounter::noteAllocation (size, __builtin_return_address (0));
    auto* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    // On success the block is stored in *out; on failure *out is left untouched.
    return 0;
}
}
#endif
