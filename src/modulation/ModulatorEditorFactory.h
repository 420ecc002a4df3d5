#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AutoMod;

/** Where modulators get their editors from.

    Modulators make editors (`AutoMod::createEditor`), but the editor classes
    live in the user-interface libraries above the engine. Those libraries
    register a maker here; the modulators only call through. With nothing
    registered a modulator has no editor.

    Registration: any thread, before the first editor is asked for; it stores
    a plain function pointer, so it may run during static initialisation.
    Making editors: message thread. */
struct ModulatorEditorFactory
{
    /** Makes a modulator's editor, or null. */
    using ModulatorEditorMaker = juce::Component* (*) (AutoMod& modulator);

    static void setModulatorEditorMaker (ModulatorEditorMaker maker) noexcept;

    /** The modulator's editor, or null. The caller owns the result. */
    static juce::Component* createModulatorEditor (AutoMod& modulator);
};
