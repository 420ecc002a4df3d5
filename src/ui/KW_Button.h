#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ParamLinkableComponent.h"

#include <functional>
#include <memory>

class MidiParam;

/** The framework's button for a two-state parameter (power, "Live" and
    similar switches): a rounded (or, with the component property "square",
    square) gradient pad in the parameter's colour and state, with the
    parameter's icon or, without one, its name.

    A press toggles the parameter; a momentary parameter (key mode 2) is held
    at 1 until the release. Each press is one host gesture that the release
    closes. A right click opens the parameter's learn menu and never changes
    the value. A glow marks MIDI learn (green, orange with a mapping) and
    modulation.

    The parameter is held weakly; a button made without one (or whose
    parameter went) makes and owns a private parameter "button" (0..1).
    Message thread only. */
class KW_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    /** `param` may be null: the button then binds a private parameter. */
    explicit KW_Button (MidiParam* param);
    ~KW_Button() override;

    /** The bound parameter; when none is bound (or it is gone) a private
        parameter "button" (0..1, owned by the button) is made, bound and
        returned. */
    MidiParam* getOrCreateParam();

    /** The bound parameter or null (never creates one). */
    MidiParam* getParameter() const;

    /** Called after every press has changed the value. */
    std::function<void()> onClick;

    /** The glow in use (null when none is shown). */
    const juce::GlowEffect* getActiveGlow() const noexcept { return getComponentEffect() != nullptr ? &glow : nullptr; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    /** Applies the glow and colours from the parameter's present state (what
        a change message does once the editor shows). */
    void refreshFromParameter();

private:
    void catchUpWithModel() override { refreshFromParameter(); }
    void drawPad (juce::Graphics&, bool on);

    juce::GlowEffect glow;
    juce::WeakReference<MidiParam> param;
    std::unique_ptr<MidiParam> privateParam;
    bool gestureOpen = false; ///< a press began a gesture that the release ends

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KW_Button)
};
