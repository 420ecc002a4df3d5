/*
 * Turns a MirrorShape and the two mode mixes into the per-stage coefficient lanes that
 * MirrorStage::step reads, and computes the same stages' linear response for display.
 * processMirror only reads the lanes, so setMirrorLanes has to run again after any change to the
 * shape or a mix. mirrorMagnitude works from the shape and mixes directly, so the display matches
 * the audio only while both are given the same inputs.
 */
#include "eq/kernels/MirrorCascade.h"

#include <cmath>
#include <complex>

namespace kernels
{
void setMirrorLanes (double (&lanes)[maxStages][MirrorStage::numCoefficients], const MirrorShape& shape,
                     const double* mixA, const double* mixB) noexcept
{
    const double gA = shape.gA, gB = shape.gB;

    for (int i = 0; i < maxStages; ++i)
    {
        // k = 2R; k + g and 1 / (g (g + k) + 1) are precomputed so the per-sample step only
        // multiplies.
        const double k = 2.0 * (double) shape.damping[i];
        // Shelf and peak mixes add (A - 1) times a tap to the dry path: A = 2 gives a boost of 1,
        // so a low shelf adds the whole low-pass output.
        const double shelfBoost = (double) shape.gain[i] - 1.0;
        auto* lane = lanes[i];

        lane[MirrorStage::gA] = gA;
        lane[MirrorStage::kgA] = gA + k;
        lane[MirrorStage::a1A] = 1.0 / (gA * (gA + k) + 1.0);
        lane[MirrorStage::gB] = gB;
        lane[MirrorStage::kgB] = gB + k;
        lane[MirrorStage::a1B] = 1.0 / (gB * (gB + k) + 1.0);

        const double lowA = shelfBoost * mixA[mixLowShelf] + mixA[mixLowPass];
        const double lowB = shelfBoost * mixB[mixLowShelf] + mixB[mixLowPass];
        lane[MirrorStage::lowA] = lowA;
        // k is folded into the band-pass weight so the tap gives the k-scaled band-pass that
        // mirrorMagnitude's bp term models.
        lane[MirrorStage::bandA] = (shelfBoost * mixA[mixPeak] + mixA[mixBandPass]) * k;
        lane[MirrorStage::highA] = shelfBoost * mixA[mixHighShelf] + mixA[mixHighPass];
        lane[MirrorStage::lowB] = lowB;
        lane[MirrorStage::bandB] = (shelfBoost * mixB[mixPeak] + mixB[mixBandPass]) * k;
        lane[MirrorStage::highB] = shelfBoost * mixB[mixHighShelf] + mixB[mixHighPass];

        // The sum counts both cascades fully; the skewed form crossfades them by the skew weights.
        lane[MirrorStage::scaleA] = shape.skewed ? (double) shape.skewA : 1.0;
        lane[MirrorStage::scaleB] = shape.skewed ? (double) shape.skewB : 1.0;
        // The two notches add up to x - k bpA - k bpB.
        lane[MirrorStage::notch] = shape.notchMode ? lowA + lowB : 0.0;
        lane[MirrorStage::wet] = shape.wetGain;
        lane[MirrorStage::dry] = shape.dryGain;
        lane[MirrorStage::weight] = shape.weight[i];
    }
}

float mirrorMagnitude (const MirrorShape& shape, const double* mixA, const double* mixB, float hz, float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    using Complex = std::complex<double>;
    // The clamp keeps the probe between 20 Hz and just under Nyquist, where the tangent stays
    // finite.
    const double probe = fastTan (clampTo (hz, 20.0f, 0.499f * rate) / rate);
    double product = 1.0;

    // W is the probe relative to the stage's g; d = 1 - W^2 + jkW is the shared denominator, and a
    // near-zero d yields 0 instead of dividing.
    auto cascadeResponse = [] (double W, double k, double shelfBoost, const double* mix)
    {
        const Complex d (1.0 - W * W, k * W);
        if (std::norm (d) <= 1.0e-10)
            return Complex();
        const Complex lp = 1.0 / d;
        const Complex bp = Complex (0.0, k * W) / d;
        const Complex hp = -W * W / d;
        return (shelfBoost * mix[mixLowShelf] + mix[mixLowPass]) * lp
               + (shelfBoost * mix[mixPeak] + mix[mixBandPass]) * bp
               + (shelfBoost * mix[mixHighShelf] + mix[mixHighPass]) * hp;
    };

    for (int i = 0; i < maxStages; ++i)
    {
        const double w = shape.weight[i];
        // Stages weighted below 0.001 are skipped, each counting as a factor of 1.
        if (w < 0.001)
            continue;

        const double k = 2.0 * (double) shape.damping[i];
        const double shelfBoost = (double) shape.gain[i] - 1.0;
        const Complex hA = cascadeResponse (probe / (double) shape.gA, k, shelfBoost, mixA);
        const Complex hB = cascadeResponse (probe / (double) shape.gB, k, shelfBoost, mixB);

        Complex stage;
        if (shape.skewed)
        {
            stage = ((double) shape.skewA * hA + (double) shape.skewB * hB) * (double) shape.wetGain + shape.dryGain;
        }
        else
        {
            // Same notch term n that setMirrorLanes stores in the notch lane.
            const double n = shape.notchMode ? (shelfBoost * mixA[mixLowShelf] + mixA[mixLowPass])
                                                   + (shelfBoost * mixB[mixLowShelf] + mixB[mixLowPass])
                                             : 0.0;
            stage = (hA + hB - n) * (double) shape.wetGain + shape.dryGain;
        }

        // The same weighted blend as the step, y w + (1 - w) x, taken in complex form before its
        // magnitude is multiplied in.
        product *= std::abs (w * stage + (1.0 - w));
    }

    return (float) product;
}
} // namespace kernels
