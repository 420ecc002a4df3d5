#pragma once

#include <juce_events/juce_events.h>

/** True on the message thread. Unlike juce::MessageManager::existsAndIsCurrentThread
    (which takes a lock in JUCE 7), this never locks or allocates, so the audio
    thread may ask. Any thread. */
inline bool isOnMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}
