#pragma once

#include "eq/topologies/CleanSVF.h"

/** "Modern": the clean cascade, complete after prepare. Unlike CleanSVF its
    prepare and setFilterMode bring the stage tables up to date at once, and its
    display is computed from the stored cutoff at the display's rate (the stereo
    spread is not drawn). Factory index 13, the band default. */
class LinearSVF : public CleanSVF
{
public:
    LinearSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void setFilterMode (int mode) noexcept override;
    float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept override;
};
