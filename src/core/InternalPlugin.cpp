#include "core/InternalPlugin.h"

#include "core/EditorFactory.h"
#include "core/InternalPluginContentRescanner.h"
#include "core/InternalPluginLoadSave.h"
#include "core/PresetLibrary.h"
#include "parameters/HostParameter.h"
#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "shared/FrameworkLook.h"

#include <mutex>
#include <vector>

namespace
{
thread_local juce::WeakReference<InternalPlugin> currentPluginOfThread;

bool isAuvalExecutable()
{
    const auto name = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
    return name.contains ("auval") || name.contains ("auvaltool");
}

void setIntegerOnly (MidiParam& p)
{
    if (auto* vo = p.getValueObject())
        vo->integerOnly = true;
}

void setColour (MidiParam& p, juce::Colour colour)
{
    if (auto* vo = p.getValueObject())
        vo->setColour (colour, false);
}

// Stops a worker thread without ever killing it: it is asked to exit and then
// waited for, so it can never die while holding a lock.
void stopCooperatively (juce::Thread& thread)
{
    thread.signalThreadShouldExit();
    thread.notify();
    thread.waitForThreadToExit (-1);
}

// Process-wide: the signed-in user's account information is asked for once.
std::atomic<bool> userInfoRequested { false };

/** The host's bypass switch: 1 while "Enabled" is 0. Owned by the processor;
    JUCE's VST3 wrapper uses it without owning it. Any thread, lock free. */
class HostBypass : public juce::AudioProcessorParameter
{
public:
    explicit HostBypass (MidiParam& enabled) : enabledParam (enabled) {}

    float getValue() const override { return enabledParam.getRealValue() != 0.0f ? 0.0f : 1.0f; }

    void setValue (float newValue) override
    {
        enabledParam.setValue (newValue >= 0.5f ? 0.0f : 1.0f);
        knownByHost.store (getValue());
    }

    /** Tells the host a change of "Enabled" it has not heard of. Message thread. */
    void syncToHost()
    {
        const auto value = getValue();
        if (value != knownByHost.load())
        {
            knownByHost.store (value);
            sendValueChangedMessageToListeners (value);
        }
    }

    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return juce::String ("Bypass").substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getText (float value, int) const override { return value >= 0.5f ? "On" : "Off"; }
    float getValueForText (const juce::String& text) const override
    {
        return text.equalsIgnoreCase ("On") || text.getFloatValue() >= 0.5f ? 1.0f : 0.0f;
    }

private:
    MidiParam& enabledParam;
    std::atomic<float> knownByHost { 0.0f };
};
} // namespace

//==============================================================================
struct InternalPlugin::MessageThreadGate
{
    // Held while a job runs, so the processor's teardown can wait for it.
    // Posting never takes it: a thread that holds one of the processor's locks
    // may post while a job waits for that lock.
    juce::CriticalSection runLock;
    // Guards the fields below; held only briefly, never while a job runs.
    std::mutex lock;
    InternalPlugin* owner = nullptr;
    bool closed = false;
    // Posted before the processor was whole: posted again when it is.
    std::vector<std::function<void (InternalPlugin&)>> waiting;

    InternalPlugin* getOwner()
    {
        const std::lock_guard<std::mutex> g (lock);
        return owner;
    }

    static void post (std::shared_ptr<MessageThreadGate> gate, std::function<void (InternalPlugin&)> job)
    {
        juce::MessageManager::callAsync ([gate, job = std::move (job)]
        {
            const juce::ScopedLock running (gate->runLock);
            if (auto* owner = gate->getOwner())
                job (*owner);
        });
    }
};

void InternalPlugin::callOnMessageThread (std::function<void (InternalPlugin&)> job)
{
    auto gate = messageThreadGate;
    {
        const std::lock_guard<std::mutex> g (gate->lock);
        if (gate->closed)
            return;

        if (gate->owner == nullptr)
        {
            gate->waiting.push_back (std::move (job));
            return;
        }
    }

    MessageThreadGate::post (gate, std::move (job));
}

void InternalPlugin::openMessageThreadWork()
{
    std::vector<std::function<void (InternalPlugin&)>> waiting;
    {
        const std::lock_guard<std::mutex> g (messageThreadGate->lock);
        if (messageThreadGate->closed || messageThreadGate->owner != nullptr)
            return;

        messageThreadGate->owner = this;
        waiting.swap (messageThreadGate->waiting);
    }

    for (auto& job : waiting)
        MessageThreadGate::post (messageThreadGate, std::move (job));
}

