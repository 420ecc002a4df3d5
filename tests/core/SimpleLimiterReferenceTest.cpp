#include "core/SimpleLimiter.h"
#include "core/ReferenceLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

// The limiter skips the logarithm, the target gain and the multiply wherever
// they can't change the outcome. These tests run it beside the plain
// per-sample algorithm over many blocks and demand the same samples and the
// same applied gain, including blocks where it turns active or idle half-way,
// settings that change between blocks, levels around the -100 dB floor and
// samples that repeat the held peak exactly.

namespace
{
bool sameSample (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
}

/** Sample i of block b on channel c. */
using Signal = std::function<float (int block, int i, int channel, juce::Random&)>;
/** Settings changed before block b (threshold, attack, release), or nothing. */
using Settings = std::function<void (int block, SimpleLimiter&, ReferenceLimiter&)>;

struct Case
{
    const char* name;
    int channels;
    Signal signal;
    Settings settings;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

float noise (juce::Random& r) { return r.nextFloat() * 2.0f - 1.0f; }

void setBoth (SimpleLimiter& ours, ReferenceLimiter& ref, float thresholdDb, float attack, float release)
{
    ours.setThreshold (thresholdDb);
    ours.setAttack (attack);
    ours.setRelease (release);
    ref.threshold = thresholdDb;
    ref.attack = attack;
    ref.holdSamples = (int) std::clamp (attack * 0.5f, 0.0f, (float) (1 << 30));
    ref.release = release;
}

const Case cases[] = {
    { "QuietNoiseWithBursts", 2,
      [] (int b, int i, int, juce::Random& r) { return noise (r) * ((b % 5 == 3 && i > 200 && i < 260) ? 2.5f : 0.3f); },
      {} },
    { "FrameLimiterAtZeroDb", 2,
      [] (int b, int i, int c, juce::Random& r) { return noise (r) * (b % 4 == 1 && i % 97 < 3 && c == 1 ? 1.6f : 0.5f); },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) { if (b == 0) setBoth (o, f, 0.0f, 44.1f, 4410.0f); } },
    { "ThresholdDropsBelowAQuietHeldLevel", 2,
      [] (int, int, int, juce::Random& r) { return noise (r) * 0.2f; },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) { if (b == 4) setBoth (o, f, -30.0f, 100.0f, 500.0f);
                                                          if (b == 9) setBoth (o, f, 3.0f, 20.0f, 50.0f); } },
    { "ZeroAttackAndRelease", 1,
      [] (int b, int i, int, juce::Random& r) { return noise (r) * (((b + i / 64) % 3) == 0 ? 1.5f : 0.1f); },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) { if (b == 0) setBoth (o, f, -6.0f, 0.0f, 0.0f); } },
    { "AroundTheFloor", 2,
      [] (int b, int i, int, juce::Random& r) { return noise (r) * std::pow (10.0f, -7.5f + 0.25f * (float) ((b * 7 + i / 50) % 16)); },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) { if (b == 0) setBoth (o, f, -95.0f, 30.0f, 300.0f);
                                                          if (b == 8) setBoth (o, f, -120.0f, 30.0f, 300.0f); } },
    { "RepeatedAndNearlyEqualPeaks", 2,
      // Peaks a few float steps apart, whose levels in dB are often equal
      // (around -80 dB several magnitudes share one level), and exact repeats.
      [] (int b, int, int c, juce::Random& r) { const float base = b % 2 == 0 ? 0.5f : 1.0e-4f;
                                                return (c == 0 ? 1.0f : -1.0f) * base * (1.0f + (float) (r.nextInt (9) - 4) * 0x1p-23f); },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) { setBoth (o, f, b % 2 == 0 ? -6.0206f : -80.00001f, 10.0f, 40.0f); } },
    { "IdleHoldShowsWhenTheThresholdDrops", 2,
      // Idle blocks (0 dB) of falling peaks, where only the counter running
      // out takes a new held peak, alternate with quieter blocks whose
      // threshold lies below everything: with instant attack and release
      // their samples show exactly which peak the idle hold kept and when
      // its counter runs out. Some peaks repeat or differ by a float step.
      [] (int b, int i, int c, juce::Random& r) { const float fall = (b % 2 == 0 ? 0.5f : 0.001f) / (1.0f + 0.01f * (float) i);
                                                  const float step = (i % 7 == 3) ? (float) (r.nextInt (3) - 1) * 0x1p-23f : 0.0f;
                                                  return (c == 0 ? 1.0f : -0.5f) * fall * (1.0f + step); },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) { setBoth (o, f, b % 2 == 0 ? 0.0f : -80.0f, 0.0f, 0.0f);
                                                          o.holdSamples = f.holdSamples = 5 + b % 7; } },
    { "IdleHoldOfNearlyEqualPeaks", 2,
      // The same alternation over peaks a few float steps apart or equal,
      // whose order the idle hold decides by their exact levels.
      [] (int, int i, int c, juce::Random& r) { const float base = (i / 16) % 3 == 0 ? 0.1f : ((i / 16) % 3 == 1 ? 0.05f : 0.02f + 0.08f * r.nextFloat());
                                                return (c == 0 ? 1.0f : -0.5f) * base * (1.0f + (float) (r.nextInt (9) - 4) * 0x1p-23f); },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) { setBoth (o, f, b % 2 == 0 ? 0.0f : -40.0f, 0.0f, 0.0f);
                                                          o.holdSamples = f.holdSamples = 5 + b % 7; } },
    { "QuietStretchesShowTheirHoldWhenTheThresholdDrops", 2,
      // Long idle stretches of noise (now and then a slow rise, whose samples
      // never beat the ones before them by much) followed by a block whose
      // threshold lies below the held peak: with instant attack and release
      // its first samples show which peak the stretches left held and for how
      // long. Hold lengths from 1 sample to longer than some blocks.
      [] (int b, int i, int c, juce::Random& r) { if (b % 3 == 2) return 0.0005f;
                                                  if ((b + i / 128) % 4 == 1) return (c == 0 ? 0.1f : -0.05f) * (1.0f + 0.0001f * (float) (i % 128));
                                                  return noise (r) * 0.2f; },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) { setBoth (o, f, b % 3 == 2 ? -60.0f : 0.0f, 0.0f, 0.0f);
                                                          const int holds[] = { 50, 22, 7, 1, 200, 600 };
                                                          o.holdSamples = f.holdSamples = holds[(b / 3) % 6]; } },
    { "SineCrests", 2,
      [] (int b, int i, int c, juce::Random&) { return 0.7f * std::sin (0.05f * (float) (b * 512 + i) + (float) c); },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) { if (b == 0) setBoth (o, f, -3.0f, 16.0f, 200.0f); } },
    { "NonFiniteSamples", 2,
      [] (int b, int i, int c, juce::Random& r) { if (b == 3 && i == 10) return c == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f;
                                                   if (b == 6 && i == 20) return std::numeric_limits<float>::infinity();
                                                   return noise (r) * 0.4f; },
      {} },
    { "OddThresholds", 3,
      [] (int, int, int, juce::Random& r) { return noise (r) * 0.9f; },
      [] (int b, SimpleLimiter& o, ReferenceLimiter& f) {
          const float thresholds[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(), 400.0f, -200.0f, -1.0f };
          setBoth (o, f, thresholds[b % 6], 8.0f, 64.0f); } },
};
} // namespace

class SimpleLimiterAgainstReference : public ::testing::TestWithParam<Case> {};

TEST_P (SimpleLimiterAgainstReference, SameSamplesAndGain)
{
    const auto& c = GetParam();
    SimpleLimiter ours;
    ReferenceLimiter ref;
    juce::Random random (99);

    const int lengths[] = { 512, 1, 37, 1024, 300, 512 };

    for (int b = 0; b < 24; ++b)
    {
        if (c.settings)
            c.settings (b, ours, ref);

        const int n = lengths[b % 6];
        juce::AudioBuffer<float> a (c.channels, n), e (c.channels, n);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float v = c.signal (b, i, ch, random);
                a.setSample (ch, i, v);
                e.setSample (ch, i, v);
            }

        ours.process (a);
        ref.process (e);

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameSample (a.getSample (ch, i), e.getSample (ch, i)))
                    << "block " << b << " channel " << ch << " sample " << i << ": " << a.getSample (ch, i)
                    << " vs " << e.getSample (ch, i);

        ASSERT_TRUE (sameSample (ours.appliedGain.load(), ref.appliedGain)) << "block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P (Signals, SimpleLimiterAgainstReference, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& row) { return std::string (row.param.name); });
