#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's look-and-feel: a palette built from one seed colour,
    published through the framework's colour ids (`ColourIds`) and JUCE's own
    ids, plus the icon set that parameters and modulators copy their pictures
    from.

    Made by the shared data object and installed as the default look-and-feel;
    nobody deletes it explicitly: JUCE deletes it at shutdown when it is still
    alive. Build and change it on the message thread. */
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    /** The framework's colour ids, answered through `findColour` once the
        palette is built. Ids are stored by other code: never renumber. */
    enum ColourIds
    {
        firstColourId = 10000,

        backgroundColourId = 10000,      ///< window backgrounds (the plug-in list window)
        panelColourId = 10001,
        outlineColourId = 10002,
        titleTextColourId = 10005,       ///< title-bar text of secondary windows
        groupedItemColourId = 10006,     ///< grouped items of the parameter menu
        textColourId = 10007,
        dimTextColourId = 10008,
        accentColourId = 10009,
        highlightColourId = 10020,       ///< base of every modulator's colour
        muteColourId = 10028,            ///< a channel strip's "Mute"
        soloColourId = 10029,            ///< a channel strip's "Solo"

        lastColourId = 10034
    };

    /** Builds the palette from the default seed (a dark, muted sky blue) and the icons. */
    StyleSheet();
    ~StyleSheet() override;

    /** Rebuilds the palette and the icons from `seed` and republishes every
        framework and JUCE colour id. Message thread. */
    void setSeedColour (juce::Colour seed);

    /** The current seed. */
    juce::Colour getSeedColour() const noexcept { return seedColour; }

    //==============================================================================
    // The icon set. Read only for everyone but this class; paths are drawn in a
    // box of about 20 x 20 units.

    juce::DrawablePath enabledIcon;      ///< "Enabled" (power symbol)
    juce::DrawablePath liveIcon;         ///< "Live"
    juce::DrawablePath muteIcon;         ///< a channel strip's "Mute" (speaker)
    juce::DrawablePath syncIcon;         ///< tempo sync
    juce::DrawablePath loopIcon;         ///< looping
    juce::DrawablePath blankModIcon;     ///< a blank modulator slot
    juce::DrawablePath lfoIcon;          ///< LFO
    juce::DrawablePath envelopeIcon;     ///< envelope follower and curve modulator
    juce::DrawablePath adsrIcon;         ///< ADSR envelope
    juce::DrawablePath sequencerIcon;    ///< step sequencer
    juce::DrawablePath metaIcon;         ///< meta knob
    juce::DrawablePath midiIcon;         ///< MIDI modulator
    juce::DrawablePath audioIcon;        ///< audio-rate modulator

private:
    void buildIcons();

    juce::Colour seedColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
