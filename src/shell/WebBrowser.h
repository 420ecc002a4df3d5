#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opening web pages in the user's browser. Only http and https addresses
    are ever handed to the system (other schemes and anything that is not an
    address are refused). On Linux the address goes to "xdg-open" (found on
    PATH) as its own argument, never through a shell, and the launch is
    watched so that callers learn when no browser could take it; elsewhere
    through JUCE. Tests install an opener of their own that records the
    addresses instead. Message thread. */
namespace WebBrowser
{
using Opener = std::function<void (const juce::URL&)>;

/** Replaces the system opener (an empty function restores it). */
void setOpener (Opener opener);

/** True for http:// and https:// addresses with a host. */
bool isWebAddress (const juce::URL& url);

/** Opens `url` when it is a web address; returns whether it was handed on. */
bool open (const juce::URL& url);

/** Told whether a browser took the address: false when it was refused, the
    opener program could not be started, or it ended with a failure status. */
using Result = std::function<void (bool opened)>;

/** How long a launch is watched: an opener still running by then is taken to
    have handed the address to a browser (ms). */
constexpr int launchWatchMs = 4000;

/** Opens `url` as `open` does and calls `onResult` once, on the message
    thread (at once for a refused address or an installed opener, else when
    the opener program has ended or after `launchWatchMs`). */
void open (const juce::URL& url, Result onResult);
} // namespace WebBrowser
