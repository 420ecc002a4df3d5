#pragma once

#include <juce_core/juce_core.h>

class MidiParam;

/**
    What a parameter needs to know of the processors that list parameters.

    Several instances of a product may run in one process; one of them is the
    master. A parameter on another instance that shares its value object with
    a master's parameter links to that parameter (MidiParam::findSharedInstanceParam)
    and forwards its learner operations there. To find it, parameters walk the
    live hosts listed here.

    The processor frame implements this interface and lists itself while it
    is registered as a live instance; the parameter library knows nothing
    else about processors.

    Threads: listing, unlisting and walking on any thread but the audio thread
    (they take a lock); implementations answer under that lock.
*/
class ParameterHost
{
public:
    /** Unlists the host if it is still listed. */
    virtual ~ParameterHost();

    /** True while this host is the master instance. Any thread. */
    virtual bool isMasterProcessor() const noexcept = 0;
    /** The parameters the host lists in host order (not owned). Read while
        the host is listed, under the live-host lock. */
    virtual const juce::Array<MidiParam*>& getHostedParams() const noexcept = 0;

    /** Lists `host` (once) among the hosts parameters link through. */
    static void addLiveHost (ParameterHost& host);
    /** Removes `host` from the list; nothing when it is not listed. An
        implementation calls it before its parameters die. */
    static void removeLiveHost (ParameterHost& host);

    /** The lock that guards the list. Hold it while reading `getLiveHosts`. */
    static const juce::CriticalSection& getLiveHostsLock() noexcept;
    /** The listed hosts (not owned). Read under `getLiveHostsLock`. */
    static const juce::Array<ParameterHost*>& getLiveHosts() noexcept;

protected:
    ParameterHost() = default;
    ParameterHost (const ParameterHost&) = delete;
    ParameterHost& operator= (const ParameterHost&) = delete;
};
