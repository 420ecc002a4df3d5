#include "parameters/ParameterHost.h"

namespace
{
struct LiveHosts
{
    juce::CriticalSection lock;
    juce::Array<ParameterHost*> hosts;
};

// Made on first use (a host may be made during static initialisation of
// another translation unit) and never destroyed, so a host that dies during
// static destruction still finds it.
LiveHosts& liveHosts()
{
    static auto* list = new LiveHosts();
    return *list;
}
} // namespace

ParameterHost::~ParameterHost()
{
    removeLiveHost (*this);
}

void ParameterHost::addLiveHost (ParameterHost& host)
{
    auto& list = liveHosts();
    const juce::ScopedLock sl (list.lock);
    list.hosts.addIfNotAlreadyThere (&host);
}

void ParameterHost::removeLiveHost (ParameterHost& host)
{
    auto& list = liveHosts();
    const juce::ScopedLock sl (list.lock);
    list.hosts.removeAllInstancesOf (&host);
}

const juce::CriticalSection& ParameterHost::getLiveHostsLock() noexcept
{
    return liveHosts().lock;
}

const juce::Array<ParameterHost*>& ParameterHost::getLiveHosts() noexcept
{
    return liveHosts().hosts;
}
