#include "modulation/MetaMod.h"

#include "parameters/ParameterValueObject.h"

#include <cmath>

MetaMod::MetaMod()
{
    // The range is created as 0..1; the current range then widens the max range.
    meta.setCurrentRange (-100.0f, 100.0f);
    meta.setUnits ("%");
    meta.setDefaultValue (0.0f, false);
    meta.setRealValue (0.0f);

    // Per-sample modulation is accepted; its buffers are made here, off the audio thread.
    if (auto* vo = meta.getValueObject())
        vo->setAudioRate (true);

    modType = metaMod;
}

MetaMod::~MetaMod() = default;

void MetaMod::process (ModState::Ptr state)
{
    if (state == nullptr)
        return;

    auto x = meta.getRealValue() / 100.0f;
    if (! std::isfinite (x))
        x = 0.0f;

    const int n = juce::jlimit (0, ModState::maxOutputSamples, state->numSamples);
    auto& output = state->output;
    if (output.size() < n)
        output.resize (n);

    juce::FloatVectorOperations::fill (output.getRawDataPointer(), x, n);

    pushDisplayValue (state);
}
