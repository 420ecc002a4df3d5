#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Builds minimum-phase band-limited step residuals (minBLEPs).

    The first generator in the process builds the master residual: a 161-point
    Blackman-windowed sinc (10 zero crossings, 8 times oversampled) turned
    minimum-phase through its real cepstrum and integrated into a step. The
    residual is 1 - step, so it starts at exactly 1 and falls to about 0.
    Every generator starts with a copy of the master in `result`;
    `setCutoff` resamples the master for a lower cutoff.

    Construction and `setCutoff` allocate; use them on a worker or the
    message thread, never on the audio thread. Generators on different threads
    are independent (the master is built once, thread-safely). */
class MinBlepGenerator
{
public:
    /** Sets the defaults (oversampling 8, 10 zero crossings, cutoff 0.5),
        builds the master residual when the process has none yet, and copies
        the master into `result`. */
    MinBlepGenerator();

    /** Sets `cutoff` to `proportion` (of the Nyquist frequency) clamped to
        0.001..1 and makes `result` the master resampled to
        int(masterLength / (cutoff x 0.5 x oversampling)) values (at least 1),
        by linear interpolation. */
    void setCutoff (float proportion);

    /** The process-wide master residual (161 values). Built on first use. */
    static const std::vector<float>& getMasterResidual();

    /** Resampling factor used by `setCutoff`; 8 at construction. */
    float oversampling = 8.0f;

    /** Zero crossings of the windowed sinc; only used when the master is built. */
    int zeroCrossings = 10;

    /** Cutoff as a proportion of the Nyquist frequency, 0.001..1. */
    float cutoff = 0.5f;

    /** One channel: the master after construction, the resampled residual
        after `setCutoff`. */
    juce::AudioBuffer<float> result;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinBlepGenerator)
};
