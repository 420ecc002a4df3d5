#pragma once

#include "eq/kernels/Chain.h"

#include <memory>
#include <vector>

class CreativeFilter;

/** Runs consecutive EQ bands as one vectorised chain (kernels/Chain.h).

    The owner walks its bands in order; a band whose stereo block runs with
    its settings held (CreativeFilter::beginStereoBlock) is added, and as long
    as the following bands share its chain family they join the same chain.
    flush() runs the pending chain over the block, in place; the owner flushes
    before any band it processes on its own (so that the bands still act one
    after the other) and at the end of the block.

    Should any band's output leave the healthy range in the chain, the block
    is restored and the chain's bands process it one after the other instead,
    each with its own output guard and non-finite rules: the result is always
    what the bands give on their own.

    Threads: prepare on the owner's prepare step; the rest on the audio
    thread, where nothing allocates. */
class BandChain
{
public:
    BandChain();
    ~BandChain();

    /** Sizes the block copy the fallback needs. Allocates. */
    void prepare (int maximumBlockSize);

    /** Adds `band`, whose stereo block has begun with its settings held, to
        the pending chain. Returns false, leaving the chain as it is, when the
        band's family differs from the pending chain's or it cannot run in a
        chain; the owner then flushes and processes or adds it anew. */
    bool add (CreativeFilter& band) noexcept;

    /** Runs the pending chain over `numSamples` samples of `left` and
        `right` in place and empties it. Nothing happens when it is empty. */
    void flush (float* left, float* right, int numSamples) noexcept;

    /** The next band of a stereo block, in band order: starts its block; a
        band whose settings hold still joins the pending chain (or starts a
        new one after flushing a chain of another family); any other band is
        processed at once, after the pending chain. */
    void processStereo (CreativeFilter& band, float* left, float* right, int numSamples) noexcept;

    /** True while bands wait in the chain. */
    bool isPending() const noexcept { return count > 0; }

private:
    static constexpr int maxBands = 16;

    std::unique_ptr<kernels::ChainStorage> storage;
    std::vector<float> inputCopy;
    CreativeFilter* bands[maxBands] {};
    int firstLanes[maxBands] {};
    int count = 0;
    int numLanes = 0;
    kernels::ChainFamily family = kernels::ChainFamily::none;
};
