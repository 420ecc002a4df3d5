/*
 * Checks MorphFilter and MetamorphFilter mode weights along the morph, MirrorSVF and SkewedMirror
 * mirror frequency and output gains, and that each cascade's reported magnitude curve matches its
 * measured impulse spectrum. The Open* wrappers use using-declarations to make protected state
 * readable, and expectMix compares leading modeMix weights. Every instance is set up through the
 * harness configure, and the curve check relies on impulseMagnitudes and logSpacedBins. The last
 * tests check that settings passed without forcing are already in effect for queries and the next
 * sample. They also check that paired mirror channels with diverging settings keep their own
 * coefficients.
 */
#include "TopologyHarness.h"

#include "eq/topologies/MetamorphFilter.h"
#include "eq/topologies/MirrorSVF.h"
#include "eq/topologies/MorphFilter.h"
#include "eq/topologies/SkewedMirror.h"
#include "shared/SharedHeader.h"

#include <gtest/gtest.h>

#include <cmath>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::mixHighPass;
using kernels::mixLowPass;
using kernels::softClip;

using namespace topology_test;

namespace
{
// Exposes the per-stage resonance array so its derived damping can be read.
struct OpenMorph : MorphFilter
{
    using MorphFilter::stageR;
};

// Works for either mirror class, exposing the same derived gains and skews.
template <typename Base>
struct OpenMirror : Base
{
    using Base::wetGain;
    using Base::skewA;
    using Base::skewB;
    using Base::boost;
};

// Compares modeMix weights in order, from index 0, for as many values as are given.
void expectMix (const FilterTopology& t, std::initializer_list<double> expected, const char* what)
{
    int i = 0;
    for (double value : expected)
    {
        EXPECT_NEAR (t.modeMix[i], value, 1e-4) << what << ", weight " << i;
        ++i;
    }
}

/** Heard response (impulse, FFT) against the curve up to a quarter of the rate,
    where the curve's tangent approximation is exact to a few 1e-4. */
void expectCurveMatchesSound (FilterTopology& t, double rate, const std::string& what)
{
    // 2^15 = 32768 points, so at 48 kHz bins are about 1.46 Hz apart.
    constexpr int fftOrder = 15;
    // The impulse has amplitude 0.01 and the harness divides it back out, so magnitudes are plain
    // linear gains.
    const auto measured = impulseMagnitudes (t, fftOrder, 0.01f);
    for (int bin : logSpacedBins (20.0, 0.25 * rate, 50, rate, 1 << fftOrder))
    {
        const double hz = bin * rate / (1 << fftOrder);
        const double shown = toDb (t.getMagnitudeForFrequency ((float) hz, (float) rate));
        // Bins below -40 dB are skipped, where a small absolute error would exceed a 0.1 dB
        // tolerance.
        if (shown < -40.0)
            continue;
        ASSERT_NEAR (toDb (measured[(size_t) bin]), shown, 0.1) << what << " at " << hz << " Hz";
    }
}
} // namespace

TEST (MorphLaw, WeightsAlongTheMorph)
{
    MorphFilter f;
    const struct { int mode; float morph; std::initializer_list<double> mix; } rows[] = {
        // dry, low-pass, band-pass, high-pass, low shelf, peak, high shelf
        { 9, 0.0f, { 0, 1, 0, 0, 0, 0, 0 } },    { 9, 50.0f, { 0, 0.5, 1, 0.5, 0, 0, 0 } }, { 9, 100.0f, { 0, 0, 0, 1, 0, 0, 0 } },
        { 10, 0.0f, { 0, 0, 0, 1, 0, 0, 0 } },   { 10, 50.0f, { 0, 1, 0, 1, 0, 0, 0 } },    { 10, 100.0f, { 0, 1, 0, 0, 0, 0, 0 } },
        { 11, 25.0f, { 1, 0, 0, 0, 0.5, 0.5, 0 } }, { 11, 75.0f, { 1, 0, 0, 0, 0, 0.5, 0.5 } }, { 4, 30.0f, { 0, 1, 0, 1, 0, 0, 0 } },
        { 8, 30.0f, { 0, 1, 0, 0, 0, 0, 0 } },
    };
    for (const auto& row : rows)
    {
        // The morph goes in as the third value, with the fourth fixed at 24.
        configure (f, 48000.0, { row.mode, 1000.0f, 0.707f, row.morph, 24.0f });
        expectMix (f, row.mix, ("mode " + std::to_string (row.mode) + " morph " + std::to_string (row.morph)).c_str());
    }
}

