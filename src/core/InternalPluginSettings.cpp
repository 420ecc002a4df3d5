#include "core/InternalPlugin.h"

#include "shared/MySharedData.h"

// The product's settings tree. This build binds the shared tree and calls the
// product's hook; the keys it carries are read and written by the settings code.

void InternalPlugin::loadSettings()
{
    if (juce::Thread::currentThreadShouldExit() || sharedData == nullptr)
        return;

    settings = sharedData->getSettings (getName());
    settings.setProperty ("pluginName", getName(), nullptr);
    settingsLoaded (settings);
    sharedData->settingsLoaded = true;
}

void InternalPlugin::saveSettings()
{
}
