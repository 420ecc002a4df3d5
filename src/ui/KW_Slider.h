#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/NameAndValueLabel.h"
#include "ui/ParamLinkableComponent.h"

#include <array>
#include <memory>

class MidiParam;
class SharedKnobCache;

/** The framework's widget for one continuous or two-state parameter: by its
    shape and the parameter's range a rotary knob, a horizontal or vertical
    fader, a two-state icon toggle, a vertical meter bar (`style` 1) or, in
    text mode, a name and a number drawn by its label.

    It holds its parameter weakly (a deleted parameter leaves a placeholder
    that ignores the mouse) and shows on its face what modulation does to it:
    the modulated value in the parameter's modulation tint, a fading trail of
    the last blocks' excursions, the current range inside the maximum range,
    a tint while MIDI learn waits, and the link overlay while the modulation
    strip links. The turning knob body comes from 128 shared frames
    (`SharedKnobCache`); the other three art layers are cached per widget.

    Mouse: a press on a knob or fader opens one host gesture that the release
    (or the loss of keyboard focus) closes; Alt-click resets to the default in
    a gesture of its own; Ctrl-click opens the modulation link viewer; the
    right button opens the parameter menu; Shift (or Alt or Ctrl during the
    drag) drags at a tenth of the speed; a double click types a value.
    A toggle click, a typed value and a value chosen from the step list each
    change the parameter inside one gesture as well, so that hosts that only
    record automation inside gestures record them.

    Message thread only; it reads what the audio thread publishes in the
    parameter's value object without locks and never waits for it. */
class KW_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::Label::Listener,
                  public juce::AsyncUpdater
{
public:
    /** `param` may be null (the widget then shows "-"). */
    explicit KW_Slider (MidiParam* param);
    ~KW_Slider() override;

    /** Binds another parameter (held weakly; null unbinds). With
        `refreshName` the component takes the parameter's display name. */
    void setParameter (MidiParam* newParam, bool refreshName);

    /** The bound parameter; null when none is bound or it was deleted. */
    MidiParam* getParameter() const;

    /** Renames the component and its label's resting text. */
    void setDisplayName (const juce::String& name);

    /** Brings the label in line: resting text, watched parameter, visibility
        and colours. */
    void updateNameLabel();

    /** True when the parameter's current range is exactly 0..1 and its value
        takes whole steps only. */
    bool isToggle() const;

    /** Parses the four art layers (once, or again with `force`), makes fresh
        working copies, renders the body picture and, once per process, the
        shared body frames. */
    void buildKnobArt (bool force);

    /** The knob's result handler for the parameter menu; does nothing once
        the slider is gone (it is bound to the slider as a modal callback). */
    static void handleMenuResult (int result, KW_Slider* slider);

    /** Applies item `k` (1-based; 0 = dismissed) of the step-list popup. */
    void choiceMenuResult (int k);

    /** The parameter menu as a right click shows it (with the owner's
        "Parameter" submenu). */
    juce::PopupMenu createContextMenu();

    /** The step-list popup of a parameter with value texts (items 1..n). */
    juce::PopupMenu createChoiceMenu() const;

    NameAndValueLabel& getNameLabel() noexcept { return nameLabel; }

    /** The knob art's layers, in drawing order. */
    enum LayerIndex
    {
        trackLayer = 0,
        bodyLayer = 1,
        fixedHighlightLayer = 2,
        turningHighlightLayer = 3
    };

    /** What the widget draws at its present size for its parameter. */
    enum class Face
    {
        placeholder, ///< no parameter, or one without a value object
        knob,
        horizontalFader,
        verticalFader,
        toggle,
        bar
    };
    Face getFace() const;

    /** The screen angle (radians, clockwise from twelve o'clock) of a
        normalised value: 0 at seven-thirty, 1 at four-thirty. */
    static float angleForValue (float v) noexcept;

    /** Recolours every visible pixel of `image` to `tint`, keeping each
        pixel's brightness and alpha. */
    static void tintImage (juce::Image& image, juce::Colour tint);

    // Read-outs of the modulation display, for the parts of the editor that
    // mirror it (and tests).
    int getTrailWriteCount() const noexcept { return trailWriteCount; }
    int getFrozenTrailCount() const noexcept { return frozenCount; }
    float getTrailFade() const noexcept { return fadeFactor; }
    /** The body frame index last drawn (-1 before the first). */
    int getLastBodyFrame() const noexcept { return layers[1].lastFrame; }
    /** The modulated value e the last paint showed (-1 before the first). */
    float getShownModulatedValue() const noexcept { return shownModulatedValue; }
    juce::Colour getKnobColour() const noexcept { return knobColour; }

    //==============================================================================
    /** 7 = knob or fader by shape (the default); any other value draws the
        vertical meter bar (the level meter uses 1). */
    int style = 7;
    /** Draws and drags as a knob whatever the shape. */
    bool alwaysKnob = false;
    /** Draws nothing itself; the label shows the name and the number. */
    bool textMode = false;
    /** Whether the name label shows with the widget. */
    bool showNameLabel = true;

    /** Every knob looks at its parameter this often (one shared timer
        ticks them all; timerCallback is that look). */
    static constexpr int timerIntervalMs = 33;
    static constexpr int trailLength = 48;
    /** Largest side of a cached layer picture; bigger knobs scale it up. */
    static constexpr int maxLayerSize = 120;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void moved() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor&) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;
    void handleAsyncUpdate() override;

