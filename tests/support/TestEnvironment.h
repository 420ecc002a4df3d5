#pragma once

#include <juce_core/juce_core.h>

namespace orvane::test
{
/** The temporary folder the test run uses in place of the user's and the
    machine-wide data roots. Created by the test main before any test runs. */
juce::File getTestRoot();

/** Pumps the JUCE message loop on the calling (message) thread for up to
    `timeoutMs`, returning early once `condition` becomes true. Returns the
    final value of `condition`. */
bool runMessageLoopUntil (std::function<bool()> condition, int timeoutMs);
} // namespace orvane::test
