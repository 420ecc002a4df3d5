#pragma once

/** The mathematical constants of the filter kernels, in one place. Each is
    the exact value rounded once to its type, so a kernel that needs it in
    float takes the float one rather than rounding the double again. */
namespace kernels
{
/** pi, for the pre-warped cutoff tan (pi f / fs) and the Butterworth pole angles. */
constexpr double pi = 3.14159265358979323846;

/** 2 pi, for angular frequencies (w = 2 pi f / fs) in the comb loops' responses. */
constexpr double twoPi = 6.28318530717958647692;

/** pi in float (0x40490FDB), for the single-precision kernels: the fast tan
    approximation and the DC blocker's pre-warping compute in float throughout. */
constexpr float piF = 3.1415927f;

/** 2 pi in float, for the comb's single-precision damping pole and delay compensation. */
constexpr float twoPiF = 6.2831853f;

/** 1 / sqrt 2: the Q of a second-order Butterworth section (maximally flat, no peak). */
constexpr float inverseRootTwoF = 0.70710678118654752440f;

static_assert (twoPi == 2.0 * pi, "2 pi is pi doubled exactly");
static_assert (twoPiF == 2.0f * piF, "2 pi in float is pi in float doubled exactly");
static_assert (piF == (float) pi && twoPiF == (float) twoPi, "the float constants are the doubles rounded once");
} // namespace kernels
