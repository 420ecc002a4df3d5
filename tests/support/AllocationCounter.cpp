#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace orvane::test
{
namespace
{
thread_local AllocationCounter* currentCounter = nullptr;
}

AllocationCounter::AllocationCounter() noexcept : previous (currentCounter)
{
    currentCounter = this;
}

AllocationCounter::~AllocationCounter() noexcept
{
    currentCounter = previous;
}

void AllocationCounter::noteAllocation() noexcept
{
    if (auto* c = currentCounter)
        ++c->count;
}
} // namespace orvane::test

// Replaced global allocation functions: every test executable links these.
void* operator new (std::size_t size)
{
    orvane::test::AllocationCounter::noteAllocation();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    orvane::test::AllocationCounter::noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

void* operator new (std::size_t size, std::align_val_t align)
{
    orvane::test::AllocationCounter::noteAllocation();
    auto a = static_cast<std::size_t> (align);
    if (auto* p = std::aligned_alloc (a, ((size + a - 1) / a) * a))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t align)
{
    return operator new (size, align);
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
