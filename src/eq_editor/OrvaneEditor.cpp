#include "eq_editor/OrvaneEditor.h"

OrvaneEditor::OrvaneEditor (OrvaneEQAP* processorToEdit)
    : processor (processorToEdit)
{
    setSize (defaultWidth, defaultHeight);
}

OrvaneEditor::~OrvaneEditor() = default;

void OrvaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}
