#pragma once

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EnvFollMod;

/** The envelope follower's editor.
    Keeps a reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class EnvFollModUI : public juce::Component
{
public:
    explicit EnvFollModUI (EnvFollMod* modulatorToEdit);
    ~EnvFollModUI() override;

    /** The modulator this editor shows. */
    EnvFollMod* getModulator() const noexcept { return modulator; }

private:
    EnvFollMod* modulator = nullptr;
    AutoMod::Ptr reference; ///< keeps `modulator` alive

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollModUI)
};
