/*
 * Checks the topology factory, the id and name tables, the menu, the parameter sets, the shared
 * kernel helpers and the two-channel path. Topologies are built either by integer index or by
 * TopologyId, and the tests compare the dynamic class through typeid. Parameter entries are read
 * as getParameterInfo (set, slot), where set 1 belongs to the gain modes. Each pair test feeds the
 * same input to a twin set of instances. One set runs through processSamplePair and the other
 * through separate processSample calls, and the two outputs must agree bit for bit. Each instance
 * is set up in the band's order: prepare, reset, channel position, mode, forced update, then
 * parameters.
 */
#include "eq/topologies/AdvancedComb.h"
#include "eq/topologies/BiquadFilter.h"
#include "eq/topologies/CleanSVF.h"
#include "eq/topologies/CombResonator.h"
#include "eq/topologies/FilterTopologyFactory.h"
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

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <typeinfo>

// The kernel library's modes, mix slots and shared helpers, named directly here.
using kernels::ButterworthQTable;
using kernels::FractionalCascade;
using kernels::buildButterworthQ;
using kernels::cascadeOrderForSlope;
using kernels::fastTan;
using kernels::fillFractionalStages;
using kernels::fillStandardModeMix;
using kernels::getRootTable;
using kernels::halveInactiveStates;
using kernels::lookupRoot;
using kernels::makeFractionalCascade;
using kernels::peakQForSlope;
using kernels::peakWidthFactor;
using kernels::softClip;

// Each row maps an index to the class it must build. Indices outside 0..18, down to INT_MIN, must
// all give CleanSVF.
TEST (TopologyFactory, BuildsTheClassOfEachIndexAndFallsBackToTheCleanCascade)
{
    // Holding std::type_info by reference is valid because typeid results live for the whole
    // program.
    const struct { int index; const std::type_info& type; } rows[] = {
        { 0, typeid (CleanSVF) },         { 1, typeid (SaturatedSVF) },     { 2, typeid (SaturatedStageSVF) },
        { 3, typeid (UnifiedSVF) },       { 4, typeid (OberheimFilter) },   { 5, typeid (Korg35Filter) },
        { 6, typeid (BiquadFilter) },     { 7, typeid (SallenKeyFilter) },  { 8, typeid (MultiPeakFilter) },
        { 9, typeid (CombResonator) },    { 10, typeid (AdvancedComb) },    { 11, typeid (LadderFilter) },
        { 12, typeid (ModernLadderFilter) }, { 13, typeid (LinearSVF) },    { 14, typeid (MetamorphFilter) },
        { 15, typeid (FormantFilter) },   { 16, typeid (MirrorSVF) },       { 17, typeid (SkewedMirror) },
        { 18, typeid (MorphFilter) },
        { -1, typeid (CleanSVF) },       { 19, typeid (CleanSVF) },     { 1000, typeid (CleanSVF) },
        { std::numeric_limits<int>::min(), typeid (CleanSVF) },
    };

    for (const auto& row : rows)
    {
        auto topology = createFilterTopology (row.index);
        // ASSERT rather than EXPECT, so a null result ends the test before typeid dereferences it
        // on the next line.
        ASSERT_NE (topology, nullptr) << row.index;
        // typeid of a dereferenced polymorphic object yields its dynamic type, so this checks the
        // concrete class and not FilterTopology.
        EXPECT_EQ (typeid (*topology), row.type) << "index " << row.index;
    }
}

