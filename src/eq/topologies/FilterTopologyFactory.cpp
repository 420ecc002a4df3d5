/*
 * Maps a topology index from stored state or a host to a newly allocated topology object, to its
 * class name, and to the editor's menu. The int overload goes through toTopologyId, so any index
 * outside 0..18 becomes the clean cascade before the switch runs. The TopologyId overload also
 * falls back to CleanSVF when an id cast from an unchecked int matches no case. Objects come back
 * unprepared, and the caller must prepare them before processing. The menu lists twelve of the
 * nineteen classes, in its own order rather than factory order.
 */
#include "eq/topologies/FilterTopologyFactory.h"

#include "eq/topologies/AdvancedComb.h"
#include "eq/topologies/BiquadFilter.h"
#include "eq/topologies/CleanSVF.h"
#include "eq/topologies/CombResonator.h"
#include "eq/topologies/FormantFilter.h"
#include "eq/topologies/Korg35Filter.h"
#include "eq/topologies/LadderFilter.h"
#include "eq/topologies/LinearSVF.h"
#include "eq/topologies/MetamorphFilter.h"
#include "eq/topologies/MirrorSVF.h"
#include "eq/topologies/ModernLadderFilter.h"
#include "eq/topologies/MorphFilter.h"
#include "eq/topologies/MultiPeakFilter.h"
#include "eq/topologies/OberheimFilter.h"
#include "eq/topologies/SallenKeyFilter.h"
#include "eq/topologies/SaturatedStageSVF.h"
#include "eq/topologies/SaturatedSVF.h"
#include "eq/topologies/SkewedMirror.h"
#include "eq/topologies/UnifiedSVF.h"

// Every case returns, so control reaches the fallback below only when `id` holds a value outside
// the enumerators. make_unique allocates, which is why this must run off the audio thread.
std::unique_ptr<FilterTopology> createFilterTopology (TopologyId id)
{
    switch (id)
    {
        case TopologyId::cleanSvf:          return std::make_unique<CleanSVF>();
        case TopologyId::saturatedSvf:      return std::make_unique<SaturatedSVF>();
        case TopologyId::saturatedStageSvf: return std::make_unique<SaturatedStageSVF>();
        case TopologyId::unifiedSvf:        return std::make_unique<UnifiedSVF>();
        case TopologyId::oberheim:          return std::make_unique<OberheimFilter>();
        case TopologyId::korg35:            return std::make_unique<Korg35Filter>();
        case TopologyId::biquad:            return std::make_unique<BiquadFilter>();
        case TopologyId::sallenKey:         return std::make_unique<SallenKeyFilter>();
        case TopologyId::multiPeak:         return std::make_unique<MultiPeakFilter>();
        case TopologyId::combResonator:     return std::make_unique<CombResonator>();
        case TopologyId::advancedComb:      return std::make_unique<AdvancedComb>();
        case TopologyId::ladder:            return std::make_unique<LadderFilter>();
        case TopologyId::modernLadder:      return std::make_unique<ModernLadderFilter>();
        case TopologyId::linearSvf:         return std::make_unique<LinearSVF>();
        case TopologyId::metamorph:         return std::make_unique<MetamorphFilter>();
        case TopologyId::formant:           return std::make_unique<FormantFilter>();
        case TopologyId::mirrorSvf:         return std::make_unique<MirrorSVF>();
        case TopologyId::skewedMirror:      return std::make_unique<SkewedMirror>();
        case TopologyId::morph:             return std::make_unique<MorphFilter>();
    }

    // An id cast from an unchecked int: the clean cascade, as for any unknown index.
    return std::make_unique<CleanSVF>();
}

// Example: index 13 passes isTopologyIndex and builds LinearSVF; index 19 or -1 fails it and
// builds CleanSVF, the same class as index 0.
std::unique_ptr<FilterTopology> createFilterTopology (int index)
{
    // Any other index (a damaged or foreign stored state) gives the clean cascade.
    return createFilterTopology (toTopologyId (index));
}

// Returns class names, not menu texts: linearSvf gives "LinearSVF", while its menu entry reads
// "Modern".
const char* getTopologyName (TopologyId id) noexcept
{
    switch (id)
    {
        case TopologyId::cleanSvf:          return "CleanSVF";
        case TopologyId::saturatedSvf:      return "SaturatedSVF";
        case TopologyId::saturatedStageSvf: return "SaturatedStageSVF";
        case TopologyId::unifiedSvf:        return "UnifiedSVF";
        case TopologyId::oberheim:          return "OberheimFilter";
        case TopologyId::korg35:            return "Korg35Filter";
        case TopologyId::biquad:            return "BiquadFilter";
        case TopologyId::sallenKey:         return "SallenKeyFilter";
        case TopologyId::multiPeak:         return "MultiPeakFilter";
        case TopologyId::combResonator:     return "CombResonator";
        case TopologyId::advancedComb:      return "AdvancedComb";
        case TopologyId::ladder:            return "LadderFilter";
        case TopologyId::modernLadder:      return "ModernLadderFilter";
        case TopologyId::linearSvf:         return "LinearSVF";
        case TopologyId::metamorph:         return "MetamorphFilter";
        case TopologyId::formant:           return "FormantFilter";
        case TopologyId::mirrorSvf:         return "MirrorSVF";
        case TopologyId::skewedMirror:      return "SkewedMirror";
        case TopologyId::morph:             return "MorphFilter";
    }

    // Reached only by ids outside the enumerators. Unlike the factory, this does not fall back to
    // the clean cascade's name.
    return "";
}

const std::array<FilterTopologyMenuEntry, 12>& getFilterTopologyMenu() noexcept
{
    // A function-local static is built once, on the first call; C++11 makes that initialisation
    // thread-safe, and the returned reference stays valid for the program's life. Entries hold
    // factory indices, so reordering the menu never changes what stored states mean. cleanSvf,
    // unifiedSvf, oberheim, korg35, biquad, skewedMirror and morph have no entry.
    static const std::array<FilterTopologyMenuEntry, 12> menu { {
        { (int) TopologyId::linearSvf, "Modern" },
        { (int) TopologyId::saturatedSvf, "Analog" },
        { (int) TopologyId::saturatedStageSvf, "Warm" },
        { (int) TopologyId::sallenKey, "Dark" },
        { (int) TopologyId::ladder, "Vintage Ladder" },
        { (int) TopologyId::modernLadder, "Modern Ladder" },
        { (int) TopologyId::formant, "Formant" },
        { (int) TopologyId::combResonator, "Comb" },
        { (int) TopologyId::advancedComb, "Robot" },
        { (int) TopologyId::multiPeak, "Chord" },
        { (int) TopologyId::metamorph, "Metamorph" },
        { (int) TopologyId::mirrorSvf, "Mirror" },
    } };
    return menu;
}
