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

    struct Allocation
    {
        std::size_t size = 0;
        const void* caller = nullptr;   ///< code that called operator new (dladdr names its binary)
    };

    static constexpr int maxRecorded = 64;
    /** The first `maxRecorded` allocations, in order. */
    const Allocation* getAllocations() const noexcept { return allocations; }
    int getNumRecorded() const noexcept { return numRecorded; }

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    /** False when the allocation functions are not replaced (sanitizer
        builds, whose runtime owns them). */
    static bool isAvailable() noexcept;

    /** Called by the replaced operator new. */
    static void noteAllocation (std::size_t size = 0, const void* caller = nullptr) noexcept;

private:
    std::size_t count = 0;
    Allocation allocations[maxRecorded];
    int numRecorded = 0;
    AllocationCounter* previous = nullptr;
};
} // namespace orvane::test
