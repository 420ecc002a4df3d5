#pragma once

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SeqMod;

/** The step sequencer's editor.
    Keeps a reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class SeqModUI : public juce::Component
{
public:
    explicit SeqModUI (SeqMod* modulatorToEdit);
    ~SeqModUI() override;

    /** The modulator this editor shows. */
    SeqMod* getModulator() const noexcept { return modulator; }

private:
    SeqMod* modulator = nullptr;
    AutoMod::Ptr reference; ///< keeps `modulator` alive

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqModUI)
};
