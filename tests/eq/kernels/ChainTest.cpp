// The vectorised chain against the serial kernels, for every chain family on
// every instruction-set path this processor supports.
#include "eq/kernels/Chain.h"
#include "eq/kernels/Families.h"
#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kernels;
using namespace kernels_test;

namespace
{
// Every coefficient builder below prepares its family at 96 kHz.
constexpr double rate = 96000.0;

/** Random band settings the way the EQ delivers them. */
struct Draw
{
    // Each band's Draw gets its own generator, seeded alike for both channels.
    std::mt19937& random;
    int channel = 0; ///< both channels of a band draw the same settings

    float unit() { return std::uniform_real_distribution<float> (0.0f, 1.0f) (random); }
    int mode()
    {
        // Mode 8 is never drawn; the remaining ten modes are equally likely.
        const int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
        return modes[random() % 10];
    }
    // Log-uniform from 20 Hz to 20 kHz.
    float cutoff() { return 20.0f * std::pow (1000.0f, unit()); }
    // 12..96 dB/oct, which the builders divide by 12 into an order of 1..8.
    float slope() { return 12.0f + 84.0f * unit(); }
};

template <typename T>
using Lane = std::vector<T>;

// Copies a fixed coefficient array into a lane vector.
template <typename T, int N>
Lane<T> laneOf (const T (&values)[N]) { return Lane<T> (values, values + N); }

//==============================================================================
// One band of each family as lanes, built with the kernels' own coefficient
// functions from random settings.

std::vector<Lane<float>> cleanBand (Draw& d)
{
    // Runs the clean family's setup in order: prepare, mode mix, slope, order, damping, then stage
    // coefficients from the cutoff. It is the only builder that passes the channel index.
    CleanCascade c;
    CascadeState<float> s;
    prepareCleanCascade (c, rate);
    const int mode = d.mode();
    double mix[numModeMixWeights];
    fillStandardModeMix (mode, mix);
    c.cutoff = d.cutoff();
    // Gain modes draw a boost of -24..+24 dB for value2; other modes draw a resonance of 0.1..5.1.
    const float value2 = isGainMode (mode) ? -24.0f + 48.0f * d.unit() : 0.1f + 5.0f * d.unit();
    c.resonance = value2;
    c.spread = d.unit();
    applyCascadeSlope (mode, d.slope() / 12.0f, value2, c.boost, c.peakQ, c.order);
    updateCleanOrder (c, s, mix, (float) d.channel);
    updateCleanDamping (c, s, mode);
    setCleanStageCoefficients (c, s, cleanCutoffCoefficient (c), (float) mix[mixDry]);

    std::vector<Lane<float>> lanes;
    // Only the stages the order made active become lanes, so band sizes vary with the drawn slope.
    for (int i = 0; i < c.activeStages; ++i)
        lanes.push_back (laneOf (c.lane[i]));
    return lanes;
}

std::vector<Lane<double>> metamorphBand (Draw& d)
{
    MetamorphCascade c;
    CascadeState<double> s;
    prepareMetamorph (c, rate);
    const int mode = d.mode();
    c.cutoff = d.cutoff();
    c.morph = d.unit();
    c.order = d.slope() / 12.0f;
    c.resonance = 10.0f * d.unit();
    c.gainValue = isGainMode (mode) ? -24.0f + 48.0f * d.unit() : 0.0f;
    // Gain modes get no drive.
    c.driveAmount = isGainMode (mode) ? 0.0f : d.unit();
    c.driveGain = c.driveAmount * 3.0f + 1.0f;
    // driveNorm rescales the output so that softClip(driveGain) maps to 1.
    c.driveNorm = 1.0f / softClip (c.driveGain);
    double mix[numModeMixWeights];
    computeMorphWeights (mode, c.morph, mix);
    updateMetamorphOrder (c, s);
    updateMetamorphDamping (c, s, mode);
    // Every stage gets the same g.
    for (auto& g : c.stageG)
        g = fastTan (c.cutoff / (float) rate);
    setMetamorphCoefficients (c, mix);

    std::vector<Lane<double>> lanes;
    for (int i = 0; i < c.activeStages; ++i)
        lanes.push_back (laneOf (c.lane[i]));
    return lanes;
}

std::vector<Lane<double>> analogBand (Draw& d)
{
    AnalogCascade c;
    CascadeState<double> s;
    c.sampleRate = rate;
    buildButterworthQ (c.butterworthQ);
    // Each stage's detune factor lies within 1.5 % of 1.
    for (auto& factor : c.detune)
        factor = 1.0f + 0.015f * (2.0f * d.unit() - 1.0f);
    // Modes above 7 are folded to 7 for this family.
    const int mode = std::min (d.mode(), 7);
    double mix[numModeMixWeights];
    fillStandardModeMix (mode, mix);
    c.cutoff = d.cutoff();
    const float value2 = isGainMode (mode) ? -24.0f + 48.0f * d.unit() : 10.0f * d.unit();
    c.resonance = value2;
    c.driveGain = 1.0 + 10.0 * d.unit();
    c.inverseDrive = 1.0 / c.driveGain;
    applyCascadeSlope (mode, d.slope() / 12.0f, value2, c.boost, c.peakQ, c.order);
    updateAnalogOrder (c, s, mode);
    updateAnalogCoefficients (c, s, mode, mix, true);

    std::vector<Lane<double>> lanes;
    for (int i = 0; i < c.activeStages; ++i)
        lanes.push_back (laneOf (c.lane[i]));
    return lanes;
}

std::vector<Lane<double>> warmBand (Draw& d)
{
    WarmCascade c;
    WarmState s;
    c.sampleRate = rate;
    c.inverseSampleRate = (float) (1.0 / rate);
    c.maxCutoff = (float) (0.49 * rate);
    buildButterworthQ (c.butterworthQ);
    const int mode = std::min (d.mode(), 7);
    double mix[numModeMixWeights];
    fillStandardModeMix (mode, mix);
    c.cutoff = d.cutoff();
    const float value2 = isGainMode (mode) ? -24.0f + 48.0f * d.unit() : 10.0f * d.unit();
    c.resonance = value2;
    applyCascadeSlope (mode, d.slope() / 12.0f, value2, c.boost, c.peakQ, c.order);
    updateWarmOrder (c, s);
    // The drive is scaled by the inverse active stage count, so it is set after updateWarmOrder.
    c.driveGain = 1.0 + 10.0 * d.unit() * c.inverseActiveStages;
    c.inverseDrive = 1.0 / c.driveGain;
    c.saturationBias = c.driveGain * 0.5;
    c.biasOffset = (double) softClip ((float) c.saturationBias);
    updateWarmDamping (c, s, mode);
    setWarmCoefficients (c, fastTan (c.cutoff / (float) rate), mix);

    std::vector<Lane<double>> lanes;
    for (int i = 0; i < c.activeStages; ++i)
        lanes.push_back (laneOf (c.lane[i]));
    return lanes;
}

std::vector<Lane<double>> oberheimBand (Draw& d)
{
    OberheimCascade c;
    CascadeState<double> s;
    c.sampleRate = rate;
    const int mode = d.mode();
    double mix[numModeMixWeights];
    fillOberheimModeMix (mode, mix);
    c.cutoff = d.cutoff();
    c.q = c.boost = 10.0f * d.unit();
    c.gainFactor = 1.0f + 9.0f * d.unit();
    // The order is at least 1.
    c.order = std::max (1.0f, d.slope() / 12.0f);
    updateOberheimCoefficients (c, s, mix);

    std::vector<Lane<double>> lanes;
    for (int i = 0; i < c.activeStages; ++i)
        lanes.push_back (laneOf (c.lane[i]));
    return lanes;
}

std::vector<Lane<double>> mirrorBand (Draw& d)
{
    MirrorShape shape;
    const int mode = d.mode();
    double mixA[numModeMixWeights], mixB[numModeMixWeights];
    fillStandardModeMix (mode, mixA);
    // The second mix swaps low-pass and high-pass for modes 1 and 2 and repeats every other mode.
    fillStandardModeMix (mode == 1 ? 2 : mode == 2 ? 1 : mode, mixB);
    const float order = 1.0f + 7.0f * d.unit();
    for (int i = 0; i < maxStages; ++i)
    {
        shape.damping[i] = 0.05f + d.unit();
        shape.gain[i] = 0.2f + 2.0f * d.unit();
        // Weights follow a fractional order: 3.4 gives 1, 1, 1, 0.4, 0, and so on.
        shape.weight[i] = clampTo (order - (float) i, 0.0f, 1.0f);
    }
    shape.gA = fastTan (d.cutoff() / (float) rate);
    shape.gB = fastTan (d.cutoff() / (float) rate);
    shape.wetGain = 0.5f + d.unit();
    shape.dryGain = std::max (mixA[mixDry], mixB[mixDry]);
    // About half the draws are skewed, with skewA + skewB = 1.
    shape.skewed = d.unit() < 0.5f;
    shape.skewA = d.unit();
    shape.skewB = 1.0f - shape.skewA;
    // Notch mode applies only to unskewed mode 4.
    shape.notchMode = ! shape.skewed && mode == 4;

    double lanes[maxStages][MirrorStage::numCoefficients];
    setMirrorLanes (lanes, shape, mixA, mixB);

    std::vector<Lane<double>> result;
    // Mirror bands always fill maxStages lanes.
    for (int i = 0; i < maxStages; ++i)
        result.push_back (laneOf (lanes[i]));
    return result;
}

/** An RBJ peak, low-pass or low shelf, as the biquad topology's sections. */
std::vector<Lane<double>> biquadBand (Draw& d)
{
    const double w = 2.0 * 3.14159265358979323846 * (double) d.cutoff() / rate;
    const double q = 0.1 + 1.9 * d.unit(); // healthy output through up to eight sections
    const double alpha = std::sin (w) / (2.0 * q);
    // A = 10^(dB / 40) for a gain of -12..+12 dB.
    const double A = std::pow (10.0, (-12.0 + 24.0 * d.unit()) / 40.0);
    const double cw = std::cos (w);
    std::array<double, 6> recipe;
    // Case 0 is a peak, case 1 a low-pass, the default a high-pass; each recipe lists b0, b1, b2,
    // a0, a1, a2.
    switch (d.random() % 3)
    {
        case 0:  recipe = { 1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A }; break;
        case 1:  recipe = { (1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha }; break;
        default: recipe = { (1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha }; break;
    }

    double lane[BiquadSection::numCoefficients];
    double k;
    EXPECT_TRUE (makeBiquadSection (recipe, lane, k));
    // The same section repeated one to eight times makes the band.
    return std::vector<Lane<double>> (1 + d.random() % 8, laneOf (lane));
}

template <typename T>
ChainSetup<T> randomChain (std::mt19937& random, int numBands, int numStates,
                           const std::function<std::vector<Lane<T>> (Draw&)>& band)
{
    ChainSetup<T> setup;
    std::uniform_real_distribution<T> state ((T) -0.3, (T) 0.3);

    for (int b = 0; b < numBands; ++b)
    {
        // One seed per band, reused for both channels so their Draw sequences match.
        const auto bandSeed = random();
        for (int ch = 0; ch < 2; ++ch)
        {
            std::mt19937 bandRandom (bandSeed);
            Draw d { bandRandom, ch };
            const auto lanes = band (d);
            // Band sizes are recorded from the first channel only.
            if (ch == 0)
                setup.bandSizes.push_back ((int) lanes.size());
            for (const auto& lane : lanes)
            {
                setup.coefficients[ch].push_back (lane);
                Lane<T> states;
                // Initial states come from the outer generator, so the two channels start from
                // different states.
                for (int s = 0; s < numStates; ++s)
                    states.push_back (state (random));
                setup.states[ch].push_back (states);
            }
        }
    }

    return setup;
}

template <class Family>
void expectChainMatchesSerial (ChainFamily family, const char* name, std::vector<Lane<typename Family::Sample>> (*makeBand) (Draw&))
{
    using T = typename Family::Sample;
    const std::function<std::vector<Lane<T>> (Draw&)> band = makeBand;

    std::mt19937 random (2024);

    // Chains short and long (up to ten bands), blocks shorter and longer than
    // the chain, so that filling and draining the wavefront overlap. Every
    // third chain has one or two bands: short enough for both channels to
    // share one vector on the wider paths.
    for (int round = 0; round < 36; ++round)
    {
        // Every third round uses one or two bands; the rest use 1..10.
        const int numBands = round % 3 == 1 ? 1 + (int) (random() % 2) : 1 + (int) (random() % 10);
        // Every fifth round uses a block of 1..12 samples; the rest use 1..500.
        const int numSamples = round % 5 == 0 ? 1 + (int) (random() % 12) : 1 + (int) (random() % 500);
        auto setup = randomChain<T> (random, numBands, Family::numStates, band);

        // At most ten bands of eight stages.
        while ((int) setup.coefficients[0].size() > maxChainLanes)
            setup = randomChain<T> (random, numBands, Family::numStates, band);

        const auto input = noiseBlock (random, numSamples, 0.5f);
        // runSerial gives the expected output and final states.
        const auto expected = runSerial<Family> (setup, input);

        for (auto path : supportedPaths())
        {
            // Forces this instruction-set path while the loop body runs.
            const ScopedPath forced (path);
            ChainStorage storage;
            // Float families load into the single-precision lanes, the rest into the double lanes.
            auto& lanes = [&storage]() -> ChainLanes<T>& {
                if constexpr (std::is_same_v<T, float>) return storage.singles; else return storage.doubles;
            }();
            load (lanes, setup);
            auto output = input;
            const std::string where = std::string (name) + " round " + std::to_string (round) + " on " + getChainPathName (path);
            // runChain returns false on unhealthy output, and these settings must pass.
            ASSERT_TRUE (runChain (family, storage, output.left.data(), output.right.data(), numSamples)) << where;
            // Outputs and final states must match the serial run bit for bit.
            expectIdentical (output, expected.output, where);
            expectStates (lanes, expected, where);
        }
    }
}
} // namespace

TEST (Chain, EveryFamilyMatchesItsSerialStagesBitForBitOnEveryPath)
{
    expectChainMatchesSerial<CleanStage> (ChainFamily::clean, "clean", cleanBand);
    expectChainMatchesSerial<MetamorphStage> (ChainFamily::metamorph, "metamorph", metamorphBand);
    expectChainMatchesSerial<AnalogStage> (ChainFamily::analog, "analog", analogBand);
    expectChainMatchesSerial<WarmStage> (ChainFamily::warm, "warm", warmBand);
    expectChainMatchesSerial<OberheimStage> (ChainFamily::oberheim, "oberheim", oberheimBand);
    expectChainMatchesSerial<MirrorStage> (ChainFamily::mirror, "mirror", mirrorBand);
    expectChainMatchesSerial<BiquadSection> (ChainFamily::biquad, "biquad", biquadBand);
}

TEST (Chain, AnUnhealthyBandOutputStopsTheRunAndFlagsItsLane)
{
    std::mt19937 random (7);

    for (auto path : supportedPaths())
    {
        const ScopedPath forced (path);

        // Three bands; the first one is driven far beyond the guard level by
        // huge noise, or gets a non-finite sample.
        for (float bad : { 1.0e9f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        {
            // A fresh three-band chain for each bad value; the same generator keeps advancing
            // across paths.
            auto setup = randomChain<float> (random, 3, CleanStage::numStates, cleanBand);
            ChainStorage storage;
            load (storage.singles, setup);
            // A copy of every lane's state before the run, for the restore check.
            const auto before = storage.singles;
            auto block = noiseBlock (random, 300, 0.1f);
            // The second half of the left block is the bad value, with every third sample negated.
            for (int i = 150; i < 300; ++i)
                block.left[(size_t) i] = bad * (i % 3 == 0 ? -1.0f : 1.0f);

            EXPECT_FALSE (runChain (ChainFamily::clean, storage, block.left.data(), block.right.data(), 300))
                << getChainPathName (path) << " input " << bad;

            // Every lane's states are as they were: the caller reruns the block.
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < CleanStage::numStates; ++s)
                    for (int lane = 0; lane < storage.singles.numLanes; ++lane)
                        EXPECT_EQ (std::memcmp (&storage.singles.states[ch][s][lane], &before.states[ch][s][lane], sizeof (float)), 0);

            // The first band's output lane is flagged.
            EXPECT_EQ (storage.singles.unhealthy[setup.bandSizes[0] - 1], 1) << getChainPathName (path);
        }
    }
}

TEST (Chain, EveryPathThisProcessorHasCanBeForced)
{
    // SSE2 must always be supported.
    EXPECT_TRUE (isChainPathSupported (ChainPath::sse2));
    for (auto path : { ChainPath::sse2, ChainPath::avx2, ChainPath::avx512 })
    {
        if (! isChainPathSupported (path))
        {
            EXPECT_FALSE (forceChainPath (path));
            continue;
        }

        EXPECT_TRUE (forceChainPath (path));
        EXPECT_EQ (getChainPath(), path);
    }
    // Restores the automatic path choice for later tests.
    resetChainPath();
}

TEST (Chain, TheEnvironmentPicksAPathThisMachineCanRun)
{
    // What a request gives: the path asked for where it runs, else the widest
    // one below it that does; anything unknown the widest there is.
    const auto widest = isChainPathSupported (ChainPath::avx512) ? ChainPath::avx512
                      : isChainPathSupported (ChainPath::avx2)   ? ChainPath::avx2
                                                                 : ChainPath::sse2;
    // Returns the widest supported path at or below the one asked for; the loop stops before enum
    // value 0 and falls back to sse2.
    const auto atMost = [] (ChainPath asked)
    {
        for (int p = (int) asked; p > 0; --p)
            if (isChainPathSupported ((ChainPath) p))
                return (ChainPath) p;
        return ChainPath::sse2;
    };

    // Names match in either case, and AVX-512 with its hyphen; a trailing space, an empty string
    // or an unknown name gives the widest path.
    const struct
    {
        const char* request;
        ChainPath expected;
    } rows[] = {
        { "sse2", ChainPath::sse2 },       { "SSE2", ChainPath::sse2 },
        { "avx2", atMost (ChainPath::avx2) }, { "AVX2", atMost (ChainPath::avx2) },
        { "avx512", atMost (ChainPath::avx512) }, { "AVX-512", atMost (ChainPath::avx512) },
        { "", widest }, { "avx", widest }, { "neon", widest }, { "sse2 ", widest },
    };

    // A null request gives the widest path too.
    EXPECT_EQ (chainPathForRequest (nullptr), widest);
    for (const auto& row : rows)
    {
        EXPECT_EQ (chainPathForRequest (row.request), row.expected) << "'" << row.request << "'";
        // Whatever is asked, the answer is a path that runs here.
        EXPECT_TRUE (isChainPathSupported (chainPathForRequest (row.request))) << "'" << row.request << "'";
    }

    // A fresh process reads the variable at start-up and runs chains on that
    // path (the death-test child runs this program anew).
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const char* saved = std::getenv (chainPathVariable);
    // The value is copied now because setenv may overwrite the storage getenv returned.
    const std::string restore = saved != nullptr ? saved : "";

    for (const auto& row : rows)
    {
        ::setenv (chainPathVariable, row.request, 1);
        // The child exits with the path's enum value as its code, which is checked against the
        // expected path.
        EXPECT_EXIT (std::exit ((int) getChainPath()), ::testing::ExitedWithCode ((int) row.expected), "")
            << "'" << row.request << "'";
    }

    // Puts the variable back as it was, or removes it if it was unset.
    if (saved != nullptr)
        ::setenv (chainPathVariable, restore.c_str(), 1);
    else
        ::unsetenv (chainPathVariable);
}
