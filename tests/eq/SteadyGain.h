#pragma once

#include "eq/OrvaneEQAP.h"

#include <cmath>

namespace eq_test
{
/** Gain in dB of a quiet steady sine at `hz` through the processor (quiet, so
    no limiter acts), measured once the band's ramps have settled. The
    processor must be prepared at `rate` for blocks of `blockSize`. */
inline double steadyGainDbAt (OrvaneEQAP& eq, double hz, double rate = 48000.0, int blockSize = 512)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    double in = 0.0, out = 0.0;
    juce::int64 n = 0;

    const auto energy = [&block, blockSize]
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                sum += juce::square ((double) block.getSample (c, i));
        return sum;
    };

    for (int k = 0; k < 60; ++k)
    {
        for (int i = 0; i < blockSize; ++i, ++n)
            for (int c = 0; c < 2; ++c)
                block.setSample (
                    c, i, 0.02f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) n / rate));

        const bool measured = k >= 40;
        if (measured)
            in += energy();
        eq.processBlock (block, midi);
        if (measured)
            out += energy();
    }

    return 10.0 * std::log10 (out / in);
}
} // namespace eq_test
