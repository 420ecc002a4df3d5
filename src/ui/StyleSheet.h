#pragma once

#include "shared/FrameworkLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's look-and-feel: a palette built from one seed colour,
    published through the framework's colour ids (`ColourIds`) and JUCE's own
    ids, plus the icon set that parameters and modulators copy their pictures
    from.

    Made by the shared data object and installed as the default look-and-feel;
    nobody deletes it explicitly: JUCE deletes it at shutdown when it is still
    alive. Build and change it on the message thread. */
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown,
                   public FrameworkColourIds
{
public:
    /** Builds the palette from the default seed (a dark, muted sky blue) and the icons. */
    StyleSheet();
    ~StyleSheet() override;

    /** Rebuilds the palette and the icons from `seed` and republishes every
        framework and JUCE colour id. Message thread. */
    void setSeedColour (juce::Colour seed);

    /** The current seed. */
    juce::Colour getSeedColour() const noexcept { return seedColour; }

    /** The icon set, numbered as FrameworkIcons; paths drawn in a box of
        about 20 x 20 units. Read only for everyone but this class. */
    juce::DrawablePath icons[FrameworkIcons::numIcons];

private:
    void buildIcons();

    juce::Colour seedColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
