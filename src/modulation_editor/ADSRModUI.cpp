#include "modulation_editor/ADSRModUI.h"

#include "modulation/ADSRMod.h"

ADSRModUI::ADSRModUI (ADSRMod* modulatorToEdit)
    : modulator (modulatorToEdit),
      reference (modulatorToEdit)
{
    setSize (200, 100);
}

ADSRModUI::~ADSRModUI() = default;
