#pragma once

#include <juce_core/juce_core.h>

/** One audio input an audio-rate modulator may follow, as the processor lists
    them. A plain record, copied by value. */
struct AudioSourceInfo
{
    juce::String id;             ///< stable identifier ("input", "sidechain", ...)
    juce::String name;           ///< display name
    int firstChannel = 0;        ///< index of the source's first channel in the processor's input
    bool external = false;       ///< fed from outside: the modulator skips its own processing
    void* source = nullptr;      ///< opaque; null for the built-in sources
};