//==============================================================================
InternalPlugin::ScopedCurrentPlugin::ScopedCurrentPlugin (InternalPlugin* plugin)
    : previous (currentPluginOfThread)
{
    currentPluginOfThread = plugin;
}

InternalPlugin::ScopedCurrentPlugin::~ScopedCurrentPlugin()
{
    currentPluginOfThread = previous;
}

InternalPlugin* InternalPlugin::getCurrentPluginOfThisThread()
{
    return currentPluginOfThread.get();
}

//==============================================================================
// Long: the processor's parts in the order they depend on each other
// (limiter, owner, style, the "Mix", "Live" and "Enabled" parameters, threads,
// modulator, instance list, replies); each step is a few lines.
InternalPlugin::InternalPlugin (const juce::AudioProcessor::BusesProperties& buses)
    : juce::AudioPluginInstance (buses), sharedData (getSharedData()), presetLibrary (makePresetLibrary()),
      apiAdaptor (presetLibrary->getClient())
{
    messageThreadGate = std::make_shared<MessageThreadGate>();

    // Lists are handed to the audio thread by copying into these, which then
    // never grow in normal use.
    for (auto* list : { &audioModulators, &audioMetaModulators, &audioMidiModulators })
        list->ensureStorageAllocated (64);
    for (auto* list : { &audioModStates, &audioMetaModStates, &audioMidiModStates })
        list->ensureStorageAllocated (64);

    for (int i = 0; i < 10; ++i)
        favourites.add ({});

    // 7. The framework limiter.
    limiter = std::make_unique<SimpleLimiter>();
    limiter->setThreshold (0.0f);
    limiter->setAttack (44.1f);
    limiter->setRelease (4410.0f);

    // 8. Owner processor.
    ownerProcessor = getCurrentPluginOfThisThread();

    // 9. Style sheet.
    if (! isAuvalExecutable() && sharedData != nullptr)
        sharedData->installStyleSheet();

    // 10. "Mix".
    mixParam.setName ("Mix");
    mixParam.setCurrentRange (0.0f, 100.0f);
    mixParam.setRealValue (100.0f);
    mixParam.setDefaultValue (1.0f, true);
    mixParam.setUnits ("%");

    // 11. "Live".
    liveParam.setName ("Live");
    liveParam.setRealValue (0.0f);
    liveParam.keyMode = MidiParam::ToggleMode;
    liveParam.setCurrentRange (0.0f, 1.0f);
    setIntegerOnly (liveParam);
    if (auto* vo = liveParam.getValueObject())
        vo->setIcon (FrameworkLook::getIconPath (FrameworkIcons::lightning));
    setColour (liveParam, juce::Colours::lightblue);
    liveParam.setDefaultValue (0.0f, true);
    liveParam.onValueChange = [this] { setLiveMode (liveParam.getRealValue() != 0.0f); };

    // 12. "Enabled".
    enabledParam.setName ("Enabled");
    enabledParam.setRealValue (1.0f);
    if (auto* vo = enabledParam.getValueObject())
    {
        vo->setIcon (FrameworkLook::getIconPath (FrameworkIcons::power));
        vo->setOnIcon (FrameworkLook::getIconPath (FrameworkIcons::power));
    }
    setColour (enabledParam, juce::Colours::gold);
    enabledParam.keyMode = MidiParam::ToggleMode;
    enabledParam.setCurrentRange (0.0f, 1.0f);
    setIntegerOnly (enabledParam);
    enabledParam.setDefaultValue (1.0f, true);
    enabledParam.storageMode = MidiParam::StoreInSession;

    // 13. Threads (not started).
    productNumber = -1;
    loadSave = makeLoadSaveThread();

    // 14. One blank modulator.
    {
        const juce::ScopedLock sl (modulators.getLock());
        modulators.add (new AutoMod());
    }

    // 15. User data and the live-instance list.
    if (sharedData != nullptr)
    {
        API_Adaptor::setUserData (sharedData->getUserData());
        listAsLiveInstance();
    }

    // 16. Replies reach the processor only while it exists. A reply stored on
    // another thread never touches the processor there (it may be going
    // away): the message thread takes it up.
    juce::WeakReference<InternalPlugin> weakThis (this);
    apiAdaptor.setOnResponse ([weakThis] { deliverApiResults (weakThis); });

    startPresetStepDelivery();
}

