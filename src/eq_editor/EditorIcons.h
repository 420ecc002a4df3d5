#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A copy of icon `number` of `look`'s icon set when `look` is the framework's
    style sheet, else an empty drawable path. Copies keep the colours of the
    moment they are taken. Message thread. */
std::unique_ptr<juce::DrawablePath> copyEditorIcon (juce::LookAndFeel& look, int number);

/** Gives `button` the power icons of `look` (icon 0 off, icon 1 on). */
void setPowerButtonImages (juce::DrawableButton& button, juce::LookAndFeel& look);
