#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KW_Slider;
class MidiParam;

/** The label under (or over) every parameter knob: at rest it shows the
    parameter's name; for a moment after a hover (500 ms) or a value change
    (1000 ms) it shows the value as text (`formatValue`); its text editor
    takes a typed value, which the knob applies. For a knob in text mode it
    draws a name-and-number face instead of the knob.

    It never takes mouse clicks (the knob under it does) and never wants the
    keyboard focus itself. Message thread only. */
class NameAndValueLabel : public juce::Label,
                          public juce::Timer,
                          public juce::ChangeListener
{
public:
    /** `owner` may be null (a free-standing label); it must outlive the label. */
    NameAndValueLabel (KW_Slider* owner, const juce::String& name);
    ~NameAndValueLabel() override;

    /** The watched parameter's value as display text (see formatValue); ""
        without a parameter. Remembers the parameter's normalised value, so
        that a change message that leaves it as it is shows nothing new. */
    juce::String getValueText();

    /** The value text of `param` (real value, value prefix, unit):
        note lengths ("1/8 dot", "1/8 trip", "1/4 "), ratios ("4.0:1 "),
        unit scaling ("1.5 kHz", "5 µs"), note names ("C4") and numbers with
        as many decimals as their size needs, each followed by " " and the unit. */
    static juce::String formatValue (const MidiParam& param);

    /** The resting text; also renames the component and shows the text. */
    void setName (const juce::String& newName) override;
    const juce::String& getRestingName() const noexcept { return restingName; }

    /** Listens to `param`'s change messages instead of the previous one's. */
    void watch (MidiParam* param);
    MidiParam* getWatched() const;

    /** Shows the value for `milliseconds` (no editor open). */
    void showValueFor (int milliseconds);

    /** Shows the value for 1000 ms when the watched parameter's normalised
        value differs from the one last shown. The knob calls it when it sees
        a host value that arrived without a change message. */
    void showValueIfChanged();

    /** The watched parameter's normalised value when the value text was
        last made (-1 before). */
    float getLastShownValue() const noexcept { return lastValue; }

    /** True while the editor is being closed with Escape: its text is
        thrown away, not applied. */
    bool isDiscardingEdit() const noexcept { return discardingEdit; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

protected:
    void editorShown (juce::TextEditor*) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textWasEdited() override;

private:
    void paintTextMode (juce::Graphics&, juce::Colour colour);
    MidiParam* getParameter() const;

    KW_Slider* owner;
    juce::String restingName;
    float lastValue = -1.0f;
    juce::WeakReference<MidiParam> watched;
    bool discardingEdit = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
