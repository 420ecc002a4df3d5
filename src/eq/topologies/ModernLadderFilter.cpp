/*
 * Builds the modern ladder as a LadderFilter configured by one fixed kernels::LadderVariant.
 */
#include "eq/topologies/ModernLadderFilter.h"

ModernLadderFilter::ModernLadderFilter() : LadderFilter (kernels::LadderVariant { 19.0f, 3.0, true }) {}

ModernLadderFilter::~ModernLadderFilter() = default;
