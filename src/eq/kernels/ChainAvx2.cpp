// The chain on AVX2 (built with -mavx2): 8 float or 4 double lanes. Only
// called where the processor has AVX2 (see Chain.cpp).
#include "eq/kernels/ChainImpl.h"

namespace kernels
{
bool runChainAvx2 (ChainFamily family, ChainStorage& storage, float* left, float* right, int numSamples) noexcept
{
    return runOnPath<Lanes<float, 8, 2>, Lanes<double, 4, 2>, Lanes<double, 4, 2>> (family, storage, left, right, numSamples);
}
} // namespace kernels
