#pragma once

// Every kernel family a chain can run (see Chain.h).
#include "eq/kernels/MorphCascade.h"
#include "eq/kernels/SaturatedCascades.h"
#include "eq/kernels/SvfCascade.h"
