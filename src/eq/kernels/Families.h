#pragma once

// Every kernel family a chain can run (see Chain.h).
#include "eq/kernels/MirrorCascade.h"
#include "eq/kernels/MorphCascade.h"
#include "eq/kernels/SaturatedCascades.h"
#include "eq/kernels/SallenKeyKorgBiquad.h"
#include "eq/kernels/SvfCascade.h"
#include "eq/kernels/UnifiedOberheim.h"
