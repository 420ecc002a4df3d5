#pragma once

#include "eq/kernels/Chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <xmmintrin.h>

/** Helpers of the chain tests: a chain described lane by lane, the serial
    run it must equal, and the instruction-set paths to try. */
namespace kernels_test
{
using namespace kernels;

/** Lanes of both channels and how many lanes each band has. */
template <typename T>
struct ChainSetup
{
    std::vector<int> bandSizes;
    std::vector<std::vector<T>> coefficients[2]; ///< per lane
    std::vector<std::vector<T>> states[2];       ///< per lane
};

struct StereoBlock
{
    std::vector<float> left, right;
};

inline StereoBlock noiseBlock (std::mt19937& random, int numSamples, float level)
{
    std::uniform_real_distribution<float> noise (-level, level);
    StereoBlock b;
    for (int i = 0; i < numSamples; ++i)
    {
        b.left.push_back (noise (random));
        b.right.push_back (noise (random));
    }
    return b;
}

template <typename T>
void load (ChainLanes<T>& lanes, const ChainSetup<T>& setup)
{
    lanes.clear();
    int lane = 0;
    for (int size : setup.bandSizes)
    {
        for (int i = 0; i < size; ++i, ++lane)
        {
            for (int ch = 0; ch < 2; ++ch)
                lanes.setLane (ch, lane, setup.coefficients[ch][(size_t) lane].data(),
                               (int) setup.coefficients[ch][(size_t) lane].size(),
                               setup.states[ch][(size_t) lane].data(), (int) setup.states[ch][(size_t) lane].size());
            lanes.bandOutput[lane] = i == size - 1 ? T (1) : T (0);
        }
    }
    lanes.numLanes = lane;
}

template <typename T>
struct SerialResult
{
    StereoBlock output;
    std::vector<std::vector<T>> states[2];
};

/** Flush-to-zero as the bands run. */
struct ScopedFlush
{
    unsigned int saved = _mm_getcsr();
    ScopedFlush() { _mm_setcsr (saved | 0x8040u); }
    ~ScopedFlush() { _mm_setcsr (saved); }
};

/** The chain the straightforward way: one band after the other over the
    whole block, each stage of a band on one sample after the other, a band's
    output rounded to float (the sample type between bands). */
template <class Family, typename T = typename Family::Sample>
SerialResult<T> runSerial (const ChainSetup<T>& setup, const StereoBlock& input)
{
    const ScopedFlush flush;
    SerialResult<T> r;
    r.output = input;
    for (int ch = 0; ch < 2; ++ch)
        r.states[ch] = setup.states[ch];

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& samples = ch == 0 ? r.output.left : r.output.right;
        int first = 0;
        for (int size : setup.bandSizes)
        {
            for (auto& x : samples)
            {
                T y = (T) x;
                for (int i = first; i < first + size; ++i)
                    y = Family::step (setup.coefficients[ch][(size_t) i].data(), r.states[ch][(size_t) i].data(), y);
                x = (float) y;
            }
            first += size;
        }
    }
    return r;
}

inline void expectIdentical (const StereoBlock& actual, const StereoBlock& expected, const std::string& where)
{
    ASSERT_EQ (actual.left.size(), expected.left.size());
    for (size_t i = 0; i < actual.left.size(); ++i)
    {
        ASSERT_EQ (std::memcmp (&actual.left[i], &expected.left[i], sizeof (float)), 0)
            << where << ": left sample " << i << " " << actual.left[i] << " vs " << expected.left[i];
        ASSERT_EQ (std::memcmp (&actual.right[i], &expected.right[i], sizeof (float)), 0)
            << where << ": right sample " << i << " " << actual.right[i] << " vs " << expected.right[i];
    }
}

template <typename T>
void expectStates (const ChainLanes<T>& lanes, const SerialResult<T>& expected, const std::string& where)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int lane = 0; lane < lanes.numLanes; ++lane)
            for (size_t s = 0; s < expected.states[ch][(size_t) lane].size(); ++s)
                ASSERT_EQ (std::memcmp (&lanes.states[ch][s][lane], &expected.states[ch][(size_t) lane][s], sizeof (T)), 0)
                    << where << ": channel " << ch << " lane " << lane << " state " << s;
}

inline std::vector<ChainPath> supportedPaths()
{
    std::vector<ChainPath> paths;
    for (auto p : { ChainPath::sse2, ChainPath::avx2, ChainPath::avx512 })
        if (isChainPathSupported (p))
            paths.push_back (p);
    return paths;
}

/** Forces a path for a scope. */
struct ScopedPath
{
    explicit ScopedPath (ChainPath p) { EXPECT_TRUE (forceChainPath (p)); }
    ~ScopedPath() { resetChainPath(); }
};
} // namespace kernels_test
