#include "modulation_editor/AudioModUI.h"

#include "modulation/AudioMod.h"

AudioModUI::AudioModUI (AudioMod* modulatorToEdit)
    : modulator (modulatorToEdit),
      reference (modulatorToEdit)
{
    setSize (200, 100);
}

AudioModUI::~AudioModUI() = default;
