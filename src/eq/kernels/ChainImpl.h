#pragma once

// The wavefront runner, compiled once per instruction set: each of
// ChainSse2.cpp, ChainAvx2.cpp and ChainAvx512.cpp includes this file with
// its own lane types. Everything here has internal linkage, so no code built
// for a wider instruction set is ever shared with another path.
// Method: the skewed-wavefront pipelining described in Chain.h.

#include "eq/kernels/Chain.h"
#include "eq/kernels/Families.h"

#include <type_traits>

namespace kernels
{
namespace
{
/** Square of the guard level, a little below it: a band output is flagged
    whenever the serial guard would silence it (and in a sliver just under). */
template <typename T>
constexpr T guardSquare = (T) (0.999 * maxHealthyOutput) * (T) (0.999 * maxHealthyOutput);

/** Runs the wavefront's `totalSteps` steps: masked (std::true_type) while
    the pipeline of `numLanes` fills and drains, unmasked in between. */
template <typename Step>
KERNEL_INLINE void runWavefront (int numLanes, int numSamples, int totalSteps, Step& step) noexcept
{
    const int fillEnd = numLanes - 1 < totalSteps ? numLanes - 1 : totalSteps;
    const int steadyEnd = numSamples > fillEnd ? numSamples : fillEnd;
    int t = 0;
    for (; t < fillEnd; ++t)
        step (t, std::true_type {});
    for (; t < steadyEnd; ++t)
        step (t, std::false_type {});
    for (; t < totalSteps; ++t)
        step (t, std::true_type {});
}

/** Runs the lanes of one family over a block. `FixedGroups` > 0 fixes the
    number of vectors (so that everything lives in registers); 0 takes it from
    the lane count. */
// Long: one body on purpose: the coefficient, state and output vectors stay
// in registers for the whole block only while the wavefront loop and its
// step are compiled as one; split, they would go through memory each sample.
template <class Family, class V, int FixedGroups>
bool runLanes (ChainLanes<typename Family::Sample>& lanes, float* left, float* right, int numSamples) noexcept
{
    using T = typename Family::Sample;
    using M = typename V::Mask;
    constexpr int W = V::width;
    constexpr int C = Family::numCoefficients;
    constexpr int S = Family::numStates;
    constexpr int maxGroups = FixedGroups > 0 ? FixedGroups : (maxChainLanes + W - 1) / W;
    static_assert (C <= maxChainCoefficients && S <= maxChainStates, "lane layout too large");

    const int numLanes = lanes.numLanes;
    const int groups = FixedGroups > 0 ? FixedGroups : (numLanes + W - 1) / W;
    const int lastGroup = (numLanes - 1) / W;
    const int lastPosition = (numLanes - 1) % W;

    V coefficients[2][maxGroups][C];
    V states[2][maxGroups][S];
    V outputs[2][maxGroups];
    V laneIndex[maxGroups];
    M bandOutput[maxGroups];
    M healthy[maxGroups];

    for (int g = 0; g < groups; ++g)
    {
        const int first = g * W;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int c = 0; c < C; ++c)
                coefficients[ch][g][c] = V::load (&lanes.coefficients[ch][c][first]);
            for (int s = 0; s < S; ++s)
                states[ch][g][s] = V::load (&lanes.states[ch][s][first]);
            outputs[ch][g] = V (T (0));
        }

        T index[W];
        for (int i = 0; i < W; ++i)
            index[i] = (T) (first + i);
        laneIndex[g] = V::load (index);
        // Slots past the last lane run along in the last vector; they never count.
        bandOutput[g] = (V::load (&lanes.bandOutput[first]) != V (T (0))) & (laneIndex[g] < V ((T) numLanes));
        healthy[g] = ! M::none();
    }

    float* const io[2] = { left, right };
    const int totalSteps = numSamples + numLanes - 1;

