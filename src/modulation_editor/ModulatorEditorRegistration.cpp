/*
 * Supplies the two factory functions that the modulation code and the parameter panels call
 * through function pointers. One picks an editor by the modulator's dynamic type. The other builds
 * a link viewer for a parameter. registerModulatorEditors hands both functions to their setters.
 */
#include "modulation_editor/ModulatorEditorRegistration.h"

#include "modulation/ModulatorEditorFactory.h"
#include "ui/ParameterPanels.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "modulation_editor/ADSRModUI.h"
#include "modulation_editor/AudioModUI.h"
#include "modulation_editor/BlankModUI.h"
#include "modulation_editor/CurveModUI.h"
#include "modulation_editor/EnvFollModUI.h"
#include "modulation_editor/ModLinkViewer.h"
#include "modulation_editor/SeqModUI.h"
#include "modulation_editor/WaveGenModUI.h"

namespace
{
/** The editor of the modulator's kind; the base kind gets the type chooser. */
juce::Component* makeModulatorEditor (AutoMod& modulator)
{
    // The casts are tried in this order and the first match wins, so a class deriving from two
    // listed kinds gets the earlier kind's editor. Any modulator matching none of them, including
    // the base kind, falls through to BlankModUI.
    if (auto* m = dynamic_cast<WaveGenMod*> (&modulator))  return new WaveGenModUI (m);
    if (auto* m = dynamic_cast<EnvFollMod*> (&modulator))  return new EnvFollModUI (m);
    if (auto* m = dynamic_cast<ADSRMod*> (&modulator))     return new ADSRModUI (m);
    if (auto* m = dynamic_cast<SeqMod*> (&modulator))      return new SeqModUI (m);
    if (auto* m = dynamic_cast<CurveMod*> (&modulator))    return new CurveModUI (m);
    if (auto* m = dynamic_cast<AudioMod*> (&modulator))    return new AudioModUI (m);

    return new BlankModUI (&modulator);
}

/** The parameter's link viewer; it owns itself once shown. */
juce::Component* makeLinkViewer (InternalPlugin& processor, MidiParam& param)
{
    return new ModLinkViewer (&processor, &param);
}
} // namespace

// The two setters are independent, so the order of these calls does not matter.
void registerModulatorEditors() noexcept
{
    ModulatorEditorFactory::setModulatorEditorMaker (&makeModulatorEditor);
    ParameterPanels::setLinkViewerMaker (&makeLinkViewer);
}
