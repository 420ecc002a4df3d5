#pragma once

#include "modulation/WavetableManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>
#include <memory>

/** Sets JUCE up once for the whole run, with HOME, the XDG folders and both
    data roots moved into a fresh temporary folder, so that nothing a benchmark
    builds touches the real ones. Call it before creating anything that needs
    JUCE or the shared data. */
void ensureBenchEnvironment();

/** Fills every channel with noise in [-0.25, 0.25) from a fixed seed. */
void fillNoise (juce::AudioBuffer<float>& buffer, juce::int64 seed);

/** A manager of its own with the given shapes rendered by its thread (no
    message loop runs here, so the thread is started directly). */
std::shared_ptr<WavetableManager> makeRenderedManager (const std::vector<int>& shapes);
