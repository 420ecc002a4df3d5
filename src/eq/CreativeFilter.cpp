#include "eq/CreativeFilter.h"

#include "eq/topologies/FilterTopologyFactory.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

namespace
{
constexpr double frequencyRampSeconds = 0.005;
constexpr double resonanceRampSeconds = 0.005;
constexpr double driveRampSeconds = 0.05;
constexpr double orderRampSeconds = 0.05;

// A pushed value is refreshed once the smoothed one has moved further than this.
constexpr float frequencyThreshold = 1.0f;
constexpr float valueThreshold = 0.01f;

constexpr float minFrequencyHz = 20.0f;
constexpr float maxFrequencyHz = 20000.0f;

/** The type the factory actually builds for `index`: out-of-range indices
    give the clean cascade, index 0. */
int effectiveTopologyIndex (int index) noexcept
{
    return (int) toTopologyId (index);
}

/** A non-finite input sample would poison the filter state; it enters as 0. */
inline float sanitise (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

/** Stores a finite value; true when the stored value changed. */
bool storeIfFinite (std::atomic<float>& target, float value) noexcept
{
    if (! std::isfinite (value) || target.load (std::memory_order_relaxed) == value)
        return false;

    target.store (value, std::memory_order_relaxed);
    return true;
}

void pullTarget (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& smoother,
                 const std::atomic<float>& target) noexcept
{
    const float value = target.load (std::memory_order_relaxed);
    if (value != smoother.getTargetValue())
        smoother.setTargetValue (value);
}
} // namespace

//==============================================================================
CreativeFilter::CreativeFilter()
{
    for (int channel = 0; channel < 2; ++channel)
    {
        topologies[channel] = createFilterTopology (defaultTopology);
        topologies[channel]->channelPosition = (float) channel;
        topologies[channel]->setFilterMode (appliedMode);
    }

    frequency.setCurrentAndTargetValue (targetFrequency.load());
    resonance.setCurrentAndTargetValue (targetResonance.load());
    drive.setCurrentAndTargetValue (targetDrive.load());
    order.setCurrentAndTargetValue (targetOrder.load());

    // The curve answers before any prepare (an editor opened before the host
    // prepares, a standalone without a device), at the default rate.
    displayTopology = makeTopology (toTopologyId (defaultTopology), 0.0f, appliedMode);
    displayTopologyIndex = (int) toTopologyId (defaultTopology);
    displaySampleRate = sampleRate;
    displayMode = appliedMode;
    displayValues[0] = targetFrequency.load();
    displayValues[1] = targetResonance.load();
    displayValues[2] = targetDrive.load();
    displayValues[3] = targetOrder.load();
}

CreativeFilter::~CreativeFilter()
{
    releaseRetiredTopologies();
}

//==============================================================================
// Long: everything prepare sizes and resets, under the control lock in one
// pass: the topologies, the fades, the waiting set and the smoothers.
void CreativeFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    const std::lock_guard<std::mutex> lock (controlLock);
    releaseRetiredTopologies();

    sampleRate = spec.sampleRate;
    preparedBlockSize = juce::jmax (1, (int) spec.maximumBlockSize);

    for (auto& topology : topologies)
        topology->prepare (spec);

    // A fade in progress belongs to the old stream; the new one starts clean.
    for (auto& fading : fadingTopologies)
        fading.reset();
    fadePosition = 1.0f;
    previousTopologyIndex = topologyIndex.load();

    const int mode = filterMode.load();
    const float f = targetFrequency.load(), r = targetResonance.load(),
                d = targetDrive.load(), o = targetOrder.load();

    // A set still waiting was prepared for the old rate: bring it to the new one.
    {
        int expected = handOffReady;
        if (handOff.compare_exchange_strong (expected, handOffWriting, std::memory_order_acquire))
        {
            const juce::dsp::ProcessSpec pendingSpec { sampleRate, (juce::uint32) preparedBlockSize, 2 };

            for (int channel = 0; channel < 2; ++channel)
            {
                auto& topology = *pendingTopologies[channel];
                topology.prepare (pendingSpec);
                topology.reset();
                topology.channelPosition = (float) channel;
                topology.setFilterMode (mode);
                topology.forceParameterUpdate();
                topology.setParameters (f, r, d, o);
            }

            handOff.store (handOffReady, std::memory_order_release);
        }
    }

