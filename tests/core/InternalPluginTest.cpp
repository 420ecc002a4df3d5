/*
 * Tests the processor frame through the PassThrough processor. It covers fixed answers to the
 * host, bus layouts, the plugin description, the framework parameters, how host parameters are
 * registered, and Live mode. It also covers master registration and ownership, the default preset,
 * the generic editor, user-info requests, reply callbacks and the load-save thread. Work that is
 * posted for later is awaited by pumping the message loop with runMessageLoopUntil and a time
 * limit. Deprecation warnings are silenced because older AudioProcessor queries such as
 * getParameterName and getInputChannelName are called.
 */
#include "core/PassThroughPlugin.h"
#include "core/PresetTestSupport.h"

#include "core/InternalPluginLoadSave.h"
#include "parameters/HostParameter.h"
#include "services/MySharedData.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpPeer.h"

#include <gtest/gtest.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

TEST (InternalPluginFrame, FixedAnswersToTheHost)
{
    auto p = createPassThrough();

    EXPECT_EQ (p->InternalPlugin::getName(), "Plugin");
    EXPECT_EQ (p->getTailLengthSeconds(), 1.0);
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    // Out-of-range indices such as -1 and 5 give an empty name just as valid ones do.
    for (int i : { -1, 0, 1, 5 })
        EXPECT_TRUE (p->getProgramName (i).isEmpty());
    // Channel names count from 1, so channel 0 is "1" and channel 1 is "2".
    EXPECT_EQ (p->getInputChannelName (0), "1");
    EXPECT_EQ (p->getOutputChannelName (1), "2");
    EXPECT_EQ (p->getParameterName (0), "Gain");
    EXPECT_TRUE (p->getParameterName (99).isEmpty());
    EXPECT_DOUBLE_EQ (InternalPlugin::getVersion(), 9.37);

    // The sidechain starts at channel 2, right after the stereo input, and has no external source
    // attached.
    const auto sources = p->getAudioSources();
    ASSERT_EQ (sources.size(), 2);
    EXPECT_EQ (sources[0].id, "input");
    EXPECT_EQ (sources[0].name, "Input");
    EXPECT_EQ (sources[0].firstChannel, 0);
    EXPECT_EQ (sources[1].id, "sidechain");
    EXPECT_EQ (sources[1].firstChannel, 2);
    EXPECT_FALSE (sources[1].external);
    EXPECT_EQ (sources[1].source, nullptr);
}

TEST (InternalPluginFrame, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    // Only matching mono or stereo pairs pass. Mismatched widths, three-channel layouts and
    // disabled buses are refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    auto p = createPassThrough();
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // Names each failing case by its input and output layouts.
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (InternalPluginFrame, PluginDescription)
{
    auto p = createPassThrough();
    juce::PluginDescription d;
    p->fillInPluginDescription (d);

    EXPECT_EQ (d.name, "PassThrough");
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.manufacturerName, "Keldwright Software");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.version, "9.37");
    EXPECT_EQ (d.uniqueId, 77);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_FALSE (d.isInstrument);

    // The wrapper type applies to the next processor built, and it is reset right after so later
    // processors get the undefined type. Only the standalone description reports an instrument.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = createPassThrough();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginDescription sd;
    standalone->fillInPluginDescription (sd);
    EXPECT_TRUE (sd.isInstrument);
}

TEST (InternalPluginFrame, FrameworkParameters)
{
    auto p = createPassThrough();

    EXPECT_EQ (p->mixParam.getRealValue(), 100.0f);
    // The default is stored normalised: 1.0 stands for the real value 100 %.
    EXPECT_EQ (p->mixParam.getDefaultValue(), 1.0f);
    EXPECT_EQ (p->mixParam.getUnits(), "%");
    EXPECT_EQ (p->enabledParam.getRealValue(), 1.0f);
    EXPECT_EQ (p->enabledParam.getParameterID(), "intPlugEnabled");
    EXPECT_EQ (p->enabledParam.getDisplayName(), "Enabled");
    EXPECT_EQ (p->enabledParam.storageMode, MidiParam::StoreInSession);
    EXPECT_EQ (p->liveParam.getRealValue(), 0.0f);

    // One blank modulator, nothing else; every list is marked for hand-over.
    ASSERT_EQ (p->modulators.size(), 1);
    EXPECT_EQ (p->modulators.getFirst()->modType, blankMod);
    EXPECT_TRUE (p->metaModulators.isEmpty());
    EXPECT_TRUE (p->midiModulators.isEmpty());
    EXPECT_EQ (p->changedModLists.load(), 7);
}