TEST (MorphLaw, MetamorphFollowsItsCutoff)
{
    // The morph is held at 0 up to 100 Hz and at 1 from 5 kHz up, and crosses about 0.5 near 800
    // Hz.
    EXPECT_EQ (MetamorphFilter::morphForCutoff (20.0f), 0.0f);
    EXPECT_EQ (MetamorphFilter::morphForCutoff (100.0f), 0.0f);
    EXPECT_NEAR (MetamorphFilter::morphForCutoff (800.0f), 0.5f, 0.02f);
    EXPECT_EQ (MetamorphFilter::morphForCutoff (5000.0f), 1.0f);
    EXPECT_EQ (MetamorphFilter::morphForCutoff (20000.0f), 1.0f);
    EXPECT_NEAR (MetamorphFilter::getMelTable()[255], 1.0f, 1e-6f);
    EXPECT_EQ (MetamorphFilter::getMelTable()[0], 0.0f);

    MetamorphFilter f;
    configure (f, 48000.0, { 9, 20.0f, 0.707f, 0.0f, 24.0f });
    expectMix (f, { 0, 1, 0, 0, 0, 0, 0 }, "mode 9 at 20 Hz");
    configure (f, 48000.0, { 9, 20000.0f, 0.707f, 0.0f, 24.0f });
    expectMix (f, { 0, 0, 0, 1, 0, 0, 0 }, "mode 9 at 20 kHz");

    // Find the cutoff of morph 0.5: a notch in mode 10.
    float half = 800.0f;
    // Searches 600..1000 Hz in 0.5 Hz steps for the cutoff whose morph is nearest 0.5, starting
    // from 800.
    for (float hz = 600.0f; hz < 1000.0f; hz += 0.5f)
        if (std::abs (MetamorphFilter::morphForCutoff (hz) - 0.5f) < std::abs (MetamorphFilter::morphForCutoff (half) - 0.5f))
            half = hz;
    // At morph 0.5, mode 10 weights low- and high-pass both at 1, matching the MorphFilter row for
    // mode 10 at 50.
    configure (f, 48000.0, { 10, half, 0.707f, 0.0f, 24.0f });
    EXPECT_NEAR (f.modeMix[mixLowPass], 1.0, 1e-3);
    EXPECT_NEAR (f.modeMix[mixHighPass], 1.0, 1e-3);
}

TEST (MorphLaw, GainModesReadTheThirdValueAsResonance)
{
    OpenMorph f;
    // Pairs of morph value and expected damping: 0 gives 0.707, 1 gives 0.307, and from about
    // 1.0175 up it is held at 0.3.
    const std::pair<float, float> rows[] = { { 0.0f, 0.707f }, { 1.0f, 0.307f }, { 1.0175f, 0.3f }, { 50.0f, 0.3f } };
    for (auto [morph, damping] : rows)
    {
        // In gain mode 7 the second value (6) is the boost, and the third value sets stage
        // resonance.
        configure (f, 48000.0, { 7, 1000.0f, 6.0f, morph, 24.0f });
        EXPECT_NEAR (f.stageR[0], damping, 1e-4f) << morph;
    }
}

TEST (MorphLaw, MetamorphDriveStage)
{
    // Drive 100 %: softClip(4x) / softClip(4) in full, seen at DC through a low-pass.
    MetamorphFilter driven, clean;
    configure (driven, 48000.0, { 1, 1000.0f, 0.707f, 100.0f, 12.0f });
    configure (clean, 48000.0, { 1, 1000.0f, 0.707f, 0.0f, 12.0f });
    float yDriven = 0.0f, yClean = 0.0f;
    // 20000 samples (about 0.42 s at 48 kHz) let the 1 kHz low-pass settle to its DC value.
    for (int n = 0; n < 20000; ++n)
    {
        yDriven = driven.processSample (0.25f);
        yClean = clean.processSample (0.25f);
    }
    // An input of 0.25 at 4x drive enters softClip at 1, and the result is scaled by 1 / softClip
    // (4).
    EXPECT_NEAR (yDriven, softClip (1.0f) / softClip (4.0f), 2e-3f);
    EXPECT_NEAR (yClean, 0.25f, 1e-3f); // drive 0 % skips the stage
}

