#pragma once

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class WaveGenMod;

/** The LFO's editor (wave display and shape selector).
    Keeps a reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class WaveGenModUI : public juce::Component
{
public:
    explicit WaveGenModUI (WaveGenMod* modulatorToEdit);
    ~WaveGenModUI() override;

    /** The modulator this editor shows. */
    WaveGenMod* getModulator() const noexcept { return modulator; }

private:
    WaveGenMod* modulator = nullptr;
    AutoMod::Ptr reference; ///< keeps `modulator` alive

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenModUI)
};
