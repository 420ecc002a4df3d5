#include "standalone/KW_PluginStandaloneApp.h"

#include "core/InternalPlugin.h"
#include "services/CustomPluginScanner.h"
#include "services/MySharedData.h"
#include "standalone/KW_Plugin_Standalone_Window.h"

#include <csignal>


namespace
{
/** When the default device of the first device type with devices did not
    open (on Linux: ALSA's default device is missing or held by a JACK server),
    the default device of each other type is tried in turn, and the first one
    that opens is kept as the chosen set-up. */
void openAnyWorkingDevice (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        type->scanForDevices();

        if (type->getDeviceNames (false).isEmpty() && type->getDeviceNames (true).isEmpty())
            continue;

        manager.setCurrentAudioDeviceType (type->getTypeName(), true);

        if (manager.getCurrentAudioDevice() != nullptr)
            return;
    }
}

juce::String describeDevice (juce::AudioIODevice& device, bool restored)
{
    return "Audio device: " + device.getName() + " (" + device.getTypeName() + "), "
         + juce::String (juce::roundToInt (device.getCurrentSampleRate())) + " Hz, "
         + juce::String (device.getCurrentBufferSizeSamples()) + " samples, "
         + (restored ? "saved set-up" : "default set-up");
}
} // namespace

//==============================================================================
KW_PluginStandaloneApp::KW_PluginStandaloneApp()
    : sharedData (getSharedData())
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
}

KW_PluginStandaloneApp::~KW_PluginStandaloneApp()
{
    // Members go in the order the header declares them in reverse: shared
    // data, player, window (with the editor), processor.
}

const juce::String KW_PluginStandaloneApp::getApplicationName()
{
    return applicationName;
}

const juce::String KW_PluginStandaloneApp::getApplicationVersion()
{
    return juce::String (InternalPlugin::getVersion(), 2);
}

void KW_PluginStandaloneApp::initialise (const juce::String& commandLine)
{
    if (runPluginScannerWorker (commandLine))
    {
        // The scanner's child: only the worker runs, serving the parent.
        scannerChild = true;

       #if ! JUCE_WINDOWS
        // A plug-in that crashes this child is the plug-in's fault, not the
        // product's: the child dies plainly instead of writing (over) the
        // product's crash log.
        for (const int signalNumber : { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS })
            ::signal (signalNumber, SIG_DFL);
       #endif

        return;
    }

    openAudioDevice();

    auto* manager = sharedData->getAudioDeviceManager();
    manager->addChangeListener (this);

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    processor.reset (dynamic_cast<InternalPlugin*> (created.get()));

    if (processor == nullptr)
    {
        jassertfalse; // the factory must make a framework processor
        return;
    }

    created.release();

    manager->getAudioDeviceSetup (sharedData->deviceSetup);
    processor->setAsMasterProcessor (true);
    processor->setPlayHead (&sharedData->playHead);
    player.setProcessor (processor.get());

    updateMidiInputCallbacks();
    manager->addAudioCallback (&player);
    running = true;

    window.reset (new KW_Plugin_Standalone_Window (processor->getName(),
                                                   processor->createEditorIfNeeded(),
                                                   sharedData));

    showAudioDeviceNote();
}

void KW_PluginStandaloneApp::showAudioDeviceNote()
{
    if (window != nullptr)
        window->setStatusNote (sharedData->getAudioDeviceManager()->getCurrentAudioDevice() == nullptr
                                   ? noDeviceNote : juce::String());
}

void KW_PluginStandaloneApp::openAudioDevice()
{
    const bool restored = sharedData->initAudioDevice (2, 2);
    auto* manager = sharedData->getAudioDeviceManager();

    // A first run (or a set-up that could not be restored) hears every
    // MIDI keyboard.
    if (! restored)
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            manager->setMidiInputDeviceEnabled (input.identifier, true);

    if (manager->getCurrentAudioDevice() == nullptr)
        openAnyWorkingDevice (*manager);

    if (auto* device = manager->getCurrentAudioDevice())
        audioDeviceStatus = describeDevice (*device, restored);
    else
        audioDeviceStatus = "No audio device could be opened: "
                          + juce::String (applicationName) + " runs without sound";

    juce::Logger::writeToLog (audioDeviceStatus);
}

void KW_PluginStandaloneApp::updateMidiInputCallbacks()
{
    auto* manager = sharedData->getAudioDeviceManager();

    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        if (manager->isMidiInputDeviceEnabled (input.identifier))
        {
            // A second add of the same callback has no effect.
            manager->addMidiInputDeviceCallback (input.identifier, &player);
            midiCallbackInputs.addIfNotAlreadyThere (input.identifier);
        }
        else
        {
            manager->removeMidiInputDeviceCallback (input.identifier, &player);
            midiCallbackInputs.removeString (input.identifier);
        }
    }
}

void KW_PluginStandaloneApp::removeMidiInputCallbacks()
{
    auto* manager = sharedData->getAudioDeviceManager();

    // Also inputs that have gone away since they were attached.
    for (const auto& identifier : midiCallbackInputs)
        manager->removeMidiInputDeviceCallback (identifier, &player);

    midiCallbackInputs.clear();
}

void KW_PluginStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! running || source != sharedData->getAudioDeviceManager())
        return;

    sharedData->getAudioDeviceManager()->getAudioDeviceSetup (sharedData->deviceSetup);
    updateMidiInputCallbacks();
    showAudioDeviceNote();
}

void KW_PluginStandaloneApp::systemRequestedQuit()
{
    if (window != nullptr)
        window->setVisible (false);

    quit();
}

void KW_PluginStandaloneApp::shutdown()
{
    if (scannerChild)
    {
        shutdownPluginScannerWorker();
        return;
    }

    if (! running)
        return;

    running = false;
    auto* manager = sharedData->getAudioDeviceManager();
    const auto name = getApplicationName();

    if (auto state = manager->createStateXml(); state != nullptr && name.isNotEmpty())
    {
        auto settings = sharedData->getSettings (name);
        settings.setProperty ("audioDevice", state->toString(), nullptr);
        sharedData->saveSettings (name, settings);
    }

    manager->removeChangeListener (this);
    processor->suspendProcessing (true);

    // Nothing may call into the player once it lets go of the processor: the
    // audio callback and every MIDI input callback are removed first.
    manager->removeAudioCallback (&player);
    removeMidiInputCallbacks();
    player.setProcessor (nullptr);

    manager->closeAudioDevice();
}
