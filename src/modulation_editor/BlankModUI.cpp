#include "modulation_editor/BlankModUI.h"

BlankModUI::BlankModUI (AutoMod::Ptr modulatorToEdit)
    : modulator (std::move (modulatorToEdit))
{
    setSize (200, 100);
}

BlankModUI::~BlankModUI() = default;
