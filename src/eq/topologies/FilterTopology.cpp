/*
 * Supplies the behaviour every topology inherits unless it overrides it: the two default parameter
 * sets the editor shows, per-sample fallbacks for blocks and channel pairs, empty chain and update
 * hooks, and the lookup from mode to parameter set. The block and pair members reach the filter
 * only through the virtual processSample. A subclass that overrides only processSample therefore
 * still gets correct blocks and pairs, one sample at a time. setFilterMode stores the mode before
 * recomputing, so updateCoefficients sees the new mode.
 */
#include "eq/topologies/FilterTopology.h"


FilterTopology::FilterTopology()
{
    // Only stage 0 gets defaults here (damping 0.707, gain 1); the other stages stay zero from
    // their in-class initialisers until a topology fills them.
    stageDamping[0] = 0.707f;
    stageGain[0] = 1.0f;

    auto& set1 = parameterSets[0];
    // Fields in order: name, min, max, default, skew centre, unit, tooltip. A skew centre of 2000
    // puts 2 kHz at the control's middle; -1 keeps the range linear.
    set1[0] = { "Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
                "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter." };
    set1[1] = { "Res", 0.01f, 10.0f, 0.707f, 2.0f, "",
                "Resonance\nEmphasizes frequencies around the cutoff. Higher values create a more pronounced peak that can self-oscillate." };
    set1[2] = { "Drive", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                "Drive\nAdds saturation and harmonic distortion to the filter output. Higher values increase warmth and grit." };
    set1[3] = { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
                "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency." };

    // Set 2 serves the gain modes (see parameterSetIndexForMode): the second control becomes a
    // boost in dB from -24 to 24, centred at 0.
    auto& set2 = parameterSets[1];
    set2[0] = { "Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
                "Cutoff Frequency\nDetermines the center frequency of the shelving filter." };
    set2[1] = { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB",
                "Boost/Cut\nShelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate." };
    set2[2] = { "Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition around the cutoff." };
    set2[3] = { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
                "Slope\nControls the steepness of the shelving filter roll-off." };
}

FilterTopology::~FilterTopology() = default;

void FilterTopology::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    // Left always runs before right, each through its own instance and state. If partner were this
    // same object, the second call would advance the same state a second time.
    left = processSample (left);
    right = partner.processSample (right);
}

void FilterTopology::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = processSample (samples[i]);
}

void FilterTopology::processBlockPair (FilterTopology& partner, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        processSamplePair (partner, left[i], right[i]);
}

kernels::ChainFamily FilterTopology::getChainFamily() const noexcept { return kernels::ChainFamily::none; }
int FilterTopology::writeChainLanes (kernels::ChainStorage&, int, int) const noexcept { return 0; }
void FilterTopology::readChainLanes (const kernels::ChainStorage&, int, int) noexcept {}

void FilterTopology::updatePendingCoefficients() noexcept {}
void FilterTopology::updateOrder() noexcept {}
// Zeroing the counter makes throttledUpdateDue return true on the next call, so the next
// setParameters does its throttled work at once.
void FilterTopology::forceParameterUpdate() noexcept { updateCounter = 0; }
void FilterTopology::setTargetPitch (float) noexcept {}

void FilterTopology::setFilterMode (int mode) noexcept
{
    // Stored first because updateCoefficients reads filterMode.
    filterMode = mode;
    updateCoefficients();
}

bool FilterTopology::supportsMorphModes() const noexcept { return false; }

// A mode that isGainMode accepts maps to set 2 (index 1). Every other mode, out-of-range ones
// included, maps to set 1 (index 0).
int FilterTopology::parameterSetIndexForMode (int mode) noexcept
{
    return isGainMode (mode) ? 1 : 0;
}

const FilterParamInfo& FilterTopology::getParameterInfo (int setIndex, int entryIndex) const noexcept
{
    // Debug builds flag bad indices. Release builds clamp them, so set 3, entry 7 returns set 2,
    // entry 4 instead of reading past the arrays.
    jassert (setIndex >= 0 && setIndex < 2 && entryIndex >= 0 && entryIndex < 4);
    return parameterSets[(size_t) juce::jlimit (0, 1, setIndex)][(size_t) juce::jlimit (0, 3, entryIndex)];
}

const FilterParamInfo& FilterTopology::getParameterInfoForMode (int mode, int entryIndex) const noexcept
{
    return getParameterInfo (parameterSetIndexForMode (mode), entryIndex);
}

// Returns a fresh copy on each call, so a cascade can store it in its own parameterSets entry. Its
// tooltip is shorter than that of set 1's Slope.
FilterParamInfo FilterTopology::cascadeSlopeInfo()
{
    return { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
             "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation." };
}

FilterParamInfo FilterTopology::cascadeBoostInfo()
{
    return { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut\nShelving boost or cut at the cutoff frequency." };
}

