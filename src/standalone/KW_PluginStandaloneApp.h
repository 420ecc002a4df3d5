#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class MySharedData;
class KW_Plugin_Standalone_Window;

/** The standalone application: one processor of the product played through
    the computer's audio device, fed by the enabled MIDI inputs, with its editor
    in a desktop window. The audio device set-up is kept as "audioDevice" in the
    settings tree named after the application and restored at the next start.

    Started with the plug-in scanner's child command line, the same executable
    runs only the scanner's worker: no window, no audio device.

    Threads: everything here runs on the message thread; the device manager
    calls the player on the audio thread. */
class KW_PluginStandaloneApp : public juce::JUCEApplication,
                               public juce::ChangeListener
{
public:
    /** The application's (and the product's) name. */
    static constexpr const char* applicationName = "Orvane EQ";
    /** Shown in the window's title bar while no audio device is open. */
    static constexpr const char* noDeviceNote = "No audio device";

    /** Takes the shared data and makes processors created from here on
        standalone ones. */
    KW_PluginStandaloneApp();
    /** Releases the shared data, the player, the window (and editor), then the
        processor. */
    ~KW_PluginStandaloneApp() override;

    /** "Orvane EQ". */
    const juce::String getApplicationName() override;
    /** The framework version with two decimals, e.g. "9.37". */
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    /** Hides the window and quits (also the window's close button). */
    void systemRequestedQuit() override;

    /** Device-manager changes: keeps the shared device set-up current and the
        player attached to exactly the enabled MIDI inputs. Other sources are
        ignored. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    /** True when this process runs as the plug-in scanner's child. */
    bool isScannerChild() const noexcept { return scannerChild; }
    /** The processor, once initialised as an application. */
    InternalPlugin* getProcessor() const noexcept { return processor.get(); }
    /** The window, once initialised as an application. */
    KW_Plugin_Standalone_Window* getWindow() const noexcept { return window.get(); }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }

    /** The text the application reports about its audio device at start-up:
        what opened, or that no device could be opened. */
    juce::String getAudioDeviceStatus() const { return audioDeviceStatus; }

private:
    void openAudioDevice();
    void showAudioDeviceNote();
    void updateMidiInputCallbacks();
    void removeMidiInputCallbacks();

    // Declared in reverse order of release: the shared data goes first, then
    // the player (which lets go of the processor), the window, the processor.
    std::unique_ptr<InternalPlugin> processor;
    std::unique_ptr<KW_Plugin_Standalone_Window> window;
    juce::AudioProcessorPlayer player { false };
    std::shared_ptr<MySharedData> sharedData;

    /** The MIDI inputs the player is attached to. */
    juce::StringArray midiCallbackInputs;

    bool scannerChild = false;
    bool running = false;
    juce::String audioDeviceStatus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KW_PluginStandaloneApp)
};
