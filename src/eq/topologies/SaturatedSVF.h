#pragma once

#include "eq/kernels/SaturatedCascades.h"
#include "eq/topologies/KernelTopology.h"

/** "Analog": the state-variable cascade with a hyperbolic tangent in each
    stage's feedback path, solved per sample with four Newton steps, soft-limited
    integrator states, and a fixed random cutoff deviation of up to +-1.5 % per
    stage (component tolerance, drawn at construction). Double precision.

    The order, boost, stage Q and resonance distribution are updated every 64th
    setParameters call; cutoff and drive at every call. A non-finite result is
    returned as 0. Factory index 1. The maths is kernels::AnalogStage; its
    stages run as lanes of the analog chain family. */
class SaturatedSVF : public KernelTopology<SaturatedSVF, topologyfamilies::Analog>,
                     protected kernels::AnalogCascade,
                     protected kernels::CascadeState<double>
{
public:
    /** Draws the stage tolerances from a randomly seeded generator. */
    SaturatedSVF();

    /** Draws the stage tolerances from a generator with the given seed
        (reproducible instances, for tests and measurements). */
    explicit SaturatedSVF (juce::int64 toleranceSeed);

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    /** cutoff Hz; resonance (boost dB in the gain modes); drive 0..100 %; slope dB/oct. */
    void setParameters (float cutoff, float resonance, float drive, float slope) noexcept override;
    void updateCoefficients() noexcept override;
    void updateOrder() noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
    /** Standard mixes for modes 1 to 7; every other mode runs as low-pass. */
    void setFilterMode (int mode) noexcept override;

    /** Per-stage cutoff factor 1 + 0.015 (2r - 1), fixed at construction. */
    float getTolerance (int stage) const noexcept { return detune[juce::jlimit (0, maxStages - 1, stage)]; }

protected:
    // The damping follows only the order work and the mode.
    bool dampingValid = false;

private:
    friend KernelTopology;
};
