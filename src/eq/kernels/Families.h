#pragma once

// Every kernel family a chain can run (see Chain.h).
#include "eq/kernels/SvfCascade.h"
