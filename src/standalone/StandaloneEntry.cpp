#include "standalone/KW_PluginStandaloneApp.h"

#include "eq_editor/OrvaneEditorRegistration.h"

// The application factory that JUCE's standalone entry point registers before
// it runs the main loop (the product's own application class takes the place
// of JUCE's stock standalone window). The user interface registers itself with
// the engine before the application builds its shared data and processor.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    registerOrvaneEditors();
    return new KW_PluginStandaloneApp();
}

void* juce_GetIOSCustomDelegateClass()
{
    return nullptr;
}
