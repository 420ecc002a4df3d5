#include "core/InternalPlugin.h"

// Replies of the processor's online client and the ownership queries. The
// client (its own "API connection" thread) calls handleApiResults after every
// stored reply; until the processor acts on them, replies are taken and
// dropped, and every preset is available and owned by the user.

void InternalPlugin::handleApiResults()
{
    for (auto& response : apiAdaptor.getResponses())
        apiAdaptor.removeResponse (response);
}

void InternalPlugin::startUsageSession()
{
    if (! isMasterProcessor() || usageSessionStarted)
        return;

    usageSessionStarted = true;
    apiAdaptor.startSession (getName(), getVersion());
}

bool InternalPlugin::isPresetAvailable()
{
    return true;
}

void InternalPlugin::setPresetOwned (bool owned)
{
    meta.setProperty ("owned", owned, nullptr);
}

bool InternalPlugin::checkAssetOwnership()
{
    return true;
}

void InternalPlugin::setAssetOwned (bool owned)
{
    juce::ignoreUnused (owned);
}

void InternalPlugin::getPresetVersionInfo()
{
}

void InternalPlugin::refreshCurrentPreset()
{
}