TEST (InternalPluginFrame, InitialiseParametersRegistersByCount)
{
    auto p = createPassThrough();
    // Before any explicit call, only gainParam is exposed to the host, through a HostParameter
    // proxy.
    ASSERT_EQ (p->getParameters().size(), 1);
    auto* first = dynamic_cast<HostParameter*> (p->getParameters()[0]);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getMidiParam(), &p->gainParam);

    // A second call with an unchanged params list adds nothing, so registration follows the list's
    // size, not the number of calls.
    p->initialiseParameters();
    EXPECT_EQ (p->getParameters().size(), 1);

    p->params.add (&p->mixParam);
    p->params.add (&p->enabledParam);
    // After adding two members, a new call appends proxies for just those two, in list order:
    // index 1 is mix and index 2 is enabled.
    p->initialiseParameters();
    ASSERT_EQ (p->getParameters().size(), 3);
    EXPECT_EQ (p->getParameters()[2]->getName (100), "intPlugEnabled");

    // The host sees value changes of the member parameter through its proxy.
    p->mixParam.setRealValue (25.0f);
    // 25 on the 0 to 100 range gives the normalised 0.25.
    EXPECT_NEAR (p->getParameters()[1]->getValue(), 0.25f, 1e-5f);
}

TEST (InternalPluginFrame, LiveModeMakesEnabledFollowTouchedParameters)
{
    auto p = createPassThrough();
    p->params.add (&p->mixParam);
    p->initialiseParameters();

    // Turning Live on switches Enabled to momentary mode and marks it light blue.
    p->liveParam.setRealValue (1.0f);
    EXPECT_EQ (p->enabledParam.keyMode.load(), (int) MidiParam::MomentaryMode);
    EXPECT_EQ (p->enabledParam.getValueObject()->getColour(), juce::Colours::lightblue);

    // Nothing touched yet: the next release turns it off; touching turns it on.
    p->gainParam.beginGesture();
    EXPECT_EQ (p->enabledParam.getRealValue(), 1.0f);
    p->mixParam.beginGesture();
    p->gainParam.endGesture();
    EXPECT_EQ (p->enabledParam.getRealValue(), 1.0f);
    p->mixParam.endGesture();
    EXPECT_EQ (p->enabledParam.getRealValue(), 0.0f);
    p->gainParam.beginGesture();
    EXPECT_EQ (p->enabledParam.getRealValue(), 1.0f);
    p->gainParam.endGesture();

    // Switched off (by a host or MIDI as much as by the editor) while Live
    // mode held "Enabled" at 0: the processor plays again.
    ASSERT_EQ (p->enabledParam.getRealValue(), 0.0f);
    // Turning Live off restores toggle mode and gold, and sets Enabled back to 1 because Live mode
    // had held it at 0.
    p->liveParam.setRealValue (0.0f);
    EXPECT_EQ (p->enabledParam.keyMode.load(), (int) MidiParam::ToggleMode);
    EXPECT_EQ (p->enabledParam.getValueObject()->getColour(), juce::Colours::gold);
    EXPECT_EQ (p->enabledParam.getRealValue(), 1.0f);

    // "Live" stored again at 0 is no switch-off: a bypass stays.
    p->enabledParam.setRealValue (0.0f);
    p->liveParam.setRealValue (0.0f);
    EXPECT_EQ (p->enabledParam.getRealValue(), 0.0f);

    p->enabledParam.setRealValue (1.0f);
    // With Live off, gestures no longer move Enabled.
    p->gainParam.beginGesture();
    p->gainParam.endGesture();
    EXPECT_EQ (p->enabledParam.getRealValue(), 1.0f);
}

TEST (InternalPluginFrame, MasterRegistrationOwnerAndThreads)
{
    auto p = createPassThrough();
    auto shared = p->sharedData;
    {
        // The shared instance list is read only under its lock.
        const juce::ScopedLock sl (shared->liveInstancesLock);
        EXPECT_EQ (shared->liveInstances.indexOf (p.get()) >= 0, true);
        EXPECT_EQ (shared->liveInstances.size(), 1);   // listed once, though registered twice
    }
    EXPECT_TRUE (p->gainParam.belongsToMaster.load());

    // A processor built while another is current takes it as its owner.
    std::unique_ptr<PassThroughPlugin> inner;
    {
        // The scope makes p the current processor of this thread, and leaving it clears that
        // again.
        const InternalPlugin::ScopedCurrentPlugin current (p.get());
        EXPECT_EQ (InternalPlugin::getCurrentPluginOfThisThread(), p.get());
        inner = createPassThrough (false);
    }
    EXPECT_EQ (InternalPlugin::getCurrentPluginOfThisThread(), nullptr);
    EXPECT_EQ (inner->ownerProcessor.get(), p.get());
    // Built with false, the inner processor is not the master, and its parameters do not belong to
    // one.
    EXPECT_FALSE (inner->gainParam.belongsToMaster.load());

    // The settings job posted by setAsMasterProcessor runs once on the message thread.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return p->settings.hasProperty ("pluginName"); }, 3000));
    EXPECT_EQ (p->settings["pluginName"].toString(), "PassThrough");
    EXPECT_FALSE (inner->settings.hasProperty ("pluginName"));
    // Waits until the processor is idle before it is destroyed below.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return ! p->isBusy(); }, 3000));

    auto* raw = p.get();
    // Destroying the processor removes it from the shared list. raw is only compared, never
    // dereferenced.
    p.reset();
    const juce::ScopedLock sl (shared->liveInstancesLock);
    EXPECT_LT (shared->liveInstances.indexOf (raw), 0);
}

