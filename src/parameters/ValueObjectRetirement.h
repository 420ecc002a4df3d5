#pragma once

#include "parameters/ParameterValueObject.h"

#include <atomic>

/**
    Safe retirement of the value objects parameters move away from.

    An audio block reads a parameter's value object through the parameter
    (MidiParam::getValueObject) and keeps using the raw pointer for the rest
    of the block. When the message thread re-links the parameter to another
    value object, the old one may hold its last reference in the parameter:
    it is handed here instead of being released, and let go only once every
    audio block that was running when it was retired has ended. Blocks that
    start later can only see the new object.

    Audio blocks mark themselves with a ScopedAudioRead (lock free, no
    allocation). Retired objects are released by `releaseFinished` (message
    thread: after each retirement and from the parameters' shared timer), so
    none is kept longer than one block plus one timer tick.

    The scheme is a two-phase grace period: readers count themselves in one of
    two slots chosen by the parity of an epoch; the writer swaps the pointer,
    moves the epoch on, and releases what it retired before once the slot of
    the previous epoch is empty.
*/
namespace ValueObjectRetirement
{
/** Marks the scope of an audio block that reads parameters' value objects.
    Any thread; lock free, no allocation. */
class ScopedAudioRead
{
public:
    ScopedAudioRead() noexcept;
    ~ScopedAudioRead();

    ScopedAudioRead (const ScopedAudioRead&) = delete;
    ScopedAudioRead& operator= (const ScopedAudioRead&) = delete;

private:
    int slot = 0;
};

/** Takes over a reference to an object no parameter shows any more; it is
    released once no running audio block can hold it. Not the audio thread. */
void retire (ParameterValueObject::Ptr object);

/** Releases the retired objects that no running audio block can hold any
    more, and starts the wait for the rest. Not the audio thread. */
void releaseFinished();

/** Releases every retired object at once. Only when no audio block can run
    (the last parameter is gone). */
void releaseAll();

/** Retired objects not released yet. Any thread. */
int getNumWaiting() noexcept;
} // namespace ValueObjectRetirement