    // One step of the wavefront: every lane takes the output its lower
    // neighbour produced in the step before (lane 0 the next input sample).
    auto step = [&] (int t, auto maskedTag) noexcept
    {
        constexpr bool masked = decltype (maskedTag)::value;
        T in[2];
        for (int ch = 0; ch < 2; ++ch)
            in[ch] = t < numSamples ? (T) io[ch][t] : T (0);

        // What a lane does with its output: rounding, the guard, and (while the
        // wavefront fills or drains) keeping the states of lanes outside the block.
        auto conclude = [&] (int g, int ch, V y, V* s) noexcept
        {
            if constexpr (Family::roundsBandOutput)
                y = select (bandOutput[g], toDouble (toFloat (y)), y);

            // False for NaN too.
            M ok = y * y <= V (guardSquare<T>);

            if constexpr (masked)
            {
                const M active = (laneIndex[g] <= V ((T) t)) & (laneIndex[g] >= V ((T) (t - numSamples + 1)));
                for (int i = 0; i < S; ++i)
                    s[i] = select (active, s[i], states[ch][g][i]);
                ok = ok | ! active;
            }

            for (int i = 0; i < S; ++i)
                states[ch][g][i] = s[i];

            healthy[g] = healthy[g] & ok;
            outputs[ch][g] = y;
        };

        if constexpr (Family::iterations > 0)
        {
            // The lanes' solves run phase by phase across all vectors, so that
            // many independent solves are in flight at once instead of one
            // long chain of dependent steps.
            V x[2][maxGroups];
            typename Family::template Solve<V> work[2][maxGroups];

            for (int g = 0; g < groups; ++g)
                for (int ch = 0; ch < 2; ++ch)
                    x[ch][g] = shiftUp (g == 0 ? V (in[ch]) : outputs[ch][g - 1], outputs[ch][g]);

            for (int g = 0; g < groups; ++g)
                for (int ch = 0; ch < 2; ++ch)
                    Family::begin (coefficients[ch][g], states[ch][g], x[ch][g], work[ch][g]);

            for (int n = 0; n < Family::iterations; ++n)
                for (int g = 0; g < groups; ++g)
                    for (int ch = 0; ch < 2; ++ch)
                        Family::iterate (coefficients[ch][g], work[ch][g]);

            for (int g = 0; g < groups; ++g)
                for (int ch = 0; ch < 2; ++ch)
                {
                    V s[S];
                    for (int i = 0; i < S; ++i)
                        s[i] = states[ch][g][i];
                    conclude (g, ch, Family::finish (coefficients[ch][g], s, work[ch][g]), s);
                }
        }
        else
        {
            for (int g = groups - 1; g >= 0; --g)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const V x = shiftUp (g == 0 ? V (in[ch]) : outputs[ch][g - 1], outputs[ch][g]);

                    V s[S];
                    for (int i = 0; i < S; ++i)
                        s[i] = states[ch][g][i];

                    conclude (g, ch, Family::step (coefficients[ch][g], s, x), s);
                }
        }

        const int out = t - (numLanes - 1);
        if (out >= 0)
            for (int ch = 0; ch < 2; ++ch)
                io[ch][out] = (float) outputs[ch][lastGroup][lastPosition];
    };

    runWavefront (numLanes, numSamples, totalSteps, step);

    bool allHealthy = true;
    for (int g = 0; g < groups; ++g)
    {
        const M flagged = (! healthy[g]) & bandOutput[g];
        for (int i = 0; i < W; ++i)
        {
            const bool laneFlagged = flagged.m[i] != 0;
            lanes.unhealthy[g * W + i] = laneFlagged ? 1 : 0;
            allHealthy = allHealthy && ! laneFlagged;
        }
    }

    if (allHealthy)
    {
        for (int g = 0; g < groups; ++g)
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < S; ++s)
                    states[ch][g][s].store (&lanes.states[ch][s][g * W]);
    }

    return allHealthy;
}

/** A chain of at most half a vector of lanes: the left channel's lanes in the
    lower half of one vector and the right channel's in the upper half, so
    that a short chain (one or two bands) fills the vector instead of running
    two half-empty ones. Every lane computes exactly what it computes in
    runLanes; only its place in the vector differs. */