TEST (InternalPluginFrame, DefaultPresetIsRequestedAfterPrepare)
{
    // With the folders cleared, only the two written presets exist: "Default" in the common folder
    // and "Other" in the user folder.
    presettest::clearPresetFolders();
    presettest::writeMinimalPreset (commonPresetsFolder, "PassThrough", "Core", "Default");
    presettest::writeMinimalPreset (presetsFolder, "PassThrough", "User", "Other");

    auto p = createPassThrough();
    p->prepareToPlay (48000.0, 128);
    // The default preset is loaded asynchronously after prepareToPlay, so the loop is pumped until
    // a name appears.
    ASSERT_TRUE (orvane::test::runMessageLoopUntil ([&] { return p->getCurrentPresetName().isNotEmpty(); }, 2000));
    EXPECT_EQ (p->getCurrentPresetName(), "Default");

    // Not again once a preset was loaded.
    p->loadPreset ("Other", false);
    p->prepareToPlay (48000.0, 128);
    // The predicate is never true, so this just pumps the loop for 50 ms, giving any posted
    // default-preset load time to run.
    orvane::test::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (p->getCurrentPresetName(), "Other");
}

TEST (InternalPluginFrame, WithoutAUserInterfaceTheEditorIsGeneric)
{
    // Engine-only programs register no editors: a host still gets an editor,
    // JUCE's generic one, and no product component is made for it.
    auto p = createPassThrough();

    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    ASSERT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), p.get());

    // The editor is announced as deleted before it is destroyed.
    p->editorBeingDeleted (editor.get());
    editor.reset();
}

TEST (InternalPluginFrame, UserInformationIsRequestedOncePerProcess)
{
    // The requests go to a test peer, which counts them: the client's thread
    // may take a queued request at once.
    orvane::test::TestHttpPeer peer;
    // Every request the peer receives is answered with an empty JSON object.
    peer.setDefaultReply (orvane::test::TestHttpPeer::Reply::json ("{}"));
    ::setenv ("ORVANE_SERVICE_URL", peer.getBaseUrl().toRawUTF8(), 1);

    auto p = createPassThrough();
    auto user = p->sharedData->getUserData();
    user.setProperty ("email", "someone@example.com", nullptr);

    p->initialiseParameters();
    // With an email stored, initialiseParameters is expected to send one user-info request within
    // 20 s.
    EXPECT_TRUE (peer.waitForRequests ("registration/get_user_info/", 1, 20000));

    // A second processor of the same process asks nothing more.
    auto q = createPassThrough();
    q->initialiseParameters();
    // Both adaptors must drain their queues and stop their threads first, so a late second request
    // would already be counted.
    EXPECT_TRUE (orvane::test::runMessageLoopUntil ([&] { return p->apiAdaptor.getNumQueuedRequests() == 0 && q->apiAdaptor.getNumQueuedRequests() == 0
                                                                 && ! p->apiAdaptor.isThreadRunning() && ! q->apiAdaptor.isThreadRunning(); }, 20000));
    EXPECT_EQ (peer.getRequests ("registration/get_user_info/").size(), 1u);
    ::unsetenv ("ORVANE_SERVICE_URL");

    p->sharedData->suppressUserSave = true;
    user.removeProperty ("email", nullptr);
}

TEST (InternalPluginFrame, ReplyCallbackNeverReachesADeletedProcessor)
{
    auto p = createPassThrough();
    // The processor consumes the delivered reply, leaving storedResponses empty.
    p->apiAdaptor.addResponse (juce::URL ("https://service.invalid/presets/get_preset/"), "{}");
    // The processor took and dropped its reply.
    EXPECT_EQ (p->apiAdaptor.storedResponses.size(), 0);

    // The callback is copied before the processor goes, then called once it is gone.
    auto callback = p->apiAdaptor.onResponse;
    ASSERT_TRUE (callback != nullptr);
    p.reset();
    callback();   // must not touch the deleted processor
}

TEST (InternalPluginFrame, LoadSaveThreadReportsLoadingOnlyWhileAJobRuns)
{
    auto p = createPassThrough (false);
    EXPECT_FALSE (p->isLoading());
    EXPECT_FALSE (p->isSaving());
    EXPECT_FALSE (p->isBusy());

    // A non-master processor applies at once; the job holds the state lock.
    const juce::ScopedLock sl (p->stateLock);
    auto* thread = p->getLoadSaveThread();
    ASSERT_NE (thread, nullptr);
    EXPECT_EQ (thread->getThreadName(), "Plug Load-Save Thread");
    thread->tree = juce::ValueTree ("node");
    thread->tree.appendChild (juce::ValueTree ("x"), nullptr);
    thread->startJob (InternalPlugin::PlugLoadSave::applyStateJob);
    EXPECT_TRUE (p->isLoading());
    EXPECT_TRUE (p->isBusy());
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
