#include "standalone/KW_PluginStandaloneApp.h"

// The application factory that JUCE's standalone entry point registers before
// it runs the main loop (the product's own application class takes the place
// of JUCE's stock standalone window).
JUCE_CREATE_APPLICATION_DEFINE (KW_PluginStandaloneApp)
