#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A single-producer, single-consumer queue of floats built on a ring buffer and
    a `juce::AbstractFifo`.

    The audio thread writes (analyser samples, modulator display values) and the
    UI's render code reads. A block longer than the queue offers only its newest
    samples; whatever finds no free space is dropped, so nothing the reader has
    not consumed is ever overwritten. At most total size - 1 samples wait at once.

    Holders keep a `Ptr`. `write` and `read` never allocate, lock or call the
    system; `setSize` allocates and may only run while neither side runs. */
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    /** Starts with a total size of 1000 (999 waiting samples at most). */
    LockFreeQueue();
    ~LockFreeQueue() override;

    /** Sets the total size to `newSize` samples, empties the queue and zeroes the
        storage. Sizes below 1 are ignored. Allocates; call only while neither the
        producer nor the consumer runs (construction or preparation). */
    void setSize (int newSize);

    /** Producer side: offers the newest min(count, total size - 1) samples and
        stores as many as there is free space for, oldest first; the rest are
        dropped. Returns the number stored. Real-time safe. */
    int write (const float* samples, int count) noexcept;

    /** Consumer side: copies up to `count` waiting samples, oldest first, to
        `destination` and returns how many were copied; the destination beyond
        them is left as it was. Real-time safe. */
    int read (float* destination, int count) noexcept;

    /** The fifo's positions. Readers may use it directly (`getNumReady`, and
        `finishedRead` to drop the oldest waiting samples). */
    std::unique_ptr<juce::AbstractFifo> fifo;

    /** The ring's storage, as many samples as the fifo's total size. */
    juce::Array<float> buffer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
