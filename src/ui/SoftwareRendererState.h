#pragma once

#include <juce_graphics/juce_graphics.h>

/** The software renderer's current state behind `g`: its clip, transform,
    fill and the image it draws on, which the renderer keeps to itself. Null
    when `g` draws through any other renderer. Valid while `g` is in use and
    its state is not saved or restored. */
juce::RenderingHelpers::SoftwareRendererSavedState* getSoftwareRendererState (juce::Graphics& g);
