#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <typeinfo>

/** Description of one of a band's four controls as a topology wants it shown:
    label, range in real units, default, skew and tooltip. Copied by value. */
struct FilterParamInfo
{
    juce::String name;       ///< Control label ("Cutoff", "Res", ...); empty for "no topology".
    float minValue = 0.0f;   ///< Range minimum, real units.
    float maxValue = 1.0f;   ///< Range maximum, real units.
    float defaultValue = 0.0f;
    float skewCentre = -1.0f; ///< Value placed at the control's middle; negative = linear range.
    juce::String unit;       ///< "Hz", "%", "dB" or empty.
    juce::String tooltip;    ///< Title line, "\n", description.
};

//==============================================================================
/** Weights of FilterTopology::modeMix, in slot order. */
enum ModeMixIndex
{
    mixDry = 0,
    mixLowPass,
    mixBandPass,
    mixHighPass,
    mixLowShelf,
    mixPeak,
    mixHighShelf,
    numModeMixWeights
};

/** Filter modes as the band stores them. 8 is never offered and behaves as
    each topology's default; 5, 6, 7 and 11 are the gain modes. */
enum FilterModeId
{
    modeLowPass = 1,
    modeHighPass = 2,
    modeBandPass = 3,
    modeNotch = 4,
    modeLowShelf = 5,
    modeHighShelf = 6,
    modePeak = 7,
    modeMorphLpBpHp = 9,
    modeMorphLpNotchHp = 10,
    modeMorphShelfPeakShelf = 11
};

//==============================================================================
/** The filter of one band channel (or the band's display filter).

    Lifecycle: construct (44100 Hz defaults), prepare, reset, setFilterMode,
    setParameters; then processSample per sample. One caller at a time, no locks:
    the band decides which thread calls what. processSample, setParameters and
    the update calls run on the audio thread and never allocate.
    getMagnitudeForFrequency is a pure query of the current coefficients. */
class FilterTopology
{
public:
    static constexpr int maxStages = 8;

    /** Fills the base parameter sets and the base per-stage defaults. */
    FilterTopology();

    /** 1. Releases whatever the topology owns. */
    virtual ~FilterTopology();

    /** 2. Stores spec.sampleRate, derives rate-dependent limits, rebuilds tables,
        ends with reset(). Message thread (or wherever the band builds topologies);
        may allocate. */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;

    /** 3. Clears all filter state; coefficients and settings stay. */
    virtual void reset() noexcept = 0;

    /** 4. Filters one sample. Audio thread. */
    virtual float processSample (float x) noexcept = 0;

    /** Filters one sample of each of a band's two channels: `left` through this
        topology, `right` through `partner` (the second channel's topology, a
        different instance). The result is that of left = processSample (left)
        followed by right = partner.processSample (right); topologies override it
        to run the two channels' stages side by side when `partner` is of their
        own class (see isSameClass), which roughly halves the latency of a
        stereo sample. Audio thread; never allocates. */
    virtual void processSamplePair (FilterTopology& partner, float& left, float& right) noexcept;

    /** 5. The band's four smoothed values in the real units of the active
        parameter set (cutoff in Hz; resonance/Q/boost dB; drive/shape/spread/
        morph/centre %; slope in dB per octave or the set-2 fourth entry).
        May be called once per sample. */
    virtual void setParameters (float cutoff, float resonance, float drive, float slope) noexcept = 0;

    /** 6. Recomputes the coefficients from the stored settings. */
    virtual void updateCoefficients() noexcept = 0;

    /** 7. Recomputes stage count, fractional weights, stage Q, stage mixes. Base: nothing. */
    virtual void updateOrder() noexcept;

    /** 8. Makes the next setParameters do its throttled work at once. Base:
        restarts the count of throttledUpdateDue. */
    virtual void forceParameterUpdate() noexcept;

    /** 9. Linear magnitude at `hz` for a display running at `sampleRate`;
        1 when sampleRate <= 0. Does not modify the topology. */
    virtual float getMagnitudeForFrequency (float hz, float sampleRate) const noexcept = 0;

    /** 10. Tunes pitched topologies (combs). Base: nothing. */
    virtual void setTargetPitch (float hz) noexcept;

    /** 11. Stores the mode. Base: stores filterMode, then updateCoefficients().
        Called from the message thread or the state-loading thread. */
    virtual void setFilterMode (int mode) noexcept;

    /** 12. True only for topologies that offer modes 9 to 11. Base: false. */
    virtual bool supportsMorphModes() const noexcept;

    //==============================================================================
    /** 0 for set 1 (modes 1-4, 8-10 and anything else), 1 for set 2 (gain modes 5, 6, 7, 11). */
    static int parameterSetIndexForMode (int mode) noexcept;

    /** True for the gain modes 5, 6, 7 and 11. */
    static bool isGainMode (int mode) noexcept;

    /** Entry `entryIndex` (0..3) of set `setIndex` (0 = set 1, 1 = set 2);
        out-of-range indices are clamped. */
    const FilterParamInfo& getParameterInfo (int setIndex, int entryIndex) const noexcept;

    /** The entry of the set that `mode` uses. */
    const FilterParamInfo& getParameterInfoForMode (int mode, int entryIndex) const noexcept;

    //==============================================================================
    int filterMode = 1;                           ///< Current filter mode.
    float stageCoefficient[maxStages] {};         ///< Per-stage frequency coefficient g.
    float stageDamping[maxStages] {};             ///< Per-stage damping R (k = 2R).
    float stageGain[maxStages] {};                ///< Per-stage linear gain A.
    double modeMix[numModeMixWeights] {};         ///< Weights, see ModeMixIndex.
    std::array<std::array<FilterParamInfo, 4>, 2> parameterSets; ///< [0] = set 1, [1] = set 2.
    float channelPosition = 0.0f;                 ///< 0 first channel / display, 1 second channel.

protected:
    /** True when `other` is an instance of exactly this object's class, so that
        a paired kernel may read its members. */
    bool isSameClass (const FilterTopology& other) const noexcept { return typeid (other) == typeid (*this); }