TEST (TopologyFactory, IdsKeepTheStoredNumbersAndNameTheirClasses)
{
    // The numbers are stored in band states and seen by hosts: they must not move.
    const struct { TopologyId id; int index; const char* name; } rows[] = {
        { TopologyId::cleanSvf, 0, "CleanSVF" },           { TopologyId::saturatedSvf, 1, "SaturatedSVF" },
        { TopologyId::saturatedStageSvf, 2, "SaturatedStageSVF" }, { TopologyId::unifiedSvf, 3, "UnifiedSVF" },
        { TopologyId::oberheim, 4, "OberheimFilter" },     { TopologyId::korg35, 5, "Korg35Filter" },
        { TopologyId::biquad, 6, "BiquadFilter" },         { TopologyId::sallenKey, 7, "SallenKeyFilter" },
        { TopologyId::multiPeak, 8, "MultiPeakFilter" },   { TopologyId::combResonator, 9, "CombResonator" },
        { TopologyId::advancedComb, 10, "AdvancedComb" },  { TopologyId::ladder, 11, "LadderFilter" },
        { TopologyId::modernLadder, 12, "ModernLadderFilter" }, { TopologyId::linearSvf, 13, "LinearSVF" },
        { TopologyId::metamorph, 14, "MetamorphFilter" },  { TopologyId::formant, 15, "FormantFilter" },
        { TopologyId::mirrorSvf, 16, "MirrorSVF" },        { TopologyId::skewedMirror, 17, "SkewedMirror" },
        { TopologyId::morph, 18, "MorphFilter" },
    };
    // Ties the table to numFilterTopologies at compile time. A topology added without a row fails
    // the build instead of going untested.
    static_assert (std::size (rows) == (size_t) numFilterTopologies, "one row per topology");
    // Index 13 builds LinearSVF according to the factory table above.
    EXPECT_EQ (defaultFilterTopologyIndex, 13);

    for (const auto& row : rows)
    {
        EXPECT_EQ ((int) row.id, row.index);
        EXPECT_EQ (toTopologyId (row.index), row.id);
        EXPECT_STREQ (getTopologyName (row.id), row.name);
        // Building by enum and building by int must give the same class for every id.
        EXPECT_EQ (typeid (*createFilterTopology (row.id)), typeid (*createFilterTopology (row.index))) << row.name;
    }

    // Ints from outside are clamped where they enter: anything unknown is the clean cascade.
    for (int index : { -1, 19, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        // INT_MAX is included here as well, so both extremes of int are rejected.
        EXPECT_FALSE (isTopologyIndex (index)) << index;
        EXPECT_EQ (toTopologyId (index), TopologyId::cleanSvf) << index;
    }
    // A value cast into the enum that names no enumerator still builds CleanSVF, and its name
    // lookup gives an empty string rather than a null pointer.
    EXPECT_EQ (typeid (*createFilterTopology (static_cast<TopologyId> (57))), typeid (CleanSVF));
    EXPECT_STREQ (getTopologyName (static_cast<TopologyId> (57)), "");
}

TEST (TopologyFactory, OnlyTheMorphingCascadesOfferMorphModes)
{
    // The loop runs from -1 through numFilterTopologies inclusive, so both fallback ends are
    // covered too. Only Metamorph (14) and Morph (18) report morph modes.
    for (int index = -1; index <= numFilterTopologies; ++index)
        EXPECT_EQ (createFilterTopology (index)->supportsMorphModes(), index == 14 || index == 18) << index;
}

TEST (TopologyFactory, MenuListsTwelveEntriesInMenuOrder)
{
    // The menu lists twelve of the nineteen topologies, in its own order rather than by index. The
    // first entry is index 13.
    const auto& menu = getFilterTopologyMenu();
    const std::pair<int, const char*> expected[] = {
        { 13, "Modern" }, { 1, "Analog" },  { 2, "Warm" },  { 7, "Dark" },   { 11, "Vintage Ladder" }, { 12, "Modern Ladder" },
        { 15, "Formant" }, { 9, "Comb" },   { 10, "Robot" }, { 8, "Chord" }, { 14, "Metamorph" },      { 16, "Mirror" },
    };

    // ASSERT on the size so the indexed loop below cannot read past either array.
    ASSERT_EQ (menu.size(), std::size (expected));
    for (size_t i = 0; i < menu.size(); ++i)
    {
        EXPECT_EQ (menu[i].index, expected[i].first);
        EXPECT_STREQ (menu[i].text, expected[i].second);
    }
}

TEST (TopologyParameterSets, GainModesUseTheSecondSet)
{
    // The range -2..14 includes out-of-range modes. Only modes 5, 6, 7 and 11 select set 1 and
    // count as gain modes.
    for (int mode = -2; mode <= 14; ++mode)
    {
        const bool gain = mode == 5 || mode == 6 || mode == 7 || mode == 11;
        EXPECT_EQ (FilterTopology::parameterSetIndexForMode (mode), gain ? 1 : 0) << mode;
        EXPECT_EQ (FilterTopology::isGainMode (mode), gain) << mode;
    }
}

TEST (TopologyParameterSets, BaseSetsCarryTheirRangesAndTexts)
{
    // MetamorphFilter replaces none of the base entries (the last checks of the next test confirm
    // this), so it exposes the unmodified base sets.
    MetamorphFilter base; // keeps the base sets untouched
    const auto& cutoff = base.getParameterInfo (0, 0);
    EXPECT_EQ (cutoff.name, "Cutoff");
    EXPECT_EQ (cutoff.minValue, 20.0f);
    EXPECT_EQ (cutoff.maxValue, 20000.0f);
    EXPECT_EQ (cutoff.defaultValue, 1000.0f);
    EXPECT_EQ (cutoff.skewCentre, 2000.0f);
    EXPECT_EQ (cutoff.unit, "Hz");
    EXPECT_EQ (cutoff.tooltip, "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter.");

    const auto& res = base.getParameterInfo (0, 1);
    EXPECT_EQ (res.name, "Res");
    EXPECT_EQ (res.defaultValue, 0.707f);
    EXPECT_EQ (res.minValue, 0.01f);
    EXPECT_TRUE (res.unit.isEmpty());

    EXPECT_EQ (base.getParameterInfo (0, 2).skewCentre, -1.0f);
    EXPECT_EQ (base.getParameterInfo (0, 3).tooltip,
               "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency.");

    const auto& boost = base.getParameterInfo (1, 1);
    EXPECT_EQ (boost.name, "Boost");
    EXPECT_EQ (boost.minValue, -24.0f);
    EXPECT_EQ (boost.skewCentre, 0.0f);
    EXPECT_EQ (boost.tooltip, "Boost/Cut\nShelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate.");
    EXPECT_EQ (base.getParameterInfo (1, 2).name, "Shape");
    EXPECT_EQ (base.getParameterInfo (1, 0).tooltip, "Cutoff Frequency\nDetermines the center frequency of the shelving filter.");
    // Mode 7 is a gain mode, so the per-mode lookup lands in set 1 slot 3.
    EXPECT_EQ (base.getParameterInfoForMode (7, 3).tooltip, "Slope\nControls the steepness of the shelving filter roll-off.");
}

TEST (TopologyParameterSets, EachCascadeReplacesItsOwnEntries)
{
    // These shortened texts replace the base slope and boost tooltips in every cascade listed
    // below.
    const juce::String shortSlope = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.";
    const juce::String shortBoost = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";

    // Columns: index, third slot's name, then its set-0 min, max, default and skew centre, then
    // the set-1 default. SaturatedSVF is the only row with a set-0 skew centre. SaturatedStageSVF
    // differs from it by a set-1 default of 20.
    const struct { int index; const char* third; float min, max, def, skew; float def2; } rows[] = {
        { 0, "Spread", 0, 100, 0, -1, 0 },   { 13, "Spread", 0, 100, 0, -1, 0 }, { 1, "Drive", 0, 100, 25, 50, 25 },
        { 2, "Drive", 0, 100, 25, -1, 20 },  { 16, "Center", 25, 75, 50, -1, 50 }, { 17, "Center", 25, 75, 50, -1, 50 },
        { 18, "Morph", 0, 100, 0, -1, 0 },
    };

    for (const auto& row : rows)
    {
        auto t = createFilterTopology (row.index);
        const auto& third = t->getParameterInfo (0, 2);
        EXPECT_EQ (third.name, row.third) << row.index;
        EXPECT_EQ (third.minValue, row.min) << row.index;
        EXPECT_EQ (third.maxValue, row.max) << row.index;
        EXPECT_EQ (third.defaultValue, row.def) << row.index;
        EXPECT_EQ (third.skewCentre, row.skew) << row.index;
        EXPECT_EQ (third.unit, "%") << row.index;
        // Set 1's third slot shares the name but has its own default, and its skew centre is -1 in
        // every row.
        EXPECT_EQ (t->getParameterInfo (1, 2).name, row.third) << row.index;
        EXPECT_EQ (t->getParameterInfo (1, 2).defaultValue, row.def2) << row.index;
        EXPECT_EQ (t->getParameterInfo (1, 2).skewCentre, -1.0f) << row.index;

        EXPECT_EQ (t->getParameterInfo (0, 3).tooltip, shortSlope) << row.index;
        EXPECT_EQ (t->getParameterInfo (1, 1).tooltip, shortBoost) << row.index;
        EXPECT_EQ (t->getParameterInfo (1, 3).tooltip, "Slope\nControls the steepness of the shelving filter roll-off.") << row.index;
        EXPECT_EQ (t->getParameterInfo (0, 1).name, "Res") << row.index;
    }

    EXPECT_EQ (CleanSVF().getParameterInfo (0, 2).tooltip,
               "Spread\nStereo filter spread. Higher values create a wider stereo image by offsetting the cutoff between left and right channels.");
    EXPECT_EQ (SaturatedSVF().getParameterInfo (0, 2).tooltip,
               "Drive\nAdds analog-style saturation with randomized component tolerances for a rich, organic character.");
    EXPECT_EQ (MorphFilter().getParameterInfo (1, 2).tooltip,
               "Morph\nBlends between shelving modes. Low values lean toward LS, middle toward Peak, high values toward HS.");
    // The morphing cascade that follows its cutoff keeps the base sets.
    EXPECT_EQ (MetamorphFilter().getParameterInfo (0, 2).name, "Drive");
    EXPECT_EQ (MetamorphFilter().getParameterInfo (1, 2).name, "Shape");
}

//==============================================================================
TEST (TopologySharedFunctions, FastTanAndSoftClip)
{
    // fastTan (w) approximates tan (pi * w). Here it must stay within 0.4 % for w up to 0.4.
    EXPECT_NEAR (fastTan (0.0f), 0.0f, 1e-9f);
    for (float w : { 0.01f, 0.1f, 0.25f, 0.4f })
        EXPECT_NEAR (fastTan (w) / std::tan (3.14159265f * w), 1.0f, 4e-3f) << w;

    // These values pin softClip: odd symmetry, near-identity at small input, and a fall after its
    // peak.
    EXPECT_FLOAT_EQ (softClip (1.0f), 28.0f / 37.0f);
    EXPECT_FLOAT_EQ (softClip (-1.0f), -28.0f / 37.0f);
    EXPECT_NEAR (softClip (1.49f), 0.8387f, 1e-3f);
    EXPECT_NEAR (softClip (5.5f), 0.259f, 1e-3f); // folds back beyond its peak
    EXPECT_NEAR (softClip (0.01f), 0.01f, 1e-6f);
}

TEST (TopologySharedFunctions, ButterworthAndRootTables)
{
    // Row n holds the n second-order section Qs of a 2n-order Butterworth filter, e.g. 0.5412 and
    // 1.3066 for fourth order. Row 0 and the unused entries stay 0.
    ButterworthQTable table;
    buildButterworthQ (table);
    for (float q : table[0])
        EXPECT_EQ (q, 0.0f);
    EXPECT_NEAR (table[1][0], 0.70711f, 1e-5f);
    EXPECT_NEAR (table[2][0], 0.54120f, 1e-5f);
    EXPECT_NEAR (table[2][1], 1.30656f, 1e-5f);
    EXPECT_NEAR (table[8][7], 5.10115f, 1e-4f); // 1 / (2 cos (15 pi / 32))
    EXPECT_EQ (table[3][3], 0.0f);

    // lookupRoot (x, k, ...) gives the (k + 1)-th root of x from the table. Inputs are held to
    // 0.1..20, so 1000 gives the cube root of 20 and -5 gives 0.1. At 1.0 it answers with the
    // quantised table value 1.0365, not the exact 1.
    const auto& roots = getRootTable();
    EXPECT_FLOAT_EQ (roots[0][255], 20.0f);
    EXPECT_FLOAT_EQ (lookupRoot (20.0f, 0, 0.05025f), 20.0f);
    EXPECT_NEAR (lookupRoot (0.1f, 7, 1.0f / 19.9f), std::pow (0.1f, 1.0f / 8.0f), 1e-6f);
    EXPECT_NEAR (lookupRoot (1.0f, 0, 0.05025f), 1.0365f, 1e-4f); // column 12
    EXPECT_FLOAT_EQ (lookupRoot (1000.0f, 2, 0.05025f), std::pow (20.0f, 1.0f / 3.0f));
    EXPECT_FLOAT_EQ (lookupRoot (-5.0f, 0, 0.05025f), 0.1f);
    // Every call returns the same table object, so it is built once and shared.
    EXPECT_EQ (&getRootTable(), &roots);
}

TEST (TopologySharedFunctions, FractionalCascade)
{
    ButterworthQTable bw;
    buildButterworthQ (bw);

    // A fractional order becomes the weight of its last stage: 7.125 gives 8 stages, the last
    // weighted 0.125. Orders above 8 give 8 full stages. Negative and NaN orders give one stage
    // with weight 0.001. 1.0005 is treated as a whole single stage.
    const struct { float order; int active; float lastWeight; int lastStage; } rows[] = {
        { 1.0f, 1, 1.0f, 0 },     { 1.5f, 2, 0.5f, 1 },    { 7.125f, 8, 0.125f, 7 }, { 8.0f, 8, 1.0f, 7 },
        { 0.5f, 1, 0.5f, 0 },     { 1.0005f, 1, 1.0f, 0 }, { 200.0f, 8, 1.0f, 7 },   { -3.0f, 1, 0.001f, 0 },
        { std::nanf (""), 1, 0.001f, 0 },
    };

    for (const auto& row : rows)
    {
        const auto c = makeFractionalCascade (row.order);
        EXPECT_EQ (c.activeStages, row.active) << row.order;
        float weight[8], q[8];
        fillFractionalStages (c, bw, weight, q);
        EXPECT_NEAR (weight[row.lastStage], row.lastWeight, 1e-4f) << row.order;
        for (int i = 0; i < 8; ++i)
            EXPECT_GT (q[i], 0.0f) << row.order << " stage " << i;
    }

    // Half way between the one-stage and the two-stage rows.
    float weight[8], q[8];
    fillFractionalStages (makeFractionalCascade (1.5f), bw, weight, q);
    // At order 1.5, stage 0's Q sits halfway between the one-stage Q (0.7071) and the first
    // two-stage Q (0.5412). Stage 1 takes the full two-stage Q, and stage 2 gets weight 0.
    EXPECT_NEAR (q[0], 0.5f * bw[1][0] + 0.5f * bw[2][0], 1e-6f);
    EXPECT_FLOAT_EQ (q[1], bw[2][1]);
    EXPECT_FLOAT_EQ (weight[0], 1.0f);
    EXPECT_FLOAT_EQ (weight[2], 0.0f);

    double s1[8] = { 1, 1, 1, 1, 1, 1, 1, 1 }, s2[8] = { 2, 2, 2, 2, 2, 2, 2, 2 };
    // With a count of 3, states from index 3 upwards in both arrays are halved, and indices 0..2
    // stay as they were.
    halveInactiveStates (s1, s2, 3);
    EXPECT_EQ (s1[2], 1.0);
    EXPECT_EQ (s1[3], 0.5);
    EXPECT_EQ (s2[7], 1.0);
}

TEST (TopologySharedFunctions, SlopeToOrderPeakQAndWidth)
{
    // cascadeOrderForSlope (mode, value): modes 1 and 10 take the value as the order (96/12 = 8).
    // Modes 5 and 11 always give 7.125, and modes 6 and 7 always give 1, whatever the value.
    EXPECT_FLOAT_EQ (cascadeOrderForSlope (1, 96.0f / 12.0f), 8.0f);
    EXPECT_FLOAT_EQ (cascadeOrderForSlope (10, 1.5f), 1.5f);
    EXPECT_FLOAT_EQ (cascadeOrderForSlope (5, 1.0f), 7.125f);
    EXPECT_FLOAT_EQ (cascadeOrderForSlope (6, 8.0f), 1.0f);
    EXPECT_FLOAT_EQ (cascadeOrderForSlope (11, 1.0f), 7.125f);
    EXPECT_FLOAT_EQ (cascadeOrderForSlope (7, 5.0f), 1.0f);

    // Peak Q runs from 0.707 at value 1 to 10 at value 8.
    EXPECT_NEAR (peakQForSlope (1.0f), 0.707f, 1e-6f);
    EXPECT_NEAR (peakQForSlope (8.0f), 10.0f, 1e-5f);

    // The width factor is 10^(dB/40): 12 dB gives 10^0.3, and -12 dB gives its reciprocal.
    EXPECT_EQ (peakWidthFactor (0.0f), 1.0f);
    EXPECT_NEAR (peakWidthFactor (12.0f), std::pow (10.0f, 0.3f), 1e-5f);
    EXPECT_NEAR (peakWidthFactor (-12.0f), 1.0f / std::pow (10.0f, 0.3f), 1e-6f);
}

TEST (TopologySharedFunctions, StandardModeMix)
{
    // dry, low-pass, band-pass, high-pass, low shelf, peak, high shelf
    const struct { int mode; double mix[7]; } rows[] = {
        { 1, { 0, 1, 0, 0, 0, 0, 0 } },       { 2, { 0, 0, 0, 1, 0, 0, 0 } },     { 3, { 0, 0, 1, 0, 0, 0, 0 } },
        { 4, { 0, 1, 0, 1, 0, 0, 0 } },       { 10, { 0, 1, 0, 1, 0, 0, 0 } },    { 5, { 1, 0, 0, 0, 1, 0, 0 } },
        { 6, { 1, 0, 0, 0, 0, 0, 1 } },       { 7, { 1, 0, 0, 0, 0, 1, 0 } },     { 9, { 0, 0.5, 1, 0.5, 0, 0, 0 } },
        { 11, { 1, 0, 0, 0, 1, 1, 1 } },      { 8, { 0, 1, 0, 0, 0, 0, 0 } },     { -4, { 0, 1, 0, 0, 0, 0, 0 } },
    };

    for (const auto& row : rows)
    {
        double mix[7];
        fillStandardModeMix (row.mode, mix);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (mix[i], row.mix[i]) << "mode " << row.mode << " weight " << i;
    }
}

namespace
{
/** Two channel topologies of one type (the second one at channel position 1). */
struct ChannelPair
{
    // Each channel owns its own instance, and left drives right in the pair path.
    std::unique_ptr<FilterTopology> left, right;
};

// The two channels use different seeds (11 and 12), but every pair built here uses that same seed
// pair. The paired and reference sets therefore draw matching tolerances channel by channel.
ChannelPair makeChannelPair (int index)
{
    // The analog cascade draws random tolerances: fixed seeds make the pair
    // and its per-channel reference identical.
    if (index == 1)
        return { std::make_unique<SaturatedSVF> (11), std::make_unique<SaturatedSVF> (12) };
    return { createFilterTopology (index), createFilterTopology (index) };
}
} // namespace

TEST (TopologyChannelPairs, PairedProcessingEqualsProcessingEachChannel)
{
    // Every topology, including those that run both channels side by side,
    // must give exactly what two processSample calls give, through ramps that
    // move every value (throttled order work included), mode changes and a
    // non-finite input.
    for (int index = 0; index < numFilterTopologies; ++index)
        for (int mode : { 1, 4, 5, 7, 9, 11 })
        {
            // Two identical pairs: paired runs processSamplePair and single is the per-channel
            // reference.
            auto paired = makeChannelPair (index);
            auto single = makeChannelPair (index);
            for (auto* pair : { &paired, &single })
                for (int channel = 0; channel < 2; ++channel)
                {
                    auto& t = channel == 0 ? *pair->left : *pair->right;
                    t.prepare ({ 48000.0, 512, 2 });
                    t.reset();
                    // Positions 0 and 1 give the two channels different per-channel settings, such
                    // as the spread offset.
                    t.channelPosition = (float) channel;
                    t.setFilterMode (mode);
                    t.forceParameterUpdate();
                    t.setParameters (500.0f, 2.0f, 40.0f, 30.0f);
                }

            // One fixed-seed stream feeds both sets, since both consume the same l and r each
            // sample.
            juce::Random random (3);
            for (int n = 0; n < 1500; ++n)
            {
                // a ramps from 0 towards 1 over the run, so cutoff, second, third and fourth
                // values change on every sample.
                const float a = (float) n / 1500.0f;
                // At sample 900 each mode switches to low-pass, except low-pass itself, which
                // switches to high-pass.
                if (n == 900)
                    for (auto* pair : { &paired, &single })
                    {
                        pair->left->setFilterMode (mode == 1 ? 2 : 1);
                        pair->right->setFilterMode (mode == 1 ? 2 : 1);
                    }

                for (auto* t : { paired.left.get(), paired.right.get(), single.left.get(), single.right.get() })
                    t->setParameters (500.0f + 6000.0f * a, 2.0f + 6.0f * a, 40.0f + 30.0f * a, 30.0f + 50.0f * a);

                // Full-scale noise for 700 samples, then a tenth of it, so the filters run through
                // both levels.
                float l = (random.nextFloat() * 2.0f - 1.0f) * (n < 700 ? 1.0f : 0.1f);
                float r = (random.nextFloat() * 2.0f - 1.0f) * (n < 700 ? 1.0f : 0.1f);
                // A NaN on the left at sample 1200 must not change the right channel's bit-exact
                // agreement.
                if (n == 1200)
                    l = std::numeric_limits<float>::quiet_NaN();

                const float expectedLeft = single.left->processSample (l);
                const float expectedRight = single.right->processSample (r);
                paired.left->processSamplePair (*paired.right, l, r);

                // NaN never compares equal, so a NaN reference only demands a NaN from the pair
                // path.
                if (std::isnan (expectedLeft))
                    ASSERT_TRUE (std::isnan (l)) << "index " << index << " mode " << mode << " sample " << n;
                else
                    ASSERT_EQ (l, expectedLeft) << "index " << index << " mode " << mode << " sample " << n;
                ASSERT_EQ (r, expectedRight) << "index " << index << " mode " << mode << " sample " << n;
            }
        }
}

TEST (TopologyChannelPairs, PartnersOfAnotherClassAreProcessedOneByOne)
{
    // A pair kernel must never read a partner of another class as its own,
    // not even a subclass that shares its sample loop.
    const std::pair<int, int> mixed[] = { { 0, 13 }, { 13, 18 }, { 16, 17 }, { 1, 2 }, { 14, 18 }, { 0, 16 } };
    for (const auto& [first, second] : mixed)
    {
        auto a = createFilterTopology (first), b = createFilterTopology (second);
        auto ra = createFilterTopology (first), rb = createFilterTopology (second);
        // When the first class is SaturatedSVF, both the tested and the reference instance get
        // seed 5, so their tolerances match.
        if (first == 1)
        {
            a = std::make_unique<SaturatedSVF> (5);
            ra = std::make_unique<SaturatedSVF> (5);
        }
        for (auto* t : { a.get(), b.get(), ra.get(), rb.get() })
        {
            t->prepare ({ 48000.0, 512, 2 });
            // Mode 3 is band-pass according to the mix table above.
            t->setFilterMode (3);
            t->forceParameterUpdate();
            t->setParameters (1200.0f, 3.0f, 50.0f, 48.0f);
        }

        juce::Random random (9);
        for (int n = 0; n < 300; ++n)
        {
            float l = random.nextFloat() - 0.5f, r = random.nextFloat() - 0.5f;
            const float expectedLeft = ra->processSample (l), expectedRight = rb->processSample (r);
            // a is handed a partner of another class, and both channels must still equal each
            // instance running alone.
            a->processSamplePair (*b, l, r);
            ASSERT_EQ (l, expectedLeft) << first << "/" << second << " sample " << n;
            ASSERT_EQ (r, expectedRight) << first << "/" << second << " sample " << n;
        }
    }
}

namespace
{
/** Reads FilterTopology::pairsWith, the guard of the two-channel path. */
struct PairingProbe : FilterTopology
{
    // A pointer to member formed through the derived class lets this call the protected pairsWith
    // on any FilterTopology, which a direct a.pairsWith (b) from here would not allow.
    static bool pairs (const FilterTopology& a, const FilterTopology& b) { return (a.*(&PairingProbe::pairsWith)) (b); }
};
} // namespace

TEST (TopologyChannelPairs, OnlyTwoInstancesOfExactlyTheSameClassPair)
{
    // A subclass that shares its base's sample loop (LinearSVF and MorphFilter
    // on CleanSVF, SkewedMirror on MirrorSVF) must still never be paired with
    // it, in either direction; nor may any two different classes.
    const std::pair<TopologyId, TopologyId> subclassAndBase[] = {
        { TopologyId::linearSvf, TopologyId::cleanSvf },
        { TopologyId::morph, TopologyId::cleanSvf },
        { TopologyId::morph, TopologyId::linearSvf },
        { TopologyId::skewedMirror, TopologyId::mirrorSvf },
    };
    // Both directions are checked, since pairsWith is called on the left instance only.
    for (const auto& [sub, base] : subclassAndBase)
    {
        const auto a = createFilterTopology (sub), b = createFilterTopology (base);
        EXPECT_FALSE (PairingProbe::pairs (*a, *b)) << getTopologyName (sub) << " / " << getTopologyName (base);
        EXPECT_FALSE (PairingProbe::pairs (*b, *a)) << getTopologyName (base) << " / " << getTopologyName (sub);
    }

    // The classes with a side-by-side kernel pair with themselves.
    const TopologyId sideBySide[] = { TopologyId::cleanSvf,  TopologyId::saturatedSvf, TopologyId::saturatedStageSvf,
                                      TopologyId::oberheim,  TopologyId::biquad,       TopologyId::linearSvf,
                                      TopologyId::metamorph, TopologyId::mirrorSvf,    TopologyId::skewedMirror,
                                      TopologyId::morph };
    // Two fresh instances of each of these classes must accept each other as partners.
    for (auto id : sideBySide)
        EXPECT_TRUE (PairingProbe::pairs (*createFilterTopology (id), *createFilterTopology (id)))
            << getTopologyName (id);

    // Every ordered pair of distinct indices must be refused.
    for (int i = 0; i < numFilterTopologies; ++i)
        for (int j = 0; j < numFilterTopologies; ++j)
        {
            if (i != j)
            {
                EXPECT_FALSE (PairingProbe::pairs (*createFilterTopology (i), *createFilterTopology (j)))
                    << getTopologyName (toTopologyId (i)) << " / " << getTopologyName (toTopologyId (j));
            }
        }
}
