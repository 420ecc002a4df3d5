#pragma once

#include "eq/kernels/SaturatedCascades.h"
#include "eq/topologies/FilterTopology.h"

/** "Warm": linear state-variable stages whose mixed outputs each pass through
    an asymmetric soft saturator (a bias that grows with the drive), followed by
    a slow DC tracker that removes the offset. The drive is shared out over the
    active stages. Double precision, saturator in float.

    Order, boost and stage Q follow every 64th setParameters call; cutoff,
    resonance and drive every call. A non-finite result clears all state and
    returns 0. Factory index 2. The maths is kernels::WarmStage; its stages run
    as lanes of the warm chain family. */
class SaturatedStageSVF : public FilterTopology,
                          protected kernels::WarmCascade,
                          protected kernels::WarmState
{
public:
    SaturatedStageSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() noexcept override;
    float processSample (float x) noexcept override;
    /** Both channels' stages side by side when `partner` is of this class;
        same result as two processSample calls. */
    void processSamplePair (FilterTopology& partner, float& left, float& right) noexcept override;
    void processBlockPair (FilterTopology& partner, float* left, float* right, int numSamples) noexcept override;
    /** cutoff Hz; resonance (boost dB in the gain modes); drive 0..100 %; slope dB/oct. */
    void setParameters (float cutoff, float resonance, float drive, float slope) noexcept override;
    void updateCoefficients() noexcept override;
    void updateOrder() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

    kernels::ChainFamily getChainFamily() const noexcept override;
    int writeChainLanes (kernels::ChainStorage& chain, int channel, int firstLane) const noexcept override;
    void readChainLanes (const kernels::ChainStorage& chain, int channel, int firstLane) noexcept override;

protected:
    /** The output rounding and non-finite rule at the end of processSample. */
    inline float finish (double y) noexcept;

    // Cache of the damping work, which follows the resonance, the order work
    // and the mode only: a ramp of the cutoff alone skips it.
    float dampingResonance = 0.0f;
    bool dampingValid = false;
};