    if (displayTopology == nullptr || std::abs (displaySampleRate - sampleRate) > 0.5)
    {
        const int type = displayTopology != nullptr ? displayTopologyIndex : topologyIndex.load();
        auto display = createFilterTopology (type);
        display->prepare (spec);
        display->reset();
        display->channelPosition = 0.0f;
        display->setFilterMode (mode);
        display->forceParameterUpdate();
        display->setParameters (f, r, d, o);

        displayTopology = std::move (display);
        displayTopologyIndex = type;
        displaySampleRate = sampleRate;
        displayMode = mode;
        displayValues[0] = f;
        displayValues[1] = r;
        displayValues[2] = d;
        displayValues[3] = o;
    }

    fadeIncrement = (fadeTime > 0.0f && sampleRate > 0.0) ? (float) (1.0 / (fadeTime * sampleRate)) : 1.0f;

    frequency.reset (sampleRate, frequencyRampSeconds);
    resonance.reset (sampleRate, resonanceRampSeconds);
    drive.reset (sampleRate, driveRampSeconds);
    order.reset (sampleRate, orderRampSeconds);
    frequency.setCurrentAndTargetValue (f);
    resonance.setCurrentAndTargetValue (r);
    drive.setCurrentAndTargetValue (d);
    order.setCurrentAndTargetValue (o);
    snapRequested.store (false);
    activeRamps = 0;

    appliedMode = mode;
    for (auto& topology : topologies)
        topology->setFilterMode (mode);

    pushSettings (2, f, r, d, o, true);
    pushPending = false;
}

//==============================================================================
void CreativeFilter::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const int numChannels = (int) juce::jmin (block.getNumChannels(), (size_t) 2);
    float* channels[2] = { nullptr, nullptr };

    for (int channel = 0; channel < numChannels; ++channel)
        channels[channel] = block.getChannelPointer ((size_t) channel);

    processChannels (channels, numChannels, (int) block.getNumSamples());
}

void CreativeFilter::processMono (float* samples, int numSamples) noexcept
{
    float* channels[1] = { samples };
    processChannels (channels, samples != nullptr ? 1 : 0, numSamples);
}

void CreativeFilter::processChannels (float* const* channels, int numChannels, int numSamples) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    beginBlock();
    processBegunBlock (channels, numChannels, numSamples);
}

void CreativeFilter::processBegunBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    if (numChannels <= 0 || numSamples <= 0)
        return;

    // Input beyond the healthy range is no audio: whatever a topology makes of
    // it (saturated, rung up, overflowed) is no state to go on from. The band
    // takes silence instead, from rest; fades and ramps go on as usual.
    bool healthyInput = true;
    for (int channel = 0; channel < numChannels; ++channel)
        healthyInput = sanitiseBlock (channels[channel], numSamples) && healthyInput;

    if (! healthyInput)
        silenceAndReset (channels, numChannels, numSamples);

    if (isCrossfading())
    {
        // The smoothers hold still while the types blend; a mode change
        // reaches the incoming topologies with the settings at once.
        applyPendingPush (numChannels);
        crossfade (channels, numChannels, numSamples);
        guardOutput (channels, numChannels, numSamples);
        crossfadedLastBlock = true;
        return;
    }

    // A block that runs with unchanged settings changes nothing the curve
    // shows: only a ramp or the end of a crossfade marks it.
    if (activeRamps != 0 || crossfadedLastBlock)
        curveDirty.store (true, std::memory_order_relaxed);

    crossfadedLastBlock = false;

    if (activeRamps == 0)
        processStill (channels, numChannels, numSamples);
    else if (numChannels == 1)
        processFrames<1> (channels, numSamples);
    else
        processFrames<2> (channels, numSamples);

    guardOutput (channels, numChannels, numSamples);
}

void CreativeFilter::processStill (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Every sample of the block has the same settings: the one push a ramp's
    // end or a jump asked for happens before the first sample, then the
    // topologies filter the whole block in one call each.
    applyPendingPush (numChannels);

    if (numChannels == 2)
        topologies[0]->processBlockPair (*topologies[1], channels[0], channels[1], numSamples);
    else
        topologies[0]->processBlock (channels[0], numSamples);
}

void CreativeFilter::applyPendingPush (int numTopologies) noexcept
{
    if (pushPending)
    {
        pushSettings (numTopologies, frequency.getCurrentValue(), resonance.getCurrentValue(), drive.getCurrentValue(),
                      order.getCurrentValue(), true);
        pushPending = false;
    }

    for (int channel = 0; channel < numTopologies; ++channel)
        topologies[channel]->updatePendingCoefficients();
}

