#pragma once

#include <cstdint>

/** Bands in series, vectorised as a skewed wavefront.

    A chain is a run of filter stages in series whose settings hold still for
    a block: the stages of several consecutive bands of one kernel family. Lane
    j of the chain is stage j; at step t it filters sample t - j, the output
    lane j - 1 produced at step t - 1. So all lanes are independent within a
    step and run side by side in processor vectors, left and right as separate
    vectors; the first lanes - 1 steps fill the wavefront and the last lanes - 1
    steps drain it, with the lanes outside the block masked, so that the block
    comes out complete and without latency, bit for bit as the stages would
    produce it one after the other (serial path).

    The output guard of the bands is folded in: every lane that carries a
    band's output records whether that output ever left +-maxHealthyOutput or
    was not finite. A chain run that reports such a lane leaves the caller's
    stage states untouched (they live in the caller's filters, the chain works
    on copies) and the caller processes the block again one band after the
    other, where each band's own guard and non-finite rules apply.

    Instruction sets: the baseline build runs SSE2 vectors; where the processor
    and the system support AVX2 or AVX-512 the chain runs on those (chosen at
    run time, or forced for tests). Results are identical on every path.

    Method: wavefront (skewed) pipelining of a series of recursive filters
    across SIMD lanes, so that data-dependent IIR stages run in parallel
    without changing their arithmetic. */
namespace kernels
{
/** The kernel families a chain can run. */
enum class ChainFamily
{
    none,
    clean,      ///< CleanStage: clean, "Modern" and morph cascades (float)
    metamorph,  ///< MetamorphStage (double)
    warm,       ///< WarmStage (double)
    analog,     ///< AnalogStage (double)
    oberheim,   ///< OberheimStage (double)
    mirror,     ///< MirrorStage (double)
    biquad,     ///< BiquadSection (double)
    count
};

/** True for the families whose stages compute in double. */
constexpr bool isDoubleFamily (ChainFamily f) noexcept
{
    return f != ChainFamily::clean && f != ChainFamily::none;
}

constexpr int maxChainLanes = 80;          ///< ten bands of eight stages
constexpr int maxChainCoefficients = 20;
constexpr int maxChainStates = 4;
constexpr int chainLaneStride = maxChainLanes + 16; ///< room for the widest vector past the last lane

/** A band output beyond this level (+100 dBFS), or a non-finite one, stops the
    chain: no setting of a healthy filter gets there. */
constexpr float maxHealthyOutput = 1.0e5f;

/** Coefficients and states of the lanes of one chain, per channel, stored lane
    by lane in columns (all lanes of coefficient c side by side). */
template <typename T>
struct ChainLanes
{
    int numLanes = 0;
    alignas (64) T coefficients[2][maxChainCoefficients][chainLaneStride] {};
    alignas (64) T states[2][maxChainStates][chainLaneStride] {};
    /** 1 for a lane whose output is a band's output (its last stage), else 0. */
    alignas (64) T bandOutput[chainLaneStride] {};
    /** Set by a run: the band-output lanes whose output left the healthy range. */
    std::uint8_t unhealthy[chainLaneStride] {};

    void clear() noexcept { numLanes = 0; }

    /** Writes lane `lane` of `channel`. */
    void setLane (int channel, int lane, const T* laneCoefficients, int numCoefficients,
                  const T* laneStates, int numStates) noexcept
    {
        for (int c = 0; c < numCoefficients; ++c)
            coefficients[channel][c][lane] = laneCoefficients[c];
        for (int s = 0; s < numStates; ++s)
            states[channel][s][lane] = laneStates[s];
    }

    /** Reads the states of lane `lane` of `channel`. */
    void getLaneStates (int channel, int lane, T* laneStates, int numStates) const noexcept
    {
        for (int s = 0; s < numStates; ++s)
            laneStates[s] = states[channel][s][lane];
    }
};

/** Writes `count` stages of a family whose stages hold two states (s1, s2)
    to the lanes from `firstLane` on, each with its coefficient row. Returns
    the number of lanes written: 0 when they do not fit. */
template <typename Stage, typename T, typename CoefficientRow>
int writeTwoStateLanes (ChainLanes<T>& lanes, int channel, int firstLane, int count,
                        const CoefficientRow* coefficients, const T* s1, const T* s2) noexcept
{
    static_assert (Stage::numStates == 2, "stages of two states only");
    if (count <= 0 || firstLane + count > maxChainLanes)
        return 0;

    for (int i = 0; i < count; ++i)
    {
        T state[2];
        state[Stage::s1] = s1[i];
        state[Stage::s2] = s2[i];
        lanes.setLane (channel, firstLane + i, coefficients[i], Stage::numCoefficients, state, 2);
    }
    return count;
}

/** Reads back the states `writeTwoStateLanes` wrote. */
template <typename Stage, typename T>
void readTwoStateLanes (const ChainLanes<T>& lanes, int channel, int firstLane, int count, T* s1, T* s2) noexcept
{
    static_assert (Stage::numStates == 2, "stages of two states only");
    for (int i = 0; i < count; ++i)
    {
        T state[2];
        lanes.getLaneStates (channel, firstLane + i, state, 2);
        s1[i] = state[Stage::s1];
        s2[i] = state[Stage::s2];
    }
}

/** The lanes of both sample types; a chain uses the one of its family. */
struct ChainStorage
{
    ChainLanes<float> singles;
    ChainLanes<double> doubles;
};

/** Runs `lanes` (numLanes >= 1, both channels) over a stereo block in place.
    Returns true when every band output stayed healthy; then `lanes` holds the
    states after the block. Returns false otherwise: `left` and `right` then hold
    no usable signal and `lanes.unhealthy` marks the band-output lanes that
    failed. Audio thread; no allocation, no locks. Denormals should be flushed
    by the caller. */
bool runChain (ChainFamily family, ChainStorage& lanes, float* left, float* right, int numSamples) noexcept;

//==============================================================================
/** The instruction sets a chain can run on. */
enum class ChainPath
{
    sse2,
    avx2,
    avx512
};

/** True when this processor and system can run `path`. */
bool isChainPathSupported (ChainPath path) noexcept;

/** The environment variable that picks the path at start-up: "sse2", "avx2"
    or "avx512" (any case). A path the processor or system cannot run gives
    the widest supported one below it; anything else the widest supported. */
constexpr const char* chainPathVariable = "ORVANE_SIMD";

/** The path a request for `request` (a value of chainPathVariable, or null)
    gives on this machine. */
ChainPath chainPathForRequest (const char* request) noexcept;

/** The path chains run on: the one chosen at start-up (chainPathVariable, or
    the widest supported) unless forced. */
ChainPath getChainPath() noexcept;

/** Forces `path` for every later chain run (tests, measurements). Returns
    false, changing nothing, when the path is not supported. Any thread; a
    chain already running finishes on its path. */
bool forceChainPath (ChainPath path) noexcept;

/** Returns to the path chosen at start-up. */
void resetChainPath() noexcept;

/** "sse2", "avx2" or "avx512". */
const char* getChainPathName (ChainPath path) noexcept;
} // namespace kernels
