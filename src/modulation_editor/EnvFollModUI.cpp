#include "modulation_editor/EnvFollModUI.h"

#include "modulation/EnvFollMod.h"

EnvFollModUI::EnvFollModUI (EnvFollMod* modulatorToEdit)
    : modulator (modulatorToEdit),
      reference (modulatorToEdit)
{
    setSize (200, 100);
}

EnvFollModUI::~EnvFollModUI() = default;
