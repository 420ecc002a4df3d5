// What almost every source compiles before its own code: JUCE's module
// headers (the audio processors module brings in the GUI, events, data and
// core modules). Precompiled once per kind of target (OrvanePrecompiled.cmake).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
