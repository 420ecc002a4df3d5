#pragma once

#include "eq/kernels/SvfCascade.h"

/** The banks of four parallel state-variable filters:

    - chord: the filters at the cutoff times 1, 1.25, 1.5 and 2 share one Q;
      their outputs are averaged, or in mode 7 their band-passes form a chord
      of peaks added to the input; the drive is input and output gain;
    - formant: four band-passes at a vowel's formants, summed with alternating
      signs and per-formant gains.

    When the damping of a filter rises it keeps its band-pass energy, so that
    the k-scaled band-pass outputs carry on instead of jumping.

    Method: parallel resonator banks (formant synthesis by parallel
    band-passes), each filter a Zavalishin TPT/ZDF state-variable stage with
    pre-warped cutoff. */
namespace kernels
{
constexpr int numChordTones = 4;
inline constexpr float chordToneRatios[numChordTones] { 1.0f, 1.25f, 1.5f, 2.0f };

/** Chord settings and coefficients, with the names of the design. */
struct ChordCoefficients
{
    double sampleRate = 44100.0;
    float toneG[numChordTones] {};
    float toneK = 0.0f;             ///< Damping 1 / Q, shared by the tones.
    float cutoff = 1000.0f;
    float q = 0.707f;
    float drive = 1.0f;
    float peakGain = 1.0f;

    // The drive and damping the bank runs on. While the bank sounds they
    // glide (see below); at rest (after a reset, before the first sample)
    // they take the settings at once.
    float runDrive = 1.0f;
    float runK = 0.0f;
    float driveRisePerSample = 1.0f; ///< the most runDrive grows by in a sample (factor)
    float dampingStepPerSample = 1.0f; ///< the most runK moves by in a sample (factor)
    bool sounding = false;           ///< a sample ran since the last reset
};

/** The chord bank's glides. The drive is input and output gain, +40 dB each
    within the first tenth of the drive range, and the damping k = 1 / Q
    moves over 46 dB in the last twentieth of a linear Q ramp from 20 down
    to 0.1 (widening the k-scaled band-passes, and so the noise they pass, by
    23 dB): the band's own ramps would move the bank from quiet to loud
    within a millisecond, faster than a limiter without look-ahead follows.
    So while it sounds,
    - a rising drive is followed at 1 dB per millisecond (its whole range in
      about the band's 50 ms drive ramp, evenly in dB; input and output gain
      together 2 dB per millisecond); a falling one at once;
    - the damping moves 10 dB per millisecond either way (the whole Q range
      within about the band's 5 ms resonance ramp, evenly in dB). */
constexpr double chordDriveRiseDbPerSecond = 1000.0;
constexpr double chordDampingDbPerSecond = 10000.0;

struct BankState
{
    double s1[4] {}, s2[4] {};
};

/** Tone coefficients for the cutoff and Q (k = 1 / Q, Q clamped 0.1..20),
    the glide steps for the rate, and the running damping at rest. */
void updateChord (ChordCoefficients& c, BankState& s) noexcept;

/** Sets the drive (clamped 0.1..10) and the running drive: at rest or
    falling at once, rising on the next samples. */
void setChordDrive (ChordCoefficients& c, float drive) noexcept;

/** One sample through the bank, on the running drive. */
float processChord (const ChordCoefficients& c, BankState& s, int mode, float x) noexcept;

/** Moves the running damping one sample's step towards toneK (a tone whose
    damping rises keeps its band-pass energy). */
void glideChordDamping (ChordCoefficients& c, BankState& s) noexcept;

/** processChord after this sample's glide steps; marks the bank as sounding. */
static KERNEL_INLINE float processChordGliding (ChordCoefficients& c, BankState& s, int mode, float x) noexcept
{
    if (c.runDrive < c.drive)
        c.runDrive = std::min (c.drive, c.runDrive * c.driveRisePerSample);
    if (c.runK != c.toneK)
        glideChordDamping (c, s);

    c.sounding = true;
    return processChord (c, s, mode, x);
}

float chordMagnitude (const ChordCoefficients& c, int mode, float hz, float rate) noexcept;

//==============================================================================
constexpr int numFormants = 4;
constexpr int numVowels = 5;
extern const float vowelFormantHz[numVowels][numFormants];
extern const float vowelFormantGain[numVowels][numFormants];

/** Formant settings and coefficients, with the names of the design. */
struct FormantCoefficients
{
    double sampleRate = 44100.0;
    float formantG[numFormants] {};
    float formantK[numFormants] {};
    float formantHz[numFormants] { 700.0f, 1200.0f, 2600.0f, 3800.0f };
    float formantGain[numFormants] { 1.0f, 0.8f, 0.6f, 0.4f };
    float cutoff = 1.0f;
    float resonance = 0.707f;
    float drive = 1.0f;
    float vowel = 0.0f;
    float outputGain = 1.0f;
};

/** The vowel's formants scaled by the cutoff, their coefficients and the
    output gain (drive x 10, limited to 0.1..10: the floor keeps a band that
    was switched here with its drive at 0 % audible). */
void updateFormant (FormantCoefficients& c, BankState& s) noexcept;

float processFormant (const FormantCoefficients& c, BankState& s, float x) noexcept;

float formantMagnitude (const FormantCoefficients& c, float hz, float rate) noexcept;
} // namespace kernels
