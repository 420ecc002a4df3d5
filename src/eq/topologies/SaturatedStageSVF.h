#pragma once

#include "eq/kernels/SaturatedCascades.h"
#include "eq/topologies/KernelTopology.h"

/** "Warm": linear state-variable stages whose mixed outputs each pass through
    an asymmetric soft saturator (a bias that grows with the drive), followed by
    a slow DC tracker that removes the offset. The drive is shared out over the
    active stages. Double precision, saturator in float.

    Order, boost and stage Q follow every 64th setParameters call; cutoff,
    resonance and drive every call. A non-finite result clears all state and
    returns 0. Factory index 2. The maths is kernels::WarmStage; its stages run
    as lanes of the warm chain family. */
class SaturatedStageSVF : public KernelTopology<SaturatedStageSVF, topologyfamilies::Warm>,
                          protected kernels::WarmCascade,
                          protected kernels::WarmState
{
public:
    SaturatedStageSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    /** cutoff Hz; resonance (boost dB in the gain modes); drive 0..100 %; slope dB/oct. */
    void setParameters (float cutoff, float resonance, float drive, float slope) noexcept override;
    void updateCoefficients() noexcept override;
    void updateOrder() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

protected:
    // Cache of the damping work, which follows the resonance, the order work
    // and the mode only: a ramp of the cutoff alone skips it.
    float dampingResonance = 0.0f;
    bool dampingValid = false;

private:
    friend KernelTopology;
};
