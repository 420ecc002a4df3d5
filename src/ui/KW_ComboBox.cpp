/*
 * Implements a ComboBox that carries a hidden name label and follows a weakly held MidiParam.
 * setParameter moves the change listener from the old parameter to the new one, and each change
 * message only repaints. colourChanged copies every explicitly set colour of the box onto all its
 * children.
 */
#include "ui/KW_ComboBox.h"

#include "parameters/MidiParam.h"
#include "ui/StyleSheet.h"

#include <cstring>

namespace
{
/** The prefix JUCE gives the component properties that hold set colours. */
constexpr const char* colourPropertyPrefix = "jcclr_";
} // namespace

KW_ComboBox::KW_ComboBox (const juce::String& name, MidiParam* param)
    : juce::ComboBox (name),
      nameLabel ("SliderName-nameLabel", name)
{
    nameLabel.setName ("namelabel");
    nameLabel.setJustificationType (juce::Justification::centred);
    // The label takes the look and feel's text colour only when one is specified.
    if (getLookAndFeel().isColourSpecified (StyleSheet::textColourId))
        nameLabel.setColour (juce::Label::textColourId, getLookAndFeel().findColour (StyleSheet::textColourId));
    nameLabel.setWantsKeyboardFocus (false);
    nameLabel.setSize (getWidth(), 10);
    addChildComponent (nameLabel);

    setName ("KW combobox");

    if (param != nullptr)
        setParameter (param);
}

KW_ComboBox::~KW_ComboBox()
{
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
}

void KW_ComboBox::setParameter (MidiParam* param)
{
    // Rebinding the same parameter returns early, so it is never listened to twice.
    if (param == parameter.get())
        return;

    if (auto* old = parameter.get())
        old->removeChangeListener (this);

    parameter = param;

    if (param != nullptr)
        param->addChangeListener (this);
}

MidiParam* KW_ComboBox::getParameter() const
{
    return parameter.get();
}

void KW_ComboBox::resized()
{
    juce::ComboBox::resized();
    nameLabel.setSize (getWidth(), 10);
}

void KW_ComboBox::colourChanged()
{
    juce::ComboBox::colourChanged();

    const auto& set = getProperties();

    for (int i = 0; i < set.size(); ++i)
    {
        const auto name = set.getName (i).toString();

        if (! name.startsWith (colourPropertyPrefix))
            continue;

        // The colour id is read as the hex digits after the prefix, and the property value holds
        // the ARGB colour as an int.
        const auto id = name.substring ((int) std::strlen (colourPropertyPrefix)).getHexValue32();
        const auto colour = juce::Colour ((juce::uint32) (int) set.getValueAt (i));

        for (auto* child : getChildren())
            child->setColour (id, colour);
    }
}

void KW_ComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}
