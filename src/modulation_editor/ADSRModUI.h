#pragma once

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ADSRMod;

/** The ADSR envelope's editor (envelope graph and trigger control).
    Keeps a reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class ADSRModUI : public juce::Component
{
public:
    explicit ADSRModUI (ADSRMod* modulatorToEdit);
    ~ADSRModUI() override;

    /** The modulator this editor shows. */
    ADSRMod* getModulator() const noexcept { return modulator; }

private:
    ADSRMod* modulator = nullptr;
    AutoMod::Ptr reference; ///< keeps `modulator` alive

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRModUI)
};