    /** The throttle of the cascades' setParameters: true on the first of every
        64 calls and on the first call after forceParameterUpdate. Counts the call. */
    bool throttledUpdateDue() noexcept
    {
        const bool due = updateCounter == 0;
        if (++updateCounter >= updateInterval)
            updateCounter = 0;
        return due;
    }

    /** "Slope" entry with the short tooltip shared by the cascades. */
    static FilterParamInfo cascadeSlopeInfo();
    /** "Boost" entry with the short shelving tooltip shared by the cascades. */
    static FilterParamInfo cascadeBoostInfo();

private:
    static constexpr int updateInterval = 64;
    int updateCounter = 0;

    JUCE_DECLARE_NON_COPYABLE (FilterTopology)
};

//==============================================================================
// Shared functions and tables of the topologies.

/** tan(pi * w) approximation for a normalised frequency w = f / fs (w < 0.5).
    Callers clamp the cutoff first. */
inline float fastTan (float w) noexcept
{
    constexpr float pi = 3.1415927f;
    const float w2 = w * w;
    return pi * w * (1.0f - 0.721125f * w2) / (1.0f - 4.0f * w2);
}

/** Rational soft clipper y (y^2 + 27) / (y^4 + 9 y^2 + 27), in float.
    Peaks at about 0.8387 near y = 1.49 and then falls back like 1/y. */
inline float softClip (float y) noexcept
{
    const float y2 = y * y;
    return y * (y2 + 27.0f) / (y2 * y2 + 9.0f * y2 + 27.0f);
}

/** Stage Q table of Butterworth cascades: row n (1..8) holds the Q of each of
    its n second-order stages; row 0 is zero. */
using ButterworthQTable = float[9][FilterTopology::maxStages];

/** Fills `table` (row n, stage i: 1 / (2 cos((2i + 1) pi / (4n)))). */
void buildButterworthQ (ButterworthQTable& table) noexcept;

/** 8 rows x 256 columns: row r, column j = (0.1 + 19.9 j / 255)^(1 / (r + 1)).
    Built once per process on first use (thread-safe); read-only afterwards. */
using RootTable = std::array<std::array<float, 256>, 8>;
const RootTable& getRootTable();

/** (row + 1)-th root of v (0.1..20) from the root table. `columnScale` maps
    v - 0.1 onto 0..1 (0.05025 or 1 / 19.9, as each topology states). */
float lookupRoot (float v, int row, float columnScale) noexcept;

/** A fractional stage count: the cascades run `ceiling` stages with the last
    one blended by `fraction`. */
struct FractionalCascade
{
    float order = 1.0f;   ///< Stage order, clamped to 0.001..8.
    int whole = 1;        ///< Integer part of the order.
    int ceiling = 2;      ///< min(whole + 1, 8).
    float fraction = 0.0f;
    int activeStages = 1; ///< Stages processed.
};

/** Splits `order` into whole and fractional parts. The order is clamped to
    0.001..8, so that a slope beyond the table never indexes past its last row. */
FractionalCascade makeFractionalCascade (float order) noexcept;

/** Stage weights clamp(order - i, 0, 1) and stage Q interpolated between the
    Butterworth rows `whole` and `ceiling`. */
void fillFractionalStages (const FractionalCascade& cascade, const ButterworthQTable& butterworthQ,
                           float* stageWeight, float* stageQ) noexcept;

/** Halves the integrator states of every stage at or above `activeStages`. */
template <typename T>
void halveInactiveStates (T* s1, T* s2, int activeStages) noexcept
{
    for (int i = juce::jmax (activeStages, 0); i < FilterTopology::maxStages; ++i)
    {
        s1[i] *= T (0.5);
        s2[i] *= T (0.5);
    }
}

/** Stage order of the state-variable cascades for s = slope / 12: s in modes
    1-4 and 8-10 (and any other); (1 - s / 8) * 7 + 1 in modes 5, 6, 11; 1 in mode 7. */
float cascadeOrderForSlope (int mode, float s) noexcept;

/** Peak Q of mode 7 for s = slope / 12: 0.707 at s = 1, 10.0 at s = 8. */
float peakQForSlope (float s) noexcept;

/** The slope work of the state-variable cascades for s = slope / 12: `boost`
    becomes `value2` in the gain modes and 0 elsewhere, `peakQ` follows s in
    mode 7 only (other modes leave it as it is) and `order` follows
    cascadeOrderForSlope. */
template <typename BoostType>
void applyCascadeSlope (int mode, float s, float value2, BoostType& boost, float& peakQ, float& order) noexcept
{
    if (FilterTopology::isGainMode (mode))
    {
        boost = (BoostType) value2;
        if (mode == modePeak)
            peakQ = peakQForSlope (s);
    }
    else
    {
        boost = BoostType (0);
    }

    order = cascadeOrderForSlope (mode, s);
}

/** Width factor m of the mode-7 peak: 10^(|boost| / 40) for a boost,
    its inverse for a cut, 1 at 0 dB. */
float peakWidthFactor (float boostDb) noexcept;

/** Writes the standard mode-mix weights of `mode` (modes 10 as 4, 8 and
    unknown as 1) into `mix` (numModeMixWeights entries). */
void fillStandardModeMix (int mode, double* mix) noexcept;
