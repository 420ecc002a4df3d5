#pragma once

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor of a blank modulator slot, which offers the modulator kinds.
    Keeps a reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class BlankModUI : public juce::Component
{
public:
    explicit BlankModUI (AutoMod::Ptr modulatorToEdit);
    ~BlankModUI() override;

    /** The modulator this editor shows (never null unless made with null). */
    AutoMod* getModulator() const noexcept { return modulator.get(); }

private:
    AutoMod::Ptr modulator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
