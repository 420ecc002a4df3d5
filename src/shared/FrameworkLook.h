#pragma once

#include <juce_graphics/juce_graphics.h>

/** The framework's colour ids. The default look-and-feel answers them through
    `findColour` (the UI toolkit's style sheet derives every one of them from
    its seed colour); engine code may read them from any look-and-feel, using
    `isColourSpecified` to tell whether the framework's look is installed.
    Ids are stored and compared by number: never renumber. */
struct FrameworkColourIds
{
    enum ColourIds
    {
        backgroundColourId = 10000,   ///< window, header and panel backgrounds
        panelColourId = 10001,        ///< raised panels, table and menu headers
        contrastColourId = 10002,     ///< outlines, far end of panel gradients
        accentColourId = 10005,       ///< graph curves and markers
        textColourId = 10006,         ///< text, captions, icons drawn on panels
        textAltColourId = 10007,      ///< secondary text
        accentBlend1ColourId = 10008, ///< text 25 % towards the accent
        accentBlend2ColourId = 10009, ///< text 50 % towards the accent
        accentBlend3ColourId = 10010, ///< text 75 % towards the accent
        panelShadowColourId = 10017,
        highlightColourId = 10020,    ///< widget fills and value colours
        seedColourId = 10021,         ///< the seed itself
        tintColourId = 10023,         ///< hyperlink text
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        yellowColourId = 10028,       ///< a channel strip's "Mute"
        lightBlueColourId = 10029,    ///< a channel strip's "Solo"
        orangeRedColourId = 10030,
        accentGlazeColourId = 10031,
        accentLightColourId = 10032,
        whiteColourId = 10033,
        deepColourId = 10034          ///< graph, track and curve backgrounds
    };
};

/** Numbers of the framework icon set (105 icons, 0 to 104) that the engine
    copies pictures from. */
namespace FrameworkIcons
{
constexpr int numIcons = 105;

constexpr int power = 0;          ///< "Enabled"; the MIDI modulator
constexpr int powerOn = 1;        ///< the meta modulator
constexpr int lightning = 2;      ///< "Live"
constexpr int loop = 27;          ///< the curve modulator's "Loop Mode" (on)
constexpr int mute = 32;          ///< a channel strip's "Mute"
constexpr int loudspeaker = 59;   ///< the audio-rate modulator
constexpr int plus = 61;          ///< a blank modulator
constexpr int metronome = 66;     ///< "Sync"
constexpr int adsr = 84;          ///< the ADSR modulator
constexpr int sine = 87;          ///< the LFO
constexpr int bars = 92;          ///< the step sequencer
constexpr int jagged = 93;        ///< the envelope follower and the curve modulator
} // namespace FrameworkIcons

/** What the engine asks of the user interface's look: installing the default
    look-and-feel, icon pictures, the seed colour, notices, the floating
    windows and the window of hostable plug-ins.

    The UI toolkit registers one implementation (`FrameworkLook::setServices`)
    before the first processor is built. With none registered (engine-only
    builds, engine tests) every call below is a quiet no-op: no look-and-feel
    is installed, icons are empty paths and notices are kept by the notice
    centre only. */
class FrameworkLook
{
public:
    class Services
    {
    public:
        virtual ~Services() = default;

        /** Makes the framework's look-and-feel JUCE's default unless it already is. */
        virtual void installDefaultLook() = 0;
        /** The path of icon `number` of the default look-and-feel's icon set;
            empty when the default look-and-feel is not the framework's or the
            number is out of range. */
        virtual juce::Path getIconPath (int number) = 0;
        /** Sets the seed colour of the default look-and-feel, when it is the
            framework's. */
        virtual void setDefaultSeedColour (juce::Colour seed) = 0;
        /** Shows a transient notice. */
        virtual void showNotice (const juce::String& text) = 0;
        /** Closes every window torn off to the desktop. */
        virtual void closeFloatingWindows() = 0;
        /** Opens a window of the plug-ins the system can host (it owns and
            deletes itself). */
        virtual void openPluginListWindow() = 0;
    };

    /** Registers the UI's services (not owned; they must live until the
        process ends, a static object does). Idempotent. Any thread, no JUCE
        object is touched, so it may run during static initialisation. */
    static void setServices (Services* services) noexcept;

    /** Whether services are registered. Any thread. */
    static bool hasServices() noexcept;

    //==============================================================================
    // Forwarders used by the engine; message thread unless said otherwise.

    /** Installs the framework's look-and-feel as the default (not in an "auval"
        host, which the caller checks). */
    static void installDefaultLook();

    /** A copy of icon `number`'s path, or an empty path. */
    static juce::Path getIconPath (int number);

    /** Sets the default look-and-feel's seed colour. */
    static void setDefaultSeedColour (juce::Colour seed);

    /** Shows a notice; false when no services are registered (nothing shown). */
    static bool showNotice (const juce::String& text);

    /** Closes the windows torn off to the desktop. */
    static void closeFloatingWindows();

    /** Opens the window of hostable plug-ins; nothing when no services are
        registered. */
    static void openPluginListWindow();
};
