#include "eq/topologies/LinearSVF.h"

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::fastTan;

LinearSVF::LinearSVF() : CleanSVF (TopologyId::linearSvf)
{
}

void LinearSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    kernels::prepareCleanCascade (*this, spec.sampleRate);
    setFilterMode (filterMode);
    updateOrder();
    updateCoefficients();
    reset();
}

void LinearSVF::setFilterMode (int mode) noexcept
{
    CleanSVF::setFilterMode (mode);
    updateOrder();
    // The k-scaled band-pass mix and the resonance law depend on the mode too.
    updateCoefficients();
}

float LinearSVF::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    // Drawn from the stored cutoff at the display's rate: the spread is not shown.
    const float g = fastTan (juce::jlimit (20.0f, 0.499f * rate, cutoff) / rate);
    float G[maxStages];
    for (auto& value : G)
        value = g;

    return cascadeMagnitude (filterMode, hz, rate, G, stageR, stageA, stageWeight);
}