InternalPlugin::~InternalPlugin()
{
    // 1.-2.
    ParameterHost::removeLiveHost (*this);
    if (sharedData != nullptr)
        sharedData->removePluginInstance (this);
    apiAdaptor.setOnResponse (nullptr);

    // 3. Worker threads, stopped cooperatively (a product has already done so).
    stopWorkerThreads();

    // 4.
    stopPresetStepDelivery();
    masterReference.clear();
    meta.removeListener (this);
    state.removeListener (this);
    cancelPendingUpdate();

    // 5.
    stopCooperatively (apiAdaptor);

    // 6.
    if (isMasterProcessor())
    {
        FrameworkLook::closeFloatingWindows();
        saveSettings();
    }

    // 7. The host-side proxies outlive the parameters; they answer neutrally
    // once their parameter is gone.
    for (auto* hostParam : getParameters())
        hostParam->removeListener (this);
    hostParams.clear();
    params.clear();
}

void InternalPlugin::stopWorkerThreads()
{
    {
        // No job runs from here on; one running now is waited for.
        std::vector<std::function<void (InternalPlugin&)>> dropped;
        {
            const std::lock_guard<std::mutex> g (messageThreadGate->lock);
            messageThreadGate->owner = nullptr;
            messageThreadGate->closed = true;
            dropped.swap (messageThreadGate->waiting);
        }
        const juce::ScopedLock waitForRunningJob (messageThreadGate->runLock);
    }

    stopPresetStepDelivery();
    stopContentRescanner();
    if (presetLibrary != nullptr)
        presetLibrary->stopSearcher();
    if (loadSave != nullptr)
        stopCooperatively (*loadSave);
}

juce::AudioProcessorParameter* InternalPlugin::getBypassParameter() const
{
    return hostBypass.get();
}

void InternalPlugin::listAsLiveInstance()
{
    if (sharedData == nullptr)
        return;

    sharedData->addPluginInstance (this);

    // The shared data leaves processors of some hosts unlisted (auval);
    // parameters link only through listed ones.
    bool listed = false;
    {
        const juce::ScopedLock sl (sharedData->liveInstancesLock);
        listed = sharedData->liveInstances.contains (this);
    }

    if (listed)
        ParameterHost::addLiveHost (*this);
}

//==============================================================================
void InternalPlugin::setAsMasterProcessor (bool master)
{
    isMaster = master;

    if (master)
        listAsLiveInstance();

    for (auto* p : params)
        if (p != nullptr)
            p->belongsToMaster = master;

    if (master)
        callOnMessageThread ([] (InternalPlugin& p) { p.startSettingsLoad(); });
}

void InternalPlugin::initialiseParameters()
{
    const int registered = getParameters().size();

    // JUCE's LV2 wrapper hands the host's values over at the start of its
    // block and drops what it is told until it has notified us of them.
    if (hostWrites == nullptr)
        hostWrites = std::make_shared<HostWriteCount> (wrapperType == wrapperType_LV2);

    for (int i = registered; i < params.size(); ++i)
    {
        auto* target = params.getUnchecked (i);
        jassert (target != nullptr);
        if (target == nullptr)
            continue;

        // JUCE owns and deletes the proxy; the parameter itself stays a member.
        // LV2 hosts take real values within ranges declared at build time.
        auto hostParam = std::make_unique<HostParameter> (*target, wrapperType == wrapperType_LV2, hostWrites);
        hostParam->addListener (this);
        hostParams.add (hostParam.get());
        addHostedParameter (std::move (hostParam));
    }

    if (wrapperType == wrapperType_VST3 && hostBypass == nullptr)
    {
        auto bypass = std::make_unique<HostBypass> (enabledParam);
        bypass->syncToHost();   // starts from the current state, without telling anyone
        hostBypass = std::move (bypass);
    }

    std::atomic_store (&productPartForm, writeProductPartForm());

    requestUserInfoOnce (*this);

    // The product registers its parameters last in its constructor.
    openMessageThreadWork();
}