// Long: one body for the same reason as runLanes: the packed vectors live in
// registers across the whole block.
template <class Family, class V>
bool runPackedLanes (ChainLanes<typename Family::Sample>& lanes, float* left, float* right, int numSamples) noexcept
{
    using T = typename Family::Sample;
    using M = typename V::Mask;
    constexpr int W = V::width;
    constexpr int H = W / 2;
    constexpr int C = Family::numCoefficients;
    constexpr int S = Family::numStates;
    static_assert (Family::iterations == 0, "single-step families only");

    const int numLanes = lanes.numLanes;

    // Vector slot of lane j of channel ch: ch * H + j.
    const auto gather = [&] (const T* channel0, const T* channel1) noexcept
    {
        alignas (64) T packed[W];
        for (int i = 0; i < H; ++i)
        {
            packed[i] = channel0[i];
            packed[H + i] = channel1[i];
        }
        return V::load (packed);
    };

    V coefficients[C];
    V states[S];
    for (int c = 0; c < C; ++c)
        coefficients[c] = gather (lanes.coefficients[0][c], lanes.coefficients[1][c]);
    for (int i = 0; i < S; ++i)
        states[i] = gather (lanes.states[0][i], lanes.states[1][i]);

    V laneIndex;
    {
        alignas (64) T index[W];
        for (int i = 0; i < W; ++i)
            index[i] = (T) (i % H);
        laneIndex = V::load (index);
    }

    const M bandOutput = (gather (lanes.bandOutput, lanes.bandOutput) != V (T (0))) & (laneIndex < V ((T) numLanes));
    const M first = laneIndex == V (T (0));
    M upperHalf;
    {
        alignas (64) T upper[W];
        for (int i = 0; i < W; ++i)
            upper[i] = i < H ? T (0) : T (1);
        upperHalf = V::load (upper) != V (T (0));
    }
    M healthy = ! M::none();
    V outputs (T (0));

    float* const io[2] = { left, right };
    const int totalSteps = numSamples + numLanes - 1;

    auto step = [&] (int t, auto maskedTag) noexcept
    {
        constexpr bool masked = decltype (maskedTag)::value;

        // Slot 0 takes the next left sample, slot H the next right one, every
        // other slot the output of the slot below it.
        const V carry = t < numSamples ? select (upperHalf, V ((T) io[1][t]), V ((T) io[0][t])) : V (T (0));
        const V x = select (first, carry, shiftUp (outputs, outputs));

        V sn[S];
        for (int i = 0; i < S; ++i)
            sn[i] = states[i];

        V y = Family::step (coefficients, sn, x);

        if constexpr (Family::roundsBandOutput)
            y = select (bandOutput, toDouble (toFloat (y)), y);

        M ok = y * y <= V (guardSquare<T>);

        if constexpr (masked)
        {
            const M active = (laneIndex <= V ((T) t)) & (laneIndex >= V ((T) (t - numSamples + 1)));
            for (int i = 0; i < S; ++i)
                sn[i] = select (active, sn[i], states[i]);
            ok = ok | ! active;
        }

        for (int i = 0; i < S; ++i)
            states[i] = sn[i];

        healthy = healthy & ok;
        outputs = y;

        const int out = t - (numLanes - 1);
        if (out >= 0)
        {
            io[0][out] = (float) outputs[numLanes - 1];
            io[1][out] = (float) outputs[H + numLanes - 1];
        }
    };

    runWavefront (numLanes, numSamples, totalSteps, step);

    const M flagged = (! healthy) & bandOutput;
    bool allHealthy = true;
    for (int j = 0; j < chainLaneStride; ++j)
        lanes.unhealthy[j] = 0;
    for (int i = 0; i < W; ++i)
        if (flagged.m[i] != 0)
        {
            lanes.unhealthy[i % H] = 1;
            allHealthy = false;
        }

    if (allHealthy)
    {
        for (int i = 0; i < S; ++i)
        {
            alignas (64) T packed[W];
            states[i].store (packed);
            for (int j = 0; j < H; ++j)
            {
                lanes.states[0][i][j] = packed[j];
                lanes.states[1][i][j] = packed[H + j];
            }
        }
    }

    return allHealthy;
}

/** Picks the register-resident form for short chains. */
template <class Family, class V>
bool runFamily (ChainLanes<typename Family::Sample>& lanes, float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0 || lanes.numLanes <= 0)
        return true;

    if constexpr (Family::iterations == 0 && V::width >= 4)
        if (2 * lanes.numLanes <= V::width)
            return runPackedLanes<Family, V> (lanes, left, right, numSamples);

    switch ((lanes.numLanes + V::width - 1) / V::width)
    {
        case 1:  return runLanes<Family, V, 1> (lanes, left, right, numSamples);
        case 2:  return runLanes<Family, V, 2> (lanes, left, right, numSamples);
        case 3:  return runLanes<Family, V, 3> (lanes, left, right, numSamples);
        default: return runLanes<Family, V, 0> (lanes, left, right, numSamples);
    }
}

/** Every family on the float lanes `VF` and double lanes `VD` of one
    instruction set. The families whose step is one long chain of dependent
    operations (Newton solves) run on `VDWide`, several registers per value,
    so that independent lanes interleave instruction by instruction and the
    processor overlaps their latencies. */
template <class VF, class VD, class VDWide>
bool runOnPath (ChainFamily family, ChainStorage& storage, float* left, float* right, int numSamples) noexcept
{
    switch (family)
    {
        case ChainFamily::clean:     return runFamily<CleanStage, VF> (storage.singles, left, right, numSamples);
        case ChainFamily::metamorph: return runFamily<MetamorphStage, VD> (storage.doubles, left, right, numSamples);
        case ChainFamily::warm:      return runFamily<WarmStage, VD> (storage.doubles, left, right, numSamples);
        case ChainFamily::analog:    return runFamily<AnalogStage, VDWide> (storage.doubles, left, right, numSamples);
        case ChainFamily::mirror:    return runFamily<MirrorStage, VD> (storage.doubles, left, right, numSamples);
        case ChainFamily::oberheim:  return runFamily<OberheimStage, VDWide> (storage.doubles, left, right, numSamples);
        case ChainFamily::biquad:    return runFamily<BiquadSection, VD> (storage.doubles, left, right, numSamples);
        case ChainFamily::none:
        case ChainFamily::count:     break;
    }
    return false;
}
} // namespace
} // namespace kernels
