#include "eq/topologies/FilterTopology.h"

#include <cmath>
#include <mutex>

FilterTopology::FilterTopology()
{
    stageDamping[0] = 0.707f;
    stageGain[0] = 1.0f;

    auto& set1 = parameterSets[0];
    set1[0] = { "Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
                "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter." };
    set1[1] = { "Res", 0.01f, 10.0f, 0.707f, 2.0f, "",
                "Resonance\nEmphasizes frequencies around the cutoff. Higher values create a more pronounced peak that can self-oscillate." };
    set1[2] = { "Drive", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                "Drive\nAdds saturation and harmonic distortion to the filter output. Higher values increase warmth and grit." };
    set1[3] = { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
                "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency." };

    auto& set2 = parameterSets[1];
    set2[0] = { "Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
                "Cutoff Frequency\nDetermines the center frequency of the shelving filter." };
    set2[1] = { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB",
                "Boost/Cut\nShelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate." };
    set2[2] = { "Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%",
                "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition around the cutoff." };
    set2[3] = { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
                "Slope\nControls the steepness of the shelving filter roll-off." };
}

FilterTopology::~FilterTopology() = default;

void FilterTopology::processSamplePair (FilterTopology& partner, float& left, float& right) noexcept
{
    left = processSample (left);
    right = partner.processSample (right);
}

void FilterTopology::updateOrder() noexcept {}
void FilterTopology::forceParameterUpdate() noexcept { updateCounter = 0; }
void FilterTopology::setTargetPitch (float) noexcept {}

void FilterTopology::setFilterMode (int mode) noexcept
{
    filterMode = mode;
    updateCoefficients();
}

bool FilterTopology::supportsMorphModes() const noexcept { return false; }

int FilterTopology::parameterSetIndexForMode (int mode) noexcept
{
    return isGainMode (mode) ? 1 : 0;
}

bool FilterTopology::isGainMode (int mode) noexcept
{
    return mode == modeLowShelf || mode == modeHighShelf || mode == modePeak || mode == modeMorphShelfPeakShelf;
}

const FilterParamInfo& FilterTopology::getParameterInfo (int setIndex, int entryIndex) const noexcept
{
    jassert (setIndex >= 0 && setIndex < 2 && entryIndex >= 0 && entryIndex < 4);
    return parameterSets[(size_t) juce::jlimit (0, 1, setIndex)][(size_t) juce::jlimit (0, 3, entryIndex)];
}

const FilterParamInfo& FilterTopology::getParameterInfoForMode (int mode, int entryIndex) const noexcept
{
    return getParameterInfo (parameterSetIndexForMode (mode), entryIndex);
}

FilterParamInfo FilterTopology::cascadeSlopeInfo()
{
    return { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
             "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation." };
}

FilterParamInfo FilterTopology::cascadeBoostInfo()
{
    return { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut\nShelving boost or cut at the cutoff frequency." };
}

//==============================================================================
void buildButterworthQ (ButterworthQTable& table) noexcept
{
    for (auto& row : table)
        for (auto& q : row)
            q = 0.0f;

    for (int n = 1; n <= FilterTopology::maxStages; ++n)
        for (int i = 0; i < n; ++i)
            table[n][i] = (float) (1.0 / (2.0 * std::cos ((2.0 * i + 1.0) * juce::MathConstants<double>::pi / (4.0 * n))));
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
    const float position = juce::jlimit (0.0f, 1.0f, (v - 0.1f) * columnScale) * 255.0f + 0.5f;
    const int column = juce::jlimit (0, 255, (int) position);
    return table[(size_t) juce::jlimit (0, 7, row)][(size_t) column];
}

FractionalCascade makeFractionalCascade (float order) noexcept
{
    FractionalCascade c;
    // NaN falls to the lower bound; anything beyond eight stages has no table row.
    c.order = (order >= 0.001f) ? juce::jmin (order, (float) FilterTopology::maxStages) : 0.001f;
    c.whole = (int) c.order;
    c.ceiling = juce::jmin (c.whole + 1, FilterTopology::maxStages);
    c.fraction = c.order - (float) c.whole;
    c.activeStages = (c.fraction <= 0.001f) ? juce::jmax (c.whole, 1) : c.ceiling;
    return c;
}

void fillFractionalStages (const FractionalCascade& c, const ButterworthQTable& butterworthQ,
                           float* stageWeight, float* stageQ) noexcept
{
    for (int i = 0; i < FilterTopology::maxStages; ++i)
    {
        stageWeight[i] = juce::jlimit (0.0f, 1.0f, c.order - (float) i);

        const float upper = butterworthQ[c.ceiling][juce::jmin (i, c.ceiling - 1)];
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
    if (boostDb > 0.0f)
        return std::pow (10.0f, std::abs (boostDb) * 0.025f);
    if (boostDb < 0.0f)
        return 1.0f / std::pow (10.0f, std::abs (boostDb) * 0.025f);
    return 1.0f;
}

void fillStandardModeMix (int mode, double* mix) noexcept
{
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
