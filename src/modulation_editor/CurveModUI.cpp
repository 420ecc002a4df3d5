#include "modulation_editor/CurveModUI.h"

#include "modulation/CurveMod.h"

CurveModUI::CurveModUI (CurveMod* modulatorToEdit)
    : modulator (modulatorToEdit),
      reference (modulatorToEdit)
{
    setSize (200, 100);
}

CurveModUI::~CurveModUI() = default;
