#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opening web pages in the user's browser. Only http and https addresses
    are ever handed to the system (other schemes and anything that is not an
    address are refused), through JUCE. Tests install an opener of their own
    that records the addresses instead. Message thread. */
namespace WebBrowser
{
using Opener = std::function<void (const juce::URL&)>;

/** Replaces the system opener (an empty function restores it). */
void setOpener (Opener opener);

/** True for http:// and https:// addresses with a host. */
bool isWebAddress (const juce::URL& url);

/** Opens `url` when it is a web address; returns whether it was handed on. */
bool open (const juce::URL& url);
} // namespace WebBrowser
