#include "shell/SearchBox.h"

#include "ui/StyleSheet.h"

SearchBox::SearchBox() : juce::Label ("search", placeholder)
{
    setJustificationType (juce::Justification::centred);
    setEditable (true, true, false);
    setBorderSize (juce::BorderSize<int> (4));
    setColour (juce::Label::textColourId, findColour (StyleSheet::textColourId));
}

bool SearchBox::showsPlaceholder() const
{
    return getText().equalsIgnoreCase (placeholder);
}

void SearchBox::textWasChanged()
{
    // An emptied field shows the placeholder again; the listeners still hear
    // of the change, with the placeholder as the text.
    if (getText().trim().isEmpty())
        setText (placeholder, juce::dontSendNotification);
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    // Typing starts from an empty field rather than from the placeholder.
    if (editor != nullptr && showsPlaceholder())
        editor->setText ({}, false);
}
