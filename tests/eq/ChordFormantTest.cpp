/*
 * Checks the "Chord" multi-peak and formant topologies in two ways. First, the fields that
 * configure leaves behind (tone coefficients, drive, peak gain, formant frequencies, gains,
 * dampings and output gain) are compared with hand-worked values. Second, the gain a sine is heard
 * at is compared with what getMagnitudeForFrequency shows. Every case configures a fresh topology,
 * so nothing carries over from one case to the next.
 */
#include "TopologyHarness.h"

#include "eq/topologies/FormantFilter.h"
#include "eq/topologies/MultiPeakFilter.h"

#include <gtest/gtest.h>

#include <memory>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::fastTan;

using namespace topology_test;

namespace
{
constexpr double rate = 96000.0;
} // namespace

//==============================================================================
TEST (MultiPeakFilter, TonesSitAtTheChordRatiosAndClampBelowNyquist)
{
    MultiPeakFilter chord;
    configure (chord, 44100.0, { 3, 1000.0f, 5.0f, 1.0f, 0.0f });
    for (int i = 0; i < MultiPeakFilter::numTones; ++i)
        EXPECT_FLOAT_EQ (chord.toneG[i], fastTan (1000.0f * MultiPeakFilter::chordRatios[i] / 44100.0f)) << i;

    // At 12 kHz the top tone would sit at 24000 Hz, above 0.48 × 44100 = 21168 Hz, so it is held
    // at 0.48 of the rate.
    configure (chord, 44100.0, { 3, 12000.0f, 5.0f, 1.0f, 0.0f });
    EXPECT_FLOAT_EQ (chord.toneG[3], fastTan ((float) (0.48 * 44100.0 / 44100.0)));
}

TEST (MultiPeakFilter, BandPassPeaksAtEveryChordTone)
{
    // Drive 1 keeps the input and output gains at unity. The display adds the
    // tones' magnitudes without their phases, so it sits a little above what
    // is heard where the tones overlap.
    MultiPeakFilter chord;
    configure (chord, rate, { 3, 1000.0f, 20.0f, 1.0f, 0.0f });

    const double tones[] = { 1000.0, 1250.0, 1500.0, 2000.0 };
    // The probes lie near the tones' geometric means, for example √(1000 × 1250) ≈ 1118 Hz, plus
    // 900 and 2200 Hz outside the ends. between[i] and between[i + 1] bracket tones[i].
    const double between[] = { 900.0, 1118.0, 1369.0, 1732.0, 2200.0 };

    for (int i = 0; i < 4; ++i)
    {
        const double atTone = measureSineGain (chord, tones[i], rate, 0.01f, 0.5);
        EXPECT_GT (atTone, 2.0 * measureSineGain (chord, between[i], rate, 0.01f, 0.5)) << tones[i];
        EXPECT_GT (atTone, 2.0 * measureSineGain (chord, between[i + 1], rate, 0.01f, 0.5)) << tones[i];
        const double shownDb = toDb (chord.getMagnitudeForFrequency ((float) tones[i], (float) rate));
        // The display adds the magnitudes, so the heard gain may fall up to 2.5 dB below it but
        // rise at most 0.2 dB above it.
        EXPECT_LE (toDb (atTone), shownDb + 0.2) << tones[i];
        EXPECT_GT (toDb (atTone), shownDb - 2.5) << tones[i];
    }
}

TEST (MultiPeakFilter, DriveAndPeakPositionAreClamped)
{
    struct Case { float drive; float position; float expectedDrive; float expectedPeakDb; };
    // Drive is held to 0.1..10. Positions 0, 5 and 12 give -24, 0 and +24 dB, and 96 stays at +24.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.1f, -24.0f }, { 10.0f, 5.0f, 10.0f, 0.0f }, { 100.0f, 12.0f, 10.0f, 24.0f },
        { 50.0f, 96.0f, 10.0f, 24.0f },
    };

    for (const auto& c : cases)
    {
        MultiPeakFilter chord;
        configure (chord, rate, { 7, 1000.0f, 1.0f, c.drive, c.position });
        EXPECT_FLOAT_EQ (chord.drive, c.expectedDrive);
        EXPECT_NEAR (toDb (chord.peakGain), c.expectedPeakDb, 1.0e-3);
    }

    // Drive 0 % leaves 0.1 as input and output gain: about -40 dB in the pass band.
    MultiPeakFilter chord;
    configure (chord, rate, { 1, 1000.0f, 0.707f, 0.0f, 12.0f });
    // Gains of 0.1 on the way in and on the way out multiply to 0.01, which is -40 dB.
    EXPECT_NEAR (toDb (measureSineGain (chord, 100.0, rate)), -40.0, 0.5);
}

