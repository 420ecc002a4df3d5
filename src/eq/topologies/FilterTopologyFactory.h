#pragma once

#include "eq/topologies/FilterTopology.h"

#include <array>
#include <memory>

/** Number of topology classes the factory knows (indices 0 to 18). */
constexpr int numFilterTopologies = 19;

/** Index of "Modern", every band's default topology. */
constexpr int defaultFilterTopologyIndex = 13;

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
