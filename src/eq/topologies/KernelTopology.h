#pragma once

#include "eq/kernels/Families.h"
#include "eq/topologies/FilterTopology.h"
#include "eq/topologies/FilterTopologyFactory.h"

#include <cmath>
#include <type_traits>

/** What a kernel-backed topology does with a cascade result that is not finite. */
enum class NonFiniteRule
{
    passThrough, ///< The result is handed on as it is (the float cascades).
    silence,     ///< 0 instead; the states stay.
    clearState   ///< 0 instead, and the states are cleared (reset()).
};

//==============================================================================
/** A kernel family as a topology runs it: where its coefficients and states
    live, one sample through the cascade (step), the output rule (finish), how
    its states are cleared and how its stages are written to and read from the
    lanes of a chain.

    Each trait has:
    - `Coefficients`, `State`, `Output` (the cascade's sample type);
    - `chainFamily` and `nonFinite` (see NonFiniteRule);
    - `step (c, s, x)`, `stepPair (c, s, otherC, otherS, left, right)` (both
      channels, each doing exactly the arithmetic of its own step);
    - `clear (s)`, `writeLanes (c, s, chain, channel, firstLane)` and
      `readLanes (c, s, chain, channel, firstLane)`. */
namespace topologyfamilies
{
/** The two steps of a pair one after the other: the chains are independent,
    so the processor overlaps their latencies. */
template <typename Family>
struct SteppedPair
{
    template <typename Coefficients, typename State, typename Output>
    static KERNEL_INLINE void stepPair (const Coefficients& a, State& sa, const Coefficients& b, State& sb,
                                        Output& left, Output& right) noexcept
    {
        const Output l = Family::step (a, sa, left);
        const Output r = Family::step (b, sb, right);
        left = l;
        right = r;
    }
};

/** Two-state stages in the chain's lanes of their sample type T. */
template <typename Stage, typename Coefficients, typename T = double>
struct TwoStateLanes
{
    /** The chain's lanes of sample type T (const with a const chain). */
    template <typename Storage>
    static auto& lanesOf (Storage& chain) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
            return chain.singles;
        else
            return chain.doubles;
    }

    static int writeLanes (const Coefficients& c, const kernels::CascadeState<T>& s, kernels::ChainStorage& chain,
                           int channel, int firstLane) noexcept
    {
        return kernels::writeTwoStateLanes<Stage> (lanesOf (chain), channel, firstLane, c.activeStages, c.lane, s.s1,
                                                   s.s2);
    }

    static void readLanes (const Coefficients& c, kernels::CascadeState<T>& s, const kernels::ChainStorage& chain,
                           int channel, int firstLane) noexcept
    {
        kernels::readTwoStateLanes<Stage> (lanesOf (chain), channel, firstLane, c.activeStages, s.s1, s.s2);
    }
};

//==============================================================================
/** The clean single-precision cascade (CleanSVF, LinearSVF, MorphFilter). */
struct Clean : TwoStateLanes<kernels::CleanStage, kernels::CleanCascade, float>
{
    using Coefficients = kernels::CleanCascade;
    using State = kernels::CascadeState<float>;
    using Output = float;
    static constexpr kernels::ChainFamily chainFamily = kernels::ChainFamily::clean;
    static constexpr NonFiniteRule nonFinite = NonFiniteRule::passThrough;

    static KERNEL_INLINE float step (const Coefficients& c, State& s, float x) noexcept
    {
        return kernels::processCleanCascade (c, s, x);
    }

    /** Both channels' stages interleaved stage by stage, which lets the
        processor overlap their latencies. */
    static KERNEL_INLINE void stepPair (const Coefficients& a, State& sa, const Coefficients& b, State& sb, float& left,
                                        float& right) noexcept
    {
        using Stage = kernels::CleanStage;
        const int common = juce::jmin (a.activeStages, b.activeStages);
        float l = left, r = right;

        int i = 0;
        for (; i < common; ++i)
        {
            float stateL[Stage::numStates] = { sa.s1[i], sa.s2[i] };
            float stateR[Stage::numStates] = { sb.s1[i], sb.s2[i] };
            l = Stage::step (a.lane[i], stateL, l);
            r = Stage::step (b.lane[i], stateR, r);
            sa.s1[i] = stateL[Stage::s1];
            sa.s2[i] = stateL[Stage::s2];
            sb.s1[i] = stateR[Stage::s1];
            sb.s2[i] = stateR[Stage::s2];
        }

        for (int j = i; j < a.activeStages; ++j)
        {
            float state[Stage::numStates] = { sa.s1[j], sa.s2[j] };
            l = Stage::step (a.lane[j], state, l);
            sa.s1[j] = state[Stage::s1];
            sa.s2[j] = state[Stage::s2];
        }

        for (int j = i; j < b.activeStages; ++j)
        {
            float state[Stage::numStates] = { sb.s1[j], sb.s2[j] };
            r = Stage::step (b.lane[j], state, r);
            sb.s1[j] = state[Stage::s1];
            sb.s2[j] = state[Stage::s2];
        }

        left = l;
        right = r;
    }

