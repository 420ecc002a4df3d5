#pragma once

#include <cstddef>

namespace orvane::test
{
/** Counts heap allocations (global operator new, malloc-backed) made on the
    thread that created it, for as long as it lives. Used to prove that audio
    paths allocate nothing once prepared.

    Scopes nest; each scope sees only the allocations made while it was the
    innermost one on its thread. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter() noexcept;

    std::size_t getCount() const noexcept { return count; }

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    /** Called by the replaced operator new. */
    static void noteAllocation() noexcept;

private:
    std::size_t count = 0;
    AllocationCounter* previous = nullptr;
};
} // namespace orvane::test
