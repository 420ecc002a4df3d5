#include "eq/topologies/BiquadFilter.h"

#include <cmath>
#include <limits>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::modeBandPass;
using kernels::modeHighPass;
using kernels::modeHighShelf;
using kernels::modeLowPass;
using kernels::modeLowShelf;
using kernels::modeNotch;
using kernels::modePeak;

BiquadFilter::BiquadFilter() : KernelTopology (TopologyId::biquad)
{

    auto& set1 = parameterSets[0];
    set1[0] = { "Freq", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", set1[0].tooltip };
    set1[1] = { "Q", 0.01f, 10.0f, 0.707f, 2.0f, "",
                "Q Factor\nControls the sharpness of the filter resonance. Higher Q creates a more pronounced peak at the cutoff." };
    set1[2] = { "Gain", -24.0f, 24.0f, 0.0f, 0.0f, "dB",
                "Gain\nAdjusts the output level of the filter. Positive values boost, negative values cut." };
    set1[3] = cascadeSlopeInfo();

    auto& set2 = parameterSets[1];
    set2[0] = { "Freq", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", set2[0].tooltip };
    set2[1] = cascadeBoostInfo();
    set2[2] = { "Q", 0.01f, 10.0f, 0.707f, 2.0f, "", "Q Factor\nControls the sharpness of the shelving resonance." };
}

BiquadFilter::~BiquadFilter() = default;

void BiquadFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    updateCoefficients();
    reset();
}

void BiquadFilter::setParameters (float freqHz, float value2, float value3, float value4) noexcept
{
    frequency = freqHz;
    q = value2;
    gainAmount = juce::jlimit (0.0f, 1.0f, value3);
    coefficientsDirty = true;
    order = value4 < 1.0f ? 1.0f : juce::jmin (value4, (float) maxStages);
}

template <typename T>
std::array<T, 6> BiquadFilter::makeSectionCoefficients (double rate) const noexcept
{
    using Recipes = juce::dsp::IIR::ArrayCoefficients<T>;

    const T f = (T) juce::jlimit (20.0, 0.48 * rate, (double) frequency);
    // The recipes need a positive Q; in the gain modes the Q comes from the
    // boost, whose range reaches 0 dB and below.
    const int mode = filterMode;
    const bool shelfMode = mode == modeLowShelf || mode == modeHighShelf || mode == modePeak;
    // A shelf above a Q of 0.707 overshoots its plateau, and eight of them in
    // series stack it (a Q of 24 gives +160 dB): shelves stay at most that Q.
    const float maxQ = (mode == modeLowShelf || mode == modeHighShelf) ? maxShelfQ : std::numeric_limits<float>::max();
    const T sectionQ = (T) juce::jlimit (minQ, juce::jmax (minQ, maxQ), q);
    const double gainDb = shelfMode ? (double) gainAmount * 48.0 - 24.0 : (double) gainAmount * 24.0;
    const double stages = juce::jmax ((double) order, 1.0);
    const T shelfFactor = (T) std::pow (10.0, gainDb / stages / 20.0);

    std::array<T, 6> c;
    switch (mode)
    {
        case modeHighPass:  c = Recipes::makeHighPass (rate, f, sectionQ); break;
        case modeBandPass:  c = Recipes::makeBandPass (rate, f, sectionQ); break;
        case modeNotch:     c = Recipes::makeNotch (rate, f, sectionQ); break;
        case modeLowShelf:  c = Recipes::makeLowShelf (rate, f, sectionQ, shelfFactor); break;
        case modeHighShelf: c = Recipes::makeHighShelf (rate, f, sectionQ, shelfFactor); break;
        case modePeak:      c = Recipes::makePeakFilter (rate, f, sectionQ, shelfFactor); break;
        default:            c = Recipes::makeLowPass (rate, f, sectionQ); break;
    }

    // Every mode without a recipe of its own runs the low-pass one, and with
    // it the low-pass output rule: without its resonance compensation eight
    // sections at a high Q (mode 11 takes its Q from the boost, up to 24)
    // would peak at more than +200 dB.
    const bool lowPassRecipe = mode != modeHighPass && mode != modeBandPass && mode != modeNotch && ! shelfMode;

    double sectionDb = 0.0;
    if (lowPassRecipe || mode == modeHighPass)
    {
        const double comp = sectionQ <= (T) 0.707 ? 0.0 : std::log10 ((double) sectionQ) * (double) order * 20.0;
        const double extra = comp + gainDb > 24.0 ? 24.0 - (comp + gainDb) : 0.0;
        sectionDb = (extra + gainDb) / stages;
    }
    else if (mode == modeBandPass || mode == modeNotch)
    {
        sectionDb = gainDb / stages;
    }

    const T sectionGain = (T) std::pow (10.0, sectionDb / 20.0);
    for (int i = 0; i < 3; ++i)
        c[(size_t) i] *= sectionGain;

    return c;
}

template std::array<float, 6> BiquadFilter::makeSectionCoefficients<float> (double) const noexcept;
template std::array<double, 6> BiquadFilter::makeSectionCoefficients<double> (double) const noexcept;

void BiquadFilter::updateCoefficients() noexcept
{
    // Every change of the order marks the coefficients dirty, so the section
    // count is that of the current settings whenever they are not.
    coefficientsDirty = false;
    activeSections = numSections();
    if (sampleRate <= 0.0)
        return;

    double k = 0.0;
    if (! kernels::makeBiquadSection (makeSectionCoefficients<double> (sampleRate), section, k))
        return; // a recipe without stable poles keeps the last sections

    for (auto& state : states)
        kernels::keepBandPassEnergy (state[kernels::BiquadSection::s1], sectionK, k);
    sectionK = k;
}

float BiquadFilter::getMagnitudeForFrequency (float hz, float rate) const noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    if (hz <= 0.0f)
        return (filterMode == modeLowPass || filterMode == modeLowShelf) ? 1.0f : 0.0f;

    // The section gain is already in the numerator: apply it once.
    const juce::dsp::IIR::Coefficients<float> display (makeSectionCoefficients<float> ((double) rate));
    const double m = display.getMagnitudeForFrequency (hz, rate);
    const int fl = (int) order;
    const double frac = (double) order - fl;
    return (float) (std::pow (m, juce::jmin (fl, (int) maxStages) + 1) * frac + std::pow (m, fl) * (1.0 - frac));
}