    static void clear (State& s) noexcept { kernels::clearCascade<float> (s); }
};

//==============================================================================
/** "Analog": the saturating cascade with Newton-solved stages (SaturatedSVF). */
struct Analog : SteppedPair<Analog>,
                TwoStateLanes<kernels::AnalogStage, kernels::AnalogCascade>
{
    using Coefficients = kernels::AnalogCascade;
    using State = kernels::CascadeState<double>;
    using Output = double;
    static constexpr kernels::ChainFamily chainFamily = kernels::ChainFamily::analog;
    static constexpr NonFiniteRule nonFinite = NonFiniteRule::silence;

    static KERNEL_INLINE double step (const Coefficients& c, State& s, double x) noexcept
    {
        return kernels::processAnalog (c, s, x);
    }

    static void clear (State& s) noexcept { kernels::clearCascade<double> (s); }
};

//==============================================================================
/** "Warm": linear stages into a biased soft clipper with a DC tracker (SaturatedStageSVF). */
struct Warm : SteppedPair<Warm>
{
    using Coefficients = kernels::WarmCascade;
    using State = kernels::WarmState;
    using Output = double;
    static constexpr kernels::ChainFamily chainFamily = kernels::ChainFamily::warm;
    static constexpr NonFiniteRule nonFinite = NonFiniteRule::clearState;

    static KERNEL_INLINE double step (const Coefficients& c, State& s, double x) noexcept
    {
        return kernels::processWarm (c, s, x);
    }

    static void clear (State& s) noexcept
    {
        kernels::clearCascade<double> (s);
        for (auto& dc : s.dcLevel)
            dc = 0.0;
    }

    static int writeLanes (const Coefficients& c, const State& s, kernels::ChainStorage& chain, int channel,
                           int firstLane) noexcept
    {
        using Stage = kernels::WarmStage;
        if (firstLane + c.activeStages > kernels::maxChainLanes)
            return 0;

        for (int i = 0; i < c.activeStages; ++i)
        {
            const double state[Stage::numStates] = { s.s1[i], s.s2[i], s.dcLevel[i] };
            chain.doubles.setLane (channel, firstLane + i, c.lane[i], Stage::numCoefficients, state, Stage::numStates);
        }
        return c.activeStages;
    }

    static void readLanes (const Coefficients& c, State& s, const kernels::ChainStorage& chain, int channel,
                           int firstLane) noexcept
    {
        using Stage = kernels::WarmStage;
        for (int i = 0; i < c.activeStages; ++i)
        {
            double state[Stage::numStates];
            chain.doubles.getLaneStates (channel, firstLane + i, state, Stage::numStates);
            s.s1[i] = state[Stage::s1];
            s.s2[i] = state[Stage::s2];
            s.dcLevel[i] = state[Stage::dc];
        }
    }
};

//==============================================================================
/** The unified Oberheim-style cascade (OberheimFilter). */
struct Oberheim : SteppedPair<Oberheim>,
                  TwoStateLanes<kernels::OberheimStage, kernels::OberheimCascade>
{
    using Coefficients = kernels::OberheimCascade;
    using State = kernels::CascadeState<double>;
    using Output = double;
    static constexpr kernels::ChainFamily chainFamily = kernels::ChainFamily::oberheim;
    static constexpr NonFiniteRule nonFinite = NonFiniteRule::silence;

    static KERNEL_INLINE double step (const Coefficients& c, State& s, double x) noexcept
    {
        return kernels::processOberheim (c, s, x);
    }

    static void clear (State& s) noexcept { kernels::clearCascade<double> (s); }
};

//==============================================================================
/** The morphing double-precision cascade (MetamorphFilter). The cascade
    takes its input in single precision, as the topology is given it. */
struct Metamorph : TwoStateLanes<kernels::MetamorphStage, kernels::MetamorphCascade>
{
    using Coefficients = kernels::MetamorphCascade;
    using State = kernels::CascadeState<double>;
    using Output = double;
    static constexpr kernels::ChainFamily chainFamily = kernels::ChainFamily::metamorph;
    static constexpr NonFiniteRule nonFinite = NonFiniteRule::clearState;

