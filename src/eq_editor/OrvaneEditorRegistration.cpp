#include "eq_editor/OrvaneEditorRegistration.h"

#include "core/EditorFactory.h"
#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "modulation_editor/ModulatorEditorRegistration.h"
#include "shell/EditorShellRegistration.h"
#include "ui/ToolkitRegistration.h"

namespace
{
juce::Component* makeMainComponent (InternalPlugin& processor)
{
    if (auto* eq = dynamic_cast<OrvaneEQAP*> (&processor))
        return new OrvaneEditor (eq);

    return nullptr;
}
} // namespace

/** Registers when the binary is loaded, so that the plug-in has its editors
    without any call from the engine. The plug-in's link names this symbol, which
    keeps this file in the plug-in binary. */
extern "C" const bool orvaneEditorsRegisteredAtLoad;
extern "C" const bool orvaneEditorsRegisteredAtLoad = [] { registerOrvaneEditors(); return true; }();

void registerOrvaneEditors() noexcept
{
    registerToolkit();
    registerEditorShell();
    registerModulatorEditors();
    EditorFactory::setContentMaker (&makeMainComponent);
}
