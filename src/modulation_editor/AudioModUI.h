#pragma once

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AudioMod;

/** The audio-rate modulator's editor (source list, input peak and output range).
    Keeps a reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class AudioModUI : public juce::Component
{
public:
    explicit AudioModUI (AudioMod* modulatorToEdit);
    ~AudioModUI() override;

    /** The modulator this editor shows. */
    AudioMod* getModulator() const noexcept { return modulator; }

private:
    AudioMod* modulator = nullptr;
    AutoMod::Ptr reference; ///< keeps `modulator` alive

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioModUI)
};
