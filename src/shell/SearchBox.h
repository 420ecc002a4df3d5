#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The browser's search field: a label that shows the placeholder "search"
    while no text is typed, becomes editable on a single click and falls
    back to the placeholder when its text is emptied. Message thread. */
class SearchBox : public juce::Label
{
public:
    static constexpr const char* placeholder = "search";

    SearchBox();

    /** True while the field shows the placeholder instead of typed text. */
    bool showsPlaceholder() const;

    /** A press in the rightmost square of a field that holds text clears it. */
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

protected:
    void textWasChanged() override;
    void editorShown (juce::TextEditor*) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
