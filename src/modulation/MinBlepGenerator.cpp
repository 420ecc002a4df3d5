#include "modulation/MinBlepGenerator.h"

#include <cmath>
#include <complex>

namespace
{
using Complex = std::complex<double>;

// Direct (non power-of-two) discrete Fourier transform. The master has only
// 161 points and is built once per process, so N^2 is cheap enough.
std::vector<Complex> dft (const std::vector<Complex>& in, bool inverse)
{
    const auto n = in.size();
    std::vector<Complex> out (n);
    const double sign = inverse ? 1.0 : -1.0;

    for (size_t k = 0; k < n; ++k)
    {
        Complex sum {};
        for (size_t i = 0; i < n; ++i)
        {
            // Reduce k * i first so the angle stays small and exact.
            const auto phase = sign * 2.0 * juce::MathConstants<double>::pi
                               * (double) ((k * i) % n) / (double) n;
            sum += in[i] * Complex (std::cos (phase), std::sin (phase));
        }
        out[k] = inverse ? sum / (double) n : sum;
    }
    return out;
}

std::vector<float> buildMasterResidual (int zeroCrossings, float oversampling)
{
    const int n = zeroCrossings * 2 * (int) oversampling + 1;
    const double z = zeroCrossings;
    const double pi = juce::MathConstants<double>::pi;

    // 1-2: Blackman-windowed sinc over -0.9 z .. +0.9 z.
    std::vector<Complex> s ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double x = -0.9 * z + (double) i / (double) (n - 1) * 1.8 * z;
        const double px = pi * x;
        double v = (x == 0.0) ? 1.0 : std::sin (px) / px;
        v *= 0.42 - 0.5 * std::cos (2.0 * pi * i / (n - 1)) + 0.08 * std::cos (4.0 * pi * i / (n - 1));
        s[(size_t) i] = v;
    }

    // 3: real cepstrum. The magnitude is floored so that a bin that happens to
    // be exactly zero cannot turn the whole residual into NaN through log(0).
    auto spectrum = dft (s, false);
    for (auto& bin : spectrum)
        bin = Complex (std::log (std::max (std::abs (bin), 1.0e-30)), 0.0);
    const auto cepstrum = dft (spectrum, true);

    // 4: fold into a causal cepstrum and rebuild a minimum-phase impulse.
    std::vector<Complex> folded ((size_t) n, Complex {});
    folded[0] = cepstrum[0].real();
    for (int i = 1; i < n / 2; ++i)
        folded[(size_t) i] = 2.0 * cepstrum[(size_t) i].real();
    if (n % 2 == 0)
        folded[(size_t) (n / 2)] = cepstrum[(size_t) (n / 2)].real();

    auto minPhase = dft (folded, false);
    for (auto& bin : minPhase)
        bin = std::exp (bin.real()) * Complex (std::cos (bin.imag()), std::sin (bin.imag()));
    const auto impulse = dft (minPhase, true);

    // 5: integrate into a step that ends at 1.
    std::vector<double> step ((size_t) n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sum += impulse[(size_t) i].real();
        step[(size_t) i] = sum;
    }
    const double end = step.back();
    for (auto& v : step)
        v /= end;

    // 6: residual = 1 + m0 - m_i, exactly 1 at the start.
    std::vector<float> residual ((size_t) n);
    for (int i = 0; i < n; ++i)
        residual[(size_t) i] = (float) (1.0 + step[0] - step[(size_t) i]);
    residual[0] = 1.0f;
    return residual;
}
} // namespace

const std::vector<float>& MinBlepGenerator::getMasterResidual()
{
    // Thread-safe static initialisation: the master is built exactly once.
    static const std::vector<float> master = buildMasterResidual (10, 8.0f);
    return master;
}

MinBlepGenerator::MinBlepGenerator()
{
    const auto& master = getMasterResidual();
    result.setSize (1, (int) master.size());
    result.copyFrom (0, 0, master.data(), (int) master.size());
}

void MinBlepGenerator::setCutoff (float proportion)
{
    cutoff = juce::jlimit (0.001f, 1.0f, proportion);

    const auto& master = getMasterResidual();
    const int masterLength = (int) master.size();
    const int length = juce::jmax (1, (int) ((float) masterLength / (cutoff * 0.5f * oversampling)));

    result.setSize (1, length, false, false, false);
    auto* out = result.getWritePointer (0);
    const double stepPerSample = (double) masterLength / (double) length;

    for (int i = 0; i < length; ++i)
    {
        const double pos = i * stepPerSample;
        const int lower = juce::jmin ((int) pos, masterLength - 1);
        const int upper = juce::jmin (lower + 1, masterLength - 1);
        const double frac = pos - lower;
        out[i] = (float) (master[(size_t) lower] + (master[(size_t) upper] - master[(size_t) lower]) * frac);
    }
}
