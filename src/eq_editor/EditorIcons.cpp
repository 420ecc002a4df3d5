/*
 * Copies icons from the framework style sheet. A power button is given its off and on images.
 */
#include "eq_editor/EditorIcons.h"

#include "ui/StyleSheet.h"

std::unique_ptr<juce::DrawablePath> copyEditorIcon (juce::LookAndFeel& look, int number)
{
    // If the look is not a StyleSheet, or the number is out of range, the caller gets an empty
    // path.
    if (auto* style = dynamic_cast<StyleSheet*> (&look))
        if (juce::isPositiveAndBelow (number, FrameworkIcons::numIcons))
            return std::make_unique<juce::DrawablePath> (style->icons[number]);

    return std::make_unique<juce::DrawablePath>();
}

void setPowerButtonImages (juce::DrawableButton& button, juce::LookAndFeel& look)
{
    const auto off = copyEditorIcon (look, FrameworkIcons::power);
    const auto on = copyEditorIcon (look, FrameworkIcons::powerOn);
    // DrawableButton keeps its own copies of the images, so the locals can be released on return.
    button.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
}
