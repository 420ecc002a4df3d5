#pragma once

#include "eq/topologies/FilterTopology.h"

#include <array>
#include <memory>

/** The topology classes by factory index. The numbers are what stored states
    and hosts hold (a band's "topology" value): never reorder or renumber them,
    only append. Switches over a TopologyId list every enumerator and have no
    `default:`, so the compiler flags a topology a switch forgets. */
enum class TopologyId : int
{
    cleanSvf = 0,       ///< CleanSVF, also the fallback for unknown indices
    saturatedSvf,       ///< SaturatedSVF ("Analog")
    saturatedStageSvf,  ///< SaturatedStageSVF ("Warm")
    unifiedSvf,         ///< UnifiedSVF
    oberheim,           ///< OberheimFilter
    korg35,             ///< Korg35Filter
    biquad,             ///< BiquadFilter
    sallenKey,          ///< SallenKeyFilter ("Dark")
    multiPeak,          ///< MultiPeakFilter ("Chord")
    combResonator,      ///< CombResonator ("Comb")
    advancedComb,       ///< AdvancedComb ("Robot")
    ladder,             ///< LadderFilter ("Vintage Ladder")
    modernLadder,       ///< ModernLadderFilter ("Modern Ladder")
    linearSvf,          ///< LinearSVF ("Modern"), every band's default
    metamorph,          ///< MetamorphFilter ("Metamorph")
    formant,            ///< FormantFilter ("Formant")
    mirrorSvf,          ///< MirrorSVF ("Mirror")
    skewedMirror,       ///< SkewedMirror
    morph               ///< MorphFilter
};

/** Number of topology classes the factory knows (indices 0 to 18). */
constexpr int numFilterTopologies = 19;
static_assert ((int) TopologyId::morph + 1 == numFilterTopologies, "TopologyId and numFilterTopologies disagree");

/** "Modern", every band's default topology. */
constexpr TopologyId defaultTopologyId = TopologyId::linearSvf;

/** Index of "Modern", every band's default topology. */
constexpr int defaultFilterTopologyIndex = (int) defaultTopologyId;

/** True when `index` is the factory index of a topology (0 to 18). */
constexpr bool isTopologyIndex (int index) noexcept
{
    return index >= 0 && index < numFilterTopologies;
}

/** The topology an int from outside (stored state, a host, a caller of the
    int-taking members) stands for: indices outside 0..18 (negative ones
    included) give the clean cascade, as the factory has always built them. */
constexpr TopologyId toTopologyId (int index) noexcept
{
    return isTopologyIndex (index) ? static_cast<TopologyId> (index) : TopologyId::cleanSvf;
}

/** The class name of a topology ("CleanSVF", "LinearSVF", ...), for
    diagnostics and tests; an id outside the enumerators gives "". */
const char* getTopologyName (TopologyId id) noexcept;

/** Makes a new, unprepared topology of class `id`. An id outside the
    enumerators gives the clean cascade. Allocates: call it off the audio thread. */
std::unique_ptr<FilterTopology> createFilterTopology (TopologyId id);

/** Makes a new, unprepared topology of the class with factory index `index`.
    Any index outside 0..18 (negative ones included) gives the clean cascade.
    Allocates: call it off the audio thread. */
std::unique_ptr<FilterTopology> createFilterTopology (int index);

/** One entry of the editor's topology menu: the factory index (item id is
    index + 1) and the menu text. */
struct FilterTopologyMenuEntry
{
    int index;
    const char* text;
};

/** The twelve menu entries in menu order. */
const std::array<FilterTopologyMenuEntry, 12>& getFilterTopologyMenu() noexcept;
