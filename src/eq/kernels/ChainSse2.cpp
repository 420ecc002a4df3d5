// The chain on SSE2, the x86-64 baseline: 4 float or 2 double lanes.
#include "eq/kernels/ChainImpl.h"

namespace kernels
{
bool runChainSse2 (ChainFamily family, ChainStorage& storage, float* left, float* right, int numSamples) noexcept
{
    return runOnPath<Lanes<float, 4, 1>, Lanes<double, 2, 1>, Lanes<double, 2, 1>> (family, storage, left, right, numSamples);
}
} // namespace kernels
