#pragma once

#include "eq/topologies/MirrorSVF.h"

/** The mirror cascades crossfaded by the cutoff's position between 20 Hz
    (cascade A only) and 0.49 times the rate (cascade B only). In the gain
    modes its second value is read on a 0.1..10 scale mapped onto -24..+24 dB.
    Factory index 17. */
class SkewedMirror : public MirrorSVF
{
public:
    SkewedMirror();
};
