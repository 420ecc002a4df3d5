// The standalone application class in this process, on a fake audio device
// type, so that audio flow and the device set-up round trip can be checked
// without a sound card.

#include "standalone/KW_PluginStandaloneApp.h"
#include "standalone/KW_Plugin_Standalone_Window.h"

#include "core/InternalPlugin.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
/** A stereo device that calls its callback from its own thread with a 1 kHz
    sine on both inputs, and records the loudest output sample. */
class FakeDevice : public juce::AudioIODevice,
                   private juce::Thread
{
public:
    // Both bases are named here: the device name and type name are what the tests later read back
    // from the device manager and the saved settings.
    FakeDevice() : juce::AudioIODevice ("Fake Device", "Fake Audio"), juce::Thread ("Fake audio") {}
    // Closing stops the thread and detaches the callback before the members that run() reads are
    // destroyed.
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512 }; }
    int getDefaultBufferSize() override { return 512; }

    // Any channel masks are accepted and opening always succeeds. A zero or negative rate or block
    // falls back to 44100 Hz or 512 samples, so open (…, 0.0, 0) leaves the device at 44100 Hz
    // with 512 samples.
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int block) override
    {
        inputs = ins;
        outputs = outs;
        sampleRate = rate > 0.0 ? rate : 44100.0;
        bufferSize = block > 0 ? block : 512;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    // A null callback, or a second start while the thread runs, is ignored.
    // audioDeviceAboutToStart is called before the pointer is published, so run() never calls a
    // callback that has not been prepared.
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || isThreadRunning())
            return;

        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        startThread();
    }

    // stopThread waits up to 10 s for run() to see threadShouldExit, and only then is the callback
    // swapped out. Because the swap is atomic, audioDeviceStopped is called at most once per
    // start, even when stop() runs again from close() in the destructor.
    void stop() override
    {
        stopThread (10000);

        if (auto* previous = callback.exchange (nullptr))
            previous->audioDeviceStopped();
    }

    // Reports whether a callback is attached, not whether the thread is running.
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // These are static so a test can read them while the device manager holds the device. They add
    // up over every FakeDevice and every test, so tests compare blocks against a count taken
    // beforehand and reset outputPeak themselves.
    static inline std::atomic<int> blocks { 0 };
    static inline std::atomic<float> outputPeak { 0.0f };

private:
    // The buffers are sized from bufferSize when the thread starts. Each pass fills both inputs
    // with a 0.25-amplitude sine, hands them to the attached callback if there is one, and raises
    // the recorded peak. At 44100 Hz the phase advances 2π·1000/44100 ≈ 0.1425 rad per sample.
    void run() override
    {
        juce::AudioBuffer<float> in (2, bufferSize), out (2, bufferSize);
        // The phase is kept across blocks, so the sine runs on without a jump at block edges.
        double phase = 0.0;

        while (! threadShouldExit())
        {
            for (int i = 0; i < bufferSize; ++i)
            {
                const auto s = (float) (0.25 * std::sin (phase));
                in.setSample (0, i, s);
                in.setSample (1, i, s);
                phase += juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;
            }

            // The output is cleared every block, so a callback that writes nothing shows as
            // silence rather than as the previous block's output.
            out.clear();

            // The pointer is read once, so the null check and the call use the same callback.
            if (auto* c = callback.load())
                c->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2,
                                                     bufferSize, {});

            // This is a running maximum since the last reset. The input peaks at 0.25, and the
            // tests wait for more than 0.05 on the output.
            outputPeak = juce::jmax (outputPeak.load(), out.getMagnitude (0, bufferSize));
            ++blocks;

            // Not a clock: only keeps the loop from taking a whole core.
            wait (1);
        }
    }

    juce::BigInteger inputs, outputs;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    bool opened = false;
    // The pointer is atomic because start and stop write it on the caller's thread while run()
    // reads it on the device thread.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType() : juce::AudioIODeviceType ("Fake Audio") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Fake Device" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // Any non-null device maps to index 0, since this type lists a single device.
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        // Null is returned only when neither name is the fake device, so naming it for just input
        // or just output still creates one.
        if (output != "Fake Device" && input != "Fake Device")
            return nullptr;

        return new FakeDevice();
    }
};

/** A device type without devices (a machine without a sound card). */
class EmptyDeviceType : public juce::AudioIODeviceType
{
public:
    // Every query reports no device and createDevice returns null, so a manager that has only this
    // type can open nothing.
    EmptyDeviceType() : juce::AudioIODeviceType ("No Audio") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return {}; }
    int getDefaultDeviceIndex (bool) const override { return -1; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
};

class StandaloneApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests create windows, so without a display they are skipped rather than failed.
        if (! orvane::test::haveDisplay())
            GTEST_SKIP() << "needs a display";

        // The settings file is removed so each test starts from the default device set-up, not one
        // that an earlier test saved.
        settingsFolder.getChildFile ("Orvane EQ.settings").deleteFile();
    }

    /** The shared data with only the fake device type (the device manager
        creates the platform's types only when it has none). */
    static std::shared_ptr<MySharedData> sharedDataWithFakeDevice()
    {
        auto shared = getSharedData();
        // The fake type is added right after the shared data is obtained, before any application
        // is initialised against this manager.
        shared->getAudioDeviceManager()->addAudioDeviceType (std::make_unique<FakeDeviceType>());
        return shared;
    }

    // Runs the message loop until the condition holds or 30 s pass, and returns whether it held.
    // This lets work posted to the message thread happen while the test waits.
    static bool pump (std::function<bool()> condition)
    {
        return orvane::test::runMessageLoopUntil (std::move (condition), 30000);
    }
};

TEST_F (StandaloneApp, PlaysThroughTheProcessorAndKeepsTheChosenDeviceSetUpForTheNextStart)
{
    auto shared = sharedDataWithFakeDevice();
    auto* manager = shared->getAudioDeviceManager();

    {
        // The inner scope ends this application's life before the saved settings are read below.
        auto app = std::make_unique<KW_PluginStandaloneApp>();
        EXPECT_EQ (app->getApplicationName(), "Orvane EQ");
        EXPECT_EQ (app->getApplicationVersion(), "9.37");
        // Constructing the application registers it as the JUCE application instance.
        EXPECT_EQ (juce::JUCEApplicationBase::getInstance(), app.get());

        app->initialise ({});
        ASSERT_FALSE (app->isScannerChild());
        ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (manager->getCurrentAudioDeviceType(), "Fake Audio");
        // The status reads "default set-up" because SetUp deleted any saved settings.
        EXPECT_EQ (app->getAudioDeviceStatus(), "Audio device: Fake Device (Fake Audio), 44100 Hz, 512 samples, default set-up");

        // A standalone master processor, playing the device's input through.
        auto* processor = app->getProcessor();
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
        EXPECT_TRUE (processor->isMasterProcessor());
        EXPECT_EQ (app->getPlayer().getCurrentProcessor(), processor);

        // Both conditions must hold: more than 50 new blocks since the baseline, and an output
        // peak above 0.05. Together they show that the input sine reached the device output
        // through the processor.
        FakeDevice::outputPeak = 0.0f;
        const int blocksBefore = FakeDevice::blocks;
        EXPECT_TRUE (pump ([&] { return FakeDevice::blocks > blocksBefore + 50 && FakeDevice::outputPeak > 0.05f; }))
            << "output peak " << FakeDevice::outputPeak.load();

        // The window holds the processor's editor at the editor's size.
        auto* window = app->getWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Orvane EQ");
        EXPECT_TRUE (window->isVisible());
        ASSERT_NE (processor->getActiveEditor(), nullptr);
        EXPECT_EQ (window->getContentComponent(), processor->getActiveEditor());
        EXPECT_EQ (window->getContentComponent()->getWidth(), processor->getActiveEditor()->getWidth());

        // The user picks another rate and block size (as the audio settings do).
        auto setup = manager->getAudioDeviceSetup();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        // The second argument marks this as the chosen device, and an empty result string means no
        // error.
        ASSERT_EQ (manager->setAudioDeviceSetup (setup, true), juce::String());
        // The shared data's copy of the set-up catches up with the manager later, so the test
        // pumps until it shows 48000.
        EXPECT_TRUE (pump ([&] { return shared->deviceSetup.sampleRate == 48000.0; }));

        app->shutdown();

        // Nothing calls into the player once it has let go of the processor.
        EXPECT_EQ (app->getPlayer().getCurrentProcessor(), nullptr);
        EXPECT_EQ (manager->getCurrentAudioDevice(), nullptr);
        const int blocksAtShutdown = FakeDevice::blocks;
        // The condition never holds, so this only gives the device thread 100 ms. The block count
        // must not change, because shutdown closed the device and stopped its thread.
        orvane::test::runMessageLoopUntil ([] { return false; }, 100);
        EXPECT_EQ (FakeDevice::blocks, blocksAtShutdown);
    }

    // Stored as "audioDevice" in the application's settings file.
    const auto state = juce::parseXML (shared->getSettings ("Orvane EQ").getProperty ("audioDevice").toString());
    // The "audioDevice" property holds the device manager's state as XML, so it is parsed back to
    // check each attribute.
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("deviceType"), "Fake Audio");
    EXPECT_EQ (state->getStringAttribute ("audioOutputDeviceName"), "Fake Device");
    EXPECT_EQ (state->getIntAttribute ("audioDeviceRate"), 48000);
    EXPECT_EQ (state->getIntAttribute ("audioDeviceBufferSize"), 256);
    EXPECT_TRUE (settingsFolder.getChildFile ("Orvane EQ.settings").existsAsFile());

    // Next start, with everything read again from the files.
    shared.reset();
    // Null here shows the test held the last reference, so the next getSharedData builds fresh
    // shared data and reads the settings again.
    ASSERT_EQ (getSharedDataIfAlive(), nullptr);
    shared = sharedDataWithFakeDevice();
    manager = shared->getAudioDeviceManager();

    auto app = std::make_unique<KW_PluginStandaloneApp>();
    app->initialise ({});
    ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);
    // The device reopens with the saved 48000 Hz and 256 samples rather than its defaults of 44100
    // and 512.
    EXPECT_EQ (manager->getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (manager->getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (app->getAudioDeviceStatus(), "Audio device: Fake Device (Fake Audio), 48000 Hz, 256 samples, saved set-up");
    app->shutdown();
}

TEST_F (StandaloneApp, StartsWithoutADeviceSaysSoAndPlaysOnceOneIsChosen)
{
    auto shared = getSharedData();
    auto* manager = shared->getAudioDeviceManager();
    // The empty type goes in first, so opening a device finds nothing and the application must
    // start without audio.
    manager->addAudioDeviceType (std::make_unique<EmptyDeviceType>());

    auto app = std::make_unique<KW_PluginStandaloneApp>();
    app->initialise ({});

    EXPECT_EQ (manager->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (app->getAudioDeviceStatus(), "No audio device could be opened: Orvane EQ runs without sound");
    ASSERT_NE (app->getWindow(), nullptr);
    EXPECT_TRUE (app->getWindow()->isVisible());
    EXPECT_EQ (app->getWindow()->getStatusNote(), "No audio device");

    // A device turns up and is chosen in the audio settings.
    manager->addAudioDeviceType (std::make_unique<FakeDeviceType>());
    // The second argument asks the manager to open the type's default device, which here is the
    // fake one.
    manager->setCurrentAudioDeviceType ("Fake Audio", true);
    ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);

    FakeDevice::outputPeak = 0.0f;
    // Both must happen: the window's note clears once a device is open, and sound then flows.
    EXPECT_TRUE (pump ([&] { return app->getWindow()->getStatusNote().isEmpty() && FakeDevice::outputPeak > 0.05f; }));

    app->shutdown();
}

//==============================================================================
struct StubProcessor : public juce::AudioProcessor
{
    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // The buffer is left untouched; the test only needs a processor that an editor can be built
    // on.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // No editor is created here, because the test builds its own SizedEditor.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

struct SizedEditor : public juce::AudioProcessorEditor
{
    // The size is set in the constructor, so it is already in place when the window receives the
    // editor.
    SizedEditor (juce::AudioProcessor& p, int w, int h) : juce::AudioProcessorEditor (p) { setSize (w, h); }
};

struct WindowCase
{
    int editorWidth, editorHeight;
    int centredWidth, centredHeight; ///< the size the window is first centred for
};

// Derived from StandaloneApp, so the same SetUp applies and the test is skipped without a display.
class StandaloneWindow : public StandaloneApp, public ::testing::WithParamInterface<WindowCase> {};

TEST_P (StandaloneWindow, TakesTheEditorsSizeAtTheCornerOfTheCentredWindow)
{
    const auto c = GetParam();
    StubProcessor processor;
    auto* editor = new SizedEditor (processor, c.editorWidth, c.editorHeight);

    KW_Plugin_Standalone_Window window ("Orvane EQ", editor, getSharedData());

    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The expected corner is the top-left of a centredWidth by centredHeight box centred in the
    // user area. For a user area centred at (960, 540), the first case gives (710, 440), the
    // corner of a 500 by 200 box even though the editor is 400 by 150. The second case is centred
    // for its own 900 by 600.
    const juce::Point<int> expectedCorner (screen.getCentreX() - c.centredWidth / 2,
                                           screen.getCentreY() - c.centredHeight / 2);

    EXPECT_EQ (window.getPosition(), expectedCorner);
    EXPECT_EQ (window.getContentComponent(), editor);
    EXPECT_EQ (editor->getWidth(), c.editorWidth);
    EXPECT_EQ (editor->getHeight(), c.editorHeight);
    EXPECT_EQ (window.getTitleBarHeight(), KW_Plugin_Standalone_Window::titleBarHeight);
    // Window height is the editor height plus the title bar plus the top and bottom border.
    EXPECT_EQ (window.getHeight(), c.editorHeight + KW_Plugin_Standalone_Window::titleBarHeight
                                       + window.getBorderThickness().getTopAndBottom());
    EXPECT_TRUE (window.isResizable());
    EXPECT_NE (window.getCloseButton(), nullptr);
    EXPECT_TRUE (window.isVisible());

    // The window follows the editor's size.
    editor->setSize (c.editorWidth + 30, c.editorHeight + 10);
    EXPECT_EQ (window.getWidth(), c.editorWidth + 30 + window.getBorderThickness().getLeftAndRight());
    EXPECT_EQ (window.getPosition(), expectedCorner);
}

INSTANTIATE_TEST_SUITE_P (EditorSizes, StandaloneWindow,
                          ::testing::Values (WindowCase { 400, 150, 500, 200 },
                                             WindowCase { 900, 600, 900, 600 }));
} // namespace
