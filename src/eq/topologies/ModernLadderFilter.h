#pragma once

#include "eq/topologies/LadderFilter.h"

/** The ladder of LadderFilter with a wider drive (1 to 20), a softer feedback
    law (K = 3 b^2), an iterative zero-delay solve (up to 16 Newton steps,
    stopping at |F| < 1e-7), a linear blend between whole pole counts and an
    output make-up of 1 + 3 b^2 ("Modern Ladder"). Non-finite states are
    cleared before each sample. Threads: as FilterTopology. */
class ModernLadderFilter : public LadderFilter
{
public:
    ModernLadderFilter();
    ~ModernLadderFilter() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModernLadderFilter)
};
