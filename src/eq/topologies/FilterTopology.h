#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include "eq/kernels/Chain.h"
#include "eq/kernels/KernelMath.h"

#include <array>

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
/** The filter of one band channel (or the band's display filter).

    Lifecycle: construct (44100 Hz defaults), prepare, reset, setFilterMode,
    setParameters; then processSample per sample. One caller at a time, no locks:
    the band decides which thread calls what. processSample, setParameters and
    the update calls run on the audio thread and never allocate.
    getMagnitudeForFrequency is a pure query of the current coefficients. */
class FilterTopology
{
public:
    static constexpr int maxStages = kernels::maxStages;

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
        own class (see pairsWith), which roughly halves the latency of a
        stereo sample. Audio thread; never allocates. */
    virtual void processSamplePair (FilterTopology& partner, float& left, float& right) noexcept;

    /** Filters `numSamples` samples in place with the settings held (no
        setParameters call in between): the result of processSample on each
        sample in turn, with one call per block instead of one per sample.
        Audio thread; never allocates. */
    virtual void processBlock (float* samples, int numSamples) noexcept;

    /** The two channels of a band over a block with the settings held: the
        result of processSamplePair on each sample pair in turn. Audio thread;
        never allocates. */
    virtual void processBlockPair (FilterTopology& partner, float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    // Vectorised chains of bands (see kernels/Chain.h). A topology whose stages
    // are lanes of a chain family says so, writes its stages as lanes (with
    // copies of its states) and takes the states back after a chain ran.
    // Audio thread; never allocate.

    /** The chain family of this topology at its current settings, or none. */
    virtual kernels::ChainFamily getChainFamily() const noexcept;

    /** Appends this topology's stages to `chain` as lanes of `channel` (0 or 1)
        from lane `firstLane` on; returns the number of lanes written (0 when
        it cannot run in a chain now). */
    virtual int writeChainLanes (kernels::ChainStorage& chain, int channel, int firstLane) const noexcept;

    /** Takes back the states of the lanes writeChainLanes wrote. */
    virtual void readChainLanes (const kernels::ChainStorage& chain, int channel, int firstLane) noexcept;

    /** 5. The band's four smoothed values in the real units of the active
        parameter set (cutoff in Hz; resonance/Q/boost dB; drive/shape/spread/
        morph/centre %; slope in dB per octave or the set-2 fourth entry).
        May be called once per sample. */
    virtual void setParameters (float cutoff, float resonance, float drive, float slope) noexcept = 0;

    /** 6. Recomputes the coefficients from the stored settings. */
    virtual void updateCoefficients() noexcept = 0;

    /** Brings coefficients that a topology derives lazily (when the next
        sample is filtered) up to date now. The band calls it before a block
        whose settings hold still. Base: nothing. Audio thread. */
    virtual void updatePendingCoefficients() noexcept;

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
    static bool isGainMode (int mode) noexcept { return kernels::isGainMode (mode); }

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
    double modeMix[kernels::numModeMixWeights] {}; ///< Weights, see kernels::ModeMixIndex.
    std::array<std::array<FilterParamInfo, 4>, 2> parameterSets; ///< [0] = set 1, [1] = set 2.
    float channelPosition = 0.0f;                 ///< 0 first channel / display, 1 second channel.

protected:
    /** True when `other` is an instance of exactly this object's class, so that
        a paired kernel may read its members: both were given the same pairing
        kind. A class that runs two channels side by side gives its own kind
        (its factory id) in its constructor, after its base's; a subclass
        gives its own, so that it never pairs with its base. Without a kind a
        topology pairs with nothing. */
    bool pairsWith (const FilterTopology& other) const noexcept
    {
        return pairingKind >= 0 && other.pairingKind == pairingKind;
    }

    /** Sets the kind pairsWith compares (the factory id of the most derived class). */
    void setPairingKind (int kind) noexcept { pairingKind = kind; }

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
    int pairingKind = -1;

    JUCE_DECLARE_NON_COPYABLE (FilterTopology)
};
