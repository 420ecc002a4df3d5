#pragma once

#include "modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

/** Base of the modulator kinds' editors: holds the edited modulator by
    counted reference, so the modulator object stays valid for as long as the
    editor lives, also after the processor has replaced it. Message thread. */
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (AutoMod* modulatorToEdit) : modulator (modulatorToEdit) {}
    ~AutoModUI() override = default;

    AutoMod* getAutoMod() const noexcept { return modulator.get(); }

protected:
    AutoMod::Ptr modulator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModUI)
};