private:
    void catchUpWithModel() override { triggerAsyncUpdate(); }
    struct Layer
    {
        bool dirty = true;
        std::unique_ptr<juce::Drawable> drawable, working;
        juce::Image image { juce::Image::ARGB, 50, 50, true };
        juce::Rectangle<float> target;   ///< where the picture is drawn in the widget
        juce::Image frame;               ///< layer 1: the recoloured body frame
        int lastFrame = -1;
        juce::Colour lastColour;
        bool hasLastColour = false;
        juce::Path outline;              ///< layer 0: the track's outline
    };

    void paintKnob (juce::Graphics&);
    /** paintKnob's steps: the track, arcs and modulation display in
        `square`; then the body frame and highlights turned to `angle`. */
    void paintKnobTrack (juce::Graphics&, juce::Rectangle<float> square, float value, float modulatedValue);
    void paintKnobBody (juce::Graphics&, juce::Rectangle<float> square, float angle);
    void paintFader (juce::Graphics&, bool horizontal);
    void paintToggle (juce::Graphics&);
    void paintBar (juce::Graphics&);
    void paintLinkOverlay (juce::Graphics&, bool hovered);
    /** Link mode with a live modulator to link; without one the knob works as usual. */
    bool isLinking() const;
    void paintTrail (juce::Graphics&, juce::Rectangle<float> square, float e, juce::Colour colour);
    void renderKnobLayer (int index, juce::Rectangle<float> target, float angle);
    const juce::Image& getKnobFrame (int t, float side);
    void dragValue (const juce::MouseEvent&);
    void resetToDefault (MidiParam&);
    void copyColoursToLabel();
    void showContextMenu();
    void showChoiceMenu();
    juce::Colour getModulationTint() const;
    juce::Colour getModulationColour() const;

    std::shared_ptr<SharedKnobCache> knobCache;
    std::array<Layer, 4> layers;

    juce::Path arcPath;
    float arcAngle = -1.0f, arcX = 0.0f, arcY = 0.0f, arcSize = 0.0f;

    struct Excursion
    {
        float upper = 0.0f, lower = 0.0f;
    };
    std::array<Excursion, trailLength> trail {}, frozenTrail {};
    int trailWriteCount = 0;
    int frozenCount = 0;
    float fadeFactor = 0.0f;

    float lastScreenX = -1.0e9f, lastScreenY = -1.0e9f;
    float dragStartValue = 0.0f;
    bool dragGestureOpen = false;  ///< a press began a drag gesture that the release ends
    float lastPaintedValue = -1.0f;
    float lastPaintedOffset = 0.0f;
    float shownModulatedValue = -1.0f;

    juce::Colour knobColour, knobColourDim, knobColourDark;
    juce::Colour baseColour;       ///< the colour before hover and learn tints
    bool hasBaseColour = false;

    juce::WeakReference<MidiParam> param;
    NameAndValueLabel nameLabel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KW_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KW_Slider)
};