    static KERNEL_INLINE double step (const Coefficients& c, State& s, float x) noexcept
    {
        return kernels::processMetamorph (c, s, x);
    }

    /** Inputs are single-precision samples held in doubles: exact. */
    static KERNEL_INLINE void stepPair (const Coefficients& a, State& sa, const Coefficients& b, State& sb,
                                        double& left, double& right) noexcept
    {
        const double l = step (a, sa, (float) left);
        const double r = step (b, sb, (float) right);
        left = l;
        right = r;
    }

    static void clear (State& s) noexcept { kernels::clearCascade<double> (s); }
};
//==============================================================================
/** The stages of the mirror cascades as kernels::MirrorStage lanes. */
struct MirrorLanes
{
    double lanes[kernels::maxStages][kernels::MirrorStage::numCoefficients] {};
};

/** The two mirrored cascades, always all eight stages (MirrorSVF, SkewedMirror). */
struct Mirror : SteppedPair<Mirror>
{
    using Coefficients = MirrorLanes;
    using State = kernels::MirrorState;
    using Output = double;
    static constexpr kernels::ChainFamily chainFamily = kernels::ChainFamily::mirror;
    static constexpr NonFiniteRule nonFinite = NonFiniteRule::clearState;

    static KERNEL_INLINE double step (const Coefficients& c, State& s, double x) noexcept
    {
        return kernels::processMirror (c.lanes, s, x);
    }

    static void clear (State& s) noexcept
    {
        for (int i = 0; i < kernels::maxStages; ++i)
            s.s1A[i] = s.s2A[i] = s.s1B[i] = s.s2B[i] = 0.0;
    }

    static int writeLanes (const Coefficients& c, const State& s, kernels::ChainStorage& chain, int channel,
                           int firstLane) noexcept
    {
        using Stage = kernels::MirrorStage;
        if (firstLane + kernels::maxStages > kernels::maxChainLanes)
            return 0;

        for (int i = 0; i < kernels::maxStages; ++i)
        {
            const double state[Stage::numStates] = { s.s1A[i], s.s2A[i], s.s1B[i], s.s2B[i] };
            chain.doubles.setLane (channel, firstLane + i, c.lanes[i], Stage::numCoefficients, state, Stage::numStates);
        }
        return kernels::maxStages;
    }

    static void readLanes (const Coefficients&, State& s, const kernels::ChainStorage& chain, int channel,
                           int firstLane) noexcept
    {
        using Stage = kernels::MirrorStage;
        for (int i = 0; i < kernels::maxStages; ++i)
        {
            double state[Stage::numStates];
            chain.doubles.getLaneStates (channel, firstLane + i, state, Stage::numStates);
            s.s1A[i] = state[Stage::s1A];
            s.s2A[i] = state[Stage::s2A];
            s.s1B[i] = state[Stage::s1B];
            s.s2B[i] = state[Stage::s2B];
        }
    }
};
//==============================================================================
/** One biquad section's coefficients, shared by every section of the cascade,
    and the number of sections in use. */
struct BiquadSections
{
    double section[kernels::BiquadSection::numCoefficients] {};
    int activeSections = 1;
};

/** The states of the biquad sections. */
struct BiquadStates
{
    double states[kernels::maxStages][kernels::BiquadSection::numStates] {};
};

/** Identical biquad sections in series (BiquadFilter). */
struct Biquad : SteppedPair<Biquad>
{
    using Coefficients = BiquadSections;
    using State = BiquadStates;
    using Output = double;
    static constexpr kernels::ChainFamily chainFamily = kernels::ChainFamily::biquad;
    static constexpr NonFiniteRule nonFinite = NonFiniteRule::passThrough;

    static KERNEL_INLINE double step (const Coefficients& c, State& s, double x) noexcept
    {
        return kernels::processBiquadSections (c.section, s.states, c.activeSections, x);
    }

    static void clear (State& s) noexcept
    {
        for (auto& state : s.states)
            state[0] = state[1] = 0.0;
    }

    static int writeLanes (const Coefficients& c, const State& s, kernels::ChainStorage& chain, int channel,
                           int firstLane) noexcept
    {
        using Section = kernels::BiquadSection;
        const int n = c.activeSections;
        if (firstLane + n > kernels::maxChainLanes)
            return 0;

        for (int i = 0; i < n; ++i)
            chain.doubles.setLane (channel, firstLane + i, c.section, Section::numCoefficients, s.states[i],
                                   Section::numStates);
        return n;
    }

