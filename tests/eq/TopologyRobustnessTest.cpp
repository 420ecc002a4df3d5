#include "TopologyHarness.h"

#include "eq/topologies/FilterTopologyFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace topology_test;

namespace
{
/** What a topology must keep to at one corner: the harness limits and, for
    the topologies whose output is clipped, the largest peak it may reach. */
struct CornerLimits
{
    RobustnessLimits harness;
    float maxPeak = std::numeric_limits<float>::infinity();
};

/** The limits of every topology, by factory id, mode and corner. */
CornerLimits limitsFor (TopologyId id, int mode, const Settings& corner)
{
    CornerLimits limits;
    auto& harness = limits.harness;
    const bool gainMode = FilterTopology::isGainMode (mode);

    switch (id)
    {
        case TopologyId::cleanSvf:
        case TopologyId::saturatedStageSvf:
        case TopologyId::linearSvf:
        case TopologyId::metamorph:
        case TopologyId::mirrorSvf:
        case TopologyId::skewedMirror:
        case TopologyId::morph:
        case TopologyId::multiPeak:
        case TopologyId::formant: break;

        case TopologyId::saturatedSvf:
            // "Analog" may ring on by itself at extreme resonance or peak Q near
            // the top of the range (tanh feedback, soft-limited states): it must
            // stay bounded.
            harness.maySelfOscillate = true;
            break;

        case TopologyId::unifiedSvf:
        case TopologyId::oberheim:
            // Eight stages of Q 10 and more resonate (and, in the gain modes,
            // shelve by up to 26 dB each) by well over 100 dB; a step into them
            // rings far above full scale before it decays.
            harness.peakCeiling = 1.0e12f;
            // At 20 Hz such a cascade takes seconds to build up and die away;
            // ask only for a bounded tail there.
            harness.maySelfOscillate = corner.cutoff <= 20.0f;
            break;

        case TopologyId::sallenKey:
            // In the gain modes "Dark" reads the boost as resonance and the shape
            // as a boost factor of up to 9; near its feedback bound the section
            // rings up to its state limit before it is cleared.
            harness.peakCeiling = gainMode ? 4096.0f : 300.0f;
            break;

        case TopologyId::korg35: harness.peakCeiling = 300.0f; break;

        case TopologyId::biquad:
            // The biquad cascades one recipe eight times; only modes 1 to 4 pull a
            // high Q's resonance back, so a Q of 10 (or a shelf Q of 24 from the
            // boost) elsewhere rings far above full scale.
            harness.peakCeiling = (mode > 4 || mode < 1) ? 1.0e12f : 300.0f;
            // Eight sections at 20 Hz (with a Q of 10, or poles split far below
            // 1 Hz at a Q of 0.01) ring for many seconds; only ask for a bounded tail.
            harness.maySelfOscillate = corner.cutoff <= 20.0f;
            break;

        case TopologyId::combResonator:
        case TopologyId::advancedComb:
            harness.maxDecaySeconds = 2.0; // full feedback rings for a long time
            // In the gain modes the robot's loop may ring on by itself, kept
            // within bounds by its state and level limits.
            harness.maySelfOscillate = id == TopologyId::advancedComb && gainMode;
            // The comb's output is soft-clipped; the robot's loop signal is held
            // within +-2 before its DC blocker, which may overshoot.
            limits.maxPeak = id == TopologyId::advancedComb ? 8.0f : 1.0f;
            break;

        case TopologyId::ladder:
        case TopologyId::modernLadder:
            // Full-scale squares through a +24 dB shelf or peak reach about 16.
            limits.maxPeak = 32.0f;
            break;
    }

    return limits;
}

using RobustnessCase = std::tuple<int, int, double>; // factory index, mode, rate

std::string caseName (const ::testing::TestParamInfo<RobustnessCase>& param)
{
    return "index" + std::to_string (std::get<0> (param.param)) + "_mode" + std::to_string (std::get<1> (param.param)) + "_"
           + std::to_string ((int) std::get<2> (param.param));
}
} // namespace

/** Every topology x every mode (8 and the morph modes included, which stored
    state can carry) x parameter corners x three rates. */
class TopologyRobustness : public ::testing::TestWithParam<RobustnessCase>
{
};

TEST_P (TopologyRobustness, StaysFiniteBoundedAllocationFreeAndDecays)
{
    const auto [index, mode, rate] = GetParam();
    const auto id = toTopologyId (index);

    auto probe = createFilterTopology (id);
    for (const auto& corner : cornerSettings (*probe, mode))
    {
        const auto limits = limitsFor (id, mode, corner);
        auto topology = createFilterTopology (id);
        const auto result = runRobustness (*topology, rate, corner, limits.harness);
        EXPECT_TRUE (result.passed) << getTopologyName (id) << ", " << describe (corner, rate) << ": "
                                    << result.failure;
        if (std::isfinite (limits.maxPeak))
        {
            EXPECT_LE (result.peak, limits.maxPeak) << getTopologyName (id) << ", " << describe (corner, rate);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryTopology, TopologyRobustness,
                          ::testing::Combine (::testing::Range (0, numFilterTopologies), ::testing::Range (1, 12),
                                              ::testing::Values (44100.0, 96000.0, 192000.0)),
                          caseName);