//==============================================================================
bool CreativeFilter::beginStereoBlock() noexcept
{
    beginBlock();

    if (isCrossfading() || activeRamps != 0)
        return false;

    applyPendingPush (2);
    return true;
}

kernels::ChainFamily CreativeFilter::getChainFamily() const noexcept
{
    const auto family = topologies[0]->getChainFamily();
    return family == topologies[1]->getChainFamily() ? family : kernels::ChainFamily::none;
}

int CreativeFilter::writeChainLanes (kernels::ChainStorage& chain, int firstLane) const noexcept
{
    const auto family = getChainFamily();
    if (family == kernels::ChainFamily::none)
        return 0;

    const int left = topologies[0]->writeChainLanes (chain, 0, firstLane);
    const int right = topologies[1]->writeChainLanes (chain, 1, firstLane);
    if (left != right || left <= 0)
        return 0;

    const int end = firstLane + left;
    auto mark = [firstLane, end] (auto& lanes)
    {
        for (int lane = firstLane; lane < end; ++lane)
            lanes.bandOutput[lane] = lane == end - 1 ? 1 : 0;
        lanes.numLanes = end;
    };

    if (kernels::isDoubleFamily (family))
        mark (chain.doubles);
    else
        mark (chain.singles);

    return left;
}

void CreativeFilter::readChainLanes (const kernels::ChainStorage& chain, int firstLane) noexcept
{
    topologies[0]->readChainLanes (chain, 0, firstLane);
    topologies[1]->readChainLanes (chain, 1, firstLane);

    if (crossfadedLastBlock)
        curveDirty.store (true, std::memory_order_relaxed);

    crossfadedLastBlock = false;
}

bool CreativeFilter::sanitiseBlock (float* samples, int numSamples) noexcept
{
    // A float's magnitude bits, read as an integer, order floats by magnitude:
    // NaN and the infinities lie above the largest finite float, a sample
    // beyond the healthy level above that level's bits. Integer compares in a
    // plain loop the compiler turns into vector code.
    constexpr std::uint32_t largestFinite = 0x7f7fffffu, healthyBits = 0x47c35000u;
    static_assert (maxHealthyLevel == 1.0e5f, "healthyBits holds the bits of maxHealthyLevel");
    std::uint32_t unhealthy = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        const std::uint32_t magnitude = bits & 0x7fffffffu;
        const std::uint32_t finite = magnitude <= largestFinite ? 1u : 0u;
        unhealthy |= finite & (magnitude > healthyBits ? 1u : 0u);
        samples[i] = finite != 0 ? samples[i] : 0.0f;
    }

    return unhealthy == 0;
}

template <int numChannels>
void CreativeFilter::processFrames (float* const* channels, int numSamples) noexcept
{
    FilterTopology* topology[numChannels];
    for (int channel = 0; channel < numChannels; ++channel)
        topology[channel] = topologies[channel].get();

    for (int i = 0; i < numSamples; ++i)
    {
        const float f = frequency.getNextValue();
        const float r = resonance.getNextValue();
        const float d = drive.getNextValue();
        const float o = order.getNextValue();

        // A ramp that ends on this sample sends its exact final value (and the
        // throttled order work) to the topologies, however small the last move.
        const int ramps = activeRamps == 0 ? 0 : smoothingMask();
        const bool rampEnded = (activeRamps & ~ramps) != 0;
        activeRamps = ramps;

        if (rampEnded || pushPending)
        {
            pushSettings (numChannels, f, r, d, o, true);
            pushPending = false;
        }
        else if (std::abs (f - lastFrequency) > frequencyThreshold
                 || std::abs (r - lastResonance) > valueThreshold
                 || std::abs (d - lastDrive) > valueThreshold
                 || std::abs (o - lastOrder) > valueThreshold)
        {
            pushSettings (numChannels, f, r, d, o, false);
        }

        if constexpr (numChannels == 2)
        {
            // Both channel topologies are always of one type: the pair call
            // lets it run the two channels side by side.
            float left = sanitise (channels[0][i]);
            float right = sanitise (channels[1][i]);
            topology[0]->processSamplePair (*topology[1], left, right);
            channels[0][i] = left;
            channels[1][i] = right;
        }
        else
        {
            for (int channel = 0; channel < numChannels; ++channel)
                channels[channel][i] = topology[channel]->processSample (sanitise (channels[channel][i]));
        }
    }
}

