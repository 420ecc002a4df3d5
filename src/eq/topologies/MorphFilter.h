#pragma once

#include "eq/topologies/CleanSVF.h"

/** The clean single-precision cascade with a morph position (third value,
    0..100 %) that blends the outputs of the morph modes 9 to 11 (and shapes no
    other mode). No stereo spread. In the gain modes the third value doubles as
    resonance (times 10). The morph, boost and stage mixes reach the audio with
    the order work, every 64th setParameters call. Factory index 18.

    The morph law and damping are kernels::computeMorphWeights and
    kernels::updateMorphDamping; the stages run as the clean cascade's. */
class MorphFilter : public CleanSVF
{
public:
    MorphFilter();

    /** cutoff Hz; resonance (boost dB in the gain modes); morph 0..100 %; slope dB/oct. */
    void setParameters (float cutoff, float resonance, float morph, float slope) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;
    bool supportsMorphModes() const noexcept override { return true; }

    /** Applies the morph law to filterMode and the current morph position. */
    void updateMorphWeights() noexcept;

protected:
    float morph = 0.0f;
};
