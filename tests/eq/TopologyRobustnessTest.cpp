#include "TopologyHarness.h"

#include "eq/topologies/FilterTopologyFactory.h"

#include <gtest/gtest.h>

using namespace topology_test;

namespace
{
using RobustnessCase = std::tuple<int, int, double>; // factory index, mode, rate

std::string caseName (const ::testing::TestParamInfo<RobustnessCase>& param)
{
    return "index" + std::to_string (std::get<0> (param.param)) + "_mode" + std::to_string (std::get<1> (param.param)) + "_"
           + std::to_string ((int) std::get<2> (param.param));
}
} // namespace

/** Every state-variable family x every mode (8 and the morph modes included,
    which stored state can carry) x parameter corners x three rates. */
class StateVariableRobustness : public ::testing::TestWithParam<RobustnessCase>
{
};

TEST_P (StateVariableRobustness, StaysFiniteBoundedAllocationFreeAndDecays)
{
    const auto [index, mode, rate] = GetParam();

    RobustnessLimits limits;
    // "Analog" may ring on by itself at extreme resonance or peak Q near the
    // top of the range (tanh feedback, soft-limited states): it must stay bounded.
    limits.maySelfOscillate = index == 1;

    auto probe = createFilterTopology (index);
    for (const auto& settings : cornerSettings (*probe, mode))
    {
        auto topology = createFilterTopology (index);
        const auto result = runRobustness (*topology, rate, settings, limits);
        ASSERT_TRUE (result.passed) << "topology " << index << ", " << describe (settings, rate) << ": " << result.failure;
    }
}

INSTANTIATE_TEST_SUITE_P (Families, StateVariableRobustness,
                          ::testing::Combine (::testing::Values (0, 1, 2, 13, 14, 16, 17, 18),
                                              ::testing::Range (1, 12),
                                              ::testing::Values (44100.0, 96000.0, 192000.0)),
                          caseName);
