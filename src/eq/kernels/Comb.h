#pragma once

#include "eq/kernels/KernelMath.h"

#include <vector>

/** The comb loops ("Comb" and "Robot"): a delay line of one second with
    third-order Lagrange interpolation tuned to a pitch, a 20 Hz second-order
    high-pass against DC in the loop, and either a one-pole damping low-pass
    (the resonator) or a state-variable filter in the band's mode (the
    advanced comb). Single precision apart from the advanced comb's loop
    filter.

    Method: a feedback comb filter (delay loop with feedback gain) with
    fractional delay by third-order Lagrange interpolation; the DC high-pass
    is a second-order Butterworth section by the bilinear transform with
    pre-warping, the damping low-pass is the one-pole RC filter discretised
    by the backward (implicit) Euler method, a = w / (1 + w). */
namespace kernels
{
/** A delay line with third-order Lagrange interpolation for one channel:
    push one sample, pop one at a fractional delay (at least 1). */
struct CombDelayLine
{
    std::vector<float> buffer;
    int writePosition = 0;
    int readPosition = 0;
    int totalSize = 4;

    /** Room for `maxDelaySamples`; allocates. Clears. */
    void prepare (int maxDelaySamples);
    void reset() noexcept;

    void push (float x) noexcept
    {
        buffer[(size_t) writePosition] = x;
        writePosition = (writePosition + totalSize - 1) % totalSize;
    }

    /** The sample `delay` samples back (0..capacity), read with third-order
        Lagrange interpolation; moves the read position on by one. */
    float pop (float delay) noexcept;
};

/** A second-order high-pass (Q 1 / sqrt 2) in transposed direct form II,
    single precision. */
struct DcBlocker
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    void setHighPass (double sampleRate, float hz) noexcept;
    void reset() noexcept { z1 = z2 = 0.0f; }

    float process (float x) noexcept
    {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

/** The loop both combs share, with the names of the design. */
struct CombLoopData
{
    double sampleRate = 44100.0;
    CombDelayLine delayLine;
    DcBlocker dcBlocker;
    float inputGain = 1.0f;
    float pitchHz = 440.0f;
    float delaySamples = 100.0f;
};

/** Sizes the delay line to one second and sets the 20 Hz high-pass. */
void prepareCombLoop (CombLoopData& c, double sampleRate);

/** Tunes the loop to `hz` (20..0.45 x rate); returns true when the period
    changed by more than 6 % (the caller then clears the loop). */
bool tuneCombLoop (CombLoopData& c, float hz) noexcept;

/** 1 / |1 - fb e^(-jwD)|: the loop's gain at `hz` for feedback `fb`. */
double combLoopMagnitude (const CombLoopData& c, double fb, float hz, float rate) noexcept;

//==============================================================================
/** The resonator's coefficients and state, with the names of the design. */
struct CombResonatorData
{
    float feedback = 0.5f;          ///< 0..0.999.
    float dampingHz = 20000.0f;
    float dampingCoeff = 1.0f;
    float dampingDelay = 0.0f;      ///< Group delay of the damping filter, samples.
    float dampingState = 0.0f;
};

/** Feedback, input gain, damping from value2..value4. */
void setCombResonator (CombLoopData& loop, CombResonatorData& c, float value2, float value3, float value4) noexcept;

/** One sample: the damped loop signal circulates (so that lower brightness
    darkens the ringing) and the output is soft-clipped. */
float processCombResonator (CombLoopData& loop, CombResonatorData& c, float x) noexcept;

float combResonatorMagnitude (const CombLoopData& loop, const CombResonatorData& c, float hz, float rate) noexcept;

//==============================================================================
/** The advanced comb's coefficients and loop-filter state. */
struct AdvancedCombData
{
    float feedbackRaw = 0.5f;       ///< From "Tone" before the loop-gain limit.
    float feedback = 0.5f;          ///< Feedback actually applied.
    double s1 = 0.0, s2 = 0.0;      ///< Loop filter states.
    float g = 0.0f;
    float k = 0.707f;               ///< Loop filter damping, used as is.
    float delayCompensation = 0.0f; ///< Loop filter delay taken off the loop, samples.
    float gain = 1.0f;              ///< Linear gain of the gain modes.
};

/** Loop filter, tone, tuning and the feedback limit. Returns the pitch to
    tune the loop to. */
float setAdvancedComb (const CombLoopData& loop, AdvancedCombData& c, int mode, float cutoffHz, float value2,
                       float value3, float value4) noexcept;

float processAdvancedComb (CombLoopData& loop, AdvancedCombData& c, const double* mix, float x) noexcept;

float advancedCombMagnitude (const CombLoopData& loop, const AdvancedCombData& c, const double* mix, float hz,
                             float rate) noexcept;
} // namespace kernels