void CreativeFilter::pushSettings (int numTopologies, float f, float r, float d, float o, bool forced) noexcept
{
    lastFrequency = f;
    lastResonance = r;
    lastDrive = d;
    lastOrder = o;

    for (int channel = 0; channel < numTopologies; ++channel)
    {
        if (forced)
            topologies[channel]->forceParameterUpdate();

        topologies[channel]->setParameters (f, r, d, o);
    }
}

void CreativeFilter::crossfade (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Old and new topologies filter the same input sample by sample, so no
    // work buffer is needed and any block length is fine. All channels of a
    // frame share one weight; the position advances once per frame.
    for (int i = 0; i < numSamples; ++i)
    {
        const bool fading = fadePosition < 1.0f;
        const float w = juce::jmin (fadePosition, 1.0f);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const float x = sanitise (channels[channel][i]);
            const float newOutput = topologies[channel]->processSample (x);

            if (fading && fadingTopologies[channel] != nullptr)
            {
                const float oldOutput = fadingTopologies[channel]->processSample (x);
                channels[channel][i] = (1.0f - w) * oldOutput + w * newOutput;
            }
            else
            {
                channels[channel][i] = newOutput;
            }
        }

        if (fading)
            fadePosition += fadeIncrement;
    }

    if (fadePosition >= 1.0f)
    {
        fadePosition = 1.0f;
        previousTopologyIndex = topologyIndex.load (std::memory_order_relaxed);

        for (auto& fading : fadingTopologies)
            retire (fading);
    }
}

void CreativeFilter::guardOutput (float* const* channels, int numChannels, int numSamples) noexcept
{
    bool unhealthy = false;

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            unhealthy |= ! (std::abs (channels[channel][i]) <= maxHealthyLevel); // NaN fails too

    if (unhealthy)
        silenceAndReset (channels, numChannels, numSamples);
}

void CreativeFilter::silenceAndReset (float* const* channels, int numChannels, int numSamples) noexcept
{
    // The filter state is beyond use: silence the block and start again from rest.
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::clear (channels[channel], numSamples);

    for (auto& topology : topologies)
        topology->reset();

    for (auto& fading : fadingTopologies)
        if (fading != nullptr)
            fading->reset();
}

//==============================================================================
void CreativeFilter::beginBlock() noexcept
{
    pullTarget (frequency, targetFrequency);
    pullTarget (resonance, targetResonance);
    pullTarget (drive, targetDrive);
    pullTarget (order, targetOrder);

    if (snapRequested.exchange (false, std::memory_order_acquire))
        snapSmoothers();

    if (resetRequested.exchange (false, std::memory_order_acquire))
    {
        snapSmoothers();

        for (auto& topology : topologies)
            topology->reset();

        pushSettings (2, frequency.getCurrentValue(), resonance.getCurrentValue(),
                      drive.getCurrentValue(), order.getCurrentValue(), true);
    }

    // New topologies first: the ones they replace fade out in the mode and
    // with the settings they had. A topology only changes mode together with
    // a push of the settings in that mode's sense (below and in the fade);
    // the mode alone would leave it mixing its stages for the old one.
    pendingTopologyReady.exchange (false, std::memory_order_acq_rel);
    takePendingTopologies();

    const int mode = filterMode.load (std::memory_order_relaxed);
    if (mode != appliedMode)
    {
        appliedMode = mode;

        for (auto& topology : topologies)
            topology->setFilterMode (mode);

        pushPending = true;
    }

    activeRamps = smoothingMask();

    // A jump without a ramp (a snap, or no ramp length before prepare) still
    // has to reach the topologies exactly.
    if (activeRamps == 0
        && (frequency.getCurrentValue() != lastFrequency || resonance.getCurrentValue() != lastResonance
            || drive.getCurrentValue() != lastDrive || order.getCurrentValue() != lastOrder))
        pushPending = true;
}

void CreativeFilter::takePendingTopologies() noexcept
{
    int expected = handOffReady;
    if (! handOff.compare_exchange_strong (expected, handOffTaking, std::memory_order_acquire))
        return;

    previousTopologyIndex = topologyIndex.load (std::memory_order_relaxed);
    const int newIndex = pendingSetIndex;

    for (int channel = 0; channel < 2; ++channel)
    {
        retire (fadingTopologies[channel]);
        fadingTopologies[channel] = std::move (topologies[channel]);
        topologies[channel] = std::move (pendingTopologies[channel]);
        topologies[channel]->setFilterMode (appliedMode);
    }

    handOff.store (handOffIdle, std::memory_order_release);

    topologyIndex.store (newIndex, std::memory_order_relaxed);
    curveDirty.store (true, std::memory_order_relaxed);

    // The new topologies got the targets when they were built; as the fade
    // begins they get the band's current values in full.
    pushPending = true;

    if (newIndex == previousTopologyIndex || fadeIncrement <= 0.0f)
    {
        // The same type again: the fresh topologies take over at once.
        for (auto& fading : fadingTopologies)
            retire (fading);

        fadePosition = 1.0f;
        previousTopologyIndex = newIndex;
        return;
    }

    fadePosition = 0.0f;
}

