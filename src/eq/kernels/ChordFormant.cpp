/*
 * Coefficient setup, per-sample processing and display magnitudes for two banks of four filters
 * that share the BankState s1/s2 arrays. updateChord and updateFormant turn the settings into each
 * filter's g and k. processChord and processFormant then run every filter as a zero-delay
 * state-variable stage on those states and mix the four outputs. chordMagnitude and
 * formantMagnitude evaluate the same mix in closed form at one frequency. For the chord bank,
 * setChordDrive and updateChord change the targets, and glideChordDamping moves the running
 * damping runK one step at a time.
 */
#include "eq/kernels/ChordFormant.h"

#include <algorithm>
#include <cmath>

namespace kernels
{
namespace
{
// Each sample scales both chord integrator states, and the formant low-pass state, by this factor,
// so they decay towards zero once the input stops.
constexpr double leak = (double) 0.999999f;
} // namespace

void updateChord (ChordCoefficients& c, BankState& s) noexcept
{
    // A non-positive rate leaves every coefficient as it was.
    if (c.sampleRate <= 0.0)
        return;

    // Turns dB per second into a factor per sample: at 48 kHz the drive's 1000 dB/s is 1000 /
    // 48000 ≈ 0.021 dB, a factor of about 1.0024 each sample.
    c.driveRisePerSample = (float) std::pow (10.0, chordDriveRiseDbPerSecond / (20.0 * c.sampleRate));
    c.dampingStepPerSample = (float) std::pow (10.0, chordDampingDbPerSecond / (20.0 * c.sampleRate));

    const double top = 0.48 * c.sampleRate;
    // Each tone is clamped again below, because the ratio 2 can push a valid cutoff past 0.48 fs:
    // at 44.1 kHz a 15 kHz cutoff gives a 30 kHz top tone, which is held at about 21.2 kHz.
    const double f0 = clampTo ((double) c.cutoff, 20.0, top);
    c.toneK = 1.0f / clampTo (c.q, 0.1f, 20.0f);

    for (int i = 0; i < numChordTones; ++i)
        c.toneG[i] = fastTan ((float) (clampTo (f0 * chordToneRatios[i], 20.0, top) / c.sampleRate));

    // While the bank sounds, runK follows toneK only through glideChordDamping; at rest it jumps
    // to toneK here.
    if (! c.sounding)
        c.runK = c.toneK;
}

void glideChordDamping (ChordCoefficients& c, BankState& s) noexcept
{
    const float previousK = c.runK;
    c.runK = approachByRatio (c.runK, c.toneK, c.dampingStepPerSample);

    // previousK was kept so that each tone's band-pass state can be rescaled from the old damping
    // to the new one.
    for (auto& state : s.s1)
        keepBandPassEnergy (state, (double) previousK, (double) c.runK);
}

void setChordDrive (ChordCoefficients& c, float drive) noexcept
{
    c.drive = clampTo (drive, 0.1f, 10.0f);
    // While the bank sounds, a rising drive is left to processChordGliding, which multiplies
    // runDrive up towards it.
    if (! c.sounding || c.drive <= c.runDrive)
        c.runDrive = c.drive;
}

float processChord (const ChordCoefficients& c, BankState& s, int mode, float x) noexcept
{
    // runDrive is applied here before the soft clip and again on the output below.
    const double u = softClip (x * c.runDrive);
    const double k = c.runK;
    double sum = 0.0;

    for (int i = 0; i < numChordTones; ++i)
    {
        const double g = c.toneG[i];
        // Zero-delay solve: hp follows from the input and both states with no one-sample delay, bp
        // and lp are its two trapezoidal integrations, and each state advances to twice its output
        // minus the old state.
        const double hp = (u - s.s2[i] - (g + k) * s.s1[i]) / (g * (g + k) + 1.0);
        const double bp = hp * g + s.s1[i];
        const double lp = bp * g + s.s2[i];
        s.s1[i] = (2.0 * bp - s.s1[i]) * leak;
        s.s2[i] = (2.0 * lp - s.s2[i]) * leak;

        switch (mode)
        {
            case modeHighPass: sum += hp; break;
            case modeBandPass:
            // k times the band-pass has unity gain at each tone's centre, so the peak mode adds
            // peaks of height peakGain - 1 on top of the undriven x.
            case modePeak:     sum += k * bp; break;
            default:           sum += lp; break;
        }
    }

    const double y = mode == modePeak ? ((double) c.peakGain - 1.0) * sum + x : 0.25 * sum;
    const double out = y * c.runDrive;
    // A non-finite result is returned as silence.
    return std::isfinite (out) ? (float) out : 0.0f;
}

float chordMagnitude (const ChordCoefficients& c, int mode, float hz, float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double fs = rate;
    // W below is this frequency's pre-warped value over the tone's pre-warped cutoff, and l is |1
    // - W² + jWk|, the magnitude of the shared denominator.
    const double tanHz = std::tan (pi * hz / fs);
    // Works from the settings q and drive, not from the running runK and runDrive.
    const double k = 1.0 / clampTo (c.q, 0.1f, 20.0f);
    double sum = 0.0;

    for (int i = 0; i < numChordTones; ++i)
    {
        const double fc = clampTo ((double) c.cutoff * chordToneRatios[i], 20.0, 0.48 * fs);
        const double T = std::tan (pi * fc / fs);
        // Tones with a tiny pre-warped cutoff, and frequencies where the denominator vanishes, are
        // skipped instead of being divided by.
        if (T < 0.001)
            continue;

        const double W = tanHz / T;
        const double l = std::sqrt ((W * k) * (W * k) + (1.0 - W * W) * (1.0 - W * W));
        if (l < 1.0e-10)
            continue;

        switch (mode)
        {
            case modeHighPass: sum += W * W / l; break;
            case modeBandPass:
            case modePeak:     sum += W * k / l; break;
            case modeNotch:    sum += std::abs (1.0 - W * W) / l; break;
            default:           sum += 1.0 / l; break;
        }
    }

    // In peak mode with peakGain 1 this is just the drive at every frequency.
    const double result = mode == modePeak ? std::abs (((double) c.peakGain - 1.0) * sum + 1.0) * c.drive
                                           : 0.25 * sum * c.drive;
    return (float) result;
}

//==============================================================================
const float vowelFormantHz[numVowels][numFormants] {
    { 700.0f, 1200.0f, 2600.0f, 3800.0f },
    { 270.0f, 2300.0f, 3000.0f, 3800.0f },
    { 400.0f, 2000.0f, 2600.0f, 3800.0f },
    { 450.0f, 800.0f, 2600.0f, 3800.0f },
    { 300.0f, 870.0f, 2600.0f, 3800.0f },
};

const float vowelFormantGain[numVowels][numFormants] {
    { 1.0f, 0.8f, 0.6f, 0.4f },
    { 1.0f, 0.9f, 0.5f, 0.3f },
    { 1.0f, 0.8f, 0.6f, 0.4f },
    { 1.0f, 0.7f, 0.5f, 0.3f },
    { 1.0f, 0.7f, 0.5f, 0.3f },
};

void updateFormant (FormantCoefficients& c, BankState& s) noexcept
{
    constexpr float minOutputGain = 0.1f;
    constexpr float maxOutputGain = 10.0f;

    // Fractional vowels blend neighbouring rows: vowel 1.5 with cutoff 2000 (scale 2) puts the
    // first formant at (270 + 400) / 2 × 2 = 670 Hz, with gain 1.0.
    const float v = clampTo (c.vowel, 0.0f, 4.0f);
    const int e = (int) v;
    const int e1 = std::min (e + 1, numVowels - 1);
    const float frac = v - (float) e;
    const float scale = clampTo (c.cutoff / 1000.0f, 0.1f, 4.0f);
    // k = 1 / resonance, so resonance 0.707 gives k ≈ 1.41. At or below 0.01 the filters are
    // damped with k 100, and a resonance above 100 still keeps k at 0.01.
    const float k = c.resonance <= 0.01f ? 100.0f : std::max (1.0f / c.resonance, 0.01f);

    for (int j = 0; j < numFormants; ++j)
    {
        c.formantHz[j] = ((1.0f - frac) * vowelFormantHz[e][j] + frac * vowelFormantHz[e1][j]) * scale;
        c.formantGain[j] = (1.0f - frac) * vowelFormantGain[e][j] + frac * vowelFormantGain[e1][j];

        // Without a rate only the frequencies and gains are updated; g and k keep their old
        // values.
        if (c.sampleRate > 0.0)
        {
            const double f = clampTo ((double) c.formantHz[j], 20.0, 0.48 * c.sampleRate);
            c.formantG[j] = std::min (fastTan ((float) (f / c.sampleRate)), 0.97f);
            // The band-pass state is rescaled before formantK takes the new k, so the call sees
            // both the old and the new damping.
            keepBandPassEnergy (s.s1[j], (double) c.formantK[j], (double) k);
            c.formantK[j] = k;
        }
    }

    // Drive 0.5 gives 5; drive 0 gives the floor 0.1.
    c.outputGain = clampTo (c.drive * 10.0f, minOutputGain, maxOutputGain);
}

float processFormant (const FormantCoefficients& c, BankState& s, float x) noexcept
{
    const double in = x;
    double y = 0.0;

    for (int j = 0; j < numFormants; ++j)
    {
        const double g = c.formantG[j], k = c.formantK[j];
        const double hp = (in - s.s2[j] - (g + k) * s.s1[j]) / ((g + k) * g + 1.0);
        const double bp = hp * g + s.s1[j];
        const double lp = bp * g + s.s2[j];
        // Unlike the chord bank, s1 here is not leaked; only s2 is.
        s.s1[j] = 2.0 * bp - s.s1[j];
        s.s2[j] = (2.0 * lp - s.s2[j]) * leak;

        // A non-finite state restarts that formant from zero, so it does not carry into later
        // samples.
        if (! std::isfinite (s.s1[j])) s.s1[j] = 0.0;
        if (! std::isfinite (s.s2[j])) s.s2[j] = 0.0;

        const double term = k * (double) c.formantGain[j] * bp;
        // Formants 0 and 2 add and formants 1 and 3 subtract.
        y += (j % 2 == 0) ? term : -term;
    }

    y *= (double) c.outputGain * 0.25;
    return std::isfinite (y) ? (float) y : 0.0f;
}

float formantMagnitude (const FormantCoefficients& c, float hz, float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const double fs = rate;
    const double tanHz = std::tan (pi * hz / fs);
    double sum = 0.0;

    for (int j = 0; j < numFormants; ++j)
    {
        const double fc = clampTo ((double) c.formantHz[j], 20.0, 0.48 * fs);
        const double T = std::tan (pi * fc / fs);
        if (T < 0.001)
            continue;

        const double W = tanHz / T;
        const double k = c.formantK[j];
        const double l = std::sqrt ((1.0 - W * W) * (1.0 - W * W) + (W * k) * (W * k));
        if (l < 1.0e-10)
            continue;

        const double term = (W * k / l) * c.formantGain[j];
        // The same signed sum as processFormant, but taken over magnitudes and folded to its
        // absolute value at the end.
        sum += (j % 2 == 0) ? term : -term;
    }

    return (float) (std::abs (sum) * c.outputGain * 0.25);
}
} // namespace kernels
