#include "modulation_editor/WaveGenModUI.h"

#include "modulation/WaveGenMod.h"

WaveGenModUI::WaveGenModUI (WaveGenMod* modulatorToEdit)
    : modulator (modulatorToEdit),
      reference (modulatorToEdit)
{
    setSize (200, 100);
}

WaveGenModUI::~WaveGenModUI() = default;
