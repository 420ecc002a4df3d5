#include "core/InternalPluginLoadSave.h"

InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& o)
    : juce::Thread ("Plug Load-Save Thread"),
      owner (o)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    stopAndWait();
}

void InternalPlugin::PlugLoadSave::stopAndWait()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void InternalPlugin::PlugLoadSave::startJob (int newMode)
{
    if (juce::Thread::getCurrentThreadId() == getThreadId())
    {
        // A job cannot restart its own thread; the settings job follows it.
        if (newMode == loadSettingsJob)
            settingsJobPending = true;
        return;
    }

    stopAndWait();
    mode = newMode;
    startThread();
}

void InternalPlugin::PlugLoadSave::run()
{
    {
        const juce::ScopedLock sl (owner.stateLock);

        if (mode.load() == applyStateJob)
        {
            runApplyJob();
        }
        else
        {
            owner.loadSettings();
            owner.sendChangeMessage();
        }
    }

    if (settingsJobPending.exchange (false) && ! threadShouldExit())
    {
        const juce::ScopedLock sl (owner.stateLock);
        owner.loadSettings();
        owner.sendChangeMessage();
    }
}

void InternalPlugin::PlugLoadSave::waitForFadeOut()
{
    if (! owner.isMasterProcessor())
        return;

    for (int i = 0; i < 20; ++i)
    {
        if (owner.getLoadFadeLevel() <= -100.0f || owner.isSuspended() || threadShouldExit())
            return;
        wait (25);
    }
}

void InternalPlugin::PlugLoadSave::runApplyJob()
{
    // The audio road sees isLoading() and fades to the dry input; the node is
    // applied only once that has happened (or after 500 ms).
    waitForFadeOut();

    if (threadShouldExit() || tree.getNumChildren() == 0)
        return;

    // Applying the node's parameters, modulators, strips and the product's part
    // is done by the host-state code.
    owner.sendChangeMessage();
}

//==============================================================================
bool InternalPlugin::isLoading()
{
    if (loadSave == nullptr || ! loadSave->isThreadRunning())
        return false;

    const int m = loadSave->getMode();
    return m == PlugLoadSave::loadSettingsJob || m == PlugLoadSave::applyStateJob;
}

bool InternalPlugin::isSaving()
{
    return false;
}

bool InternalPlugin::isBusy()
{
    return isLoading() || isSaving();
}

void InternalPlugin::startSettingsLoad()
{
    if (! isMasterProcessor() || settings.getNumProperties() > 0 || loadSave == nullptr)
        return;

    settings.setProperty ("loaded", true, nullptr);
    loadSave->startJob (PlugLoadSave::loadSettingsJob);
}
