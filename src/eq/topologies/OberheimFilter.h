#pragma once

#include "eq/kernels/UnifiedOberheim.h"
#include "eq/topologies/KernelTopology.h"

/** A cascade of eight state-variable stages whose damping path saturates
    (tanh on the band-pass signal, solved per sample with four bracketed Newton
    steps), with an input soft clipper and a drive-dependent make-up gain per
    stage. The stage dampings are Butterworth values divided by a resonance root
    from the shared root table; the slope blends the stage count in. When a
    stage's damping rises it keeps its band-pass energy.

    The maths is kernels::OberheimStage; its stages run as lanes of the
    Oberheim chain family. Threads: as FilterTopology; nothing allocates after
    construction. */
class OberheimFilter : public KernelTopology<OberheimFilter, topologyfamilies::Oberheim>,
                       public kernels::OberheimCascade,
                       public kernels::CascadeState<double>
{
public:
    OberheimFilter();
    ~OberheimFilter() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;

    /** cutoffHz in Hz; value2 resonance 0..10 (and the boost in dB in the gain
        modes); value3 drive 0..100 %; value4 slope in dB per octave. */
    void setParameters (float cutoffHz, float value2, float value3, float value4) noexcept override;
    void updateCoefficients() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    void setFilterMode (int mode) noexcept override;

private:
    friend KernelTopology;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OberheimFilter)
};
