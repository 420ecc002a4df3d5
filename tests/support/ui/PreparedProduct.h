#pragma once

#include "eq/OrvaneEQAP.h"

#include <memory>

namespace orvane::test
{
/** The product's processor as a host makes it (master), prepared at 48 kHz
    with 512-sample blocks. */
std::unique_ptr<OrvaneEQAP> makePreparedEQ();
} // namespace orvane::test
