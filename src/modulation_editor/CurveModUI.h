#pragma once

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CurveMod;

/** The curve modulator's editor.
    Keeps a reference to its modulator until it is destroyed; the caller of
    `AutoMod::createEditor` owns it. Message thread. */
class CurveModUI : public juce::Component
{
public:
    explicit CurveModUI (CurveMod* modulatorToEdit);
    ~CurveModUI() override;

    /** The modulator this editor shows. */
    CurveMod* getModulator() const noexcept { return modulator; }

private:
    CurveMod* modulator = nullptr;
    AutoMod::Ptr reference; ///< keeps `modulator` alive

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveModUI)
};
