#include "core/InternalPluginLoadSave.h"

#include "parameters/MidiParam.h"
#include "services/MySharedData.h"

#include <optional>

namespace
{
constexpr float fadeFloorDb = -100.0f;
constexpr int fadePollMs = 25;
constexpr int maxFadePolls = 20;   // 500 ms at most
constexpr int lockRetryMs = 2;
} // namespace

InternalPlugin::PlugLoadSave::PlugLoadSave (Collaborators jobCollaborators)
    : juce::Thread ("Plug Load-Save Thread"), collaborators (std::move (jobCollaborators))
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    // Closed before anything of this object goes: a start from another thread
    // (a host thread, the message thread) can no longer run a half-destroyed job.
    close();
}

void InternalPlugin::PlugLoadSave::close()
{
    {
        const juce::ScopedLock sl (startLock);
        closed = true;
    }

    stopJob();
}

void InternalPlugin::PlugLoadSave::stopJob()
{
    jassert (juce::Thread::getCurrentThreadId() != getThreadId());

    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void InternalPlugin::PlugLoadSave::startJob (int newMode)
{
    if (juce::Thread::getCurrentThreadId() == getThreadId())
    {
        // A job cannot restart its own thread. The settings load it asks for
        // runs right here: the job already holds the state lock.
        jassert (newMode == loadSettingsJob);
        if (newMode == loadSettingsJob)
            runSettingsJob();
        return;
    }

    if (newMode == loadSettingsJob)
    {
        {
            const juce::ScopedLock jl (jobLock);
            if (jobActive)
            {
                // Follows the running job on the same run.
                settingsJobPending = true;
                return;
            }
        }

        waitForThreadToExit (-1);   // a finished run may still be leaving

        const juce::ScopedLock sl (startLock);
        if (closed)
            return;

        {
            const juce::ScopedLock jl (jobLock);
            mode = loadSettingsJob;
            jobActive = true;
        }

        startThread();
        return;
    }

    if (! makeWayForApply())
        return;

    const juce::ScopedLock sl (startLock);
    if (closed)
        return;

    {
        const juce::ScopedLock jl (jobLock);
        mode = applyStateJob;
        jobActive = true;
    }

    startThread();
}

bool InternalPlugin::PlugLoadSave::makeWayForApply()
{
    // A running settings job is short and is let finish; a running apply job
    // is replaced and stops at its next checkpoint.
    if (isThreadRunning())
    {
        if (mode.load() == applyStateJob)
        {
            signalThreadShouldExit();
            notify();
        }

        waitForThreadToExit (-1);
    }

    const juce::ScopedLock sl (startLock);
    return ! closed;
}

void InternalPlugin::PlugLoadSave::applyHere (bool asAJob)
{
    jassert (juce::Thread::getCurrentThreadId() != getThreadId());

    if (! makeWayForApply())
        return;

    bool applied = false;
    {
        // Blocks that start meanwhile see the product lock taken and keep
        // their input.
        const juce::ScopedLock state (collaborators.stateLock);
        takeHandedOverNode();
        const juce::ScopedLock product (collaborators.productLock);
        std::optional<MidiParam::ScopedMessageThreadWorkDeferred> deferred;
        if (asAJob)
            deferred.emplace();
        applied = collaborators.applyStateNode (tree, [] { return false; });
    }

    if (applied)
        collaborators.finishPendingState (treeGeneration);

    collaborators.applyJobEnded();

    // A settings job asked for meanwhile could not follow a run: it runs now.
    bool settingsOwed = false;
    {
        const juce::ScopedLock jl (jobLock);
        settingsOwed = settingsJobPending && ! jobActive;
        if (settingsOwed)
            settingsJobPending = false;
    }

    if (settingsOwed)
        startJob (loadSettingsJob);
}

bool InternalPlugin::PlugLoadSave::enterStateLock()
{
    // Waiting with tryEnter keeps the thread responsive to a stop even while
    // somebody else holds the lock for a long time.
    while (! collaborators.stateLock.tryEnter())
    {
        if (threadShouldExit())
            return false;

        wait (lockRetryMs);
    }

    return true;
}

void InternalPlugin::PlugLoadSave::run()
{
    const int jobMode = mode.load();

    if (enterStateLock())
    {
        if (jobMode == applyStateJob)
            runApplyJob();
        else
            runSettingsJob();

        collaborators.stateLock.exit();
    }

    // A settings job asked for while this one ran follows it.
    for (;;)
    {
        {
            const juce::ScopedLock jl (jobLock);

            if (! settingsJobPending || threadShouldExit())
            {
                jobActive = false;
                return;
            }

            settingsJobPending = false;
            mode = loadSettingsJob;
        }

        if (! enterStateLock())
        {
            const juce::ScopedLock jl (jobLock);
            settingsJobPending = true;   // still owed: the next run does it
            jobActive = false;
            return;
        }

        runSettingsJob();
        collaborators.stateLock.exit();
    }
}

void InternalPlugin::PlugLoadSave::runSettingsJob()
{
    collaborators.loadSettings();

    if (! threadShouldExit())
        collaborators.settingsLoaded();
}

void InternalPlugin::PlugLoadSave::waitForFadeOut()
{
    // Only the master instance's output is heard; others apply at once.
    if (! collaborators.waitsForFadeOut())
        return;

    // A level at the floor may still be the last load's: a block that began
    // before this job counts as not loading and fades back in while the node
    // is applied. The job is already running (so loading) when it reads that
    // no block runs; every block that starts after that sees the load.
    for (int i = 0; i < maxFadePolls; ++i)
    {
        const bool fadedOut = collaborators.getLoadFadeLevel() <= fadeFloorDb && ! collaborators.isBlockRunning();
        if (fadedOut || collaborators.isSuspended() || threadShouldExit())
            return;

        wait (fadePollMs);
    }
}

void InternalPlugin::PlugLoadSave::takeHandedOverNode()
{
    if (collaborators.takeHandedOverNode)
        collaborators.takeHandedOverNode();
}

void InternalPlugin::PlugLoadSave::runApplyJob()
{
    takeHandedOverNode();

    // The audio road sees isLoading() and fades to the dry input; the node is
    // applied only once that has happened (or after 500 ms).
    waitForFadeOut();

    if (threadShouldExit())
        return;

    bool applied = false;
    {
        // Waits for a block that is running the product to finish; blocks
        // that start meanwhile see the lock taken and keep their input.
        const juce::ScopedLock product (collaborators.productLock);
        applied = collaborators.applyStateNode (tree, [this] { return threadShouldExit(); });
    }

    if (applied)
        collaborators.finishPendingState (treeGeneration);

    collaborators.applyJobEnded();
}

//==============================================================================
std::unique_ptr<InternalPlugin::PlugLoadSave> InternalPlugin::makeLoadSaveThread()
{
    return std::make_unique<PlugLoadSave> (PlugLoadSave::Collaborators {
        stateLock, productLock, [this] { loadSettings(); }, [this] { sendChangeMessage(); },
        [this] { return isMasterProcessor(); }, [this] { return getLoadFadeLevel(); },
        [this] { return blockRunning.load(); }, [this] { return isSuspended(); },
        [this] (juce::ValueTree node, const std::function<bool()>& shouldStop)
        { return hostStateBridge->applyStateNode (node, shouldStop); },
        [this] (juce::uint64 generation) { hostStateBridge->finishPendingState (generation); },
        [this]
        {
            appliedStates.fetch_add (1, std::memory_order_acq_rel);
            // The sound as this job left it is the change mark's new reference.
            cleanNodeDue = true;
        },
        [this] { hostStateBridge->takeStartedHandOver(); } });
}

bool InternalPlugin::isLoading()
{
    if (loadSave == nullptr)
        return false;

    // Between two apply jobs the processor still counts as loading, so the
    // audio road never runs on a half-applied state.
    if (loadSave->isStarting())
        return true;

    // Every job of the thread is a load job.
    return loadSave->isThreadRunning();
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
    if (! isMasterProcessor() || loadSave == nullptr || sharedData == nullptr)
        return;

    {
        // The processor's tree is shared with the job, which holds the state
        // lock, and (once loaded) with every instance of the product.
        const juce::ScopedLock sl (stateLock);
        const juce::ScopedLock settingsLock (MySharedData::getSettingsLock());

        if (settings.getNumProperties() > 0)
            return;

        // From here the processor works on the product's shared tree, which
        // is the one written to the settings file: "loaded" goes there.
        auto shared = sharedData->getSettings (getName());
        if (! shared.isValid())
            return;

        shared.setProperty ("loaded", true, nullptr);
        settings = shared;
    }

    loadSave->startJob (PlugLoadSave::loadSettingsJob);
}
