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

std::unique_ptr<FilterTopology> createFilterTopology (int index)
{
    switch (index)
    {
        case 0:  return std::make_unique<CleanSVF>();
        case 1:  return std::make_unique<SaturatedSVF>();
        case 2:  return std::make_unique<SaturatedStageSVF>();
        case 3:  return std::make_unique<UnifiedSVF>();
        case 4:  return std::make_unique<OberheimFilter>();
        case 5:  return std::make_unique<Korg35Filter>();
        case 6:  return std::make_unique<BiquadFilter>();
        case 7:  return std::make_unique<SallenKeyFilter>();
        case 8:  return std::make_unique<MultiPeakFilter>();
        case 9:  return std::make_unique<CombResonator>();
        case 10: return std::make_unique<AdvancedComb>();
        case 11: return std::make_unique<LadderFilter>();
        case 12: return std::make_unique<ModernLadderFilter>();
        case 13: return std::make_unique<LinearSVF>();
        case 14: return std::make_unique<MetamorphFilter>();
        case 15: return std::make_unique<FormantFilter>();
        case 16: return std::make_unique<MirrorSVF>();
        case 17: return std::make_unique<SkewedMirror>();
        case 18: return std::make_unique<MorphFilter>();
        default: break;
    }

    // Any other index (a damaged or foreign stored state) gives the clean cascade.
    return std::make_unique<CleanSVF>();
}

const std::array<FilterTopologyMenuEntry, 12>& getFilterTopologyMenu() noexcept
{
    static const std::array<FilterTopologyMenuEntry, 12> menu { {
        { 13, "Modern" },
        { 1, "Analog" },
        { 2, "Warm" },
        { 7, "Dark" },
        { 11, "Vintage Ladder" },
        { 12, "Modern Ladder" },
        { 15, "Formant" },
        { 9, "Comb" },
        { 10, "Robot" },
        { 8, "Chord" },
        { 14, "Metamorph" },
        { 16, "Mirror" },
    } };
    return menu;
}