void InternalPlugin::syncHostView()
{
    // A state on its way in: the host keeps what it was told (or the
    // predictions) until the whole state is there.
    if (isLoading() || isStatePending())
        return;

    const auto applied = appliedStates.load (std::memory_order_acquire);
    const bool afterLoad = applied != syncedAppliedStates;
    syncedAppliedStates = applied;

    juce::uint32 info = 0;
    for (auto* h : hostParams)
        if (auto* p = h->getMidiParam())
            info = info * 31u + p->getHostInfoVersion();

    const bool infoChanged = info != syncedHostInfo;
    syncedHostInfo = info;

    // Units and ranges first, so the values below are read in their new terms.
    if (afterLoad)
        updateHostDisplay();
    else if (infoChanged)
        updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));

    for (auto* h : hostParams)
    {
        if (afterLoad)
            h->clearPrediction();
        h->syncToHost (afterLoad);
    }

    if (auto* bypass = dynamic_cast<HostBypass*> (hostBypass.get()))
        bypass->syncToHost();
}

void InternalPlugin::requestUserInfoOnce (InternalPlugin& plugin)
{
    if (plugin.sharedData == nullptr)
        return;

    const auto email = plugin.sharedData->getUserEmail();
    if (email == MySharedData::notSignedInEmail)
        return;

    if (userInfoRequested.exchange (true))
        return;

    if (! plugin.sharedData->getUserData().hasProperty ("userId"))
        plugin.apiAdaptor.requestUserInfoByEmail (email);
}

double InternalPlugin::getVersion()
{
    return getVersionString().getDoubleValue();
}

void InternalPlugin::setLiveMode (bool live)
{
    const bool wasLive = liveModeOn.exchange (live);

    setColour (enabledParam, live ? juce::Colours::lightblue : juce::Colours::gold);
    liveParam.setValueInternal (live ? 1.0f : 0.0f, false, 0.0);
    enabledParam.keyMode = live ? MidiParam::MomentaryMode : MidiParam::ToggleMode;
    enabledParam.setCurrentRange (0.0f, 1.0f);
    setIntegerOnly (enabledParam);

    // Live mode holds "Enabled" at 0 between touches. Leaving it, whoever
    // switches it off (the editor, the host, MIDI), leaves the processor
    // playing as it does outside Live mode; a "Live" that was already off
    // changes nothing, so a bypass that was stored stays.
    if (wasLive && ! live && enabledParam.getRealValue() == 0.0f)
    {
        enabledParam.beginGesture();
        enabledParam.setRealValue (1.0f);
        enabledParam.endGesture();
    }
}

//==============================================================================
void InternalPlugin::setTouched (int index, bool touched) noexcept
{
    if (! juce::isPositiveAndBelow (index, maxTrackedParameters))
        return;

    auto& flag = touchedFlags[(size_t) index];
    if (touched)
    {
        if (! flag.exchange (true))
            numTouched.fetch_add (1);
    }
    else if (flag.exchange (false))
    {
        numTouched.fetch_sub (1);
    }
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    setTouched (parameterIndex, gestureIsStarting);

    if (liveParam.getRealValue() != 1.0f)
        return;

    const bool anythingTouched = numTouched.load() > 0;
    const bool enabled = enabledParam.getRealValue() != 0.0f;

    if (enabled != anythingTouched)
    {
        enabledParam.beginGesture();
        enabledParam.setRealValue (anythingTouched ? 1.0f : 0.0f);
        enabledParam.endGesture();
    }
}

//==============================================================================
juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return EditorFactory::createEditor (*this);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    return in.size() <= 2 && out.size() <= 2 && in == out && in.size() >= 1;
}

const juce::String InternalPlugin::getParameterName (int index)
{
    if (auto* p = params[index])
        return p->getName (10);
    return {};
}

const juce::String InternalPlugin::getInputChannelName (int index) const
{
    return juce::String (index + 1);
}

const juce::String InternalPlugin::getOutputChannelName (int index) const
{
    return juce::String (index + 1);
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.descriptiveName = getName();
    d.fileOrIdentifier = getName();
    d.pluginFormatName = "custom";
    d.manufacturerName = "Keldwright Software";
    d.category = "Native";
    d.version = getVersionString();
    d.uniqueId = productNumber;
    d.lastFileModTime = juce::Time (0);
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
    d.isInstrument = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
}

juce::Array<AudioSourceInfo> InternalPlugin::getAudioSources()
{
    return { AudioSourceInfo { "input", "Input", 0, false, nullptr },
             AudioSourceInfo { "sidechain", "Sidechain", 2, false, nullptr } };
}
