#include "eq/kernels/Chain.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <xmmintrin.h>

namespace kernels
{
// One runner per instruction set, each in a translation unit of its own built
// with that set enabled.
bool runChainSse2 (ChainFamily, ChainStorage&, float*, float*, int) noexcept;
bool runChainAvx2 (ChainFamily, ChainStorage&, float*, float*, int) noexcept;
bool runChainAvx512 (ChainFamily, ChainStorage&, float*, float*, int) noexcept;

namespace
{
bool detectSupport (ChainPath path) noexcept
{
    // libgcc's (and compiler-rt's) checks include the system's support for
    // the wider registers (XGETBV), not only the processor's feature bits.
    __builtin_cpu_init();
    switch (path)
    {
        case ChainPath::sse2:
            return true;
        case ChainPath::avx2:
            return __builtin_cpu_supports ("avx2") != 0;
        case ChainPath::avx512:
            return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512vl") != 0
                   && __builtin_cpu_supports ("avx512dq") != 0 && __builtin_cpu_supports ("avx512bw") != 0;
    }
    return false;
}

ChainPath widestSupported() noexcept
{
    static const ChainPath widest = detectSupport (ChainPath::avx512) ? ChainPath::avx512
                                  : detectSupport (ChainPath::avx2)   ? ChainPath::avx2
                                                                      : ChainPath::sse2;
    return widest;
}

bool equalsIgnoringCase (const char* a, const char* b) noexcept
{
    for (; *a != 0 && *b != 0; ++a, ++b)
    {
        const char ca = (*a >= 'A' && *a <= 'Z') ? (char) (*a - 'A' + 'a') : *a;
        if (ca != *b)
            return false;
    }
    return *a == *b;
}

/** The path asked for by the environment at start-up, as supported. */
ChainPath startupPath() noexcept
{
    static const ChainPath path = chainPathForRequest (std::getenv (chainPathVariable));
    return path;
}

std::atomic<int>& activePath() noexcept
{
    static std::atomic<int> path { (int) startupPath() };
    return path;
}

/** Flush-to-zero and denormals-are-zero for the run, as the bands' serial
    processing has them, so that both paths round alike. */
struct FlushDenormals
{
    unsigned int saved = _mm_getcsr();
    FlushDenormals() noexcept { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() noexcept { _mm_setcsr (saved); }
};
} // namespace

bool isChainPathSupported (ChainPath path) noexcept
{
    return detectSupport (path);
}

ChainPath getChainPath() noexcept
{
    return (ChainPath) activePath().load (std::memory_order_relaxed);
}

bool forceChainPath (ChainPath path) noexcept
{
    if (! isChainPathSupported (path))
        return false;

    activePath().store ((int) path, std::memory_order_relaxed);
    return true;
}

void resetChainPath() noexcept
{
    activePath().store ((int) startupPath(), std::memory_order_relaxed);
}

ChainPath chainPathForRequest (const char* request) noexcept
{
    const auto widest = widestSupported();
    if (request == nullptr)
        return widest;

    ChainPath asked = widest;
    if (equalsIgnoringCase (request, "sse2"))
        asked = ChainPath::sse2;
    else if (equalsIgnoringCase (request, "avx2"))
        asked = ChainPath::avx2;
    else if (equalsIgnoringCase (request, "avx512") || equalsIgnoringCase (request, "avx-512"))
        asked = ChainPath::avx512;
    else
        return widest;

    // Never a path this processor or system cannot run: the widest one that
    // is supported and not wider than the one asked for.
    for (int p = (int) asked; p > (int) ChainPath::sse2; --p)
        if (detectSupport ((ChainPath) p))
            return (ChainPath) p;
    return ChainPath::sse2;
}

const char* getChainPathName (ChainPath path) noexcept
{
    switch (path)
    {
        case ChainPath::sse2:   return "sse2";
        case ChainPath::avx2:   return "avx2";
        case ChainPath::avx512: return "avx512";
    }
    return "";
}

bool runChain (ChainFamily family, ChainStorage& lanes, float* left, float* right, int numSamples) noexcept
{
    const FlushDenormals flush;

    switch (getChainPath())
    {
        case ChainPath::avx512: return runChainAvx512 (family, lanes, left, right, numSamples);
        case ChainPath::avx2:   return runChainAvx2 (family, lanes, left, right, numSamples);
        case ChainPath::sse2:   break;
    }
    return runChainSse2 (family, lanes, left, right, numSamples);
}
} // namespace kernels
