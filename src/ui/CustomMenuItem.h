#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A popup-menu row with an icon, a text and a tick mark (100 x 25 ideal).
    The icon is a copy of the given one drawn with a stroke of 1. Message
    thread. */
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    CustomMenuItem (const juce::DrawablePath& icon, const juce::String& text, bool ticked);
    ~CustomMenuItem() override;

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;

    const juce::DrawablePath& getIcon() const noexcept { return icon; }
    bool isTicked() const noexcept { return ticked; }

private:
    juce::DrawablePath icon;
    juce::String text;
    bool ticked;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};
