// The chain on AVX-512 (built with -mavx512f/vl/dq/bw): 16 float or 8 double
// lanes. Only called where the processor has those (see Chain.cpp).
#include "eq/kernels/ChainImpl.h"

namespace kernels
{
bool runChainAvx512 (ChainFamily family, ChainStorage& storage, float* left, float* right, int numSamples) noexcept
{
    return runOnPath<Lanes<float, 16, 3>, Lanes<double, 8, 3>, Lanes<double, 8, 3>> (family, storage, left, right, numSamples);
}
} // namespace kernels
