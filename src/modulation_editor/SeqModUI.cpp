#include "modulation_editor/SeqModUI.h"

#include "modulation/SeqMod.h"

SeqModUI::SeqModUI (SeqMod* modulatorToEdit)
    : modulator (modulatorToEdit),
      reference (modulatorToEdit)
{
    setSize (200, 100);
}

SeqModUI::~SeqModUI() = default;
