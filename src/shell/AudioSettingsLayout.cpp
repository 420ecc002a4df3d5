/*
 * Wraps JUCE's device selector around the shared device manager and pushes the selector's explicit
 * colours two levels down its children. The panel holds the shared data by shared pointer for as
 * long as it lives. Without a device manager no selector is made, and resized returns at once.
 */
#include "shell/AudioSettingsLayout.h"

#include "services/MySharedData.h"

KW_AudioDevSelector::KW_AudioDevSelector (juce::AudioDeviceManager& manager)
    : juce::AudioDeviceSelectorComponent (manager, 0, 16, 0, 16, true, true, true, false)
{
}

void KW_AudioDevSelector::colourChanged()
{
    juce::AudioDeviceSelectorComponent::colourChanged();

    for (auto* child : getChildren())
    {
        // Only children and grandchildren get the colours; deeper components keep their own.
        copyAllExplicitColoursTo (*child);
        child->setColour (juce::Slider::thumbColourId, juce::Colours::green);

        for (auto* grandChild : child->getChildren())
        {
            copyAllExplicitColoursTo (*grandChild);
            grandChild->setColour (juce::Slider::thumbColourId, juce::Colours::green);
        }
    }
}

AudioSettingsLayout::AudioSettingsLayout()
    : sharedData (getSharedData()),
      deviceManager (sharedData != nullptr ? sharedData->getAudioDeviceManager() : nullptr)
{
    if (deviceManager != nullptr)
    {
        selector = std::make_unique<KW_AudioDevSelector> (*deviceManager);
        addAndMakeVisible (*selector);
    }

    setOpaque (false);
    setSize (400, 500);
}

AudioSettingsLayout::~AudioSettingsLayout()
{
    // The selector goes first, while the device manager it was built on still exists.
    selector.reset();
}

void AudioSettingsLayout::resized()
{
    if (selector == nullptr)
        return;

    // A changed colour runs colourChanged above, which copies it down the selector's tree before
    // the selector is placed 10 px in.
    selector->setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    selector->sendLookAndFeelChange();
    selector->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}
