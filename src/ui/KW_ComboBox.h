#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

/** A stock combo box in the framework's look that carries a hidden name label
    and can be tied to a parameter (held weakly; the box only listens to its
    change messages and repaints). Its explicitly set colours are copied to its
    children, so the label follows the box. Message thread. */
class KW_ComboBox : public juce::ComboBox,
                    public juce::ChangeListener
{
public:
    /** `param` may be null. */
    KW_ComboBox (const juce::String& name, MidiParam* param);
    ~KW_ComboBox() override;

    /** Holds `param` weakly and listens to it, letting go of the previous one. */
    void setParameter (MidiParam* param);

    MidiParam* getParameter() const;

    /** The hidden name label (text = the box's name). */
    juce::Label& getNameLabel() noexcept { return nameLabel; }

    /** Lays the box out and keeps the name label as wide as the box. */
    void resized() override;
    void colourChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::Label nameLabel;
    juce::WeakReference<MidiParam> parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KW_ComboBox)
};
