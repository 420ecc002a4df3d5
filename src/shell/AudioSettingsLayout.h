#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class MySharedData;

/** The device chooser of the "Audio & Midi" panel: JUCE's selector on the
    shared device manager with 0 to 16 input and output channels in stereo
    pairs, the MIDI inputs and the MIDI output, advanced options shown. Its
    explicitly set colours reach every child and grandchild, with green
    slider thumbs. Message thread only. */
class KW_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    explicit KW_AudioDevSelector (juce::AudioDeviceManager& deviceManager);

    void colourChanged() override;
};

/** The standalone application's "Audio & Midi" panel (400 x 500, not
    opaque): the device selector on the shared device manager (owned by the
    shared data), 10 px in from every edge. Message thread only. */
class AudioSettingsLayout : public juce::Component
{
public:
    AudioSettingsLayout();
    ~AudioSettingsLayout() override;

    KW_AudioDevSelector& getSelector() noexcept { return *selector; }

    void resized() override;

private:
    std::shared_ptr<MySharedData> sharedData;
    juce::AudioDeviceManager* deviceManager;
    std::unique_ptr<KW_AudioDevSelector> selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