//==============================================================================
TEST (FormantFilter, VowelPositionInterpolatesTheTableAndCutoffScalesIt)
{
    struct Case { float cutoff; float vowel; float expectedHz[4]; float expectedGain[4]; };
    // The cutoff scales every formant by cutoff / 1000, held to 0.1..4. So 2000 Hz doubles 700 to
    // 1400, 20000 Hz only quadruples it to 2800, and 20 Hz gives 70. Vowel 1.5 lies between two
    // table rows, and the gains ignore the cutoff.
    const Case cases[] = {
        { 1000.0f, 0.0f, { 700, 1200, 2600, 3800 }, { 1.0f, 0.8f, 0.6f, 0.4f } },
        { 1000.0f, 1.5f, { 335, 2150, 2800, 3800 }, { 1.0f, 0.85f, 0.55f, 0.35f } },
        { 1000.0f, 96.0f, { 300, 870, 2600, 3800 }, { 1.0f, 0.7f, 0.5f, 0.3f } },
        { 2000.0f, 0.0f, { 1400, 2400, 5200, 7600 }, { 1.0f, 0.8f, 0.6f, 0.4f } },
        { 20000.0f, 0.0f, { 2800, 4800, 10400, 15200 }, { 1.0f, 0.8f, 0.6f, 0.4f } },
        { 20.0f, 0.0f, { 70, 120, 260, 380 }, { 1.0f, 0.8f, 0.6f, 0.4f } },
    };

    for (const auto& c : cases)
    {
        FormantFilter formant;
        configure (formant, rate, { 1, c.cutoff, 0.707f, 10.0f, c.vowel });
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_NEAR (formant.formantHz[j], c.expectedHz[j], 0.05f) << c.cutoff << " / " << c.vowel << " formant " << j;
            EXPECT_NEAR (formant.formantGain[j], c.expectedGain[j], 1.0e-5f);
        }
    }
}

TEST (FormantFilter, BandwidthAndOutputGainLimits)
{
    struct Case { float resonance; float drive; float expectedK; float expectedGain; };
    // formantK is 1 / resonance, with resonance held at 0.01 or more, so 0 and 0.01 both give 100.
    // The output gain is ten times the drive, held to 0.1..10: a drive of 0.5 gives 5, and a drive
    // of 1 already gives 10.
    const Case cases[] = {
        { 0.01f, 10.0f, 100.0f, 10.0f }, { 0.0f, 1.0f, 100.0f, 10.0f }, { 2.0f, 0.5f, 0.5f, 5.0f },
        // At 0 % drive the output keeps the same 0.1 floor as "Chord" instead of going silent.
        { 0.707f, 0.0f, 1.0f / 0.707f, 0.1f },
    };

    for (const auto& c : cases)
    {
        FormantFilter formant;
        configure (formant, rate, { 1, 1000.0f, c.resonance, c.drive, 0.0f });
        EXPECT_NEAR (formant.formantK[0], c.expectedK, 1.0e-4f);
        EXPECT_FLOAT_EQ (formant.outputGain, c.expectedGain);
    }

    FormantFilter formant;
    configure (formant, rate, { 7, 1000.0f, 0.707f, 0.0f, 0.0f });
    EXPECT_GT (toDb (measureSineGain (formant, 700.0, rate)), -40.0);
}

TEST (FormantFilter, FirstFormantIsHeardAtItsFrequencyAsTheDisplayShows)
{
    FormantFilter formant;
    configure (formant, rate, { 1, 1000.0f, 10.0f, 10.0f, 0.0f });

    // Vowel 0 at cutoff 1000 puts the first formant at 700 Hz. There it must be heard at over
    // three times the 500 Hz gain and within 1 dB of the display.
    const double atFormant = measureSineGain (formant, 700.0, rate, 0.01f, 0.5);
    EXPECT_GT (atFormant, 3.0 * measureSineGain (formant, 500.0, rate, 0.01f, 0.5));
    EXPECT_NEAR (toDb (atFormant), toDb (formant.getMagnitudeForFrequency (700.0f, (float) rate)), 1.0);
}