TEST (MorphCurves, MatchTheSoundOfTheMorphingCascades)
{
    const Settings rows[] = {
        { 1, 1000.0f, 2.0f, 0.0f, 24.0f }, { 2, 3000.0f, 0.707f, 0.0f, 48.0f }, { 3, 1000.0f, 1.0f, 0.0f, 36.0f },
        { 9, 2000.0f, 0.707f, 50.0f, 24.0f }, { 5, 500.0f, 9.0f, 0.0f, 24.0f }, { 7, 1000.0f, 12.0f, 0.0f, 12.0f },
        { 7, 2000.0f, -12.0f, 40.0f, 12.0f },
    };
    for (const auto& s : rows)
    {
        MorphFilter morph;
        configure (morph, 48000.0, s);
        expectCurveMatchesSound (morph, 48000.0, "MorphFilter " + describe (s, 48000.0));

        // The peak of the cutoff-following cascade uses its plain band-pass
        // output; its curve shows that peak, not a k-scaled one.
        // Outside the gain modes its third value is a drive, which the curve
        // leaves out: compare it undriven.
        auto undriven = s;
        // Gain modes read the third value as resonance and keep it. Elsewhere it is zeroed.
        if (! FilterTopology::isGainMode (s.mode))
            undriven.value3 = 0.0f;
        MetamorphFilter metamorph;
        configure (metamorph, 48000.0, undriven);
        expectCurveMatchesSound (metamorph, 48000.0, "MetamorphFilter " + describe (undriven, 48000.0));
    }
}

//==============================================================================
TEST (MirrorCascades, MirrorPointAndClampedMirrors)
{
    const double rate = 48000.0;
    // The mirror point is the Mel midpoint between 20 Hz and 0.49 of the rate, mapped back to Hz.
    // At centre 50, a cutoff there mirrors onto itself.
    const float lo = convertSpectrumNormalized_Mel (20.0f, 20000.0f, 20.0f);
    const float hi = convertSpectrumNormalized_Mel (20.0f, 20000.0f, 0.49f * (float) rate);
    const float mirrorPoint = convertSpectrumFullRange_Mel (20.0f, 20000.0f, 0.5f * (hi - lo) + lo);

    MirrorSVF f;
    configure (f, rate, { 1, mirrorPoint, 0.707f, 50.0f, 24.0f });
    EXPECT_NEAR (f.getMirroredFrequency(), mirrorPoint, mirrorPoint * 1e-3f);

    // Centre 75 from 20 Hz lands at 20 kHz, and centre 25 from 20 kHz lands at 20 Hz.
    configure (f, rate, { 1, 20.0f, 0.707f, 75.0f, 24.0f });
    EXPECT_NEAR (f.getMirroredFrequency(), 20000.0f, 1.0f);
    configure (f, rate, { 1, 20000.0f, 0.707f, 25.0f, 24.0f });
    EXPECT_NEAR (f.getMirroredFrequency(), 20.0f, 0.01f);
}

TEST (MirrorCascades, OutputGains)
{
    OpenMirror<MirrorSVF> f;
    configure (f, 48000.0, { 4, 1000.0f, 10.0f, 50.0f, 24.0f });
    // Mode 4 with a second value of 10 gives a wet gain of 1 - 10^-1.2. Gain mode 7 with 6 gives
    // 0.5 within 1/400.
    EXPECT_NEAR (f.wetGain, 1.0f - std::pow (10.0f, -1.2f), 1e-5f);
    configure (f, 48000.0, { 7, 1000.0f, 6.0f, 50.0f, 24.0f });
    EXPECT_NEAR (f.wetGain, 0.5f, 1.0f / 400.0f);

    OpenMirror<SkewedMirror> s;
    configure (s, 48000.0, { 1, 20.0f, 0.707f, 50.0f, 24.0f });
    // skewA reaches 1 at the lowest cutoff and skewB reaches 1 at 0.49 of the rate.
    EXPECT_NEAR (s.skewA, 1.0f, 1e-6f);
    configure (s, 48000.0, { 1, 0.49f * 48000.0f, 0.707f, 50.0f, 24.0f });
    EXPECT_NEAR (s.skewB, 1.0f, 1e-6f);

    // The skewed boost is read on a 0.1..10 scale and held to +-24 dB.
    const std::pair<float, float> boosts[] = { { 5.05f, 0.0f }, { 10.0f, 24.0f }, { 0.1f, -24.0f }, { 0.0f, -24.0f }, { 24.0f, 24.0f } };
    for (auto [value, db] : boosts)
    {
        configure (s, 48000.0, { 5, 1000.0f, value, 50.0f, 24.0f });
        EXPECT_NEAR (s.boost, db, 1e-4f) << value;
    }
}

TEST (MirrorCascades, CurvesMatchTheSound)
{
    const Settings rows[] = {
        { 1, 300.0f, 0.707f, 50.0f, 24.0f }, { 2, 500.0f, 2.0f, 40.0f, 12.0f }, { 3, 1000.0f, 1.0f, 50.0f, 18.0f },
        { 4, 700.0f, 3.0f, 60.0f, 24.0f },   { 5, 400.0f, 6.0f, 50.0f, 24.0f }, { 7, 1000.0f, 9.0f, 50.0f, 48.0f },
        { 11, 2000.0f, -6.0f, 30.0f, 36.0f },
    };
    for (const auto& s : rows)
    {
        MirrorSVF mirror;
        configure (mirror, 48000.0, s);
        expectCurveMatchesSound (mirror, 48000.0, "MirrorSVF " + describe (s, 48000.0));

        SkewedMirror skewed;
        configure (skewed, 48000.0, s);
        expectCurveMatchesSound (skewed, 48000.0, "SkewedMirror " + describe (s, 48000.0));
    }
}

