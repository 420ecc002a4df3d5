#include "parameters/ValueObjectRetirement.h"

#include <vector>

namespace ValueObjectRetirement
{
namespace
{
// Constant-initialised: an audio thread may be the first to touch them.
std::atomic<unsigned int> epoch { 0 };
std::atomic<int> readers[2] {};
std::atomic<int> numWaiting { 0 };

/** Owned by whichever thread holds `lock`. */
struct Pending
{
    juce::CriticalSection lock;
    std::vector<ParameterValueObject::Ptr> waiting;  ///< retired since the last epoch change
    std::vector<ParameterValueObject::Ptr> inGrace;  ///< retired before it, waiting for `graceSlot` to empty
    int graceSlot = 0;
};

Pending& pending()
{
    static Pending p;
    return p;
}

/** Moves on as far as the readers allow; what is free goes into `released`. */
void advance (Pending& p, std::vector<ParameterValueObject::Ptr>& released)
{
    for (int round = 0; round < 2; ++round)
    {
        if (! p.inGrace.empty())
        {
            if (readers[p.graceSlot].load (std::memory_order_seq_cst) != 0)
                return;

            for (auto& object : p.inGrace)
                released.push_back (std::move (object));
            p.inGrace.clear();
        }

        if (p.waiting.empty())
            return;

        // The pointers were swapped before this: a block counted under the
        // new epoch can only have read the new objects.
        p.inGrace.swap (p.waiting);
        p.graceSlot = (int) (epoch.fetch_add (1, std::memory_order_seq_cst) & 1u);
    }
}

void finish (std::vector<ParameterValueObject::Ptr>& released)
{
    numWaiting.fetch_sub ((int) released.size(), std::memory_order_relaxed);
    released.clear(); // outside the lock: destructors may do anything
}
} // namespace

ScopedAudioRead::ScopedAudioRead() noexcept
{
    // Counted under the epoch read before and after the count went up, so a
    // writer that moved the epoch on in between is never missed.
    for (;;)
    {
        const auto e = epoch.load (std::memory_order_seq_cst);
        slot = (int) (e & 1u);
        readers[slot].fetch_add (1, std::memory_order_seq_cst);
        if (epoch.load (std::memory_order_seq_cst) == e)
            return;
        readers[slot].fetch_sub (1, std::memory_order_seq_cst);
    }
}

ScopedAudioRead::~ScopedAudioRead()
{
    readers[slot].fetch_sub (1, std::memory_order_seq_cst);
}

void retire (ParameterValueObject::Ptr object)
{
    if (object == nullptr)
        return;

    std::vector<ParameterValueObject::Ptr> released;
    {
        auto& p = pending();
        const juce::ScopedLock sl (p.lock);
        numWaiting.fetch_add (1, std::memory_order_relaxed);
        p.waiting.push_back (std::move (object));
        advance (p, released);
    }
    finish (released);
}

void releaseFinished()
{
    if (numWaiting.load (std::memory_order_relaxed) == 0)
        return;

    std::vector<ParameterValueObject::Ptr> released;
    {
        auto& p = pending();
        const juce::ScopedLock sl (p.lock);
        advance (p, released);
    }
    finish (released);
}

void releaseAll()
{
    std::vector<ParameterValueObject::Ptr> released;
    {
        auto& p = pending();
        const juce::ScopedLock sl (p.lock);
        for (auto* list : { &p.inGrace, &p.waiting })
        {
            for (auto& object : *list)
                released.push_back (std::move (object));
            list->clear();
        }
    }
    finish (released);
}

int getNumWaiting() noexcept
{
    return numWaiting.load (std::memory_order_relaxed);
}
} // namespace ValueObjectRetirement