bool CreativeFilter::isCrossfading() const noexcept
{
    return fadePosition < 1.0f && topologyIndex.load (std::memory_order_relaxed) != previousTopologyIndex
           && fadingTopologies[0] != nullptr;
}

void CreativeFilter::snapSmoothers() noexcept
{
    frequency.setCurrentAndTargetValue (frequency.getTargetValue());
    resonance.setCurrentAndTargetValue (resonance.getTargetValue());
    drive.setCurrentAndTargetValue (drive.getTargetValue());
    order.setCurrentAndTargetValue (order.getTargetValue());
}

int CreativeFilter::smoothingMask() const noexcept
{
    return (frequency.isSmoothing() ? 1 : 0) | (resonance.isSmoothing() ? 2 : 0)
           | (drive.isSmoothing() ? 4 : 0) | (order.isSmoothing() ? 8 : 0);
}

void CreativeFilter::retire (std::unique_ptr<FilterTopology>& topology) noexcept
{
    if (topology == nullptr)
        return;

    auto* raw = topology.release();

    for (auto& slot : retired)
    {
        FilterTopology* expected = nullptr;
        if (slot.compare_exchange_strong (expected, raw, std::memory_order_release))
            return;
    }

    // Every topology change drains the list, and one change retires at most
    // six topologies, so it never fills; should it, the delete happens here.
    jassertfalse;
    delete raw;
}

//==============================================================================
// The curve shows the targets: a setter marks it only when a target moves,
// so that the owner's per-block calls with unchanged values mark nothing.
void CreativeFilter::setFrequency (float hz) noexcept
{
    if (std::isfinite (hz) && storeIfFinite (targetFrequency, juce::jlimit (minFrequencyHz, maxFrequencyHz, hz)))
        curveDirty.store (true, std::memory_order_relaxed);
}

void CreativeFilter::setResonance (float value) noexcept
{
    if (storeIfFinite (targetResonance, value))
        curveDirty.store (true, std::memory_order_relaxed);
}

void CreativeFilter::setDrive (float value) noexcept
{
    if (storeIfFinite (targetDrive, value))
        curveDirty.store (true, std::memory_order_relaxed);
}

void CreativeFilter::setOrder (float value) noexcept
{
    if (storeIfFinite (targetOrder, value))
        curveDirty.store (true, std::memory_order_relaxed);
}

void CreativeFilter::setFilterMode (int mode) noexcept
{
    if (filterMode.exchange (mode, std::memory_order_relaxed) != mode)
        curveDirty.store (true, std::memory_order_relaxed);
}

void CreativeFilter::setTopologyIndex (int index) noexcept
{
    if (! isTopologyIndex (index) || index == pendingTopologyIndex.load())
        return;

    pendingTopologyIndex.store (index);
}

void CreativeFilter::reset() noexcept
{
    resetRequested.store (true, std::memory_order_release);
}

void CreativeFilter::snapSmoothersToTargets() noexcept
{
    snapRequested.store (true, std::memory_order_release);
}

bool CreativeFilter::isSmoothing() const noexcept
{
    return smoothingMask() != 0 || frequency.getTargetValue() != targetFrequency.load (std::memory_order_relaxed)
           || resonance.getTargetValue() != targetResonance.load (std::memory_order_relaxed)
           || drive.getTargetValue() != targetDrive.load (std::memory_order_relaxed)
           || order.getTargetValue() != targetOrder.load (std::memory_order_relaxed);
}

//==============================================================================
std::unique_ptr<FilterTopology> CreativeFilter::makeTopology (TopologyId type, float position, int mode) const
{
    auto topology = createFilterTopology (type);
    topology->prepare ({ sampleRate, (juce::uint32) preparedBlockSize, 2 });
    topology->reset();
    topology->channelPosition = position;
    topology->setFilterMode (mode);
    topology->forceParameterUpdate();
    topology->setParameters (targetFrequency.load(), targetResonance.load(), targetDrive.load(), targetOrder.load());
    return topology;
}