TEST (MirrorCascades, SettingsTakeEffectBeforeTheNextSampleAndInEveryQuery)
{
    // Settings passed without forcing are derived when the next sample is
    // filtered; every query in between already answers for them.
    const Settings first { 1, 800.0f, 2.0f, 40.0f, 36.0f }, second { 1, 2500.0f, 6.0f, 65.0f, 60.0f };
    for (int skewed = 0; skewed < 2; ++skewed)
    {
        std::unique_ptr<MirrorSVF> deferred, forced;
        deferred = skewed ? std::make_unique<SkewedMirror>() : std::make_unique<MirrorSVF>();
        forced = skewed ? std::make_unique<SkewedMirror>() : std::make_unique<MirrorSVF>();
        configure (*deferred, 48000.0, first);
        configure (*forced, 48000.0, first);

        // deferred gets the new settings unforced; forced gets an update forced just before the
        // same settings.
        deferred->setParameters (second.cutoff, second.value2, second.value3, second.value4);
        forced->forceParameterUpdate();
        forced->setParameters (second.cutoff, second.value2, second.value3, second.value4);

        // Before any sample is filtered, the mirror frequency and curve must already equal the
        // forced instance's exactly.
        EXPECT_EQ (deferred->getMirroredFrequency(), forced->getMirroredFrequency()) << skewed;
        for (float hz : { 50.0f, 800.0f, 2500.0f, 12000.0f })
            EXPECT_EQ (deferred->getMagnitudeForFrequency (hz, 48000.0f), forced->getMagnitudeForFrequency (hz, 48000.0f))
                << skewed << ", " << hz << " Hz";

        // An impulse and then 63 zeros must give identical outputs sample by sample.
        for (int n = 0; n < 64; ++n)
        {
            const float x = n == 0 ? 1.0f : 0.0f;
            ASSERT_EQ (deferred->processSample (x), forced->processSample (x)) << skewed << ", sample " << n;
        }
    }
}

TEST (MirrorCascades, PairedChannelsWithDifferentSettingsKeepTheirOwn)
{
    // The second channel only runs on the first one's coefficients while its
    // settings are bit for bit the same; here they agree for a stretch, then
    // the centre, then the cutoff, then the mode differ.
    for (int skewed = 0; skewed < 2; ++skewed)
    {
        // Builds either class behind a MirrorSVF pointer, so one loop tests both.
        auto make = [skewed]() -> std::unique_ptr<MirrorSVF>
        { return skewed ? std::make_unique<SkewedMirror>() : std::make_unique<MirrorSVF>(); };
        auto left = make(), right = make(), singleLeft = make(), singleRight = make();
        for (auto* t : { left.get(), right.get(), singleLeft.get(), singleRight.get() })
            configure (*t, 48000.0, { 1, 600.0f, 3.0f, 50.0f, 48.0f });

        juce::Random random (21);
        for (int n = 0; n < 1200; ++n)
        {
            if (n == 900)
                for (auto* t : { right.get(), singleRight.get() })
                    t->setFilterMode (5);

            // The left cutoff climbs 1 Hz per sample. The right agrees with the left until its
            // centre changes at sample 300, its cutoff at 600 and its mode at 900.
            const float cutoff = 600.0f + (float) n;
            const float rightCutoff = n < 600 ? cutoff : cutoff * 1.5f;
            const float rightCentre = n < 300 ? 50.0f : 60.0f;
            for (auto* t : { left.get(), singleLeft.get() })
                t->setParameters (cutoff, 3.0f, 50.0f, 48.0f);
            for (auto* t : { right.get(), singleRight.get() })
                t->setParameters (rightCutoff, 3.0f, rightCentre, 48.0f);

            float l = random.nextFloat() * 2.0f - 1.0f, r = random.nextFloat() * 2.0f - 1.0f;
            const float expectedLeft = singleLeft->processSample (l);
            const float expectedRight = singleRight->processSample (r);
            // left drives right as its partner, and each must match its own independently run
            // twin.
            left->processSamplePair (*right, l, r);
            ASSERT_EQ (l, expectedLeft) << skewed << ", sample " << n;
            ASSERT_EQ (r, expectedRight) << skewed << ", sample " << n;
        }
    }
}
