/*
 * Builds the shared tables and per-stage settings the filter kernels read: Butterworth stage Qs, a
 * root table built on first use, the split of a fractional slope into weighted stages, the slope
 * rules and the default mode mixes. A caller fills a ButterworthQTable once, turns an order into a
 * FractionalCascade with makeFractionalCascade, then passes both to fillFractionalStages for each
 * stage's weight and Q.
 */
#include "eq/kernels/KernelMath.h"

#include <algorithm>
#include <cmath>

namespace kernels
{
void buildButterworthQ (ButterworthQTable& table) noexcept
{
    // Row 0 and the tail of each row stay zero, because row n fills only its first n stages.
    for (auto& row : table)
        for (auto& q : row)
            q = 0.0f;

    // Example: n = 2 gives Q = 1 / (2 cos(pi / 8)) ≈ 0.541 and 1 / (2 cos(3 pi / 8)) ≈ 1.307.
    for (int n = 1; n <= maxStages; ++n)
        for (int i = 0; i < n; ++i)
            table[n][i] = (float) (1.0 / (2.0 * std::cos ((2.0 * i + 1.0) * pi / (4.0 * n))));
}

const RootTable& getRootTable()
{
    // Built on first use; C++11 guarantees the initialisation runs once even
    // when several threads get here together.
    static const RootTable table = []
    {
        RootTable t {};
        for (size_t r = 0; r < t.size(); ++r)
            for (size_t j = 0; j < t[r].size(); ++j)
                t[r][j] = std::pow (0.1f + 19.9f * (float) j / 255.0f, 1.0f / (float) (r + 1));
        return t;
    }();
    return table;
}

float lookupRoot (float v, int row, float columnScale) noexcept
{
    const auto& table = getRootTable();
    // Adding 0.5 before truncation rounds to the nearest column; v = 10.05 with scale 1 / 19.9
    // gives 0.5 * 255 + 0.5 = 128, column 128.
    const float position = clampTo ((v - 0.1f) * columnScale, 0.0f, 1.0f) * 255.0f + 0.5f;
    const int column = std::clamp ((int) position, 0, 255);
    // An out-of-range row reads the nearest end row instead of indexing past the table.
    return table[(size_t) std::clamp (row, 0, 7)][(size_t) column];
}

FractionalCascade makeFractionalCascade (float order) noexcept
{
    FractionalCascade c;
    // NaN falls to the lower bound; anything beyond eight stages has no table row.
    c.order = (order >= 0.001f) ? std::min (order, (float) maxStages) : 0.001f;
    // Example: order 2.4 gives whole 2, ceiling 3 and fraction about 0.4, so three stages run;
    // order 8 gives whole 8 and ceiling 8.
    c.whole = (int) c.order;
    c.ceiling = std::min (c.whole + 1, maxStages);
    c.fraction = c.order - (float) c.whole;
    c.activeStages = (c.fraction <= 0.001f) ? std::max (c.whole, 1) : c.ceiling;
    return c;
}

void fillFractionalStages (const FractionalCascade& c, const ButterworthQTable& butterworthQ,
                           float* stageWeight, float* stageQ) noexcept
{
    for (int i = 0; i < maxStages; ++i)
    {
        // Order 2.4 gives weights 1, 1, 0.4 and then 0 for the remaining stages.
        stageWeight[i] = clampTo (c.order - (float) i, 0.0f, 1.0f);

        // The index is capped at ceiling - 1, so stages past the ceiling read that row's last
        // filled Q rather than its zero tail.
        const float upper = butterworthQ[c.ceiling][std::min (i, c.ceiling - 1)];
        if (i >= c.whole)
            stageQ[i] = upper;
        else
            stageQ[i] = (1.0f - c.fraction) * butterworthQ[c.whole][i] + c.fraction * upper;
    }
}

float cascadeOrderForSlope (int mode, float s) noexcept
{
    switch (mode)
    {
        case modePeak:
            return 1.0f;
        case modeLowShelf:
        case modeHighShelf:
        case modeMorphShelfPeakShelf:
            // s = 1 gives order 7.125 and s = 8 gives 1, so a steeper slope runs fewer shelf
            // stages.
            return (1.0f - s * 0.125f) * 7.0f + 1.0f;
        default:
            return s;
    }
}

float peakQForSlope (float s) noexcept
{
    return ((s - 1.0f) / 7.0f) * 9.293f + 0.707f;
}

float peakWidthFactor (float boostDb) noexcept
{
    // +12 dB gives 10^0.3 ≈ 1.995; -12 dB gives about 0.501.
    if (boostDb > 0.0f)
        return std::pow (10.0f, std::abs (boostDb) * 0.025f);
    if (boostDb < 0.0f)
        return 1.0f / std::pow (10.0f, std::abs (boostDb) * 0.025f);
    return 1.0f;
}

void fillStandardModeMix (int mode, double* mix) noexcept
{
    // All seven weights are cleared first, so each case sets only the slots it uses.
    for (int i = 0; i < numModeMixWeights; ++i)
        mix[i] = 0.0;

    switch (mode)
    {
        case modeHighPass:  mix[mixHighPass] = 1.0; break;
        case modeBandPass:  mix[mixBandPass] = 1.0; break;
        case modeNotch:
        case modeMorphLpNotchHp:
            mix[mixLowPass] = 1.0;
            mix[mixHighPass] = 1.0;
            break;
        case modeLowShelf:  mix[mixDry] = 1.0; mix[mixLowShelf] = 1.0; break;
        case modeHighShelf: mix[mixDry] = 1.0; mix[mixHighShelf] = 1.0; break;
        case modePeak:      mix[mixDry] = 1.0; mix[mixPeak] = 1.0; break;
        case modeMorphLpBpHp:
            mix[mixLowPass] = 0.5;
            mix[mixBandPass] = 1.0;
            mix[mixHighPass] = 0.5;
            break;
        case modeMorphShelfPeakShelf:
            mix[mixDry] = 1.0;
            mix[mixLowShelf] = 1.0;
            mix[mixPeak] = 1.0;
            mix[mixHighShelf] = 1.0;
            break;
        default:
            mix[mixLowPass] = 1.0;
            break;
    }
}
} // namespace kernels
