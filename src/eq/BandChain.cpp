/*
 * Collects consecutive stereo bands of one chain family into shared lane storage and runs them as
 * one kernel pass. add() appends each band's lanes after those already written and records where
 * they start; flush() runs the chain, then hands each band its lane state back. When the input is
 * unhealthy, the copy does not fit, or runChain reports failure, the block is restored and the
 * bands run one after another instead.
 */
#include "eq/BandChain.h"

#include "eq/CreativeFilter.h"

#include <algorithm>
#include <cstring>

BandChain::BandChain() : storage (std::make_unique<kernels::ChainStorage>()) {}

BandChain::~BandChain() = default;

void BandChain::prepare (int maximumBlockSize)
{
    // Left then right halves; the minimum of 1 keeps a zero block size from leaving the copy
    // empty.
    inputCopy.assign ((size_t) std::max (maximumBlockSize, 1) * 2, 0.0f);
}

bool BandChain::add (CreativeFilter& band) noexcept
{
    const auto bandFamily = band.getChainFamily();
    if (bandFamily == kernels::ChainFamily::none || count >= maxBands)
        return false;

    if (count > 0 && bandFamily != family)
        return false;

    // Lanes append at numLanes: a band writing 2 lanes into an empty chain takes 0..1, and the
    // next starts at 2.
    const int written = band.writeChainLanes (*storage, numLanes);
    if (written <= 0)
        return false;

    family = bandFamily;
    bands[count] = &band;
    firstLanes[count] = numLanes;
    ++count;
    numLanes += written;
    return true;
}

void BandChain::processStereo (CreativeFilter& band, float* left, float* right, int numSamples) noexcept
{
    const bool still = band.beginStereoBlock();
    if (still && add (band))
        return;

    // After the flush the chain is empty, so a family mismatch can no longer refuse the band.
    flush (left, right, numSamples);
    if (still && add (band))
        return;

    float* channels[2] = { left, right };
    band.processBegunBlock (channels, 2, numSamples);
}

void BandChain::flush (float* left, float* right, int numSamples) noexcept
{
    if (count == 0)
        return;

    // Input beyond the healthy range goes the serial way, where each band
    // silences it and starts again from rest.
    const bool healthyLeft = CreativeFilter::sanitiseBlock (left, numSamples);
    const bool healthyRight = CreativeFilter::sanitiseBlock (right, numSamples);

    // Kept for a second, serial pass; a block longer than prepared goes
    // serial at once rather than allocate here.
    const bool copied = healthyLeft && healthyRight && (size_t) numSamples * 2 <= inputCopy.size();
    if (copied)
    {
        std::memcpy (inputCopy.data(), left, sizeof (float) * (size_t) numSamples);
        std::memcpy (inputCopy.data() + numSamples, right, sizeof (float) * (size_t) numSamples);
    }

    if (copied && kernels::runChain (family, *storage, left, right, numSamples))
    {
        // Each band takes back the filter state its lanes reached, so its next block continues
        // from there.
        for (int b = 0; b < count; ++b)
            bands[b]->readChainLanes (*storage, firstLanes[b]);
    }
    else
    {
        if (copied)
        {
            std::memcpy (left, inputCopy.data(), sizeof (float) * (size_t) numSamples);
            std::memcpy (right, inputCopy.data() + numSamples, sizeof (float) * (size_t) numSamples);
        }

        float* channels[2] = { left, right };
        for (int b = 0; b < count; ++b)
            bands[b]->processBegunBlock (channels, 2, numSamples);
    }

    // Clearing the family lets the next add start a chain of any family.
    count = 0;
    numLanes = 0;
    family = kernels::ChainFamily::none;
}
