#include "core/InternalPlugin.h"

#include "parameters/MessageThread.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"

// The product's settings tree: favourites, the "Live" switch, the record arm
// flag, and per parameter its MIDI map, key trigger and (storage modes 1 and 2)
// its state. One tree per product name, shared by every instance of the
// process; the master instance reads it once and writes it when it goes.

namespace
{
constexpr int numFavourites = 10;

juce::Identifier favouriteKey (int slot)
{
    return juce::Identifier ("favorite" + juce::String (slot));
}
} // namespace

void InternalPlugin::loadSettings()
{
    // 1.
    if (juce::Thread::currentThreadShouldExit() || sharedData == nullptr)
        return;

    // 2.-3.
    auto tree = sharedData->getSettings (getName());
    if (! tree.isValid())
        return;

    // The tree is shared by every instance, each loading on its own thread.
    const juce::ScopedLock sl (stateLock);
    const juce::ScopedLock settingsLock (MySharedData::getSettingsLock());

    settings = tree;
    settings.setProperty ("pluginName", getName(), nullptr);

    // 4. Live mode changes how "Enabled" looks and acts, which the message
    // thread owns (the value's own callback runs there too).
    liveParam.restoreFromTree (settings);
    if (isOnMessageThread())
    {
        setLiveMode (liveParam.getRealValue() != 0.0f);
    }
    else
    {
        callOnMessageThread ([] (InternalPlugin& p) { p.setLiveMode (p.liveParam.getRealValue() != 0.0f); });
    }

    // 5.
    armToRec = (bool) settings.getProperty ("armToRec", armToRec.load());

    // 6.
    while (favourites.size() < numFavourites)
        favourites.add ({});

    for (int i = 0; i < numFavourites; ++i)
        favourites.set (i, settings.getProperty (favouriteKey (i), getProgramName (i)).toString());

    // 7.
    for (auto* p : params)
        if (p != nullptr)
            p->restoreMidiMapping (settings);

    // 8.-9.
    settingsLoaded (settings);
    sharedData->settingsLoaded = true;
}

void InternalPlugin::saveSettings()
{
    const juce::ScopedLock sl (stateLock);
    const juce::ScopedLock settingsLock (MySharedData::getSettingsLock());

    if (! settings.isValid())
        return;

    // 1.
    for (int i = 0; i < numFavourites; ++i)
        settings.setProperty (favouriteKey (i), favourites[i], nullptr);

    // 2.-3.
    liveParam.saveToTree (settings);
    settings.setProperty ("armToRec", armToRec.load(), nullptr);

    // 4.
    for (auto* p : params)
        if (p != nullptr)
            p->saveMidiMapping (settings);

    // 5. Only a tree that was read from its file (it then has a name) is
    // written back. The write goes through a temporary file, so a failed write
    // leaves the old file.
    if (! settings.hasProperty ("pluginName") || sharedData == nullptr)
        return;

    const auto name = settings.getProperty ("pluginName").toString();
    const auto target = settingsFolder.getChildFile (name + ".settings");

    // A folder standing where the file belongs would block the write.
    if (target.isDirectory() && target.getParentDirectory() == settingsFolder.get())
        target.deleteRecursively();

    sharedData->saveSettings (name, settings);
}