void CreativeFilter::preparePendingTopology (int index)
{
    const TopologyId type = toTopologyId (index);

    const std::lock_guard<std::mutex> lock (controlLock);
    releaseRetiredTopologies();

    // The band jumps to its targets, which the new topologies start from.
    snapSmoothersToTargets();

    const int mode = filterMode.load();
    std::unique_ptr<FilterTopology> fresh[2] = { makeTopology (type, 0.0f, mode), makeTopology (type, 1.0f, mode) };
    auto display = makeTopology (type, 0.0f, mode);

    claimPendingSlots();

    for (int channel = 0; channel < 2; ++channel)
        pendingTopologies[channel] = std::move (fresh[channel]); // a set still waiting is deleted here

    pendingSetIndex = (int) type;
    pendingTopologyIndex.store ((int) type);
    handOff.store (handOffReady, std::memory_order_release);
    pendingTopologyReady.store (true, std::memory_order_release);

    displayTopology = std::move (display);
    displayTopologyIndex = (int) type;
    displaySampleRate = sampleRate;
    displayMode = mode;
    displayValues[0] = targetFrequency.load();
    displayValues[1] = targetResonance.load();
    displayValues[2] = targetDrive.load();
    displayValues[3] = targetOrder.load();

    curveDirty.store (true);
}

void CreativeFilter::claimPendingSlots() noexcept
{
    for (;;)
    {
        // A set the audio thread has not taken yet is ours again...
        int expected = handOffReady;
        if (handOff.compare_exchange_strong (expected, handOffWriting, std::memory_order_acquire))
            return;

        expected = handOffIdle;
        if (handOff.compare_exchange_strong (expected, handOffWriting, std::memory_order_acquire))
            return;

        // ...one it is taking is left to it: that takes a few pointer moves.
        std::this_thread::yield();
    }
}

void CreativeFilter::releaseRetiredTopologies() const
{
    for (auto& slot : retired)
        delete slot.exchange (nullptr, std::memory_order_acquire);
}

void CreativeFilter::syncDisplayTopology() const
{
    const int mode = filterMode.load (std::memory_order_relaxed);
    const float values[4] = { targetFrequency.load (std::memory_order_relaxed),
                              targetResonance.load (std::memory_order_relaxed),
                              targetDrive.load (std::memory_order_relaxed),
                              targetOrder.load (std::memory_order_relaxed) };

    bool changed = false;

    if (mode != displayMode)
    {
        displayTopology->setFilterMode (mode);
        displayMode = mode;
        changed = true;
    }

    for (int i = 0; i < 4; ++i)
        changed = changed || values[i] != displayValues[i];

    if (! changed)
        return;

    for (int i = 0; i < 4; ++i)
        displayValues[i] = values[i];

    displayTopology->forceParameterUpdate();
    displayTopology->setParameters (values[0], values[1], values[2], values[3]);
}

//==============================================================================
float CreativeFilter::getMagnitudeForFrequency (float hz, float rate) const
{
    const std::lock_guard<std::mutex> lock (controlLock);
    releaseRetiredTopologies();

    if (displayTopology == nullptr)
        return 1.0f;

    syncDisplayTopology();
    return displayTopology->getMagnitudeForFrequency (hz, rate);
}

FilterParamInfo CreativeFilter::getParameterInfo (int index) const
{
    if (index < 0 || index > 3)
        return {};

    const int type = pendingTopologyReady.load() ? pendingTopologyIndex.load() : topologyIndex.load();
    const int mode = filterMode.load();

    {
        const std::lock_guard<std::mutex> lock (controlLock);
        releaseRetiredTopologies();

        if (displayTopology != nullptr && displayTopologyIndex == effectiveTopologyIndex (type))
            return displayTopology->getParameterInfoForMode (mode, index);
    }

    return getParameterInfoFor (index, type, mode);
}

FilterParamInfo CreativeFilter::getParameterInfoFor (int index, int topologyIndex, int mode)
{
    if (index < 0 || index > 3)
        return {};

    const auto topology = createFilterTopology (topologyIndex);
    return topology->getParameterInfoForMode (mode, index);
}

juce::String CreativeFilter::getParameterName (int index) const
{
    return getParameterInfo (index).name;
}

const FilterTopology* CreativeFilter::getChannelTopology (int channel) const noexcept
{
    return (channel == 0 || channel == 1) ? topologies[channel].get() : nullptr;
}