    static void readLanes (const Coefficients& c, State& s, const kernels::ChainStorage& chain, int channel,
                           int firstLane) noexcept
    {
        using Section = kernels::BiquadSection;
        for (int i = 0; i < c.activeSections; ++i)
            chain.doubles.getLaneStates (channel, firstLane + i, s.states[i], Section::numStates);
    }
};
} // namespace topologyfamilies

//==============================================================================
/** The FilterTopology members that every kernel-backed topology shares,
    generated from its family trait (see topologyfamilies): clearing the
    states, one sample, a block, both channels side by side, and the stages as
    lanes of a chain. `Derived` holds the family's coefficients and states as
    bases (it names this class its friend when they are not public); one that
    derives its coefficients lazily hides updateIfPending and
    coefficientsCurrent.

    Two channels run side by side only when the partner is of exactly the
    same class (see FilterTopology::pairsWith); otherwise each channel runs
    on its own. A class built on a kernel topology shares its sample loop: one
    that changed processSample would have to override the block and pair
    members as well. */
template <typename Derived, typename Family>
class KernelTopology : public FilterTopology
{
public:
    void reset() noexcept override { Family::clear (state()); }

    float processSample (float x) noexcept override
    {
        derived().updateIfPending();
        return finish (Family::step (coefficients(), state(), x));
    }

    void processSamplePair (FilterTopology& partner, float& left, float& right) noexcept override
    {
        if (! pairsWith (partner))
        {
            FilterTopology::processSamplePair (partner, left, right);
            return;
        }

        auto& other = static_cast<KernelTopology&> (partner);
        derived().updateIfPending();
        other.derived().updateIfPending();
        runPair (other, left, right);
    }

    void processBlock (float* samples, int numSamples) noexcept override
    {
        derived().updateIfPending();
        for (int i = 0; i < numSamples; ++i)
            samples[i] = finish (Family::step (coefficients(), state(), samples[i]));
    }

    void processBlockPair (FilterTopology& partner, float* left, float* right, int numSamples) noexcept override
    {
        if (! pairsWith (partner))
        {
            FilterTopology::processBlockPair (partner, left, right, numSamples);
            return;
        }

        auto& other = static_cast<KernelTopology&> (partner);
        derived().updateIfPending();
        other.derived().updateIfPending();
        for (int i = 0; i < numSamples; ++i)
            runPair (other, left[i], right[i]);
    }

    kernels::ChainFamily getChainFamily() const noexcept override { return Family::chainFamily; }

    int writeChainLanes (kernels::ChainStorage& chain, int channel, int firstLane) const noexcept override
    {
        // The lanes must be those of the current settings.
        if (! derived().coefficientsCurrent())
            return 0;
        return Family::writeLanes (coefficients(), state(), chain, channel, firstLane);
    }

    void readChainLanes (const kernels::ChainStorage& chain, int channel, int firstLane) noexcept override
    {
        Family::readLanes (coefficients(), state(), chain, channel, firstLane);
    }

protected:
    /** `kind` is the factory id of the most derived class: it decides which
        partners the two-channel path runs with. */
    explicit KernelTopology (TopologyId kind) noexcept { setPairingKind ((int) kind); }

    using Output = typename Family::Output;

    // Hooks of a topology that derives its coefficients lazily; it hides
    // them with its own. Brings the coefficients up to date before samples run:
    void updateIfPending() noexcept {}
    // True when the coefficients are those of the current settings:
    bool coefficientsCurrent() const noexcept { return true; }

    /** The float output of a cascade result, with the family's non-finite rule. */
    float finish (Output y) noexcept
    {
        if constexpr (Family::nonFinite == NonFiniteRule::passThrough)
        {
            return (float) y;
        }
        else
        {
            if (std::isfinite (y))
                return (float) y;

            if constexpr (Family::nonFinite == NonFiniteRule::clearState)
                reset();
            return 0.0f;
        }
    }

private:
    Derived& derived() noexcept { return static_cast<Derived&> (*this); }
    const Derived& derived() const noexcept { return static_cast<const Derived&> (*this); }

    typename Family::Coefficients& coefficients() noexcept { return static_cast<Derived&> (*this); }
    const typename Family::Coefficients& coefficients() const noexcept { return static_cast<const Derived&> (*this); }
    typename Family::State& state() noexcept { return static_cast<Derived&> (*this); }
    const typename Family::State& state() const noexcept { return static_cast<const Derived&> (*this); }

    void runPair (KernelTopology& other, float& left, float& right) noexcept
    {
        Output l = left, r = right;
        Family::stepPair (coefficients(), state(), other.coefficients(), other.state(), l, r);
        left = finish (l);
        right = other.finish (r);
    }
};
