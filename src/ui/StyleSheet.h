#pragma once

#include "shared/FrameworkLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The framework's look-and-feel: one seed colour grows a palette of 15
    colours, published under the framework's colour ids (10000 to 10034, see
    FrameworkColourIds, inherited here so that `StyleSheet::textColourId` and
    friends read naturally) and under JUCE's own colour ids, so that stock
    widgets match; the icon set (105 drawable paths) is recoloured with it;
    every font request is answered with the two embedded Poppins faces; and
    JUCE's stock widgets are drawn in the framework's look.

    One instance is JUCE's default look-and-feel (installed by the shared data
    object through the UI registration); panels may own private instances with
    seeds of their own. Nobody deletes the default one: JUCE deletes it at
    shutdown when it is still alive.

    Threads: build and change it on the message thread. The shared typeface
    holder is safe to reach from any thread. */
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown,
                   public FrameworkColourIds
{
public:
    /** The two embedded faces, shared by every style sheet of the process. */
    struct Typefaces
    {
        juce::Typeface::Ptr regular; ///< Poppins SemiBold
        juce::Typeface::Ptr italic;  ///< Poppins SemiBold Italic
    };

    /** The 15 colours grown from one seed (see buildPalette for the roles). */
    struct Palette
    {
        static constexpr int size = 15;

        juce::Colour& operator[] (int i) noexcept { return colours[i]; }
        const juce::Colour& operator[] (int i) const noexcept { return colours[i]; }
        bool operator== (const Palette& other) const noexcept;

        juce::Colour colours[size];
    };

    /** Builds the palette from the default seed (sky blue with brightness 0.1
        and saturation 0.25, a dark scheme), the icons, and makes the regular
        face the default sans-serif typeface. Writes " ::::::: StyleSheet()",
        "COLOR ..." and "PALETTE BUILT" to standard output. */
    StyleSheet();
    ~StyleSheet() override;

    //==============================================================================
    /** Rebuilds the palette from `seed`, publishes the framework and JUCE
        colour ids and recolours the icons. Components pick the new colours up
        when they next paint. Writes "COLOR <argb hex>" and "PALETTE BUILT" to
        standard output. Message thread. */
    void setSeedColour (juce::Colour seed);

    /** The palette of `seed` (pure; any thread):
        0, 1 seed (opaque); 2 background; 3 deepest shade; 4 panel;
        5 highlight; 6 contrast; 7 accent; 8, 9, 13 text; 10, 11, 12 text 25,
        50 and 75 % towards the accent; 14 highlight (same as 5). */
    static Palette buildPalette (juce::Colour seed);

    /** Sets the JUCE colour ids (windows, editors, lists, menus, sliders,
        buttons, tooltips, ...) from the current palette. Message thread. */
    void applyPaletteToJuceColours();

    /** Rebuilds the path, fills and stroke of all 105 icons from the current
        palette (icons 67 and 86 get new random shapes). Message thread. */
    void buildIcons();

    /** The current palette. */
    const Palette& getPalette() const noexcept { return palette; }

    /** The shared typefaces (never null). */
    const std::shared_ptr<Typefaces>& getTypefaces() const noexcept { return typefaces; }

    //==============================================================================
    // Fonts: everything is drawn in the two embedded faces.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    //==============================================================================
    // Drawing of JUCE's stock widgets.

    /** The common button background: nothing below 10 x 10; the on colour when
        toggled or when the property "alwaysOn" is present, else the button
        colour with saturation at most 0.33; brighter under the mouse; faded
        when disabled; alpha at most 0.45; a rectangle when the property
        "square" is true, else rounded. */
    void drawButtonShape (juce::Graphics& g, juce::Button& button, bool isMouseOver, bool isButtonDown, bool isToggled);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&,
                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    /** The style sheet never beeps. */
    void playAlertSound() override;

    /** The amount of hue rotation per pixel of a component's position
        ((x + y) / positionHueDivisor), so that identical widgets side by side
        differ very slightly. */
    static constexpr float positionHueDivisor = 15000.0f;

private:
    // Declaration order matters: the icons go before the typefaces they were
    // laid out with.
    std::shared_ptr<Typefaces> typefaces;

public:
    //==============================================================================
    /** The icon set, numbered 0 to 104 (see FrameworkIcons for the numbers the
        engine uses). Read only for everyone but this class; copies keep the
        colours of the moment they were taken. */
    juce::DrawablePath icons[FrameworkIcons::numIcons];

private:
    Palette palette;

    static std::shared_ptr<Typefaces> obtainTypefaces();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
