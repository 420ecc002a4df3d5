#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvane::test
{
/** The temporary folder the test run uses in place of the user's and the
    machine-wide data roots. Created by the test main before any test runs. */
juce::File getTestRoot();

/** Pumps the JUCE message loop on the calling (message) thread for up to
    `timeoutMs`, returning early once `condition` becomes true. Returns the
    final value of `condition`. */
bool runMessageLoopUntil (std::function<bool()> condition, int timeoutMs);

/** Pumps the JUCE message loop on the calling (message) thread until every
    message posted before the call (change messages and async updates
    included) has been handled, for up to `timeoutMs`; false if that took
    longer. Messages those post in turn may still wait. */
bool runPostedMessages (int timeoutMs = 30000);

/** True when a display is available (tests that open windows run under
    xvfb-run). Also installs a lenient X error handler: outside a JUCE
    application Xlib's default handler would end the process on the first
    harmless error (a bare Xvfb has no window-manager atoms). */
bool haveDisplay();
} // namespace orvane::test
