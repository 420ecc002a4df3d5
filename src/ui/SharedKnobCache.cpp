/*
 * Hands out one shared knob cache while any holder keeps it alive, makes a new one after the last
 * goes, and maps frame numbers to angles.
 */
#include "ui/SharedKnobCache.h"

#include <juce_core/juce_core.h>

namespace
{
juce::SpinLock cacheLock;
std::weak_ptr<SharedKnobCache> liveCache;
} // namespace

std::shared_ptr<SharedKnobCache> SharedKnobCache::obtain()
{
    const juce::SpinLock::ScopedLockType sl (cacheLock);

    if (auto cache = liveCache.lock())
        return cache;

    auto cache = std::make_shared<SharedKnobCache>();
    liveCache = cache;
    return cache;
}

float SharedKnobCache::angleOfFrame (int j) noexcept
{
    constexpr float sweep = juce::MathConstants<float>::pi * 1.5f;
    constexpr float start = juce::MathConstants<float>::pi * 1.25f;
    // Frame 0 is at 1.25π, frame 127 at 2.75π and frame 63 near 1.99π.
    return (float) j / (float) (numFrames - 1) * sweep + start;
}
