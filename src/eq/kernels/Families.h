#pragma once

// Every kernel family a chain can run (see Chain.h).
// Method: each family is a TPT/ZDF (Zavalishin) filter step written once
// over the lane type; see the family's own header for its filter design.
#include "eq/kernels/MirrorCascade.h"
#include "eq/kernels/MorphCascade.h"
#include "eq/kernels/SaturatedCascades.h"
#include "eq/kernels/SallenKeyKorgBiquad.h"
#include "eq/kernels/SvfCascade.h"
#include "eq/kernels/UnifiedOberheim.h"
